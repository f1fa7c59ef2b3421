// Notation in the finished book: ruby, emphasis dots and upright digits as
// WordprocessingML's own elements, counted as a reader sees them.

#include <gtest/gtest.h>

#include "convert_to_vertical_docx/conversion.hpp"
#include "document_layer/document.hpp"
#include "foundation/utf8.hpp"
#include "test_support.hpp"

using namespace convert_to_vertical_docx;
using namespace test_support;

namespace {

const std::string MARKED_BOOK =
    "# 第1話!?\n"
    "## |漢字《かんじ》の章\n"
    "|東京《とうきょう》と《《強調》》と12月\n"
    "**太字《ふとじ》**\n";

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class NotationDocx : public testing::Test {
 protected:
  TempDir temp;
  fs::path md = temp / "book.md";
  fs::path output = temp / "book.docx";

  ConversionResult convert(bool notation) {
    write_bytes(md, MARKED_BOOK);
    ConversionOptions options;
    options.notation = notation;
    ConversionResult result = convert_book_to_docx(kit_template(), md, output, options);
    expect_valid_docx(output);
    return result;
  }
};

TEST_F(NotationDocx, MarksBecomeRubyEmphasisAndUprightRunsSizedByTheirStyle) {
  const ConversionResult result = convert(true);
  const std::string xml = read_part(output, "word/document.xml");
  EXPECT_EQ(count_of(xml, "<w:ruby>"), 3u);
  // The kit template sets sections in 14 pt (28 half-points), body text in 10.5 pt.
  EXPECT_NE(xml.find("<w:hps w:val=\"14\"/><w:hpsRaise w:val=\"25\"/><w:hpsBaseText "
                     "w:val=\"28\"/><w:lid w:val=\"ja-JP\"/></w:rubyPr><w:rt><w:r><w:rPr><w:sz "
                     "w:val=\"14\"/><w:szCs w:val=\"14\"/></w:rPr><w:t>かんじ</w:t></w:r></w:rt>"
                     "<w:rubyBase><w:r><w:t>漢字</w:t></w:r></w:rubyBase>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<w:hps w:val=\"10\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<w:rubyBase><w:r><w:rPr><w:b/></w:rPr><w:t>太字</w:t>"), std::string::npos);
  EXPECT_NE(xml.find("<w:r><w:rPr><w:em w:val=\"comma\"/></w:rPr><w:t>強調</w:t></w:r>"),
            std::string::npos);
  EXPECT_NE(xml.find("<w:r><w:rPr><w:eastAsianLayout w:vert=\"1\"/></w:rPr><w:t>12</w:t></w:r>"),
            std::string::npos);
  EXPECT_NE(xml.find("<w:eastAsianLayout w:vert=\"1\"/></w:rPr><w:t>!?</w:t>"), std::string::npos);
  EXPECT_EQ(xml.find("《"), std::string::npos);
  EXPECT_EQ(result.notation_marks_as_text, 0u);
}

TEST_F(NotationDocx, CharsCountBasesNotReadingsInTheReportTheFileAndTheTree) {
  const ConversionResult off = convert(false);
  const ConversionResult on = convert(true);
  EXPECT_EQ(off.notation_marks_as_text, 4u);
  EXPECT_EQ(off.paragraphs, on.paragraphs);
  // Read, the marks are not seen: two bars, 10 brackets and the readings'
  // 3 + 5 + 3 characters.
  EXPECT_EQ(off.chars - on.chars, 2u + 10u + 11u);
  std::size_t tree_chars = 0;
  for (const std::string& text : document_layer::Document::open(output).paragraph_texts()) {
    tree_chars += foundation::utf8::length(text);
  }
  EXPECT_EQ(tree_chars, on.chars);
}

}  // namespace

namespace {

// The main part of books converted before the book model existed: with
// notation off, the same manuscripts must still give exactly these bytes.
TEST(NotationOff, TheMainPartIsByteForByteWhatItWasBeforeTheBookModel) {
  const fs::path golden = fs::path(VDOCX_GOLDEN_DIR);
  const std::pair<fs::path, const char*> cases[] = {
      {golden.parent_path().parent_path().parent_path() / "examples" / "sample" / "book.md",
       "sample.document.xml"},
      {golden / "every_mark.md", "every_mark.document.xml"},
  };
  for (const auto& [manuscript, expected] : cases) {
    SCOPED_TRACE(expected);
    TempDir temp;
    convert_book_to_docx(kit_template(), manuscript, temp / "out.docx");
    EXPECT_EQ(read_part(temp / "out.docx", "word/document.xml"), read_bytes(golden / expected));
  }
}

}  // namespace
