// Planning which media a saved package keeps: the main part's unreferenced
// media relationships go, and a picture stays while any part still targets it.

#include "document_layer/media_cleanup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "foundation/failure.hpp"
#include "foundation/zip_archive.hpp"
#include "test_support.hpp"

using document_layer::MediaCleanup;
using document_layer::ReferencedIds;
using foundation::ZipEntry;
using foundation::ZipReader;
using namespace test_support;

namespace {

const std::string RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships";
const std::string IMAGE =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

std::string relationship(const std::string& id, const std::string& target,
                         const std::string& mode = "") {
  return "<Relationship Id=\"" + id + "\" Type=\"" + IMAGE + "\" Target=\"" + target + "\"" +
         (mode.empty() ? "" : " TargetMode=\"" + mode + "\"") + "/>";
}

std::string relationships_part(const std::string& children) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"" + RELS_NS + "\">" +
         children + "</Relationships>";
}

// Opens the package the parts make, as the saving code would.
ZipReader package_of(const TempDir& dir, const Parts& parts) {
  write_package(dir / "package.docx", parts);
  return ZipReader::open(dir / "package.docx");
}

MediaCleanup plan_for(const ZipReader& package, const std::unordered_set<std::string>& ids) {
  return document_layer::plan_media_cleanup(
      package, [&](const ZipEntry& entry) { return package.read(entry); }, ids);
}

std::set<std::string> sorted(const std::unordered_set<std::string>& names) {
  return {names.begin(), names.end()};
}

}  // namespace

TEST(MediaCleanup, APictureStaysWhileAnyPartTargetsIt) {
  // Every case starts from a main part with a styles relationship; each adds
  // relationships to the main part, other parts, and media entries.
  const std::string override_old =
      "<Override PartName='/word/media/old.png' ContentType=\"image/png\"/>";
  const struct Case {
    const char* name;
    std::string main_relationships;
    Parts extra_parts;
    std::unordered_set<std::string> referenced;
    std::set<std::string> dropped;
    std::vector<std::string> removed_ids;  // from the main part; none: its bytes stay
    std::string removed_override;          // from the content types; none: its bytes stay
  } cases[] = {
      {"a picture in the template's header stays",
       "",
       {{"word/header1.xml", "<w:hdr/>"},
        {"word/_rels/header1.xml.rels", relationships_part(relationship("rId1", "media/logo.png"))},
        {"word/media/logo.png", "PNG"}},
       {},
       {},
       {},
       ""},
      {"a picture the body still shows stays",
       relationship("rId7", "media/kept.png"),
       {{"word/media/kept.png", "PNG"}},
       {"rId7"},
       {},
       {},
       ""},
      {"the template's unused picture goes with its relationship and its Override",
       relationship("rId7", "media/kept.png") + relationship("rId8", "media/old.png"),
       {{"word/media/kept.png", "PNG"}, {"word/media/old.png", "PNG"}},
       {"rId7"},
       {"word/media/old.png"},
       {"rId8"},
       override_old},
      {"an absolute target is no media relationship, and keeps what it targets",
       relationship("rId9", "/word/media/absolute.png"),
       {{"word/media/absolute.png", "PNG"}},
       {},
       {},
       {},
       ""},
      {"an external target keeps nothing",
       "",
       {{"word/footer1.xml", "<w:ftr/>"},
        {"word/_rels/footer1.xml.rels",
         relationships_part(relationship("rId1", "media/old.png", "External"))},
        {"word/media/old.png", "PNG"}},
       {},
       {"word/media/old.png"},
       {},
       override_old},
      {"a footer keeps the picture the main part no longer shows",
       relationship("rId8", "media/old.png"),
       {{"word/footer1.xml", "<w:ftr/>"},
        {"word/_rels/footer1.xml.rels", relationships_part(relationship("rId1", "media/old.png"))},
        {"word/media/old.png", "PNG"}},
       {},
       {},
       {"rId8"},
       ""},
      {"targets resolve against their own part's folder, in any ASCII case",
       "",
       {{"word/glossary/document.xml", "<w:glossaryDocument/>"},
        {"word/glossary/_rels/document.xml.rels",
         relationships_part(relationship("rId1", "../media/./Glossary.PNG") +
                            relationship("rId2", "media/no-such.png"))},
        {"_rels/.rels", relationships_part(relationship("rId9", "word/media/thumb%20nail.png"))},
        {"word/media/glossary.png", "PNG"},
        {"word/media/thumb nail.png", "PNG"},
        {"word/media/old.png", "PNG"}},
       {},
       {"word/media/old.png"},
       {},
       override_old},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parts parts =
        docx_parts(std::string(SECTION), styles_xml(converter_styles()), c.main_relationships);
    std::string& content_types = parts[0].second;
    // A comment and a quoted '>' that a careless cut of the Override would trip on.
    content_types.insert(content_types.find("<Override"),
                         "<!-- <Override PartName=\"/word/media/old.png\"/> -->" + override_old +
                             "<Default Extension=\"png\" ContentType=\"image/p>ng\"/>");
    const std::string types = content_types;
    for (const auto& part : c.extra_parts) {
      const auto same = std::find_if(parts.begin(), parts.end(),
                                     [&](const auto& p) { return p.first == part.first; });
      if (same != parts.end()) {
        same->second = part.second;
      } else {
        parts.push_back(part);
      }
    }
    TempDir dir;
    const ZipReader package = package_of(dir, parts);

    const MediaCleanup plan = plan_for(package, c.referenced);

    EXPECT_EQ(sorted(plan.dropped_parts), c.dropped);
    if (c.removed_ids.empty()) {
      EXPECT_EQ(plan.main_relationships, std::nullopt);
    } else {
      ASSERT_TRUE(plan.main_relationships.has_value());
      for (const std::string& id : c.removed_ids) {
        EXPECT_EQ(plan.main_relationships->find("\"" + id + "\""), std::string::npos) << id;
      }
      EXPECT_NE(plan.main_relationships->find("Target=\"styles.xml\""), std::string::npos);
      for (const std::string& id : c.referenced) {
        EXPECT_NE(plan.main_relationships->find("\"" + id + "\""), std::string::npos) << id;
      }
    }
    if (c.removed_override.empty()) {
      EXPECT_EQ(plan.content_types, std::nullopt);
    } else {
      std::string expected = types;
      expected.erase(expected.find(c.removed_override), c.removed_override.size());
      EXPECT_EQ(plan.content_types, expected);
    }
  }
}

TEST(MediaCleanup, ReadsThePartsAsTheyWillBeSavedNotAsThePackageHoldsThem) {
  // The writer has replaced the header's relationships in memory: the picture
  // they now target stays, the one the stored header targeted goes.
  Parts parts = docx_parts(std::string(SECTION), styles_xml(converter_styles()));
  parts.push_back({"word/header1.xml", "<w:hdr/>"});
  parts.push_back(
      {"word/_rels/header1.xml.rels", relationships_part(relationship("rId1", "media/a.png"))});
  parts.push_back({"word/media/a.png", "PNG"});
  parts.push_back({"word/media/b.png", "PNG"});
  TempDir dir;
  const ZipReader package = package_of(dir, parts);
  const MediaCleanup plan = document_layer::plan_media_cleanup(
      package,
      [&](const ZipEntry& entry) {
        return entry.name == "word/_rels/header1.xml.rels"
                   ? relationships_part(relationship("rId1", "media/b.png"))
                   : package.read(entry);
      },
      {});
  EXPECT_EQ(sorted(plan.dropped_parts), std::set<std::string>{"word/media/a.png"});
}

TEST(MediaCleanup, AnyUnreadableRelationshipsPartFailsTheWholePlan) {
  // Without every part's relationships no picture can be known to be unused.
  const std::pair<const char*, std::string> cases[] = {
      {"not well-formed", "<Relationships><Relationship></Relationships>"},
      {"not UTF-8", relationships_part(relationship("rId1", "media/\xe9.png"))},
  };
  for (const auto& [name, header_relationships] : cases) {
    SCOPED_TRACE(name);
    Parts parts = docx_parts(std::string(SECTION), styles_xml(converter_styles()));
    parts.push_back({"word/_rels/header1.xml.rels", header_relationships});
    parts.push_back({"word/media/a.png", "PNG"});
    TempDir dir;
    const ZipReader package = package_of(dir, parts);
    try {
      plan_for(package, {});
      ADD_FAILURE() << "no failure";
    } catch (const foundation::Failure& failure) {
      EXPECT_NE(failure.message().find("word/_rels/header1.xml.rels"), std::string::npos)
          << failure.message();
    }
  }
}

TEST(ReferencedIds, FindsEmbedAndIdValuesAcrossPieces) {
  const std::string text =
      "<a:blip r:embed=\"rId7\"/><w:headerReference r:id=\"rId2\"/>"
      "<x r:embed=\"\"/><x r:idx=\"rIdNot\"/><x r:id=\"unfinished";
  for (std::size_t size = 1; size <= text.size(); ++size) {
    SCOPED_TRACE(size);
    ReferencedIds ids;
    for (std::size_t at = 0; at < text.size(); at += size) {
      ids.feed(std::string_view(text).substr(at, size));
    }
    EXPECT_EQ(sorted(ids.finish()), (std::set<std::string>{"rId2", "rId7"}));
  }
}
