#include "convert_to_vertical_docx/cleanup.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "convert_to_vertical_docx/conversion.hpp"
#include "foundation/failure.hpp"
#include "test_support.hpp"

using namespace convert_to_vertical_docx;
using namespace test_support;

namespace {

const std::string IMAGE =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

std::string relationship(const std::string& id, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + IMAGE + "\" Target=\"" + target + "\"/>";
}

// An inline picture of one pixel showing the image of relationship `id`.
std::string picture(const std::string& id, int drawing_id) {
  const std::string n = std::to_string(drawing_id);
  return "<w:drawing><wp:inline "
         "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">"
         "<wp:extent cx=\"9525\" cy=\"9525\"/><wp:docPr id=\"" +
         n + "\" name=\"Picture " + n +
         "\"/><a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
         "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
         "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
         "<pic:nvPicPr><pic:cNvPr id=\"0\" name=\"" +
         id + ".png\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + id +
         "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>"
         "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"9525\" cy=\"9525\"/></a:xfrm>"
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
         "</a:graphicData></a:graphic></wp:inline></w:drawing>";
}

// A package with media: rId7 is still used by the body, rId8 and the one
// without an Id are not, and rId9 points at the media folder absolutely.
Parts package_with_media() {
  Parts parts = docx_parts(
      "<w:p><w:r><w:drawing><a:blip xmlns:a=\"urn:a\" r:embed=\"rId7\"/></w:drawing></w:r></w:p>" +
          std::string(SECTION),
      styles_xml(converter_styles()),
      relationship("rId7", "media/kept.png") + relationship("rId8", "media/unused.png") +
          "<Relationship Type=\"" + IMAGE + "\" Target=\"media/no-id.png\"/>" +
          relationship("rId9", "/word/media/absolute.png"));
  parts.insert(parts.begin() + 3, {"word/media/unused.png", "PNG1"});
  parts.push_back({"word/media/kept.png", "PNG2"});
  parts.push_back({"word/header1.xml", "<w:hdr xmlns:w=\"urn:w\"/>"});
  return parts;
}

}  // namespace

TEST(Cleanup, DropsUnreferencedMediaAndKeepsThePicturesTheBodyShows) {
  TempDir dir;
  const fs::path path = dir / "book.docx";
  write_package(path, package_with_media(), 1);
  const std::string header_raw = raw_entry(path, "word/header1.xml");
  const std::string kept_raw = raw_entry(path, "word/media/kept.png");

  cleanup_docx(path);

  EXPECT_EQ(entry_names(path),
            (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                      "word/_rels/document.xml.rels", "word/styles.xml",
                                      "word/media/kept.png", "word/header1.xml"}));
  EXPECT_EQ(raw_entry(path, "word/header1.xml"), header_raw);
  EXPECT_EQ(raw_entry(path, "word/media/kept.png"), kept_raw);
  const std::string rels = read_part(path, "word/_rels/document.xml.rels");
  EXPECT_TRUE(
      rels.starts_with("<?xml version='1.0' encoding='UTF-8'?>\n<Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\""))
      << rels;
  EXPECT_NE(rels.find("\"rId7\""), std::string::npos);
  EXPECT_EQ(rels.find("\"rId8\""), std::string::npos);
  EXPECT_EQ(rels.find("no-id.png"), std::string::npos);
  EXPECT_NE(rels.find("\"rId9\""), std::string::npos);
  EXPECT_NE(rels.find("styles.xml"), std::string::npos);
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"book.docx"});
}

TEST(Cleanup, PackageWithoutMediaKeepsEveryEntryAndTheRelationshipsBytes) {
  TempDir dir;
  const fs::path path = dir / "plain.docx";
  write_package(path, docx_parts(std::string(SECTION), styles_xml(converter_styles())));
  const Parts before = read_package(path);
  write_bytes(dir / "plain.docx.tmp", "someone else's file");

  cleanup_docx(path);

  EXPECT_EQ(read_package(path), before);
  EXPECT_EQ(read_bytes(dir / "plain.docx.tmp"), "someone else's file");
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"plain.docx", "plain.docx.tmp"}));
}

TEST(Cleanup, UnreadablePackagesFailBeforeAnythingIsWritten) {
  Parts no_rels = docx_parts(std::string(SECTION), styles_xml(converter_styles()));
  no_rels.erase(no_rels.begin() + 3);
  Parts bad_rels = docx_parts(std::string(SECTION), styles_xml(converter_styles()));
  bad_rels[3].second = "<Relationships><Relationship></Relationships>";
  Parts latin1 = docx_parts(std::string(SECTION), styles_xml(converter_styles()));
  latin1[2].second += "\xe9";
  const std::pair<const char*, Parts> cases[] = {
      {"no relationships part", no_rels},
      {"relationships not well-formed", bad_rels},
      {"main part not UTF-8", latin1},
  };
  for (const auto& [name, parts] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    write_package(dir / "x.docx", parts);
    const std::string before = read_bytes(dir / "x.docx");
    EXPECT_THROW(cleanup_docx(dir / "x.docx"), foundation::Failure);
    EXPECT_EQ(read_bytes(dir / "x.docx"), before);
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"x.docx"});
  }
}

TEST(Cleanup, ReferencesAreFoundWhereverTheReadPiecesOfTheMainPartEnd) {
  // The main part is read in pieces of 64 KiB. Each placement puts the
  // reference r:embed="rId7" across that boundary at a different byte, and a
  // reference-like text without its closing quote right after it.
  constexpr std::size_t PIECE = 1 << 16;
  const std::string reference = "<a:blip xmlns:a=\"urn:a\" r:embed=\"rId7\"/>";
  const std::size_t before_attribute = reference.find("r:embed");
  const Parts plain = docx_parts("", styles_xml(converter_styles()));
  const std::string head = plain[2].second.substr(0, plain[2].second.find("<w:body>") + 8);
  for (std::size_t shift = 0; shift < 16; ++shift) {
    SCOPED_TRACE(shift);
    const std::string filler_start = "<w:p><w:r><w:t>";
    const std::string after_filler = "</w:t></w:r></w:p><w:p><w:r><w:drawing>";
    // "r:embed" starts 8 bytes before the end of the first piece, plus `shift`.
    const std::size_t filler = PIECE - 8 + shift - head.size() - filler_start.size() -
                               after_filler.size() - before_attribute;
    const std::string body = filler_start + std::string(filler, 'x') + after_filler + reference +
                             "</w:drawing></w:r></w:p><w:p><w:r><w:t>r:id=\"</w:t></w:r></w:p>" +
                             std::string(SECTION);
    Parts parts = docx_parts(
        body, styles_xml(converter_styles()),
        relationship("rId7", "media/kept.png") + relationship("rId8", "media/unused.png"));
    ASSERT_EQ(parts[2].second.find("r:embed"), PIECE - 8 + shift);
    TempDir dir;
    const fs::path path = dir / "book.docx";
    write_package(path, parts);
    cleanup_docx(path);
    const std::string rels = read_part(path, "word/_rels/document.xml.rels");
    EXPECT_NE(rels.find("\"rId7\""), std::string::npos);
    EXPECT_EQ(rels.find("\"rId8\""), std::string::npos);
  }
}

namespace {

// The kit's template with a logo in its page header and a sample picture in
// its body text, which the conversion replaces.
Parts template_with_a_header_picture() {
  Parts parts = read_package(kit_template());
  const auto part = [&](const std::string& name) -> std::string& {
    for (auto& [entry, content] : parts) {
      if (entry == name) {
        return content;
      }
    }
    throw std::runtime_error("no " + name + " in the kit template");
  };
  std::string& types = part("[Content_Types].xml");
  types.insert(types.find("</Types>"),
               "<Override PartName=\"/word/header1.xml\" ContentType=\"application/"
               "vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>"
               "<Override PartName=\"/word/media/sample.png\" ContentType=\"image/png\"/>");
  std::string& rels = part("word/_rels/document.xml.rels");
  rels.insert(rels.find("</Relationships>"),
              "<Relationship Id=\"rIdHeader\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/header\" "
              "Target=\"header1.xml\"/>" +
                  relationship("rIdSample", "media/sample.png"));
  std::string& main = part("word/document.xml");
  main.insert(main.find("<w:pgSz"), "<w:headerReference w:type=\"default\" r:id=\"rIdHeader\"/>");
  main.insert(main.find("<w:sectPr>"), "<w:p><w:r>" + picture("rIdSample", 1) + "</w:r></w:p>");
  parts.push_back({"word/header1.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:hdr "
                   "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                   "relationships\"><w:p><w:r>" +
                       picture("rIdLogo", 2) + "</w:r></w:p></w:hdr>"});
  parts.push_back({"word/_rels/header1.xml.rels",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                       relationship("rIdLogo", "media/logo.png") + "</Relationships>"});
  parts.push_back({"word/media/logo.png", png_bytes(4, 4)});
  parts.push_back({"word/media/sample.png", png_bytes(6, 6)});
  return parts;
}

}  // namespace

TEST(Cleanup, APictureInTheTemplatesHeaderStaysWithTheBook) {
  TempDir dir;
  write_package(dir / "template.docx", template_with_a_header_picture());
  write_bytes(dir / "book.md", "# 題\n\n本文。\n");

  convert_book_to_docx(dir / "template.docx", dir / "book.md", dir / "book.docx");

  const fs::path book = dir / "book.docx";
  expect_valid_docx(book);  // every relationship resolves, the header's too
  EXPECT_EQ(read_part(book, "word/media/logo.png"), png_bytes(4, 4));
  EXPECT_NE(read_part(book, "word/_rels/header1.xml.rels").find("Target=\"media/logo.png\""),
            std::string::npos);
  EXPECT_NE(read_part(book, "word/header1.xml").find("r:embed=\"rIdLogo\""), std::string::npos);
  // The body's sample picture went with the sample text.
  const std::vector<std::string> names = entry_names(book);
  EXPECT_EQ(std::count(names.begin(), names.end(), "word/media/sample.png"), 0);
  EXPECT_EQ(read_part(book, "word/_rels/document.xml.rels").find("rIdSample"), std::string::npos);
  EXPECT_EQ(read_part(book, "[Content_Types].xml").find("sample.png"), std::string::npos);
}

TEST(Cleanup, ThePackageCheckNamesARelationshipWhoseTargetIsGone) {
  // What dropping a header's picture used to leave behind.
  Parts parts = template_with_a_header_picture();
  std::erase_if(parts, [](const auto& part) { return part.first == "word/media/logo.png"; });
  TempDir dir;
  write_package(dir / "broken.docx", parts);
  EXPECT_NONFATAL_FAILURE(expect_relationships_resolve(dir / "broken.docx"),
                          "relationship rIdLogo of word/_rels/header1.xml.rels");
}
