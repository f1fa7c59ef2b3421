// Reading the book's EPUB for the preview: the parts it serves, the reading
// order and the table of contents, and what it refuses to read.

#include <gtest/gtest.h>

#include <regex>

#include "book_preview/preview_package.hpp"
#include "book_preview/preview_scheme.hpp"
#include "books.hpp"
#include "foundation/failure.hpp"
#include "foundation/zip_archive.hpp"

using book_preview::ContentsEntry;
using book_preview::PreviewPackage;
using namespace preview_test;

namespace {

// The spine's parts, read from the package document with patterns of our own
// (the writer puts id and href in this order), as paths from the root.
std::vector<QString> spine_by_pattern(const std::string& epub) {
  // Works only on the writer's own EPUBs, whose package document lies at EPUB/package.opf;
  // handmade ones keep theirs under OPS/.
  const foundation::ZipReader zip = foundation::ZipReader::from_bytes(epub, "test");
  const std::string opf = zip.read(*zip.find("EPUB/package.opf"));
  std::map<std::string, std::string> hrefs;
  const std::regex item(R"re(<item id="([^"]+)" href="([^"]+)")re");
  for (auto it = std::sregex_iterator(opf.begin(), opf.end(), item); it != std::sregex_iterator();
       ++it) {
    // Collected first, as the spine names its documents by manifest id only.
    hrefs[(*it)[1]] = (*it)[2];
  }
  std::vector<QString> spine;
  const std::regex itemref(R"re(<itemref idref="([^"]+)")re");
  for (auto it = std::sregex_iterator(opf.begin(), opf.end(), itemref);
       it != std::sregex_iterator(); ++it) {
    // An idref without a manifest item throws here, so the test fails instead of comparing a
    // shorter list. The href is appended as written, without decoding or resolving dots, which
    // suits plain relative names.
    spine.push_back(QString::fromStdString("/EPUB/" + hrefs.at((*it)[1])));
  }
  return spine;
}

// A contents entry in standard types, to be compared and printed by the test framework. It says
// only whether there is a fragment, so a test need not know the ids the writer chose.
struct Entry {
  std::string label;
  int depth;
  std::size_t spine;
  bool has_fragment;
};

std::vector<Entry> entries_of(const PreviewPackage& package) {
  std::vector<Entry> entries;
  for (const ContentsEntry& entry : package.contents()) {
    entries.push_back(
        {entry.label.toStdString(), entry.depth, entry.spine, !entry.fragment.isEmpty()});
  }
  return entries;
}

// Comparing two vectors of entries needs this. It is found by argument-dependent lookup, so it
// must stay in the namespace of Entry.
bool operator==(const Entry& a, const Entry& b) {
  return a.label == b.label && a.depth == b.depth && a.spine == b.spine &&
         a.has_fragment == b.has_fragment;
}

// The test framework finds this by its name and arguments and uses it for failure messages, such
// as "奥付 depth 0 spine 2".
void PrintTo(const Entry& entry, std::ostream* out) {
  *out << entry.label << " depth " << entry.depth << " spine " << entry.spine
       << (entry.has_fragment ? " #" : "");
}

TEST(PreviewPackage, ReadsTheSampleInItsReadingOrderWithItsContents) {
  const std::string epub = sample_epub();
  const PreviewPackage package = PreviewPackage::read(epub);

  EXPECT_EQ(package.title().toStdString(), "灯台の見える坂道");
  // The expected order comes from the regular expressions above and not from the package reader,
  // so a mistake of the reader cannot confirm itself.
  EXPECT_EQ(package.spine(), spine_by_pattern(epub));
  for (const QString& path : package.spine()) {
    // An assertion that ends the test, since the next line dereferences the part.
    ASSERT_NE(package.part(path), nullptr) << path.toStdString();
    EXPECT_EQ(package.part(path)->media_type, "application/xhtml+xml");
  }
  // The title page, the contents page, and two chapters of a section each.
  const std::size_t chapter_1 = *package.spine_index("/EPUB/text/chapter-001.xhtml");
  const std::size_t chapter_2 = *package.spine_index("/EPUB/text/chapter-002.xhtml");
  const std::vector<Entry> expected = {
      {"灯台の見える坂道", 0, 0, false},         {"目次", 0, 1, false},
      {"第一章　春の便り", 0, chapter_1, false}, {"坂の上の家", 1, chapter_1, true},
      {"第二章　夏の灯", 0, chapter_2, false},   {"島からの返事", 1, chapter_2, true}};
  // Chapters open their document at its top and so carry no fragment; sections lie one level
  // deeper, in the same document as their chapter, and need one.
  EXPECT_EQ(entries_of(package), expected);
  // Each section's fragment names an element of its document.
  for (const ContentsEntry& entry : package.contents()) {
    if (!entry.fragment.isEmpty()) {
      const QByteArray document = package.content(*package.part(package.spine()[entry.spine]));
      // Looks for the attribute as text, with double quotes as the writer puts them, instead of
      // parsing the document.
      EXPECT_TRUE(document.contains(("id=\"" + entry.fragment + "\"").toUtf8()))
          << entry.fragment.toStdString();
    }
  }
  EXPECT_EQ(package.part("/EPUB/style/vertical_book.css")->media_type, "text/css");
}

// Each item sets up one rule checked below: a ruby with its reading and fallback parentheses,
// doubled spaces, a heading without a link around deeper entries, a link to the web, a document
// outside the spine, and a second nav that is no table of contents.
const std::string NAV = xhtml(
    "目次",
    "<nav epub:type=\"toc\"><ol>"
    "<li><a href=\"cover.xhtml\">表紙</a></li>"
    "<li><a href=\"text/%E7%AB%A0.xhtml\">第一章　<ruby>春<rp>（</rp><rt>はる</rt><rp>）</rp>"
    "</ruby>の便り</a>"
    "<ol><li><a href=\"text/%E7%AB%A0.xhtml#s-1\">坂の  上の家</a></li>"
    "<li><span>見出しだけ</span><ol><li><a href=\"text/%E7%AB%A0.xhtml#s-2\">深い節</a></li></ol>"
    "</li></ol></li>"
    "<li><a href=\"http://example.com/\">外のページ</a></li>"
    "<li><a href=\"notes.xhtml\">読む順にない文書</a></li>"
    "<li><a href=\"colophon.xhtml\">奥付</a></li>"
    "</ol></nav>"
    "<nav epub:type=\"landmarks\" hidden=\"hidden\"><ol>"
    "<li><a epub:type=\"bodymatter\" href=\"text/%E7%AB%A0.xhtml\">本文</a></li></ol></nav>");

TEST(PreviewPackage, FollowsAHandmadeBookWithCoverAndColophon) {
  // The parts become p0 to p7, but spine positions count only the documents in the spine: the
  // cover is 0, the chapter 1 and the colophon, though p5, is 2. The two missing parts are
  // declared outside the spine, and the book must still be readable.
  const std::string epub = handmade_epub(
      {navigation("nav.xhtml", NAV),
       document("cover.xhtml", xhtml("表紙", "<img src=\"cover.png\"/>")),
       resource("cover.png", "image/png", "png"),
       stored_as(document("text/%E7%AB%A0.xhtml", xhtml("章", "<h1>第一章</h1>")), "text/章.xhtml"),
       document("notes.xhtml", xhtml("注", "<p>注</p>"), false),
       document("colophon.xhtml", xhtml("奥付", "<p>奥付</p>")),
       missing("missing.jpg", "image/jpeg"), missing("http://example.com/font.woff", "font/woff")});
  const PreviewPackage package = PreviewPackage::read(epub);

  EXPECT_EQ(package.spine(), (std::vector<QString>{"/OPS/cover.xhtml", "/OPS/text/章.xhtml",
                                                   "/OPS/colophon.xhtml"}));
  // Served: what the manifest declares and the archive holds; never the
  // container, the mimetype or the package document itself.
  std::vector<std::pair<std::string, std::string>> served;
  // Compared as a list, so the parts have to come in the order of their paths, whatever their
  // order in the manifest.
  for (const auto& [path, part] : package.parts()) {
    served.emplace_back(path.toStdString(), part.media_type.toStdString());
  }
  EXPECT_EQ(served, (std::vector<std::pair<std::string, std::string>>{
                        {"/OPS/colophon.xhtml", "application/xhtml+xml"},
                        {"/OPS/cover.png", "image/png"},
                        {"/OPS/cover.xhtml", "application/xhtml+xml"},
                        {"/OPS/nav.xhtml", "application/xhtml+xml"},
                        {"/OPS/notes.xhtml", "application/xhtml+xml"},
                        {"/OPS/text/章.xhtml", "application/xhtml+xml"}}));
  // The part's bytes as they were stored; nothing checks that they form a picture.
  EXPECT_EQ(package.content(*package.part("/OPS/cover.png")), "png");
  // Labels without ruby readings, white space collapsed; entries leading out
  // of the reading order left out; the landmarks not read as contents.
  const std::vector<Entry> expected = {{"表紙", 0, 0, false},
                                       {"第一章　春の便り", 0, 1, false},
                                       {"坂の 上の家", 1, 1, true},
                                       {"深い節", 2, 1, true},
                                       {"奥付", 0, 2, false}};
  // 深い節 has depth 2 although the heading above it is no entry: the nesting of the lists counts,
  // not the number of entries above.
  EXPECT_EQ(entries_of(package), expected);
  // The entries compared above only tell that there is a fragment; this checks which one.
  EXPECT_EQ(package.contents()[3].fragment, "s-2");
}

// A book that must not be read, with a piece of the message the refusal has to carry.
struct Refusal {
  const char* name;
  std::string epub;
  const char* says;
};

// The document is in the spine by default, so its itemref p0 points to a manifest item that has no
// archive entry.
std::string without_spine_part() {
  Part part = document("a.xhtml", "");
  part.in_archive = false;
  return handmade_epub({part});
}

TEST(PreviewPackage, RefusesWhatIsNoReadableBook) {
  // Each archive below breaks off one step later on the way to the package document. Only this
  // first one has a mimetype entry; the others are still expected to fail over their container or
  // package document.
  foundation::ZipWriter no_container;
  no_container.add_new("mimetype", {"application/epub+zip"}, foundation::ZipWriter::Method::stored);
  foundation::ZipWriter no_package;
  no_package.add_new(
      "META-INF/container.xml",
      {"<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
       "<rootfiles><rootfile full-path=\"OPS/package.opf\"/></rootfiles></container>"},
      foundation::ZipWriter::Method::deflated);
  foundation::ZipWriter no_rootfile;
  no_rootfile.add_new("META-INF/container.xml",
                      {"<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"/>"},
                      foundation::ZipWriter::Method::deflated);
  // Well-formed container, but a package document whose elements are never closed. The message
  // expected below stops after the file's name, leaving the details of the XML error open.
  foundation::ZipWriter broken_package;
  broken_package.add_new("META-INF/container.xml",
                         {"<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
                          "<rootfiles><rootfile full-path=\"p.opf\"/></rootfiles></container>"},
                         foundation::ZipWriter::Method::deflated);
  broken_package.add_new("p.opf", {"<package xmlns=\"http://www.idpf.org/2007/opf\"><manifest>"},
                         foundation::ZipWriter::Method::deflated);

  const Refusal cases[] = {
      {"not a ZIP", "これは EPUB ではない", "ZIP"},
      {"no container", no_container.finish(), "container.xml がありません"},
      {"container names no package", no_rootfile.finish(), "パッケージ文書の場所がありません"},
      {"package document missing", no_package.finish(),
       "パッケージ文書 OPS/package.opf がありません"},
      {"package document cut short", broken_package.finish(), "パッケージ文書 p.opf の"},
      {"spine part missing", without_spine_part(), "読む順（spine）の p0 が EPUB にありません"},
      {"empty spine", handmade_epub({}), "読む順（spine）に文書がありません"},
  };
  for (const Refusal& refusal : cases) {
    SCOPED_TRACE(refusal.name);
    try {
      PreviewPackage::read(refusal.epub);
      // Reached only when reading did not throw; without it a book wrongly accepted would pass the
      // test.
      ADD_FAILURE() << "read";
    } catch (const foundation::Failure& failure) {
      EXPECT_EQ(failure.kind(), "DocumentError");
      // A search within the message, so its wording around the expected piece may change.
      EXPECT_NE(failure.message().find(refusal.says), std::string::npos) << failure.message();
    }
  }
}

TEST(PreviewPackage, ResolvesReferencesWithinThePackageOnly) {
  struct Case {
    const char* base;
    const char* href;
    // Empty when the reference leads to no file of the package.
    std::optional<std::string> path;
    std::string fragment = "";
  };
  const Case cases[] = {
      {"/EPUB/package.opf", "text/title.xhtml", "/EPUB/text/title.xhtml"},
      {"/EPUB/text/a.xhtml", "../style/book.css", "/EPUB/style/book.css"},
      {"/EPUB/text/a.xhtml", "b.xhtml#section-2", "/EPUB/text/b.xhtml", "section-2"},
      {"/EPUB/text/a.xhtml", "#note", "/EPUB/text/a.xhtml", "note"},
      {"/EPUB/nav.xhtml", "text/%E7%AB%A0.xhtml", "/EPUB/text/章.xhtml"},
      // Climbing out of the package ends at its root, where nothing is declared.
      {"/EPUB/text/a.xhtml", "../../../../etc/passwd", "/etc/passwd"},
      {"/", "EPUB/package.opf", "/EPUB/package.opf"},
      {"/EPUB/text/a.xhtml", "", std::nullopt},
      {"/EPUB/text/a.xhtml", "text/", std::nullopt},
      {"/EPUB/text/a.xhtml", "http://example.com/a.xhtml", std::nullopt},
      {"/EPUB/text/a.xhtml", "https://example.com/", std::nullopt},
      {"/EPUB/text/a.xhtml", "file:///etc/passwd", std::nullopt},
      {"/EPUB/text/a.xhtml", "//example.com/a.css", std::nullopt},
      {"/EPUB/text/a.xhtml", "data:text/css,p{}", std::nullopt},
      {"/EPUB/text/a.xhtml", "mailto:author@example.com", std::nullopt},
      {"/EPUB/text/a.xhtml", "vbook:/EPUB/text/b.xhtml", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.href);
    QString fragment;
    const auto path = book_preview::resolve_reference(QString::fromUtf8(c.base),
                                                      QString::fromUtf8(c.href), &fragment);
    EXPECT_EQ(path ? std::optional(path->toStdString()) : std::nullopt, c.path);
    // The fragment is compared only for a resolved reference; what it holds after a refusal is
    // left open.
    if (path) {
      EXPECT_EQ(fragment.toStdString(), c.fragment);
    }
  }
}

TEST(PreviewScheme, OnlyTheBooksOwnUrlsAreLetThrough) {
  // book_url takes the path and the fragment decoded and apart, as the package keeps them, and
  // adds the scheme and the #.
  EXPECT_EQ(book_preview::book_url("/EPUB/text/章.xhtml", "s-1").toString().toStdString(),
            "vbook:/EPUB/text/章.xhtml#s-1");
  // The decision has to rest on the scheme: blob:vbook:/x contains the book's scheme but has
  // another one of its own, and is refused.
  const std::pair<const char*, bool> cases[] = {
      {"vbook:/EPUB/text/title.xhtml", true},
      {"VBOOK:/EPUB/style/a.css", true},  // schemes are case-insensitive
      {"http://127.0.0.1/", false},
      {"https://example.com/", false},
      {"file:///etc/passwd", false},
      {"ftp://example.com/", false},
      {"data:text/html,x", false},
      {"blob:vbook:/x", false},
      {"ws://example.com/", false},
      {"about:blank", false},
      {"javascript:void(0)", false},
      {"qrc:/icons/x.png", false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(book_preview::is_book_url(QUrl(QString::fromUtf8(url))), allowed) << url;
  }
}

}  // namespace
