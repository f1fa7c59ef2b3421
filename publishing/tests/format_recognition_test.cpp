// What a manuscript's file says of its format: real texts of the library and
// our own sample, Word documents, and files that say nothing or must not be
// read at all.

#include "publishing/format_recognition.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

#include "foundation/platform.hpp"
#include "test_support.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using book_model::ManuscriptFormat;
using publishing::recognised_format;
using test_support::TempDir;
using test_support::write_bytes;
using Recognised = std::optional<ManuscriptFormat>;

// Typed as the optional rather than a bare nullopt, so it can stand in the tables beside real
// formats and is compared as one optional with another.
constexpr Recognised NOTHING = std::nullopt;

TEST(RecognisedFormat, RealTexts) {
  const fs::path source(VDOCX_SOURCE_DIR);
  // Being recognised does not make a file a book: the README is expected to count as
  // heading_marks, while the stylesheet gives NOTHING.
  const struct {
    fs::path path;
    Recognised format;
  } cases[] = {
      // Shift_JIS, CRLF, as the library publishes them.
      {source / "test_support/texts/ginga_tetsudo_no_yoru.txt", ManuscriptFormat::aozora},
      {source / "test_support/texts/koya_hijiri.txt", ManuscriptFormat::aozora},
      {source / "test_support/texts/wagahai_wa_neko_dearu.txt", ManuscriptFormat::aozora},
      {source / "examples/sample/book.md", ManuscriptFormat::heading_marks},
      {source / "docx_reader/tests/fixtures/libreoffice_midashi.docx", ManuscriptFormat::docx},
      {source / "template/vertical_docx_template.docx", ManuscriptFormat::docx},
      {source / "test_support/texts/README.md", ManuscriptFormat::heading_marks},
      {source / "template/vertical_book.css", NOTHING},
  };
  // EXPECT rather than ASSERT, so one wrong file does not hide the results for those after it; the
  // streamed path tells which entry failed.
  for (const auto& [path, format] : cases) {
    EXPECT_EQ(recognised_format(path), format) << path;
  }
}

// Every work of the library's sample, when the machine holds it.
TEST(RecognisedFormat, EveryWorkOfTheAozoraSample) {
  const fs::path sample = "/work/shared/texts/aozora-sample";
  std::error_code error;
  // With the error_code overload a missing folder gives false instead of throwing, so a machine
  // without the sample skips the test rather than failing it.
  if (!fs::is_directory(sample, error)) {
    GTEST_SKIP() << "no sample of the library at " << sample;
  }
  std::size_t works = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(sample)) {
    // Only files directly in the folder whose extension is exactly ".txt" count; subfolders are
    // not entered.
    if (entry.path().extension() != ".txt") {
      continue;
    }
    ++works;
    EXPECT_EQ(recognised_format(entry.path()), ManuscriptFormat::aozora) << entry.path();
  }
  // Without this floor, an empty or half-copied folder would pass with hardly a file checked.
  EXPECT_GE(works, 100u);
}

struct Fixture {
  const char* what;
  const char* name;
  // A std::string, because some fixtures hold zero bytes. Those are built with an explicit length
  // (20 for the UTF-16 text, 7 for the undecodable one); a plain literal would end at its first
  // zero.
  std::string bytes;
  Recognised format;
};

// Each fixture isolates one sign or its near miss. A leading "# " decides even when Aozora notes
// follow, whereas "## " or "#" without a space does not. Two rulers make a block, one does not.
// The file names vary as well, to show that .md or .txt does not override the contents.
TEST(RecognisedFormat, SmallFixtures) {
  const std::string aozora_utf8 =
      "銀河\n宮沢賢治\n\n-------------------------------------------------------\n"
      "【テキスト中に現れる記号について】\n《》：ルビ\n"
      "-------------------------------------------------------\n\n本文《ほんぶん》。\n";
  const Fixture fixtures[] = {
      {"ours", "book.md", "# 灯火の消えた町で\n\n# 第一章\n本文\n",
       ManuscriptFormat::heading_marks},
      {"ours after blank lines and spaces", "book.txt", "\n\r\n  \t\n  # 題\n",
       ManuscriptFormat::heading_marks},
      {"ours with a full-width space", "book.md", "#\u3000題\n", ManuscriptFormat::heading_marks},
      {"ours holding notes", "book.md", "# 題\n本文［＃「本文」に傍点］\n底本：どこか\n",
       ManuscriptFormat::heading_marks},
      {"ours, CRLF and a byte-order mark", "book.md", "\xEF\xBB\xBF# 題\r\n本文\r\n",
       ManuscriptFormat::heading_marks},
      {"Aozora in UTF-8", "work.txt", aozora_utf8, ManuscriptFormat::aozora},
      {"Aozora with a byte-order mark", "work.md", "\xEF\xBB\xBF" + aozora_utf8,
       ManuscriptFormat::aozora},
      {"Aozora named .md", "work.md", aozora_utf8, ManuscriptFormat::aozora},
      {"Aozora in Shift_JIS", "work.txt",
       "\x8B\xE2\x89\xCD\x0A\x8B\x7B\x91\xF2\x8C\xAB\x8E\xA1\x0A\x0A\x96\x7B\x95\xB6\x82\xC5\x82"
       "\xB7\x81\x42\x81\x6D\x81\x94\x89\xFC\x83\x79\x81\x5B\x83\x57\x81\x6E\x0A",
       ManuscriptFormat::aozora},
      {"Aozora in EUC-JP", "work.txt",
       "\xB6\xE4\xB2\xCF\x0A\xB5\xDC\xC2\xF4\xB8\xAD\xBC\xA3\x0A\x0A\xCB\xDC\xCA\xB8\xA4\xC7\xA4"
       "\xB9\xA1\xA3\xA1\xCE\xA1\xF4\xB2\xFE\xA5\xDA\xA1\xBC\xA5\xB8\xA1\xCF\x0A",
       ManuscriptFormat::aozora},
      {"Aozora in UTF-16 with a byte-order mark", "work.txt",
       std::string("\xFF\xFE\x4C\x98\x0A\x00\x2C\x67\x87\x65\x0A\x00\x95\x5E\x2C\x67\x1A\xFF\x0A"
                   "\x00",
                   20),  // 題\n本文\n底本：\n
       ManuscriptFormat::aozora},
      {"only a source note", "work.txt", "題\n著者\n\n本文\n\n底本：「全集」\n",
       ManuscriptFormat::aozora},
      {"only the ruled block", "work.txt",
       "題\n著者\n\n--------------------\n説明\n--------------------\n本文\n",
       ManuscriptFormat::aozora},
      {"a text that says nothing", "notes.txt", "ただの文章です。\n二行目。\n", NOTHING},
      {"a section heading first", "notes.md", "## 節\n本文\n", NOTHING},
      {"a mark without its space", "notes.md", "#題\n本文\n", NOTHING},
      {"a bracket that is no note", "notes.txt", "題\n［＃ が閉じていない\n", NOTHING},
      {"one ruler is no block", "notes.txt", "題\n\n--------------------\n本文\n", NOTHING},
      {"empty", "empty.md", "", NOTHING},
      {"blank", "blank.md", " \n\n\t\n", NOTHING},
      {"a picture", "book.md", test_support::png_bytes(4, 4), NOTHING},
      {"no text in any encoding", "book.md", std::string("# \x80\x00\xFF\xFE\x01", 7), NOTHING},
      {"a ZIP that is no Word document", "book.zip", "PK\x03\x04 nothing of Word", NOTHING},
  };
  const TempDir dir;
  // Fixtures share one folder and repeat names such as book.md, so each must be written and
  // checked before the next takes its place.
  for (const Fixture& fixture : fixtures) {
    const fs::path path = dir / fixture.name;
    write_bytes(path, fixture.bytes);
    EXPECT_EQ(recognised_format(path), fixture.format) << fixture.what;
  }
}

TEST(RecognisedFormat, WordDocumentsByNameOrByTheirMainPart) {
  const TempDir dir;
  const test_support::Parts parts{{"[Content_Types].xml", "<Types/>"},
                                  {"word/document.xml", "<w:document/>"}};
  test_support::write_package(dir / "book.DOCX", parts);
  // The same package under a name that says nothing of Word: here only the parts inside can give
  // the answer.
  test_support::write_package(dir / "book.zip", parts);
  // Named a Word document: read as one, and refused there if it is not.
  write_bytes(dir / "named.docx", "# 題\n");
  EXPECT_EQ(recognised_format(dir / "book.DOCX"), ManuscriptFormat::docx);
  EXPECT_EQ(recognised_format(dir / "book.zip"), ManuscriptFormat::docx);
  // The contents alone would mean heading_marks, as the small fixtures show, so this pins down
  // that the .docx name comes first.
  EXPECT_EQ(recognised_format(dir / "named.docx"), ManuscriptFormat::docx);
}

TEST(RecognisedFormat, NothingForWhatIsNoFile) {
  const TempDir dir;
  fs::create_directory(dir / "folder.md");
  // The .docx names here and below would be enough for an existing file; NOTHING shows that being
  // a regular file is required before the name counts.
  fs::create_directory(dir / "folder.docx");
  EXPECT_EQ(recognised_format(dir / "missing.md"), NOTHING);
  EXPECT_EQ(recognised_format(dir / "missing.docx"), NOTHING);
  EXPECT_EQ(recognised_format(dir / "folder.md"), NOTHING);
  EXPECT_EQ(recognised_format(dir / "folder.docx"), NOTHING);
  EXPECT_EQ(recognised_format(""), NOTHING);
}

// Opening a FIFO for reading waits for a writer: the file is never opened.
TEST(RecognisedFormat, NothingForAFifoWithoutWaiting) {
#ifdef _WIN32
  GTEST_SKIP() << "no FIFOs in the file system";
#else
  const TempDir dir;
  const fs::path fifo = dir / "book.md";
  // ASSERT, because without the FIFO the path would be a missing file, which also gives NOTHING,
  // and the test would pass without testing anything.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The async policy forces a separate thread; a deferred call would run only inside get() and
  // wait_for would never report it ready. The lambda holds fifo by reference, which is sound
  // because get() below waits for the call to end.
  std::future<Recognised> recognised =
      std::async(std::launch::async, [&] { return recognised_format(fifo); });
  // A failure is recorded without leaving the test: returning here would destroy the future, whose
  // destructor waits for the stuck thread, and so hang the whole run.
  if (recognised.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "recognised_format waits on a FIFO";
    // A writer that closes at once lets the reading end, and the test with it.
    std::ofstream(fifo) << "# 題\n";
  }
  EXPECT_EQ(recognised.get(), NOTHING);
#endif
}

// Only the beginning is read: a character cut there leaves the rest readable,
// and what comes after says nothing.
TEST(RecognisedFormat, ReadsOnlyTheBeginning) {
  const TempDir dir;
  const std::string real =
      test_support::read_bytes(fs::path(VDOCX_SOURCE_DIR) / "test_support/texts/koya_hijiri.txt");
  std::string long_shift_jis;
  // Whole copies are appended, so the text stays valid Shift_JIS at every join and ends more than
  // 1000 bytes past the limit. Any failure to decode can then come only from where the reading
  // stops.
  while (long_shift_jis.size() <= publishing::RECOGNITION_BYTES + 1000) {
    long_shift_jis += real;
  }
  write_bytes(dir / "long.txt", long_shift_jis);
  EXPECT_EQ(recognised_format(dir / "long.txt"), ManuscriptFormat::aozora);

  // A three-byte character across the limit, the source note before it.
  std::string long_utf8 = "題\n底本：全集\n";
  // Each round adds 71 bytes and starts only if 72 more stay below the limit, so the size ends at
  // most at the limit minus 2. The subtraction below therefore gives between 1 and 71 and cannot
  // wrap around.
  while (long_utf8.size() + 72 < publishing::RECOGNITION_BYTES) {
    long_utf8 += std::string(70, 'a') + "\n";
  }
  // Fills up to exactly one byte short of the limit, which puts the first of the three bytes of あ
  // at the last index read and its other two beyond it.
  long_utf8 += std::string(publishing::RECOGNITION_BYTES - 1 - long_utf8.size(), 'a');
  long_utf8 += "あいう\n";  // its first byte the last one read
  write_bytes(dir / "long_utf8.txt", long_utf8);
  EXPECT_EQ(recognised_format(dir / "long_utf8.txt"), ManuscriptFormat::aozora);

  // The letters fill the limit exactly, so the source note appended below starts after it. Read
  // whole, the file would show the same 底本 line that makes other fixtures aozora; NOTHING proves
  // that it was not looked at.
  std::string late_signs(publishing::RECOGNITION_BYTES, 'a');
  late_signs[0] = 'x';
  // Gives the part that is read a first line of 100 characters, and a second one after it, neither
  // carrying a sign of any format.
  late_signs[100] = '\n';
  late_signs += "\n底本：全集\n";
  write_bytes(dir / "late.txt", late_signs);
  EXPECT_EQ(recognised_format(dir / "late.txt"), NOTHING);
}

// The names are compared exactly, down to the full-width brackets around the ASCII #, so any
// rewording of a label has to be made here too.
TEST(FormatName, AsTheWindowNamesEach) {
  EXPECT_EQ(publishing::format_name(ManuscriptFormat::heading_marks), "見出し記号（#）");
  EXPECT_EQ(publishing::format_name(ManuscriptFormat::aozora), "青空文庫形式");
  EXPECT_EQ(publishing::format_name(ManuscriptFormat::docx), "Word 文書");
}

}  // namespace
