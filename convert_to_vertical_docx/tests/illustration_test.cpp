// Pictures in the finished book: every picture line read back from the DOCX
// (its drawing, its part, its content type), fitted to the kit template's
// page; bad pictures fail with nothing written; the switch off keeps the text.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "convert_to_vertical_docx/conversion.hpp"
#include "foundation/failure.hpp"
#include "test_support.hpp"

using namespace convert_to_vertical_docx;
using namespace test_support;

namespace {

// What a reader finds of one placed picture.
struct Placed {
  std::string style_id;
  std::string alignment;
  long long cx = 0;
  long long cy = 0;
  std::string description;
  std::string docpr_id;
  std::string part;   // the package entry its r:embed leads to
  std::string bytes;  // that entry's content
};

using XmlDoc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

XmlDoc parse(const std::string& xml) {
  XmlDoc doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "part.xml", nullptr,
                           XML_PARSE_NONET | XML_PARSE_HUGE),
             &xmlFreeDoc);
  if (!doc) {
    throw std::runtime_error("part is not well-formed");
  }
  return doc;
}

std::string attribute(const xmlNode* node, const char* name, const char* ns = nullptr) {
  xmlChar* value = ns == nullptr ? xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name))
                                 : xmlGetNsProp(node, reinterpret_cast<const xmlChar*>(name),
                                                reinterpret_cast<const xmlChar*>(ns));
  std::string text = value == nullptr ? "" : reinterpret_cast<const char*>(value);
  xmlFree(value);
  return text;
}

constexpr const char* W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Every element `path` finds from `context`.
std::vector<xmlNode*> find(xmlDoc* doc, xmlNode* context, const char* path) {
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> xpath(xmlXPathNewContext(doc),
                                                                         &xmlXPathFreeContext);
  const std::pair<const char*, const char*> prefixes[] = {
      {"w", W},
      {"r", R},
      {"wp", "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"},
      {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
      {"pic", "http://schemas.openxmlformats.org/drawingml/2006/picture"},
      {"rel", "http://schemas.openxmlformats.org/package/2006/relationships"},
      {"ct", "http://schemas.openxmlformats.org/package/2006/content-types"}};
  for (const auto& [prefix, uri] : prefixes) {
    xmlXPathRegisterNs(xpath.get(), reinterpret_cast<const xmlChar*>(prefix),
                       reinterpret_cast<const xmlChar*>(uri));
  }
  xpath->node = context;
  std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path), xpath.get()),
      &xmlXPathFreeObject);
  std::vector<xmlNode*> found;
  if (result && result->nodesetval != nullptr) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      found.push_back(result->nodesetval->nodeTab[i]);
    }
  }
  return found;
}

std::string first_attribute(xmlDoc* doc, xmlNode* context, const char* path, const char* name,
                            const char* ns = nullptr) {
  const std::vector<xmlNode*> found = find(doc, context, path);
  return found.empty() ? "(none)" : attribute(found.front(), name, ns);
}

// The content type the package gives `part`: its Override, else its extension's Default.
std::string content_type(const fs::path& docx, const std::string& part) {
  const XmlDoc types = parse(read_part(docx, "[Content_Types].xml"));
  xmlNode* root = xmlDocGetRootElement(types.get());
  for (xmlNode* entry : find(types.get(), root, "ct:Override")) {
    if (attribute(entry, "PartName") == "/" + part) {
      return attribute(entry, "ContentType");
    }
  }
  const std::string extension = part.substr(part.rfind('.') + 1);
  for (xmlNode* entry : find(types.get(), root, "ct:Default")) {
    if (attribute(entry, "Extension") == extension) {
      return attribute(entry, "ContentType");
    }
  }
  return "(none)";
}

std::vector<Placed> placed_pictures(const fs::path& docx) {
  const XmlDoc rels = parse(read_part(docx, "word/_rels/document.xml.rels"));
  std::map<std::string, std::string> targets;
  for (xmlNode* relationship :
       find(rels.get(), xmlDocGetRootElement(rels.get()), "rel:Relationship")) {
    targets[attribute(relationship, "Id")] = attribute(relationship, "Target");
  }
  const XmlDoc main = parse(read_part(docx, "word/document.xml"));
  std::vector<Placed> placed;
  for (xmlNode* paragraph :
       find(main.get(), xmlDocGetRootElement(main.get()), "w:body/w:p[.//w:drawing]")) {
    Placed p;
    p.style_id = first_attribute(main.get(), paragraph, "w:pPr/w:pStyle", "val", W);
    p.alignment = first_attribute(main.get(), paragraph, "w:pPr/w:jc", "val", W);
    p.cx = std::stoll(first_attribute(main.get(), paragraph, ".//wp:inline/wp:extent", "cx"));
    p.cy = std::stoll(first_attribute(main.get(), paragraph, ".//wp:inline/wp:extent", "cy"));
    p.description = first_attribute(main.get(), paragraph, ".//wp:inline/wp:docPr", "descr");
    p.docpr_id = first_attribute(main.get(), paragraph, ".//wp:inline/wp:docPr", "id");
    const std::string embed =
        first_attribute(main.get(), paragraph, ".//pic:pic/pic:blipFill/a:blip", "embed", R);
    p.part = "word/" + targets[embed];
    p.bytes = read_part(docx, p.part);
    placed.push_back(std::move(p));
  }
  return placed;
}

std::size_t media_entries(const fs::path& docx) {
  std::size_t count = 0;
  for (const std::string& name : entry_names(docx)) {
    count += name.starts_with("word/media/") ? 1 : 0;
  }
  return count;
}

// The kit template's text area is 6123 × 9638 twips, 3,888,105 × 6,120,130 EMU;
// a pixel is 9525 EMU.
struct Row {
  const char* name;
  std::string line;
  std::string file;  // under the manuscript's folder; empty: a file of an earlier row
  std::string bytes;
  std::string description;
  long long cx, cy;
};

TEST(Illustrations, EveryPictureLineIsPlacedFittedAndStoredOnce) {
  TempDir temp;
  const std::string small_png = png_bytes(100, 50);
  const std::string jpeg = jpeg_bytes(64, 48);
  const std::string absolute_png = png_bytes(10, 20);
  const std::string spaced_png = png_bytes(30, 40);
  const std::string wide_png = png_bytes(2000, 500);
  const std::string tall_jpeg = jpeg_bytes(300, 1500);
  fs::create_directory(temp / "挿絵 フォルダ");
  const Row rows[] = {
      {"png, relative", "![PNG の絵](a.png)", "a.png", small_png, "PNG の絵", 952500, 476250},
      {"jpeg, relative, named .jpg", "![JPEG の絵](b.jpg)", "b.jpg", jpeg, "JPEG の絵", 609600,
       457200},
      {"down a folder and back up", "![戻るパス](挿絵 フォルダ/../c.png)", "c.png", absolute_png,
       "戻るパス", 95250, 190500},
      {"spaces and Japanese in the path", "　![空白と日本語]( 挿絵 フォルダ/絵 一.png )　",
       "挿絵 フォルダ/絵 一.png", spaced_png, "空白と日本語", 285750, 381000},
      {"description with < and &", "![a < b & \"c\"](a.png)", "", small_png, "a < b & \"c\"",
       952500, 476250},
      {"the same bytes under another name", "![写し](a-copy.png)", "a-copy.png", small_png, "写し",
       952500, 476250},
      {"wide: fitted to the width", "![横長](wide.png)", "wide.png", wide_png, "横長", 3888105,
       972026},
      {"tall: fitted to the height", "![縦長](tall.jpeg)", "tall.jpeg", tall_jpeg, "縦長", 1224026,
       6120130},
  };
  std::string manuscript = "# 挿絵の本\n\n本文です。\n";
  std::vector<fs::path> pictures;
  for (const Row& row : rows) {
    manuscript += row.line + "\n";
    if (!row.file.empty()) {
      write_bytes(temp / row.file, row.bytes);
      pictures.push_back(temp / row.file);
    }
  }
  // Enough text after the pictures that their paragraphs are flushed to text
  // while the book is built.
  constexpr std::size_t TEXT_LINES = 600;
  for (std::size_t i = 0; i < TEXT_LINES; ++i) {
    manuscript += "段落。\n";
  }
  write_bytes(temp / "book.md", manuscript);
  const fs::path output = temp / "book.docx";
  {
    UnchangedFiles untouched(pictures);
    ConversionOptions options;
    options.images = true;
    const ConversionResult result =
        convert_book_to_docx(kit_template(), temp / "book.md", output, options);
    EXPECT_EQ(result.pictures, std::size(rows));
    // Title, break, nine guidance paragraphs, the text, one per picture, the rest.
    EXPECT_EQ(result.paragraphs, 12 + std::size(rows) + TEXT_LINES);
  }
  expect_valid_docx(output);

  const std::vector<Placed> placed = placed_pictures(output);
  ASSERT_EQ(placed.size(), std::size(rows));
  std::map<std::string, std::string> part_of_bytes;
  std::set<std::string> ids;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Row& row = rows[i];
    const Placed& p = placed[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(p.style_id, "Normal");
    EXPECT_EQ(p.alignment, "center");
    EXPECT_EQ(p.cx, row.cx);
    EXPECT_EQ(p.cy, row.cy);
    EXPECT_EQ(p.description, row.description);
    EXPECT_TRUE(p.bytes == row.bytes) << p.part;
    EXPECT_EQ(content_type(output, p.part),
              row.bytes.starts_with("\x89PNG") ? "image/png" : "image/jpeg");
    // The same bytes always lead to the same part.
    EXPECT_EQ(part_of_bytes.emplace(row.bytes, p.part).first->second, p.part);
    EXPECT_TRUE(ids.insert(p.docpr_id).second) << "docPr id " << p.docpr_id << " twice";
  }
  EXPECT_EQ(media_entries(output), 6u);
}

TEST(Illustrations, WithTheSwitchOffAPictureLineIsTheTextItWas) {
  TempDir temp;
  write_bytes(temp / "a.png", png_bytes(10, 10));
  write_bytes(temp / "book.md", "# 題\n![絵](a.png)\n![なし](missing.png)\n");
  const ConversionResult result =
      convert_book_to_docx(kit_template(), temp / "book.md", temp / "book.docx");
  expect_valid_docx(temp / "book.docx");
  EXPECT_EQ(result.pictures, 0u);
  EXPECT_EQ(media_entries(temp / "book.docx"), 0u);
  const std::vector<BodyParagraph> paragraphs =
      body_paragraphs(read_part(temp / "book.docx", "word/document.xml"));
  ASSERT_GE(paragraphs.size(), 2u);
  EXPECT_EQ(paragraphs[paragraphs.size() - 2].text, "![絵](a.png)");
  EXPECT_EQ(paragraphs.back().text, "![なし](missing.png)");
}

TEST(Illustrations, ATemplatesOwnMediaGoAndTheBooksPicturesStay) {
  TempDir temp;
  const fs::path template_path = fs::path(VDOCX_GOLDEN_DIR).parent_path().parent_path() / "fuzz" /
                                 "corpus" / "template" / "with_media.docx";
  const std::string png = png_bytes(8, 8);
  write_bytes(temp / "a.png", png);
  write_bytes(temp / "book.md", "# 題\n![絵](a.png)\n");
  ConversionOptions options;
  options.images = true;
  convert_book_to_docx(template_path, temp / "book.md", temp / "book.docx", options);
  expect_valid_docx(temp / "book.docx");
  const std::vector<Placed> placed = placed_pictures(temp / "book.docx");
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].bytes, png);
  EXPECT_EQ(media_entries(temp / "book.docx"), 1u);
  const std::string rels = read_part(temp / "book.docx", "word/_rels/document.xml.rels");
  EXPECT_EQ(rels.find("rIdImg1"), std::string::npos) << rels;
}

TEST(Illustrations, TheSampleBookWithTwoPictures) {
  TempDir temp;
  const fs::path sample = fs::path(VDOCX_GOLDEN_DIR).parent_path().parent_path().parent_path() /
                          "examples" / "sample" / "book.md";
  std::string manuscript = read_bytes(sample);
  for (const auto& [after, line] :
       {std::pair{"## 坂の上の家\n", "![港を見下ろす灯台](絵/灯台.png)\n"},
        std::pair{"## 島からの返事\n", "![夕暮れの坂道](絵/坂道.jpeg)\n"}}) {
    const std::size_t at = manuscript.find(after);
    ASSERT_NE(at, std::string::npos) << after;
    manuscript.insert(at + std::string_view(after).size(), line);
  }
  fs::create_directory(temp / "絵");
  write_bytes(temp / "絵/灯台.png", png_bytes(800, 600));
  write_bytes(temp / "絵/坂道.jpeg", jpeg_bytes(300, 450));
  write_bytes(temp / "book.md", manuscript);
  ConversionOptions options;
  options.images = true;
  const ConversionResult result =
      convert_book_to_docx(kit_template(), temp / "book.md", temp / "book.docx", options);
  expect_valid_docx(temp / "book.docx");
  EXPECT_EQ(result.pictures, 2u);
  const std::vector<Placed> placed = placed_pictures(temp / "book.docx");
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].cx, 3888105);  // 800 pixels are wider than the page: fitted
  EXPECT_EQ(placed[0].cy, 2916078);
  EXPECT_EQ(placed[1].cx, 300 * 9525);  // small enough: as it is
  EXPECT_EQ(placed[1].cy, 450 * 9525);
}

struct BadRow {
  const char* name;
  std::function<void(const fs::path& folder)> make;  // makes bad.png
  std::string_view kind;
  const char* message;
};

TEST(Illustrations, ABadPictureFailsTheConversionAndWritesNothing) {
  const BadRow rows[] = {
      {"missing file", [](const fs::path&) {}, foundation::kind::file_system,
       "挿絵が見つかりません: "},
      {"a folder", [](const fs::path& folder) { fs::create_directory(folder / "bad.png"); },
       foundation::kind::file_system, "挿絵を読めません（フォルダーです）: "},
      {"neither PNG nor JPEG",
       [](const fs::path& folder) { write_bytes(folder / "bad.png", "<svg/>"); },
       foundation::kind::document, "挿絵を読めません（PNG・JPEG・GIF のどの画像でもありません）: "},
      {"truncated header",
       [](const fs::path& folder) {
         write_bytes(folder / "bad.png", png_bytes(5, 5).substr(0, 20));
       },
       foundation::kind::document, "挿絵を読めません（画像のヘッダーが途中で切れています）: "},
      {"over 10,000 pixels on a side",
       [](const fs::path& folder) { write_bytes(folder / "bad.png", png_bytes(10001, 1)); },
       foundation::kind::document,
       "挿絵を読めません（画像の画素数が多すぎます（10001×1、一辺 10000 画素まで））: "},
      {"over 20 MiB",
       [](const fs::path& folder) {
         std::string big = png_bytes(1, 1);
         big.resize((20u << 20) + 1, '\0');
         write_bytes(folder / "bad.png", big);
       },
       foundation::kind::file_system,
       "挿絵のファイルが大きすぎます（20971521 バイト、上限 20 MiB）: "},
  };
  for (const BadRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir temp;
    write_bytes(temp / "good.png", png_bytes(4, 4));
    write_bytes(temp / "book.md", "# 題\n![良い絵](good.png)\n![悪い絵](bad.png)\n");
    row.make(temp.path());
    const std::vector<std::string> before = folder_names(temp.path());
    std::vector<fs::path> inputs{temp / "book.md", temp / "good.png"};
    if (fs::is_regular_file(temp / "bad.png")) {
      inputs.push_back(temp / "bad.png");
    }
    UnchangedFiles untouched(inputs);
    ConversionOptions options;
    options.images = true;
    try {
      convert_book_to_docx(kit_template(), temp / "book.md", temp / "book.docx", options);
      ADD_FAILURE() << "no failure";
    } catch (const foundation::Failure& failure) {
      EXPECT_EQ(failure.kind(), row.kind);
      const std::u8string path = (temp / "bad.png").u8string();
      EXPECT_EQ(failure.message(), row.message + std::string(path.begin(), path.end()));
    }
    EXPECT_EQ(folder_names(temp.path()), before);
  }
}

}  // namespace
