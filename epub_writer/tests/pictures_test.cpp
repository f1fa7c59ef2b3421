// Pictures placed by the manuscript: stored once each, as they are, listed in
// the manifest and shown by an img with the description as its text.

#include <gtest/gtest.h>

#include <algorithm>

#include "epub_reader.hpp"
#include "foundation/failure.hpp"

using namespace epub_test;
using test_support::read_bytes;
using test_support::TempDir;
using test_support::write_bytes;

namespace {

TEST(EpubPictures, EachPictureIsStoredOnceAndShownWhereItIsPlaced) {
  TempDir dir;
  fs::create_directory(dir / "絵");
  const std::string png = test_support::png_bytes(40, 30);
  const std::string jpeg = test_support::jpeg_bytes(16, 24);
  write_bytes(dir / "絵/灯台.png", png);  // UTF-8 names on every platform
  write_bytes(dir / "港.jpg", jpeg);
  write_bytes(dir / "book.md",
              "# 題\n# 章\n![灯台 \"白\" & <光>](絵/灯台.png)\n本文\n![港](港.jpg)\n"
              "# 次の章\n![](絵/灯台.png)\n");
  const auto book_read = [&](bool images) {
    book_model::ReadOptions reading;
    reading.notation = true;
    reading.images = images;
    reading.manuscript_folder = dir.path();
    return book_model::read_book(read_bytes(dir / "book.md"), reading);
  };
  const epub_writer::EpubBook result = epub_writer::make_epub(book_read(true), test_options());
  write_bytes(dir / "book.epub", result.bytes);
  keep_for_epubcheck(dir / "book.epub");
  const Epub epub = read_epub(dir / "book.epub");

  // Stored as they are, once each, after the text.
  struct Stored {
    std::string name;
    const std::string* bytes;
    const char* media_type;
  };
  const Stored stored[] = {{"EPUB/images/picture-001.png", &png, "image/png"},
                           {"EPUB/images/picture-002.jpeg", &jpeg, "image/jpeg"}};
  const Xml opf = epub.xml("EPUB/package.opf");
  for (const Stored& s : stored) {
    SCOPED_TRACE(s.name);
    const auto header = std::find_if(epub.headers.begin(), epub.headers.end(),
                                     [&](const auto& h) { return h.name == s.name; });
    ASSERT_NE(header, epub.headers.end());
    EXPECT_EQ(header->method, 0u);
    EXPECT_EQ(header->stored, *s.bytes);
    EXPECT_EQ(opf.value("//opf:item[@href='" + s.name.substr(5) + "']/@media-type"), s.media_type);
  }
  EXPECT_EQ(opf.count("//opf:item[starts-with(@href, 'images/')]"), 2u);
  EXPECT_EQ(result.pictures, 3u);  // shown three times, stored twice

  const Xml first = epub.xml("EPUB/text/chapter-001.xhtml");
  EXPECT_EQ(first.values("//x:p[@class='image page-break']/x:img/@src"),
            std::vector<std::string>{"../images/picture-001.png"});
  EXPECT_EQ(first.values("//x:img/@alt"), (std::vector<std::string>{"灯台 \"白\" & <光>", "港"}));
  EXPECT_EQ(first.values("//x:p[@class='image']/x:img/@src"),
            std::vector<std::string>{"../images/picture-002.jpeg"});
  const Xml second = epub.xml("EPUB/text/chapter-002.xhtml");
  EXPECT_EQ(second.values("//x:img/@src"), std::vector<std::string>{"../images/picture-001.png"});
  EXPECT_EQ(second.values("//x:img/@alt"), std::vector<std::string>{""});

  // Descriptions are not text on the page; the picture lines are, with pictures off.
  const epub_writer::EpubBook as_text = epub_writer::make_epub(book_read(false), test_options());
  write_bytes(dir / "text.epub", as_text.bytes);
  keep_for_epubcheck(dir / "text.epub");
  EXPECT_EQ(read_epub(dir / "text.epub")
                .xml("EPUB/package.opf")
                .count("//opf:item[starts-with(@href, 'images/')]"),
            0u);
  EXPECT_GT(as_text.chars, result.chars);
  EXPECT_EQ(as_text.pictures, 0u);
}

TEST(EpubPictures, AnImageBlockWithoutItsPictureIsRefused) {
  book_model::Book book = book_of("# 題\n本文\n");
  book.blocks.push_back(book_model::make_block(book_model::BlockKind::image));
  try {
    epub_writer::make_epub(book, test_options());
    ADD_FAILURE() << "no failure";
  } catch (const foundation::Failure& failure) {
    EXPECT_EQ(failure.kind(), "RuntimeError");
  }
}

}  // namespace
