// Hostile inputs: every row ends in a clear failure or a correct output, never
// in a crash, a hang, an exhausted machine or a changed input.

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <functional>

#include <gtest/gtest.h>

#include "convert_to_vertical_docx/conversion.hpp"
#include "docx_reader/docx_reader.hpp"
#include "file_size_limit.hpp"
#include "foundation/failure.hpp"
#include "test_support.hpp"

using namespace convert_to_vertical_docx;
using foundation::Failure;
using namespace test_support;

namespace {

const std::string BOOK = "# 題\n\n本文です。\n";

struct Outcome {
  bool converted = false;
  std::string failure;  // "Kind: message"
};

// Converts with both inputs guarded against any change.
Outcome convert_guarded(const fs::path& template_path, const fs::path& md_path,
                        const fs::path& output_path) {
  const UnchangedFiles inputs({template_path, md_path});
  try {
    convert_book_to_docx(template_path, md_path, output_path);
    expect_valid_docx(output_path);
    return {true, {}};
  } catch (const Failure& failure) {
    return {false, failure.what()};
  }
}

Parts kit_parts() {
  return read_package(kit_template());
}

std::string kit_part(const std::string& name) {
  for (const auto& [part_name, content] : kit_parts()) {
    if (part_name == name) {
      return content;
    }
  }
  ADD_FAILURE() << "no part " << name;
  return {};
}

Parts with_part(Parts parts, const std::string& name, const std::string& content) {
  for (auto& [part_name, part_content] : parts) {
    if (part_name == name) {
      part_content = content;
      return parts;
    }
  }
  parts.emplace_back(name, content);
  return parts;
}

Parts without_part(Parts parts, const std::string& name) {
  std::erase_if(parts, [&](const auto& part) { return part.first == name; });
  return parts;
}

std::string package_bytes(const Parts& parts) {
  std::vector<HandmadeEntry> entries;
  for (const auto& [name, content] : parts) {
    entries.push_back(deflated_entry(name, content));
  }
  return handmade_zip(entries);
}

// The kit's template written by hand, its main part's header changed by `change`.
std::string kit_package_with_main_entry(const std::function<void(HandmadeEntry&)>& change) {
  std::vector<HandmadeEntry> entries;
  for (const auto& [name, content] : kit_parts()) {
    entries.push_back(deflated_entry(name, content));
    if (name == "word/document.xml") {
      change(entries.back());
    }
  }
  return handmade_zip(entries);
}

std::string nested(int depth) {
  std::string xml;
  for (int i = 0; i < depth; ++i) {
    xml += "<w:p>";
  }
  for (int i = 0; i < depth; ++i) {
    xml += "</w:p>";
  }
  return xml;
}

class HostileInput : public testing::Test {
 protected:
  TempDir temp;
  fs::path template_path = temp / "template.docx";
  fs::path md_path = temp / "book.md";
  fs::path output_path = temp / "out.docx";

  void SetUp() override {
    fs::copy_file(kit_template(), template_path);
    write_bytes(md_path, BOOK);
  }

  Outcome convert() { return convert_guarded(template_path, md_path, output_path); }
};

struct TemplateCase {
  const char* name;
  std::function<std::string(const fs::path& secret)> template_bytes;
  const char* expected;  // a part of the failure; empty: the conversion succeeds
  // The same for the package read as a Word manuscript.
  const char* expected_as_manuscript;
};

std::string document_with_doctype(const fs::path& secret) {
  const std::string document = kit_part("word/document.xml");
  return "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY x SYSTEM \"file://" +
         secret.string() + "\">]>" + document.substr(document.find("<w:document"));
}

std::string billion_laughs() {
  std::string dtd = "<!DOCTYPE w:styles [<!ENTITY l0 \"ha\">";
  for (int i = 1; i < 10; ++i) {
    dtd += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) {
      dtd += "&l" + std::to_string(i - 1) + ";";
    }
    dtd += "\">";
  }
  return "<?xml version=\"1.0\"?>" + dtd +
         "]><w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:style w:type=\"paragraph\" w:styleId=\"a\"><w:name w:val=\"&l9;\"/></w:style>"
         "</w:styles>";
}

const TemplateCase TEMPLATE_CASES[] = {
    {"DoctypeWithAnExternalEntity",
     [](const fs::path& secret) {
       return package_bytes(
           with_part(kit_parts(), "word/document.xml", document_with_doctype(secret)));
     },
     "DocumentError: ", "DocumentError: "},
    {"NestedEntityExpansionInStyles",
     [](const fs::path&) {
       return package_bytes(with_part(kit_parts(), "word/styles.xml", billion_laughs()));
     },
     "DOCTYPE", "DOCTYPE"},
    {"ZipBomb",
     [](const fs::path&) {
       std::vector<HandmadeEntry> entries;
       for (const auto& [name, content] : kit_parts()) {
         entries.push_back(name == "word/document.xml" ? zero_bomb_entry(name, 600ul << 20)
                                                       : deflated_entry(name, content));
       }
       return handmade_zip(entries);
     },
     "大きすぎます", "大きすぎます"},
    {"TinyElementsByTheMillion",  // compresses a thousandfold, would build a tree of gigabytes
     [](const fs::path&) {
       std::string document = kit_part("word/document.xml");
       std::string flood;
       for (int i = 0; i < 2'100'000; ++i) {
         flood += "<w:p/>";
       }
       document.insert(document.find("<w:body>") + 8, flood);
       return package_bytes(with_part(kit_parts(), "word/document.xml", document));
     },
     "要素が多すぎます", "要素が多すぎます"},
    {"TruncatedArchive",
     [](const fs::path&) {
       const std::string whole = package_bytes(kit_parts());
       return whole.substr(0, whole.size() / 2);
     },
     "DocumentError: ", "DocumentError: "},
    {"DuplicateEntryNames",
     [](const fs::path&) {
       Parts parts = kit_parts();
       parts.emplace_back("word/document.xml", kit_part("word/document.xml"));
       return package_bytes(parts);
     },
     "DocumentError: ", "DocumentError: "},
    {"UnsupportedCompressionMethod",
     [](const fs::path&) {
       return kit_package_with_main_entry([](HandmadeEntry& entry) { entry.method = 14; });  // LZMA
     },
     "DocumentError: ", "DocumentError: "},
    {"EncryptedEntry",
     [](const fs::path&) {
       return kit_package_with_main_entry([](HandmadeEntry& entry) { entry.flags = 1; });
     },
     "DocumentError: ", "DocumentError: "},
    {"MissingDocumentPart",
     [](const fs::path&) { return package_bytes(without_part(kit_parts(), "word/document.xml")); },
     "word/document.xml がありません", "word/document.xml）が見つかりません"},
    {"MissingStylesPart",
     [](const fs::path&) { return package_bytes(without_part(kit_parts(), "word/styles.xml")); },
     "DocumentError: ", ""},
    {"StylesNotWellFormed",
     [](const fs::path&) {
       return package_bytes(with_part(kit_parts(), "word/styles.xml", "<w:styles><w:style>"));
     },
     "word/styles.xml", "word/styles.xml"},
    {"DeeplyNestedBody",
     [](const fs::path&) {
       std::string document = kit_part("word/document.xml");
       document.insert(document.find("<w:body>") + 8, nested(100000));
       return package_bytes(with_part(kit_parts(), "word/document.xml", document));
     },
     "", ""},  // sample content, removed with the rest of the body
    {"RelationshipsNotWellFormed",
     [](const fs::path&) {
       Parts parts = with_part(kit_parts(), "word/_rels/document.xml.rels", "<Relationships><");
       parts.emplace_back("word/media/image1.png", "PNG");
       return package_bytes(parts);
     },
     "word/_rels/document.xml.rels", "word/_rels/document.xml.rels"},
};

class HostileTemplate : public HostileInput, public testing::WithParamInterface<TemplateCase> {};

void PrintTo(const TemplateCase& c, std::ostream* out) {
  *out << c.name;
}

TEST_P(HostileTemplate, EndsInAClearFailureOrACorrectOutput) {
  const TemplateCase& c = GetParam();
  const fs::path secret = temp / "secret.txt";
  write_bytes(secret, "SECRET-CONTENT");
  write_bytes(template_path, c.template_bytes(secret));
  const Outcome outcome = convert();
  if (std::string_view(c.expected).empty()) {
    EXPECT_TRUE(outcome.converted) << outcome.failure;
    return;
  }
  EXPECT_FALSE(outcome.converted);
  EXPECT_NE(outcome.failure.find(c.expected), std::string::npos) << outcome.failure;
  EXPECT_EQ(outcome.failure.find("SECRET-CONTENT"), std::string::npos);
  if (fs::exists(output_path)) {
    EXPECT_EQ(read_bytes(output_path).find("SECRET-CONTENT"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Templates, HostileTemplate, testing::ValuesIn(TEMPLATE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The same packages given as Word manuscripts: read into a book or refused,
// never a crash, and nothing of a file they point at in the message or the book.
class HostileWordManuscript : public HostileTemplate {};

TEST_P(HostileWordManuscript, EndsInAClearFailureOrABook) {
  const TemplateCase& c = GetParam();
  const fs::path secret = temp / "secret.txt";
  write_bytes(secret, "SECRET-CONTENT");
  book_model::ReadOptions options;
  options.format = book_model::ManuscriptFormat::docx;
  options.images = true;
  try {
    const book_model::Book book = docx_reader::read_docx_book(c.template_bytes(secret), options);
    EXPECT_EQ(std::string_view(c.expected_as_manuscript), "") << "read";
    for (const book_model::Block& block : book.blocks) {
      EXPECT_EQ(book_model::plain_text(block.spans).find("SECRET-CONTENT"), std::string::npos);
    }
  } catch (const Failure& failure) {
    const std::string what = failure.what();
    EXPECT_NE(std::string_view(c.expected_as_manuscript), "") << what;
    EXPECT_NE(what.find(c.expected_as_manuscript), std::string::npos) << what;
    EXPECT_EQ(what.find("SECRET-CONTENT"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Packages, HostileWordManuscript, testing::ValuesIn(TEMPLATE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct ManuscriptCase {
  const char* name;
  std::function<std::string()> bytes;
  const char* expected;  // empty: converts
};

const ManuscriptCase MANUSCRIPT_CASES[] = {
    {"InvalidUtf8", [] { return BOOK + "ab\xc3(\n"; }, "UnicodeDecodeError: "},
    {"LoneSurrogate", [] { return BOOK + "\xed\xa0\x80\n"; }, "UnicodeDecodeError: "},
    {"OverlongEncoding", [] { return BOOK + "\xc0\xaf\n"; }, "UnicodeDecodeError: "},
    {"ControlCharacter", [] { return BOOK + "a\x1b[31m\n"; }, "U+001B"},
    {"NonCharacter", [] { return BOOK + "\xef\xbf\xbe\n"; }, "U+FFFE"},
    {"MillionBlankLines", [] { return BOOK + std::string(1000000, '\n') + "終わり\n"; }, ""},
    {"HundredMegabyteLine",
     [] {
       std::string line;
       line.reserve(100u << 20);
       while (line.size() < (100u << 20)) {
         line += "長い行の本文。";
       }
       return BOOK + line + "\n";
     },
     ""},
};

class HostileManuscript : public HostileInput,
                          public testing::WithParamInterface<ManuscriptCase> {};

void PrintTo(const ManuscriptCase& c, std::ostream* out) {
  *out << c.name;
}

TEST_P(HostileManuscript, EndsInAClearFailureOrACorrectOutput) {
  const ManuscriptCase& c = GetParam();
  write_bytes(md_path, c.bytes());
  const Outcome outcome = convert();
  if (std::string_view(c.expected).empty()) {
    EXPECT_TRUE(outcome.converted) << outcome.failure;
  } else {
    EXPECT_FALSE(outcome.converted);
    EXPECT_NE(outcome.failure.find(c.expected), std::string::npos) << outcome.failure;
  }
}

INSTANTIATE_TEST_SUITE_P(Manuscripts, HostileManuscript, testing::ValuesIn(MANUSCRIPT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostileInput, InvalidUtf8IsReportedWithItsByteOffset) {
  write_bytes(md_path, BOOK + "ab\xc3(\n");
  const Outcome outcome = convert();
  // The \xc3 is the manuscript's (BOOK.size() + 3)th byte, counted from 1.
  EXPECT_NE(outcome.failure.find("（" + std::to_string(BOOK.size() + 3) + " バイト目の 0xc3）"),
            std::string::npos)
      << outcome.failure;
}

TEST_F(HostileInput, ManuscriptThatIsAFolder) {
  const fs::path folder = temp / "folder.md";
  fs::create_directory(folder);
  const Outcome outcome = convert_guarded(template_path, folder, output_path);
  EXPECT_TRUE(outcome.failure.starts_with("OSError: ")) << outcome.failure;
}

TEST_F(HostileInput, UnreadableManuscriptAndUnwritableFolder) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows grants access by ACLs; permissions() sets only the read-only attribute";
#else
  if (geteuid() == 0) {
    GTEST_SKIP() << "permissions do not bind the superuser";
  }
  fs::permissions(md_path, fs::perms::none);
  EXPECT_TRUE(convert().failure.starts_with("OSError: ")) << convert().failure;
  fs::permissions(md_path, fs::perms::owner_read | fs::perms::owner_write);

  const fs::path locked = temp / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const Outcome outcome = convert_guarded(template_path, md_path, locked / "out.docx");
  EXPECT_TRUE(outcome.failure.starts_with("OSError: ")) << outcome.failure;
#endif
}

TEST_F(HostileInput, OutputReachingAnInputByAnyNameIsRefused) {
  fs::create_directory(temp / "sub");
  const bool linked = create_symlink_if_possible(md_path, temp / "book-link.md");
  fs::create_hard_link(template_path, temp / "template-hard.docx");
  std::vector<fs::path> cases = {
      temp.path() / "sub" / ".." / "book.md",
      temp / "template-hard.docx",
      temp.path() / "." / "template.docx",
  };
  if (linked) {
    cases.push_back(temp / "book-link.md");
  }
  for (const fs::path& output : cases) {
    const Outcome outcome = convert_guarded(template_path, md_path, output);
    EXPECT_TRUE(outcome.failure.starts_with("SameFileError: ")) << output << outcome.failure;
  }
  if (!linked) {
    GTEST_SKIP() << NO_SYMLINKS;
  }
}

TEST_F(HostileInput, OutputInAMissingFolderOrNamingAFolder) {
  const Outcome missing = convert_guarded(template_path, md_path, temp / "none" / "out.docx");
  EXPECT_TRUE(missing.failure.starts_with("OSError: ")) << missing.failure;
  EXPECT_NE(missing.failure.find("none"), std::string::npos) << missing.failure;
  fs::create_directory(temp / "folder.docx");
  const Outcome folder = convert_guarded(template_path, md_path, temp / "folder.docx");
  EXPECT_TRUE(folder.failure.starts_with("OSError: ")) << folder.failure;
  EXPECT_TRUE(fs::is_directory(temp / "folder.docx"));
}

TEST_F(HostileInput, AFullDiskWhileSavingLeavesTheInputsAndSaysWhy) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no file-size limit to stand in for a full disk";
#else
  std::string book = BOOK;
  for (int i = 0; i < 20000; ++i) {
    book += "本文の段落 " + std::to_string(i) + "。\n";
  }
  write_bytes(md_path, book);
  Outcome outcome;
  {
    const FileSizeLimit limit(16 * 1024);  // the template copy fits, the saved book does not
    outcome = convert();
  }
  EXPECT_FALSE(outcome.converted);
  EXPECT_TRUE(outcome.failure.starts_with("OSError: ")) << outcome.failure;
  EXPECT_NE(outcome.failure.find("out.docx"), std::string::npos) << outcome.failure;
  // The system's reason (EFBIG), in the author's language.
  EXPECT_TRUE(outcome.failure.ends_with("（ファイルが大きすぎて保存できません）"))
      << outcome.failure;
  EXPECT_EQ(folder_names(temp.path()), (std::vector<std::string>{"book.md", "template.docx"}));
#endif
}

}  // namespace
