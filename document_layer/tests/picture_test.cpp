// Inline pictures in the document layer: the page's text area, and the
// package entries a picture needs, read back from the saved package.

#include <gtest/gtest.h>

#include "document_layer/document.hpp"
#include "foundation/failure.hpp"
#include "test_support.hpp"

using document_layer::Document;
using foundation::Failure;
using document_layer::InlinePicture;
using document_layer::TextArea;
using namespace test_support;

namespace {

constexpr std::int64_t EMU_PER_TWIP = 635;

fs::path fixture(const TempDir& dir, const std::string& section) {
  const fs::path path = dir / "fixture.docx";
  write_package(path, docx_parts(section, styles_xml(converter_styles())));
  return path;
}

TEST(TextArea, ThePageLessItsMarginsInEveryUnitWordAccepts) {
  const auto section = [](const std::string& size, const std::string& margins) {
    return "<w:sectPr><w:pgSz " + size + "/><w:pgMar " + margins +
           " w:header=\"0\" w:footer=\"0\"/><w:textDirection w:val=\"tbRl\"/></w:sectPr>";
  };
  const std::string inch = "w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"";
  const struct {
    const char* name;
    std::string section;
    TextArea expected;
  } cases[] = {
      {"letter, inch margins",
       section("w:w=\"12240\" w:h=\"15840\"", inch + " w:gutter=\"0\""),
       {9360 * EMU_PER_TWIP, 12960 * EMU_PER_TWIP}},
      {"a gutter narrows the width",
       section("w:w=\"12240\" w:h=\"15840\"", inch + " w:gutter=\"720\""),
       {8640 * EMU_PER_TWIP, 12960 * EMU_PER_TWIP}},
      {"a negative top margin counts by its size",
       section("w:w=\"12240\" w:h=\"15840\"",
               "w:top=\"-1440\" w:right=\"0\" w:bottom=\"0\" w:left=\"0\" w:gutter=\"0\""),
       {12240 * EMU_PER_TWIP, 14400 * EMU_PER_TWIP}},
      {"universal measures",
       section(
           "w:w=\"21cm\" w:h=\"29.7cm\"",
           "w:top=\"72pt\" w:right=\"1in\" w:bottom=\"1440\" w:left=\"25.4mm\" w:gutter=\"0pc\""),
       {(11906 - 2880) * EMU_PER_TWIP, (16838 - 2880) * EMU_PER_TWIP}},
      {"the kit template's A5",
       section("w:w=\"8391\" w:h=\"11906\"",
               "w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" "
               "w:left=\"1134\" w:gutter=\"0\""),
       {3888105, 6120130}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    EXPECT_EQ(Document::open(fixture(dir, c.section)).text_area(), c.expected);
  }
}

TEST(TextArea, PageSetupThatGivesNoAreaFails) {
  const struct {
    const char* name;
    std::string section;
    const char* message;
  } cases[] = {
      {"no page size",
       "<w:sectPr><w:pgMar w:top=\"0\" w:right=\"0\" w:bottom=\"0\" w:left=\"0\" "
       "w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/></w:sectPr>",
       "用紙の大きさ（w:pgSz）か余白（w:pgMar）がない"},
      {"no margins", "<w:sectPr><w:pgSz w:w=\"100\" w:h=\"100\"/></w:sectPr>",
       "用紙の大きさ（w:pgSz）か余白（w:pgMar）がない"},
      {"no section", "<w:p/>", "sectPr（ページ設定）がない"},
      {"no height",
       "<w:sectPr><w:pgSz w:w=\"100\"/><w:pgMar w:top=\"0\" w:right=\"0\" "
       "w:bottom=\"0\" w:left=\"0\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/></w:sectPr>",
       "用紙の高さ を読めない"},
      {"a width that is not a measure",
       "<w:sectPr><w:pgSz w:w=\"wide\" w:h=\"100\"/><w:pgMar w:top=\"0\" w:right=\"0\" "
       "w:bottom=\"0\" w:left=\"0\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/></w:sectPr>",
       "用紙の幅 を読めない"},
      {"a measure too long to be a page",
       "<w:sectPr><w:pgSz w:w=\"99999999999999999999\" w:h=\"100\"/><w:pgMar w:top=\"0\" "
       "w:right=\"0\" w:bottom=\"0\" w:left=\"0\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/>"
       "</w:sectPr>",
       "用紙の幅 を読めない"},
      {"margins wider than the page",
       "<w:sectPr><w:pgSz w:w=\"1000\" w:h=\"1000\"/><w:pgMar w:top=\"0\" w:right=\"600\" "
       "w:bottom=\"0\" w:left=\"600\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/></w:sectPr>",
       "余白が用紙より大きく"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    try {
      Document::open(fixture(dir, c.section)).text_area();
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), foundation::kind::document);
      EXPECT_NE(failure.message().find(c.message), std::string::npos) << failure.message();
    }
  }
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(InlinePictures, StoredOnceUnderFreeNamesWithTheirTypeAndRelationship) {
  // The template already has an image1.png, a stale Override for image2.png,
  // a relationship rIdImage1 and drawing id 7.
  Parts parts = docx_parts(
      "<w:p><w:r><w:drawing><wp:inline xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/"
      "2006/wordprocessingDrawing\"><wp:docPr id=\"7\" name=\"old\"/></wp:inline></w:drawing>"
      "</w:r></w:p>" +
          std::string(SECTION),
      styles_xml(converter_styles()),
      "<Relationship Id=\"rIdImage1\" Type=\"urn:other\" Target=\"styles.xml\"/>");
  parts[0].second.insert(
      parts[0].second.find("</Types>"),
      "<Override PartName=\"/word/media/IMAGE2.png\" ContentType=\"image/bad\"/>");
  parts.push_back({"word/media/Image1.PNG", "old picture"});
  TempDir dir;
  const fs::path path = dir / "fixture.docx";
  write_package(path, parts);
  const std::string png = png_bytes(2, 2);
  const std::string jpeg = jpeg_bytes(2, 2);
  {
    Document doc = Document::open(path);
    for (const auto& [bytes, extension, type, description] :
         {std::tuple{png, "png", "image/png", "一"}, std::tuple{jpeg, "jpeg", "image/jpeg", "二"},
          std::tuple{png, "png", "image/png", "三"}}) {
      document_layer::Paragraph paragraph = doc.append_paragraph();
      doc.add_inline_picture(paragraph,
                             InlinePicture{bytes, extension, type, 100, 200, description});
    }
    doc.remove(doc.children(doc.body()).front());  // the template's drawing, once counted
    doc.save(path);
  }
  EXPECT_EQ(read_part(path, "word/media/image2.png"), png);
  EXPECT_EQ(read_part(path, "word/media/image3.jpeg"), jpeg);
  EXPECT_EQ(read_part(path, "word/media/Image1.PNG"), "old picture");
  const std::string types = read_part(path, "[Content_Types].xml");
  EXPECT_NE(types.find("<Override PartName=\"/word/media/IMAGE2.png\" ContentType=\"image/png\"/>"),
            std::string::npos)
      << types;
  EXPECT_NE(types.find("<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"),
            std::string::npos)
      << types;
  const std::string rels = read_part(path, "word/_rels/document.xml.rels");
  EXPECT_NE(rels.find("Id=\"rIdImage2\" Type=\"http://schemas.openxmlformats.org/"
                      "officeDocument/2006/relationships/image\" Target=\"media/image2.png\""),
            std::string::npos)
      << rels;
  EXPECT_NE(rels.find("Id=\"rIdImage3\""), std::string::npos);
  const std::string main = read_part(path, "word/document.xml");
  EXPECT_EQ(count_of(main, "r:embed=\"rIdImage2\""), 2u);
  EXPECT_EQ(count_of(main, "r:embed=\"rIdImage3\""), 1u);
  for (const char* id : {"<wp:docPr id=\"8\"", "<wp:docPr id=\"9\"", "<wp:docPr id=\"10\""}) {
    EXPECT_NE(main.find(id), std::string::npos) << id;
  }
  expect_valid_docx(path);
}

TEST(InlinePictures, TheRelationshipsPartIsMadeWhenMissingAndTypesAlreadyGivenKeepTheirBytes) {
  Parts without_relationships = docx_parts(std::string(SECTION), styles_xml(converter_styles()));
  without_relationships.erase(without_relationships.begin() + 3);
  Parts png_default = docx_parts(std::string(SECTION), styles_xml(converter_styles()));
  png_default[0].second.insert(png_default[0].second.find("</Types>"),
                               "<Default Extension=\"PNG\" ContentType=\"image/png\"/>");
  const struct {
    const char* name;
    Parts parts;
    bool types_unchanged;
  } cases[] = {
      {"no main relationships part", without_relationships, false},
      {"a Default for png already", png_default, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_package(dir / "in.docx", c.parts);
    {
      Document doc = Document::open(dir / "in.docx");
      doc.add_inline_picture(doc.append_paragraph(),
                             InlinePicture{png_bytes(1, 1), "png", "image/png", 9525, 9525, ""});
      doc.save(dir / "out.docx");
    }
    expect_valid_docx(dir / "out.docx");
    const std::string types = read_part(dir / "out.docx", "[Content_Types].xml");
    EXPECT_EQ(types == c.parts[0].second, c.types_unchanged) << types;
    EXPECT_TRUE(types.find("Extension=\"png\" ContentType=\"image/png\"") != std::string::npos ||
                types.find("Extension=\"PNG\" ContentType=\"image/png\"") != std::string::npos)
        << types;
    EXPECT_NE(read_part(dir / "out.docx", "word/_rels/document.xml.rels")
                  .find("Target=\"media/image1.png\""),
              std::string::npos);
    EXPECT_EQ(read_part(dir / "out.docx", "word/media/image1.png"), png_bytes(1, 1));
  }
}

TEST(InlinePictures, PrefixesTheTemplateUsesOtherwiseAreDeclaredOnTheDrawingAndSurviveFlushing) {
  Parts parts = docx_parts(std::string(SECTION), styles_xml(converter_styles()));
  std::string& main = parts[2].second;
  main.insert(main.find("<w:body>") - 1, " xmlns:a=\"urn:not-drawingml\" xmlns:wp=\"urn:x\"");
  TempDir dir;
  write_package(dir / "in.docx", parts);
  {
    Document doc = Document::open(dir / "in.docx");
    const std::string png = png_bytes(1, 1);
    for (int i = 0; i < 3; ++i) {
      doc.add_inline_picture(doc.append_paragraph(),
                             InlinePicture{png, "png", "image/png", 9525, 9525, "絵"});
      doc.flush_paragraphs();
    }
    doc.save(dir / "out.docx");
  }
  expect_valid_docx(dir / "out.docx");
  const std::string saved = read_part(dir / "out.docx", "word/document.xml");
  EXPECT_EQ(count_of(saved, "r:embed=\"rIdImage1\""), 3u);
  EXPECT_EQ(count_of(saved, "<w:drawing xmlns:wp="), 3u) << saved;
}

TEST(InlinePictures, ADescriptionXmlCannotHoldFailsBeforeAnythingIsAdded) {
  TempDir dir;
  Document doc = Document::open(fixture(dir, std::string(SECTION)));
  const std::string png = png_bytes(1, 1);
  try {
    doc.add_inline_picture(doc.append_paragraph(),
                           InlinePicture{png, "png", "image/png", 1, 1, "bad \x01"});
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), foundation::kind::document);
  }
  doc.save(dir / "out.docx");
  EXPECT_EQ(entry_names(dir / "out.docx"), entry_names(dir / "fixture.docx"));
}

}  // namespace
