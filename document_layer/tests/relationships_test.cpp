#include "document_layer/relationships.hpp"

#include <gtest/gtest.h>

#include "foundation/failure.hpp"

using document_layer::Relationship;
using document_layer::RelationshipsPart;

namespace {

const std::string RELS =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<!-- made by hand -->"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"t/styles\" Target=\"styles.xml\"/>"
    "<?keep me?>"
    "<Relationship Id=\"rId2\" Type=\"t/image\" Target=\"media/a.png\"/>"
    "<Relationship Type=\"t/image\" Target=\"media/b.png\"/>"
    "<Relationship Id=\"rId4\" Type=\"t/link\" Target=\"https://example.com\" "
    "TargetMode=\"External\"/>"
    "</Relationships>";

}  // namespace

TEST(Relationships, ListsChildrenInOrderWithAbsentIdAndTarget) {
  auto part = RelationshipsPart::parse(RELS, "rels");
  const auto all = part.relationships();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].id, "rId1");
  EXPECT_EQ(all[1].target, "media/a.png");
  EXPECT_EQ(all[2].id, std::nullopt);
  EXPECT_EQ(all[3].target, "https://example.com");
}

TEST(Relationships, SerializesWithDeclarationDefaultNamespaceAndNoComments) {
  auto part = RelationshipsPart::parse(RELS, "rels");
  EXPECT_EQ(part.remove_if([](const Relationship& r) { return r.target.starts_with("media/"); }),
            2u);
  const std::string text = part.serialize();
  EXPECT_TRUE(
      text.starts_with("<?xml version='1.0' encoding='UTF-8'?>\n<Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"))
      << text;
  EXPECT_EQ(text.find("<!--"), std::string::npos);
  EXPECT_EQ(text.find("<?keep"), std::string::npos);
  EXPECT_EQ(text.find("media/"), std::string::npos);
  EXPECT_NE(text.find("Id=\"rId1\""), std::string::npos);
  EXPECT_LT(text.find("rId1"), text.find("rId4"));
  EXPECT_NE(text.find("TargetMode=\"External\""), std::string::npos);
}

TEST(Relationships, PrefixedNamespaceBecomesTheDefault) {
  auto part = RelationshipsPart::parse(
      "<pr:Relationships xmlns:pr=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<pr:Relationship Id=\"rId1\" Target=\"media/x.png\"/><pr:Relationship Id=\"rId2\" "
      "Target=\"styles.xml\"/></pr:Relationships>",
      "rels");
  part.remove_if([](const Relationship& r) { return r.id == "rId1"; });
  EXPECT_EQ(part.serialize(),
            "<?xml version='1.0' encoding='UTF-8'?>\n<Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
            "Id=\"rId2\" Target=\"styles.xml\"/></Relationships>");
}

TEST(Relationships, MalformedPartFailsNamingIt) {
  try {
    RelationshipsPart::parse("<Relationships><Relationship></Relationships>", "word/_rels/x.rels");
    FAIL() << "no failure";
  } catch (const foundation::Failure& failure) {
    EXPECT_EQ(failure.kind(), "DocumentError");
    EXPECT_NE(failure.message().find("word/_rels/x.rels"), std::string::npos);
  }
}
