#include "docx_writer/assembly.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace docx_writer;
using namespace test_support;
using document_layer::Document;

namespace {

class AssemblyTest : public ::testing::Test {
 protected:
  AssemblyTest() {
    write_package(dir_ / "t.docx",
                  docx_parts(std::string(SECTION), styles_xml(converter_styles())));
  }
  std::vector<BodyParagraph> saved(Document& doc) {
    doc.save(dir_ / "out.docx");
    return body_paragraphs(read_part(dir_ / "out.docx", "word/document.xml"));
  }
  TempDir dir_;
};

}  // namespace

TEST_F(AssemblyTest, BoldSpansPairLeftToRight) {
  using Runs = std::vector<test_support::Run>;
  const std::pair<std::string, Runs> cases[] = {
      {"前**太字**後", {{false, "前"}, {true, "太字"}, {false, "後"}}},
      {"**頭**と尾", {{true, "頭"}, {false, "と尾"}}},
      {"**一****二**", {{true, "一"}, {true, "二"}}},
      {"閉じない**星", {{false, "閉じない**星"}}},
      {"*単独*", {{false, "*単独*"}}},
      {"a ** b **c** d", {{false, "a "}, {true, " b "}, {false, "c** d"}}},
      {"**a*b**", {{true, "a*b"}}},
      {"****", {{true, ""}}},
      {"***", {{true, ""}}},
      {"**", {{true, ""}}},
      {"x ** y", {{false, "x ** y"}}},
      {" **b** ", {{false, " "}, {true, "b"}, {false, " "}}},
  };
  Document doc = Document::open(dir_ / "t.docx");
  for (const auto& [text, runs] : cases) {
    add_p(doc, text, "Velnor Body");
  }
  const auto paragraphs = saved(doc);
  ASSERT_EQ(paragraphs.size(), std::size(cases));
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    EXPECT_EQ(paragraphs[i].runs, cases[i].second);
    EXPECT_EQ(paragraphs[i].style_id, "s8");
  }
}

TEST_F(AssemblyTest, EmptyTextGivesAStyledParagraphWithoutRuns) {
  Document doc = Document::open(dir_ / "t.docx");
  add_p(doc, "", "Velnor Chapter");
  const auto paragraphs = saved(doc);
  ASSERT_EQ(paragraphs.size(), 1u);
  EXPECT_EQ(paragraphs[0].style_id, "s5");
  EXPECT_TRUE(paragraphs[0].runs.empty());
}

TEST_F(AssemblyTest, AddBreakNeverStacksTwoPageBreaks) {
  Document doc = Document::open(dir_ / "t.docx");
  const auto first = add_break(doc);  // no paragraphs yet: a break is added
  const auto again = add_break(doc);  // the last paragraph holds one already
  EXPECT_EQ(first.element(), again.element());
  add_p(doc, "", "Velnor Body");  // even an empty paragraph lets a new break in
  add_break(doc);
  const auto paragraphs = saved(doc);
  ASSERT_EQ(paragraphs.size(), 3u);
  EXPECT_TRUE(paragraphs[0].page_break);
  EXPECT_EQ(paragraphs[0].style_id, "s1");
  EXPECT_EQ(paragraphs[0].runs.size(), 1u);
  EXPECT_FALSE(paragraphs[1].page_break);
  EXPECT_TRUE(paragraphs[2].page_break);
}
