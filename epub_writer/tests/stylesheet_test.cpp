// The fonts and pictures an author's stylesheet refers to: found by url() and
// nowhere else, packed beside the stylesheet with their media types, and
// refused, naming the stylesheet and the url, when the book could not hold
// them.

#include <gtest/gtest.h>

#include <algorithm>

#include "epub_reader.hpp"
#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "stylesheet_resources.hpp"

using namespace epub_test;
using epub_writer::pack_stylesheet;
using epub_writer::PackedStylesheet;
using test_support::FontTable;
using test_support::read_bytes;
using test_support::sfnt_font;
using test_support::TempDir;
using test_support::usable_font_tables;
using test_support::woff2_font;
using test_support::woff_font;
using test_support::write_bytes;

namespace {

const std::string TTF = sfnt_font(std::string_view("\0\1\0\0", 4), usable_font_tables());
const std::string OTF = sfnt_font("OTTO", usable_font_tables(true));
const std::string WOFF = woff_font(usable_font_tables());
const std::string WOFF2 = woff2_font({0, 1, 10, 11});  // cmap, head, glyf, loca
const std::string PNG = test_support::png_bytes(8, 8);
const std::string JPEG = test_support::jpeg_bytes(8, 8);
// The smallest GIF: one white pixel.
const std::string GIF(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF\x21\xF9\x04\x01\x00\x00\x00"
    "\x00\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x01\x44\x00\x3B",
    42);

// A stylesheet's folder with fonts and pictures in it, and a font beside it.
class StylesheetFolder {
 public:
  StylesheetFolder() {
    fs::create_directories(dir_ / "style/fonts");
    fs::create_directories(dir_ / "style/img");
    write_bytes(dir_ / "outside.woff2", WOFF2);
    const std::pair<const char*, const std::string*> files[] = {
        {"style/fonts/serif.ttf", &TTF},       {"style/fonts/serif.otf", &OTF},
        {"style/fonts/serif.woff", &WOFF},     {"style/fonts/serif.woff2", &WOFF2},
        {"style/fonts/明朝 体.woff2", &WOFF2}, {"style/img/bg.png", &PNG},
        {"style/img/paper.jpg", &JPEG},        {"style/img/dot.gif", &GIF},
    };
    for (const auto& [name, bytes] : files) {
      write_bytes(dir_ / name, *bytes);
    }
  }
  fs::path operator/(std::string_view name) const { return dir_ / name; }
  fs::path stylesheet() const { return dir_ / "style/book.css"; }
  PackedStylesheet pack(const std::string& css) const {
    write_bytes(stylesheet(), css);
    return pack_stylesheet(css, stylesheet());
  }

 private:
  TempDir dir_;
};

std::vector<std::string> hrefs(const PackedStylesheet& packed) {
  std::vector<std::string> out;
  for (const epub_writer::StylesheetResource& resource : packed.resources) {
    out.push_back(resource.href);
  }
  return out;
}

TEST(StylesheetResources, EveryUrlToAFileIsRewrittenToItsPackedCopy) {
  struct Case {
    const char* name;
    std::string css;
    std::string packed_css;
    std::vector<std::string> hrefs;
  };
  const Case cases[] = {
      {"unquoted, quoted, any case, inside @font-face",
       "@font-face{font-family:A;src:url(\"fonts/serif.woff2\") format(\"woff2\"),URL( "
       "'fonts/serif.woff' ),url(  fonts/serif.otf  ),url(fonts/serif.ttf)}",
       "@font-face{font-family:A;src:url(\"font-001.woff2\") format(\"woff2\"),URL( "
       "\"font-002.woff\" ),url(font-003.otf),url(font-004.ttf)}",
       {"font-001.woff2", "font-002.woff", "font-003.otf", "font-004.ttf"}},
      {"one file by every spelling, packed once, its query and fragment dropped",
       "a{background:url(img/bg.png)}b{background:url(./img/../img//bg.png?v=2#top)}"
       "c{background:url(img/b%67.png)}d{background:url(\\69 mg/bg.png)}",
       "a{background:url(picture-001.png)}b{background:url(picture-001.png)}"
       "c{background:url(picture-001.png)}d{background:url(picture-001.png)}",
       {"picture-001.png"}},
      {"each kind numbered on its own, in order of first use",
       "a{background:url(img/paper.jpg)}b{src:url(fonts/serif.woff2)}c{background:url(img/"
       "dot.gif)}",
       "a{background:url(picture-001.jpeg)}b{src:url(font-001.woff2)}c{background:url(picture-"
       "002.gif)}",
       {"picture-001.jpeg", "font-001.woff2", "picture-002.gif"}},
      {"strings in image-set() are URLs, those of type() are not",
       "a{background-image:image-set(\"img/bg.png\" type(\"image/png\") 1x,url(img/paper.jpg) 2x)}"
       "b{background-image:-webkit-image-set('img/bg.png' 1x)}",
       "a{background-image:image-set(\"picture-001.png\" type(\"image/png\") 1x,url(picture-"
       "002.jpeg) 2x)}b{background-image:-webkit-image-set(\"picture-001.png\" 1x)}",
       {"picture-001.png", "picture-002.jpeg"}},
      {"a name in other letters, written as it is or percent-encoded",
       "@font-face{src:url(\"fonts/明朝 体.woff2\")}@font-face{src:url(fonts/"
       "%E6%98%8E%E6%9C%9D%20%E4%BD%93.woff2)}",
       "@font-face{src:url(\"font-001.woff2\")}@font-face{src:url(font-001.woff2)}",
       {"font-001.woff2"}},
      {"what names no file stays as it is",
       "/* url(none.png) */ p::before{content:\"url(none.png)\" 'url(none.png)'}"
       "q{background:url(data:image/png;base64,iVBORw0KGgo=)}"
       "r{background:url(\"DATA:image/gif;base64,R0lGOD\")}s{filter:url(#blur)}"
       "@namespace svg url(http://www.w3.org/2000/svg);"
       "@namespace \"http://www.w3.org/1999/xhtml\";v{background:myurl(none.png)}"
       "w{width:1url(none.png)}x{font-family:\"image-set(\" , serif}",
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StylesheetFolder folder;
    const PackedStylesheet packed = folder.pack(c.css);
    EXPECT_EQ(packed.css, c.packed_css.empty() ? c.css : c.packed_css);
    EXPECT_EQ(hrefs(packed), c.hrefs);
  }
}

TEST(StylesheetResources, EachFileKeepsItsBytesAndTakesTheMediaTypeOfWhatItHolds) {
  StylesheetFolder folder;
  // A picture's extension may name another picture format, as the manuscript's may.
  write_bytes(folder / "style/img/photo.png", JPEG);
  const PackedStylesheet packed = folder.pack(
      "@font-face{src:url(fonts/serif.ttf),url(fonts/serif.otf),url(fonts/serif.woff),"
      "url(fonts/serif.woff2)}a{background:url(img/bg.png)}b{background:url(img/paper.jpg)}"
      "c{background:url(img/dot.gif)}d{background:url(img/photo.png)}");
  struct Expected {
    const char* href;
    const char* media_type;
    const std::string* bytes;
    bool compressed;
  };
  const Expected expected[] = {
      {"font-001.ttf", "font/ttf", &TTF, false},    {"font-002.otf", "font/otf", &OTF, false},
      {"font-003.woff", "font/woff", &WOFF, true},  {"font-004.woff2", "font/woff2", &WOFF2, true},
      {"picture-001.png", "image/png", &PNG, true}, {"picture-002.jpeg", "image/jpeg", &JPEG, true},
      {"picture-003.gif", "image/gif", &GIF, true}, {"picture-004.jpeg", "image/jpeg", &JPEG, true},
  };
  ASSERT_EQ(packed.resources.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].href);
    EXPECT_EQ(packed.resources[i].href, expected[i].href);
    EXPECT_EQ(packed.resources[i].media_type, expected[i].media_type);
    EXPECT_EQ(packed.resources[i].bytes, *expected[i].bytes);
    EXPECT_EQ(packed.resources[i].compressed, expected[i].compressed);
  }
}

// Files that begin as fonts do and are none.
void write_fake_fonts(const StylesheetFolder& folder) {
  const auto without = [](std::vector<FontTable> tables, std::string_view tag) {
    std::erase_if(tables, [&](const FontTable& table) { return table.tag == tag; });
    return tables;
  };
  const std::string_view truetype("\0\1\0\0", 4);
  write_bytes(folder / "style/fonts/no-glyphs.ttf",
              sfnt_font(truetype, without(usable_font_tables(), "glyf")));
  write_bytes(folder / "style/fonts/no-map.otf",
              sfnt_font("OTTO", without(usable_font_tables(true), "cmap")));
  std::vector<FontTable> bad_head = usable_font_tables();
  bad_head[2].data = std::string(54, '\0');
  write_bytes(folder / "style/fonts/bad-head.ttf", sfnt_font(truetype, bad_head));
  std::string overlap = TTF;
  overlap.replace(12 + 8, 4, std::string("\0\0\0\x0C", 4));  // cmap inside the directory
  write_bytes(folder / "style/fonts/overlap.ttf", overlap);
  std::string past = WOFF;
  past.replace(44 + 8, 4, std::string("\0\0\x10\0", 4));  // cmap's stored length
  write_bytes(folder / "style/fonts/past.woff", past);
  std::string text = "wOFF" + std::string(40, ' ');
  text.replace(8, 4, std::string("\0\0\0\x2C", 4));  // its length, 44
  write_bytes(folder / "style/fonts/text.woff", text);
  write_bytes(folder / "style/fonts/no-glyphs.woff2", woff2_font({0, 1}));
  std::string stream_past = WOFF2;
  stream_past.replace(20, 4, std::string("\0\0\0\x09", 4));  // one byte more than there is
  write_bytes(folder / "style/fonts/past.woff2", stream_past);
  write_bytes(folder / "style/fonts/text.woff2", "wOF2 だけが本物のフォントと同じ");
}

TEST(StylesheetResources, WhatABookCannotHoldIsRefusedNamingTheStylesheetAndTheUrl) {
  struct Case {
    const char* name;
    std::string css;
    const char* kind;
    std::string says;  // besides the stylesheet's name
  };
  const Case cases[] = {
      {"a missing font", "@font-face{src:url(\"fonts/a.woff2\")}", "FileNotFoundError",
       "見つかりません: fonts/a.woff2。ファイルを置くか、url() を消してください。"},
      {"a missing picture", "a{background:url(img/none.png#x)}", "FileNotFoundError",
       "見つかりません: img/none.png#x"},
      {"an empty url()", "a{background:url( )}", "DocumentError", "url() が空です"},
      {"an empty string", "a{background:url(\"\")}", "DocumentError", "url() が空です"},
      {"http", "@font-face{src:url(http://example.com/a.woff2)}", "DocumentError",
       "本の外のファイルを参照しています: http://example.com/a.woff2"},
      {"https, quoted", "a{background:url('https://example.com/a.png')}", "DocumentError",
       "本の外のファイルを参照しています: https://example.com/a.png"},
      {"file:", "@font-face{src:url(file:///usr/share/fonts/a.ttf)}", "DocumentError",
       "本の外のファイルを参照しています: file:///usr/share/fonts/a.ttf"},
      {"another host", "a{background:url(//example.com/a.png)}", "DocumentError",
       "本の外のファイルを参照しています: //example.com/a.png"},
      {"a root", "a{background:url(/img/bg.png)}", "DocumentError",
       "本の外のファイルを参照しています: /img/bg.png"},
      {"a drive", "a{background:url(\"C:/img/bg.png\")}", "DocumentError",
       "本の外のファイルを参照しています: C:/img/bg.png"},
      {"up out of the folder", "@font-face{src:url(../outside.woff2)}", "DocumentError",
       "フォルダーの外のファイルを参照しています: ../outside.woff2"},
      {"up out of the folder on a longer way", "@font-face{src:url(fonts/../../outside.woff2)}",
       "DocumentError", "フォルダーの外のファイルを参照しています: fonts/../../outside.woff2"},
      {"up out of the folder, percent-encoded", "@font-face{src:url(%2e%2E/outside.woff2)}",
       "DocumentError", "フォルダーの外のファイルを参照しています: %2e%2E/outside.woff2"},
      {"a backslash", "@font-face{src:url(\"fonts\\\\serif.woff2\")}", "DocumentError",
       "バックスラッシュ（\\）があります: fonts\\serif.woff2"},
      {"a separator percent-encoded", "@font-face{src:url(fonts%2Fserif.woff2)}", "DocumentError",
       "使えない文字があります: fonts%2Fserif.woff2"},
      {"@import of a string", "@import \"other.css\" screen;", "DocumentError",
       "@import には対応していません: other.css"},
      {"@import of a url", "@IMPORT url(other.css);", "DocumentError",
       "@import には対応していません: other.css"},
      {"a space inside an unquoted url", "a{color:red}\nb{background:url(img/bg .png)}",
       "DocumentError", "2 行目の url() の書き方が正しくありません"},
      {"a quote inside an unquoted url", "b{background:url(img/b\"g.png)}", "DocumentError",
       "1 行目の url() の書き方が正しくありません"},
      {"a url string the line ends", "b{background:url(\"img/bg.png\n)}", "DocumentError",
       "1 行目の url() の書き方が正しくありません"},
      {"a folder", "a{background:url(img/)}", "DocumentError", "ファイルではありません: img/"},
      {"SVG", "a{background:url(img/logo.svg)}", "DocumentError",
       "SVG 画像には対応していません: img/logo.svg"},
      {"an EOT font", "@font-face{src:url(fonts/old.eot?#iefix)}", "DocumentError",
       "収められない種類です: fonts/old.eot?#iefix"},
      {"a font named as a picture", "a{background:url(img/font.png)}", "DocumentError",
       "中身が拡張子と違います（中身はフォント）: img/font.png"},
      {"a picture named as a font", "@font-face{src:url(fonts/picture.woff2)}", "DocumentError",
       "中身が拡張子と違います（中身は画像）: fonts/picture.woff2"},
      {"a WOFF2 cut short", "@font-face{src:url(fonts/cut.woff2)}", "DocumentError",
       "フォントが壊れているか、途中で切れています: fonts/cut.woff2"},
      {"a TrueType font cut short", "@font-face{src:url(fonts/cut.ttf)}", "DocumentError",
       "フォントが壊れているか、途中で切れています: fonts/cut.ttf"},
      {"text named as a font", "@font-face{src:url(fonts/text.otf)}", "DocumentError",
       "フォントが壊れているか、途中で切れています: fonts/text.otf"},
      {"a font collection", "@font-face{src:url(fonts/set.ttf)}", "DocumentError",
       "フォントコレクションには対応していません: fonts/set.ttf"},
      {"a PNG that is no picture", "a{background:url(img/broken.png)}", "DocumentError",
       "画像を使えません"},
      // Sound headers, broken inside: decoded, as the manuscript's pictures are.
      {"a PNG cut short in its pixels", "a{background:url(img/cut.png)}", "DocumentError",
       "画像を使えません（PNG の画像が途中で切れています。元の画像から保存し直してください）: "
       "img/cut.png"},
      {"a GIF without a picture", "a{background:url(img/empty.gif)}", "DocumentError",
       "画像を使えません（GIF に絵が 1 枚もありません。画像ソフトで保存し直してください）: "
       "img/empty.gif"},
      // Fonts only in their first bytes: their tables show it.
      {"a TrueType font without outlines", "@font-face{src:url(fonts/no-glyphs.ttf)}",
       "DocumentError", "フォントが壊れているか、途中で切れています: fonts/no-glyphs.ttf"},
      {"an OpenType font without a character map", "@font-face{src:url(fonts/no-map.otf)}",
       "DocumentError", "フォントが壊れているか、途中で切れています: fonts/no-map.otf"},
      {"a font whose header is no font header", "@font-face{src:url(fonts/bad-head.ttf)}",
       "DocumentError", "フォントが壊れているか、途中で切れています: fonts/bad-head.ttf"},
      {"a font whose directory overlaps its tables", "@font-face{src:url(fonts/overlap.ttf)}",
       "DocumentError", "フォントが壊れているか、途中で切れています: fonts/overlap.ttf"},
      {"a WOFF whose table lies past its end", "@font-face{src:url(fonts/past.woff)}",
       "DocumentError", "フォントが壊れているか、途中で切れています: fonts/past.woff"},
      {"a WOFF of text", "@font-face{src:url(fonts/text.woff)}", "DocumentError",
       "フォントが壊れているか、途中で切れています: fonts/text.woff"},
      {"a WOFF2 without outlines", "@font-face{src:url(fonts/no-glyphs.woff2)}", "DocumentError",
       "フォントが壊れているか、途中で切れています: fonts/no-glyphs.woff2"},
      {"a WOFF2 whose stream runs past its end", "@font-face{src:url(fonts/past.woff2)}",
       "DocumentError", "フォントが壊れているか、途中で切れています: fonts/past.woff2"},
      {"a WOFF2 of text", "@font-face{src:url(fonts/text.woff2)}", "DocumentError",
       "フォントが壊れているか、途中で切れています: fonts/text.woff2"},
      {"a font over its bound", "@font-face{src:url(fonts/huge.woff2)}", "DocumentError",
       "大きすぎます（32 MiB まで）: fonts/huge.woff2"},
      {"a picture over its bound", "a{background:url(img/huge.png)}", "DocumentError",
       "大きすぎます（20 MiB まで）: img/huge.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StylesheetFolder folder;
    write_bytes(folder / "style/img/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    write_bytes(folder / "style/fonts/old.eot", WOFF2);
    write_bytes(folder / "style/img/font.png", WOFF2);
    write_bytes(folder / "style/fonts/picture.woff2", PNG);
    write_bytes(folder / "style/fonts/cut.woff2", WOFF2.substr(0, WOFF2.size() - 1));
    write_bytes(folder / "style/fonts/cut.ttf", TTF.substr(0, TTF.size() - 1));
    write_bytes(folder / "style/fonts/text.otf", "@font-face{}");
    write_bytes(folder / "style/fonts/set.ttf", "ttcf" + TTF);
    write_bytes(folder / "style/img/broken.png", PNG.substr(0, 12));
    write_bytes(folder / "style/img/cut.png", PNG.substr(0, PNG.size() - 20));
    write_bytes(folder / "style/img/empty.gif", GIF.substr(0, 19) + ";");  // screen and colours
    write_fake_fonts(folder);
    // Sparse: the bound is checked before anything is read.
    write_bytes(folder / "style/fonts/huge.woff2", "");
    fs::resize_file(folder / "style/fonts/huge.woff2", epub_writer::MAX_STYLESHEET_FONT_BYTES + 1);
    write_bytes(folder / "style/img/huge.png", "");
    fs::resize_file(folder / "style/img/huge.png", book_model::MAX_PICTURE_BYTES + 1);
    try {
      folder.pack(c.css);
      ADD_FAILURE() << "no failure";
    } catch (const foundation::Failure& failure) {
      EXPECT_EQ(failure.kind(), c.kind) << failure.message();
      EXPECT_NE(
          failure.message().find("スタイルシート " + foundation::display_path(folder.stylesheet())),
          std::string::npos)
          << failure.message();
      EXPECT_NE(failure.message().find(c.says), std::string::npos) << failure.message();
    }
  }
}

TEST(StylesheetResources, ALinkMayNotLeadOutOfTheFolder) {
  StylesheetFolder folder;
  if (!test_support::create_symlink_if_possible(folder / "outside.woff2",
                                                folder / "style/fonts/link.woff2") ||
      !test_support::create_symlink_if_possible(folder / "style/fonts/serif.woff2",
                                                folder / "style/inner.woff2")) {
    GTEST_SKIP() << test_support::NO_SYMLINKS;
  }
  // One that stays inside is followed, and its file packed once.
  EXPECT_EQ(hrefs(folder.pack("@font-face{src:url(inner.woff2),url(fonts/serif.woff2)}")),
            std::vector<std::string>{"font-001.woff2"});
  try {
    folder.pack("@font-face{src:url(fonts/link.woff2)}");
    ADD_FAILURE() << "no failure";
  } catch (const foundation::Failure& failure) {
    EXPECT_EQ(failure.kind(), "DocumentError");
    EXPECT_NE(failure.message().find("フォルダーの外のファイルを参照しています: fonts/link.woff2"),
              std::string::npos)
        << failure.message();
  }
}

// The book: the packed files beside the stylesheet, in the manifest with their
// media types, and the stylesheet pointing to them. Kept for EPUBCheck.
TEST(EpubStylesheet, FontsAndPicturesItUsesArePackedBesideIt) {
  StylesheetFolder folder;
  const std::string own =
      "@font-face{font-family:\"本文\";src:url(\"fonts/serif.woff2\") format(\"woff2\"),"
      "url(fonts/serif.woff) format(\"woff\")}\n"
      "@font-face{font-family:\"見出し\";src:url(fonts/serif.otf),url(fonts/serif.ttf)}\n"
      "body{font-family:\"本文\",serif;background:url(img/paper.jpg)}\n"
      "h1{font-family:\"見出し\",serif;background:url(\"img/bg.png\") no-repeat}\n"
      "p.blank{background:url(img/dot.gif)}\n"
      "li{list-style-image:url(data:image/gif;base64,"
      "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7)}\n";
  const std::string css = read_bytes(kit_stylesheet()) + own;
  write_bytes(folder.stylesheet(), css);
  epub_writer::EpubOptions options = test_options();
  options.stylesheet = folder.stylesheet();
  TempDir out;
  const Epub epub = written(out.path(), book_of("# 題\n# 章\n本文\n---\n"), options);

  struct Packed {
    const char* name;
    const char* media_type;
    const std::string* bytes;
    unsigned method;  // 0 stored, 8 deflated
  };
  const Packed packed[] = {
      {"font-001.woff2", "font/woff2", &WOFF2, 0},  {"font-002.woff", "font/woff", &WOFF, 0},
      {"font-003.otf", "font/otf", &OTF, 8},        {"font-004.ttf", "font/ttf", &TTF, 8},
      {"picture-001.jpeg", "image/jpeg", &JPEG, 0}, {"picture-002.png", "image/png", &PNG, 0},
      {"picture-003.gif", "image/gif", &GIF, 0},
  };
  const Xml opf = epub.xml("EPUB/package.opf");
  for (const Packed& p : packed) {
    SCOPED_TRACE(p.name);
    const std::string href = std::string("style/") + p.name;
    EXPECT_EQ(opf.value("//opf:item[@href='" + href + "']/@media-type"), p.media_type);
    const auto header = std::find_if(epub.headers.begin(), epub.headers.end(),
                                     [&](const auto& h) { return h.name == "EPUB/" + href; });
    ASSERT_NE(header, epub.headers.end());
    EXPECT_EQ(header->method, p.method);
    EXPECT_EQ(epub.part("EPUB/" + href), *p.bytes);
  }
  EXPECT_EQ(opf.count("//opf:item[starts-with(@href, 'style/')]"), 1 + std::size(packed));

  // The kit's part and the data: URL as they were; every file reference rewritten.
  const std::string& stored = epub.part("EPUB/style/vertical_book.css");
  EXPECT_TRUE(stored.starts_with(read_bytes(kit_stylesheet())));
  EXPECT_NE(stored.find("url(\"font-001.woff2\") format(\"woff2\"),url(font-002.woff)"),
            std::string::npos);
  EXPECT_NE(stored.find("url(data:image/gif;base64,R0lGOD"), std::string::npos);
  EXPECT_EQ(stored.find("fonts/"), std::string::npos);
  EXPECT_EQ(stored.find("img/"), std::string::npos);
}

TEST(EpubStylesheet, AMissingFontRefusesTheBookNamingIt) {
  StylesheetFolder folder;
  write_bytes(folder.stylesheet(), "@font-face{font-family:A;src:url(fonts/a.woff2)}\n");
  epub_writer::EpubOptions options = test_options();
  options.stylesheet = folder.stylesheet();
  try {
    epub_writer::make_epub(book_of("# 題\n本文\n"), options);
    ADD_FAILURE() << "no failure";
  } catch (const foundation::Failure& failure) {
    EXPECT_EQ(failure.kind(), "FileNotFoundError");
    EXPECT_EQ(failure.message(), "スタイルシート " + foundation::display_path(folder.stylesheet()) +
                                     " が参照するファイルが見つかりません: fonts/a.woff2。"
                                     "ファイルを置くか、url() を消してください。");
  }
}

}  // namespace
