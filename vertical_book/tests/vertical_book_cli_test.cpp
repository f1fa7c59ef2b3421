// vertical_book as a black box, run from a development kit laid out in a
// temporary folder. Its standard error is a file here, so it shows no progress.

#if !defined(_WIN32)
#include <signal.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "foundation/text_encoding.hpp"
#include "process.hpp"
#include "test_support.hpp"

using namespace test_support;

namespace {

const std::string BOOK = "# 山の本\n\n本文。\n";
const std::string BROKEN_BOOK = BOOK + "\xff\n";  // not UTF-8
// BOOK as Windows saves it in Shift_JIS.
const std::string SHIFT_JIS_BOOK = "# \x8e\x52\x82\xcc\x96\x7b\n\n\x96\x7b\x95\xb6\x81\x42\n";
const std::string RUBY_BOOK = "# 山の本\n\n|漢字《かんじ》の本文。\n";

std::string path_text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string converted(const fs::path& md, const fs::path& docx) {
  return "converted: " + path_text(md) + " -> " + path_text(docx) +
         " (paragraphs: 12 / chars: 182)\n";
}

class VerticalBookTest : public testing::Test {
 protected:
  TempDir temp;
  fs::path kit = temp / "キット";
  fs::path program =
      make_development_kit(kit, {VDOCX_VERTICAL_BOOK}) / fs::path(VDOCX_VERTICAL_BOOK).filename();
  fs::path books = temp / "原稿";

  void SetUp() override { fs::create_directory(books); }

  // A name in the manuscripts' folder, read as UTF-8 (Windows would take a
  // narrow name in its ANSI code page).
  fs::path in_books(std::string_view name) const {
    return books / fs::path(std::u8string(name.begin(), name.end()));
  }

  fs::path book(std::string_view name, const std::string& text = BOOK) {
    const fs::path path = in_books(name);
    write_bytes(path, text);
    return path;
  }

  ProgramRun run(const std::vector<fs::path>& arguments) {
    std::vector<std::string> texts;
    for (const fs::path& argument : arguments) {
      texts.push_back(path_text(argument));
    }
    return run_program(program, texts);
  }
};

TEST_F(VerticalBookTest, AFailingBookIsReportedAndTheOthersAreConverted) {
  const fs::path first = book("一.md");
  const fs::path broken = book("壊れた.md", BROKEN_BOOK);
  const fs::path last = book("三.txt");
  const UnchangedFiles inputs({first, broken, last});

  const ProgramRun result = run({first, broken, last});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            converted(first, in_books("一.docx")) + converted(last, in_books("三.docx")));
  const std::string failure = "failed: " + path_text(broken) + ": UnicodeDecodeError: ";
  EXPECT_TRUE(result.err.starts_with(failure)) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(folder_names(books),
            (std::vector<std::string>{"一.docx", "一.md", "三.docx", "三.txt", "壊れた.md"}));
  expect_valid_docx(in_books("一.docx"));
  expect_valid_docx(in_books("三.docx"));
}

TEST_F(VerticalBookTest, FindsAManuscriptsEncodingAndNamesItUnlessToldWhichToRead) {
  const fs::path manuscript = book("山.txt", SHIFT_JIS_BOOK);
  const UnchangedFiles input({manuscript});
  const ProgramRun found = run({manuscript});
  EXPECT_EQ(found.status, 0) << found.err;
  std::string line = converted(manuscript, in_books("山.docx"));
  EXPECT_EQ(found.out, line.insert(line.size() - 2, " / encoding: Shift_JIS"));
  EXPECT_EQ(found.err, "");
  expect_valid_docx(in_books("山.docx"));

  const ProgramRun named = run({"--encoding", "UTF-8", manuscript});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.out, "");
  EXPECT_TRUE(named.err.starts_with("failed: " + path_text(manuscript) +
                                    ": UnicodeDecodeError: 原稿を UTF-8 として読めません（3 "
                                    "バイト目の 0x8e）: "))
      << named.err;
  EXPECT_EQ(folder_names(books), (std::vector<std::string>{"山.docx", "山.txt"}));
}

TEST_F(VerticalBookTest, NeverReplacesAFileBesideTheManuscript) {
  const fs::path manuscript = book("book.md");
  write_bytes(in_books("book.docx"), "yesterday's book");

  // The same manuscript twice: each book is named when its turn comes.
  const ProgramRun result = run({manuscript, manuscript});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, converted(manuscript, in_books("book_2.docx")) +
                            converted(manuscript, in_books("book_3.docx")));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_bytes(in_books("book.docx")), "yesterday's book");
  EXPECT_EQ(read_bytes(in_books("book_2.docx")), read_bytes(in_books("book_3.docx")));
  expect_valid_docx(in_books("book_2.docx"));
}

TEST_F(VerticalBookTest, OutputIsReplacedOnlyByAFinishedBook) {
  const fs::path manuscript = book("book.md");
  const fs::path output = temp / "出力.docx";
  write_bytes(output, "yesterday's book");

  const ProgramRun replaced = run({"-o", output, manuscript});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(replaced.out, converted(manuscript, output));
  const std::string finished = read_bytes(output);
  expect_valid_docx(output);

  write_bytes(manuscript, BROKEN_BOOK);
  const ProgramRun failed = run({manuscript, "--output", output});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_TRUE(failed.err.starts_with("failed: " + path_text(manuscript) + ": UnicodeDecodeError: "))
      << failed.err;
  EXPECT_EQ(read_bytes(output), finished);
  EXPECT_EQ(folder_names(books), std::vector<std::string>{"book.md"});
}

// Every text between `open` and `close` (after `skip_to` when given, which
// must come before the close), counted.
std::map<std::string, int> readings(std::string_view text, std::string_view open,
                                    std::string_view close, std::string_view skip_to = {}) {
  std::map<std::string, int> counts;
  std::size_t at = 0;
  while ((at = text.find(open, at)) != std::string_view::npos) {
    at += open.size();
    if (!skip_to.empty()) {
      at = text.find(skip_to, at);
      at = text.find('>', at) + 1;
    }
    const std::size_t end = text.find(close, at);
    ++counts[std::string(text.substr(at, end - at))];
    at = end;
  }
  return counts;
}

// The readings whose counts differ, as "reading: in a / in b".
std::vector<std::string> differences(const std::map<std::string, int>& a,
                                     const std::map<std::string, int>& b) {
  std::map<std::string, std::pair<int, int>> both;
  for (const auto& [reading, count] : a) {
    both[reading].first = count;
  }
  for (const auto& [reading, count] : b) {
    both[reading].second = count;
  }
  std::vector<std::string> out;
  for (const auto& [reading, counts] : both) {
    if (counts.first != counts.second) {
      out.push_back(reading + ": " + std::to_string(counts.first) + " / " +
                    std::to_string(counts.second));
    }
  }
  return out;
}

// The EPUB's content documents, one after another.
std::string epub_text(const fs::path& epub) {
  std::string text;
  for (const std::string& name : entry_names(epub)) {
    if (name.ends_with(".xhtml") && name.find("nav") == std::string::npos) {
      text += read_part(epub, name);
    }
  }
  return text;
}

// Three whole works as the library keeps them (Shift_JIS, CRLF, annotated):
// no mark is left as text in either book, and every ruby of the source is in
// both with its reading.
TEST_F(VerticalBookTest, RealWorksInTheAozoraFormatMakeCleanBooks) {
  for (const char* name : {"ginga_tetsudo_no_yoru", "koya_hijiri", "wagahai_wa_neko_dearu"}) {
    SCOPED_TRACE(name);
    const std::string source = read_bytes(fs::path(VDOCX_TEXTS) / (std::string(name) + ".txt"));
    const fs::path manuscript = book(std::string(name) + ".txt", source);
    const ProgramRun result = run({"--from", "aozora", "--format", "both", manuscript});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("encoding: Shift_JIS"), std::string::npos) << result.out;

    const fs::path docx = in_books(std::string(name) + ".docx");
    const fs::path epub = in_books(std::string(name) + ".epub");
    expect_valid_docx(docx);
    keep_for_epubcheck(epub);
    const std::string document = read_part(docx, "word/document.xml");
    const std::string content = epub_text(epub);
    for (const char* mark : {"［＃", "《", "》", "｜", "※［"}) {
      EXPECT_EQ(document.find(mark), std::string::npos) << mark;
      EXPECT_EQ(content.find(mark), std::string::npos) << mark;
    }
    // The explanation of the marks between the rulers shows ruby as examples.
    const std::string text = foundation::decode_text(source, "shift_jis").text;
    const std::string ruler = "-------------------------------------------------------";
    const std::size_t body = text.find(ruler, text.find(ruler) + ruler.size()) + ruler.size();
    auto expected = readings(std::string_view(text).substr(body), "《", "》");
    // The editor's ［＃「…」はママ］ is a small ママ beside the text it names.
    for (std::size_t at = text.find("はママ］"); at != std::string::npos;
         at = text.find("はママ］", at + 1)) {
      ++expected["ママ"];
    }
    EXPECT_EQ(differences(readings(content, "<rt>", "</rt>"), expected),
              std::vector<std::string>{});
    EXPECT_EQ(differences(readings(document, "<w:rt>", "</w:t>", "<w:t"), expected),
              std::vector<std::string>{});
  }
}

TEST_F(VerticalBookTest, NotationIsReadOnlyWhenAskedAndOtherwiseNoted) {
  const fs::path manuscript = book("ルビ.md", RUBY_BOOK);
  struct Case {
    std::vector<fs::path> options;
    fs::path output;
    bool ruby;
    std::string err;
  };
  const Case cases[] = {
      {{"--notation"}, in_books("ルビ.docx"), true, ""},
      {{},
       in_books("ルビ_2.docx"),
       false,
       "note: " + path_text(manuscript) +
           ": ルビ 1 か所を文字のまま出力しました（--notation で反映します）\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ruby);
    std::vector<fs::path> arguments = c.options;
    arguments.push_back(manuscript);
    const ProgramRun result = run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, c.err);
    const std::string document = read_part(c.output, "word/document.xml");
    EXPECT_EQ(document.find("<w:ruby>") != std::string::npos, c.ruby);
    EXPECT_EQ(document.find("|漢字《かんじ》") == std::string::npos, c.ruby);
    expect_valid_docx(c.output);
  }
}

// Every kind of mark left as text is noted, one line per option that reads
// it, after the warnings; with the options on there is nothing to note.
TEST_F(VerticalBookTest, MarksLeftAsTextAreNotedWithTheOptionThatReadsThem) {
  const fs::path manuscript = book(
      "印.md",
      "# 印の本\n\n|漢字《かんじ》と《《強調》》。\n本文［＃「本文」に傍点］\n![灯台](灯台.png)\n"
      "![](灯台.png)\n");
  write_bytes(in_books("灯台.png"), png_bytes(40, 30));
  const std::string name = path_text(manuscript);
  const ProgramRun off = run({manuscript});
  EXPECT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(off.err, "note: " + name +
                         ": ルビ 1 か所・傍点 1 か所・［＃…］の注記 1 か所を文字のまま出力しました"
                         "（--notation で反映します）\n"
                         "note: " +
                         name +
                         ": 挿絵の行 2 か所を文字のまま出力しました（--images で反映します）\n");
  expect_valid_docx(in_books("印.docx"));

  const ProgramRun on = run({"--notation", "--images", manuscript});
  EXPECT_EQ(on.status, 0) << on.err;
  // The picture without a description is warned about, at its line.
  EXPECT_EQ(on.err, name +
                        ":6: 挿絵「灯台.png」に説明がありません。画面読み上げのため "
                        "![説明](灯台.png) のように説明を書いてください\n");
  expect_valid_docx(in_books("印_2.docx"));
}

// The editor's notes on the source edition are left out, and said so.
TEST_F(VerticalBookTest, NotesOnTheSourceEditionLeftOutAreNotedInJapanese) {
  const fs::path manuscript =
      book("底本.txt",
           "題\n著者\n\n本文［＃「本文」は底本では「本分」］。\n次［＃「次」は底本では「欠」］\n");
  const ProgramRun result = run({"--from", "aozora", manuscript});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err,
            "note: " + path_text(manuscript) + ": 底本についての注記 2 件を本文から除きました\n");
  expect_valid_docx(in_books("底本.docx"));
}

TEST_F(VerticalBookTest, BothFormatsAreReportedOneLineEachAndShareANumber) {
  const fs::path manuscript = book("book.md");
  write_bytes(in_books("book.epub"), "yesterday's book");
  const ProgramRun result = run({"--format", "both", manuscript});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, converted(manuscript, in_books("book_2.docx")) +
                            "converted: " + path_text(manuscript) + " -> " +
                            path_text(in_books("book_2.epub")) + " (paragraphs: 2 / chars: 8)\n");
  EXPECT_EQ(read_bytes(in_books("book.epub")), "yesterday's book");
  EXPECT_FALSE(fs::exists(in_books("book.docx")));
  expect_valid_docx(in_books("book_2.docx"));
  keep_for_epubcheck(in_books("book_2.epub"));

  // -o writes the one format asked for, replacing only with a finished book.
  const fs::path output = temp / "出力.epub";
  write_bytes(output, "yesterday's book");
  const ProgramRun replaced = run({"--format", "epub", "-o", output, manuscript});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(read_bytes(output), read_bytes(in_books("book_2.epub")));
}

#if !defined(_WIN32)
// Ctrl+C while a manuscript is being made into both books: the shell gets the
// status it expects, and the folder holds both books or neither, and nothing
// half-made.
TEST_F(VerticalBookTest, AnInterruptLeavesBothBooksOrNeitherAndNoTemporaryFile) {
  // Large enough that the run is still making its books when it is interrupted.
  std::string text = "# 表題\n\n";
  while (text.size() < (8u << 20)) {
    text += "山の上に小さな家があり、そこに年老いた猫が住んでいた。猫は毎朝、谷を見下ろした。\n\n";
  }
  const fs::path manuscript = book("大きな本.md", text);
  const std::vector<std::string> neither{"大きな本.md"};
  const std::vector<std::string> both{"大きな本.docx", "大きな本.epub", "大きな本.md"};
  const auto seen = [&](bool (*wanted)(const std::string&)) {
    const std::vector<std::string> names = folder_names(books);
    return std::any_of(names.begin(), names.end(), wanted);
  };
  const auto half_made = [](const std::string& name) {
    return name.starts_with(".") && name.ends_with(".tmp");
  };
  const auto published = [](const std::string& name) {
    return name == "大きな本.docx" || name == "大きな本.epub";
  };
  struct Case {
    const char* name;
    bool (*interrupt_when)(const std::string& name);  // a name in the folder
    std::vector<int> statuses;  // 0 when the run finished before the signal came
  };
  const Case cases[] = {
      {"a book begun", half_made, {128 + SIGINT}},
      {"a book published", published, {128 + SIGINT, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(in_books("大きな本.docx"));
    fs::remove(in_books("大きな本.epub"));
    RunningProgram running = start_program(program, {"--format", "both", path_text(manuscript)});
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool due = false;
    while (!(due = seen(c.interrupt_when)) && !running.ended() &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(due) << "the run ended, or a minute passed, before that moment";
    running.send(SIGINT);
    const ProgramRun result = running.wait();

    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), result.status), c.statuses.end())
        << result.status << "\n"
        << result.err;
    EXPECT_FALSE(seen(half_made)) << testing::PrintToString(folder_names(books));
    const std::vector<std::string> left = folder_names(books);
    EXPECT_TRUE(left == neither || left == both) << testing::PrintToString(left);
  }
}
#endif

struct StatusCase {
  const char* name;
  std::vector<std::string> arguments;  // {books} stands for the manuscripts' folder
  int status;
  std::string out_start;  // what standard output begins with
  std::string err_start;  // what standard error begins with
};

void PrintTo(const StatusCase& c, std::ostream* out) {
  *out << c.name;
}

class VerticalBookStatusTest : public VerticalBookTest,
                               public testing::WithParamInterface<StatusCase> {};

TEST_P(VerticalBookStatusTest, ExitsWithTheStatusOfWhatHappened) {
  const StatusCase& c = GetParam();
  book("a.md");
  book("b.md");
  const auto with_books = [&](std::string text) {
    if (const auto at = text.find("{books}"); at != std::string::npos) {
      text.replace(at, 7, path_text(books));
    }
    return text;
  };
  std::vector<fs::path> arguments;
  for (const std::string& argument : c.arguments) {
    const std::string text = with_books(argument);
    arguments.push_back(fs::path(std::u8string(text.begin(), text.end())));
  }
  const ProgramRun result = run(arguments);
  EXPECT_EQ(result.status, c.status);
  EXPECT_TRUE(result.out.starts_with(with_books(c.out_start))) << result.out;
  EXPECT_TRUE(result.err.starts_with(with_books(c.err_start))) << result.err;
  if (c.status != 0) {
    EXPECT_EQ(folder_names(books), (std::vector<std::string>{"a.md", "b.md"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerticalBookStatusTest,
    testing::Values(
        StatusCase{"Help", {"--help"}, 0, "Converts Japanese manuscripts", ""},
        StatusCase{"Version", {"--version"}, 0, "vertical_book " VDOCX_VERSION "\n", ""},
        StatusCase{"Converted", {"{books}/a.md"}, 0, "converted: ", ""},
        StatusCase{"MissingTemplate",
                   {"--template", "{books}/無い.docx", "{books}/a.md"},
                   1,
                   "",
                   "failed: {books}/a.md: FileNotFoundError: テンプレートが見つかりません: "},
        StatusCase{"MissingManuscript", {"{books}/無い.md"}, 1, "", "failed: "},
        StatusCase{"NoManuscript", {}, 2, "", "MANUSCRIPT is required"},
        StatusCase{"OutputWithTwoManuscripts",
                   {"-o", "{books}/o.docx", "{books}/a.md", "{books}/b.md"},
                   2,
                   "",
                   "-o OUT takes exactly one MANUSCRIPT; 2 were given"},
        StatusCase{"OutputWithBothFormats",
                   {"--format", "both", "-o", "{books}/o.docx", "{books}/a.md"},
                   2,
                   "",
                   "-o OUT names one book; --format both writes 2"},
        StatusCase{"UnknownFormat", {"--format", "pdf", "{books}/a.md"}, 2, "", "--format"},
        StatusCase{"MissingStylesheet",
                   {"--format", "epub", "--stylesheet", "{books}/無い.css", "{books}/a.md"},
                   1,
                   "",
                   "failed: {books}/a.md: FileNotFoundError: "},
        StatusCase{"UnknownOption", {"--vertical", "{books}/a.md"}, 2, "", "The following"},
        StatusCase{"UnknownEncoding",
                   {"--encoding", "latin1", "{books}/a.md"},
                   2,
                   "",
                   "--encoding: latin1 not in {auto,utf-8,shift_jis,"},
        StatusCase{"TemplateWithoutPath", {"{books}/a.md", "--template"}, 2, "", "--template"},
        StatusCase{"BadIsbn",
                   {"--isbn", "9784101092059", "{books}/a.md"},
                   2,
                   "",
                   "ISBN「9784101092059」のチェックディジット（最後の桁）が合いません。"},
        StatusCase{"BadDate",
                   {"--format", "epub", "--date", "2026-13-01", "{books}/a.md"},
                   2,
                   "",
                   "日付「2026-13-01」は正しくありません。"},
        StatusCase{"VolumeWithoutSeries",
                   {"--volume", "3", "{books}/a.md"},
                   2,
                   "",
                   "巻数はシリーズ名と一緒に指定してください。"},
        StatusCase{"VolumeNotANumber",
                   {"--volume", "三", "{books}/a.md"},
                   2,
                   "",
                   "Could not convert: --volume"},
        StatusCase{"MissingCover",
                   {"--format", "epub", "--cover", "{books}/無い.png", "{books}/a.md"},
                   1,
                   "",
                   "failed: {books}/a.md: FileNotFoundError: 表紙の画像が見つかりません: "}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

// A manuscript written in a word processor with Japanese heading styles,
// ruby, emphasis marks and a picture (LibreOffice's Word document): both
// books are valid, with every ruby and heading of the document.
TEST_F(VerticalBookTest, WordManuscriptsMakeBothBooksWithTheirRubyAndHeadings) {
  const fs::path manuscript =
      book("灯台.docx", read_bytes(fs::path(VDOCX_DOCX_FIXTURES) / "libreoffice_midashi.docx"));
  const UnchangedFiles input({manuscript});
  const ProgramRun result = run({"--images", "--format", "both", manuscript});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Named apart from the manuscript, which no one may take for the book.
  const fs::path docx = in_books("灯台_縦書き.docx");
  const fs::path epub = in_books("灯台_縦書き.epub");
  expect_valid_docx(docx);
  keep_for_epubcheck(epub);
  const std::string document = read_part(docx, "word/document.xml");
  const std::string content = epub_text(epub);
  const std::map<std::string, int> expected{
      {"はる", 1}, {"ふる", 1}, {"もくぞう", 1}, {"ひ", 1}, {"ゆうぐ", 1}};
  EXPECT_EQ(differences(readings(content, "<rt>", "</rt>"), expected), std::vector<std::string>{});
  EXPECT_EQ(differences(readings(document, "<w:rt>", "</w:t>", "<w:t"), expected),
            std::vector<std::string>{});
  const auto paragraphs_in = [&](const std::string& style) {
    const std::string mark = "<w:pStyle w:val=\"" + style + "\"/>";
    int count = 0;
    for (std::size_t at = document.find(mark); at != std::string::npos;
         at = document.find(mark, at + 1)) {
      ++count;
    }
    return count;
  };
  EXPECT_EQ(paragraphs_in("VelnorChapter"), 2);
  EXPECT_EQ(paragraphs_in("VelnorSection"), 1);
  EXPECT_EQ(paragraphs_in("VelnorSub"), 1);
  for (const char* heading : {"の便り", "坂の上の家", "祖母の覚え書き", "第二章　夏の"}) {
    EXPECT_NE(content.find(heading), std::string::npos) << heading;
  }
  const std::vector<std::string> names = entry_names(epub);
  EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                          [](const std::string& name) { return name.ends_with(".png"); }));
  EXPECT_NE(document.find("<w:drawing>"), std::string::npos);
}

// A book written as a Word document and read back makes the EPUB that the
// manuscript makes.
TEST_F(VerticalBookTest, TheSampleReadBackFromItsWordBookMakesTheSameEpub) {
  const fs::path manuscript =
      book("sample.md", read_bytes(fs::path(VDOCX_TEXTS).parent_path().parent_path() / "examples" /
                                   "sample" / "book.md"));
  const ProgramRun first =
      run({"--toc", "--notation", "--author", "港 太郎", "--format", "both", manuscript});
  ASSERT_EQ(first.status, 0) << first.err;
  // The EPUB is dated by its manuscript.
  fs::last_write_time(in_books("sample.docx"), fs::last_write_time(manuscript));
  const fs::path again = temp / "again.epub";
  const ProgramRun second =
      run({"--from", "docx", "--format", "epub", "-o", again, in_books("sample.docx")});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(read_bytes(again), read_bytes(in_books("sample.epub")));
}

// The showcase manuscript uses every mark the author's guide describes, and
// its books are the README's pictures: with every switch on, nothing is left
// as text, no note or warning is printed, and its one picture is placed.
TEST_F(VerticalBookTest, TheShowcaseConvertsCleanlyWithEverySwitchOn) {
  const fs::path showcase =
      fs::path(VDOCX_TEXTS).parent_path().parent_path() / "examples" / "showcase";
  const std::string source = read_bytes(showcase / "book.md");
  const fs::path manuscript = book("book.md", source);
  write_bytes(in_books("picture.png"), read_bytes(showcase / "picture.png"));
  const UnchangedFiles inputs({manuscript, in_books("picture.png")});

  const ProgramRun result =
      run({"--notation", "--images", "--toc", "--format", "both", manuscript});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("book.docx (paragraphs: "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("book.epub (paragraphs: "), std::string::npos) << result.out;
  // One line for each book, each counting the picture.
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2) << result.out;
  std::size_t counted = 0;
  for (std::size_t at = result.out.find(" / pictures: 1)\n"); at != std::string::npos;
       at = result.out.find(" / pictures: 1)\n", at + 1)) {
    ++counted;
  }
  EXPECT_EQ(counted, 2U) << result.out;

  const fs::path docx = in_books("book.docx");
  const fs::path epub = in_books("book.epub");
  expect_valid_docx(docx);
  keep_for_epubcheck(epub);
  const std::string document = read_part(docx, "word/document.xml");
  const std::string content = epub_text(epub);
  for (const char* mark : {"［＃", "《", "》", "｜", "|", "**", "![", "](", "# "}) {
    EXPECT_EQ(document.find(mark), std::string::npos) << mark;
    EXPECT_EQ(content.find(mark), std::string::npos) << mark;
  }
  // Every reading of the manuscript is a ruby in both books; 《《強調》》 is no ruby.
  std::map<std::string, int> expected = readings(source, "《", "》");
  for (auto at = expected.begin(); at != expected.end();) {
    at = at->first.starts_with("《") ? expected.erase(at) : std::next(at);
  }
  EXPECT_EQ(expected.size(), 7U);
  EXPECT_EQ(differences(readings(content, "<rt>", "</rt>"), expected), std::vector<std::string>{});
  EXPECT_EQ(differences(readings(document, "<w:rt>", "</w:t>", "<w:t"), expected),
            std::vector<std::string>{});
  EXPECT_NE(content.find("class=\"sesame\""), std::string::npos);
  EXPECT_NE(content.find("<span class=\"upright\">24</span>"), std::string::npos);
  EXPECT_NE(document.find("<w:eastAsianLayout "), std::string::npos);  // upright digits
  EXPECT_NE(document.find("<w:em "), std::string::npos);               // emphasis dots
  EXPECT_NE(document.find("<w:drawing>"), std::string::npos);
}

// Every option of a book for the stores at once: both books are made and valid.
TEST_F(VerticalBookTest, BookInformationCoverAndPagesMakeValidBooks) {
  const fs::path manuscript = book("港.md", "# 港の本\n\n# 一\n\n朝。\n\n# 二\n\n夜。\n");
  const fs::path cover = in_books("表紙.png");
  write_bytes(cover, png_bytes(640, 1000));  // the smallest the stores take without advice
  const UnchangedFiles inputs({manuscript, cover});
  const ProgramRun result = run({"--format",
                                 "both",
                                 "--cover",
                                 cover,
                                 "--reading-guide",
                                 "--colophon",
                                 "--chapter-page",
                                 "--publisher",
                                 "港書房",
                                 "--date",
                                 "2026-12-16",
                                 "--isbn",
                                 "978-4-10-109205-8",
                                 "--description",
                                 "港町の一年。",
                                 "--series",
                                 "港の本",
                                 "--volume",
                                 "2",
                                 "--edition",
                                 "第2版",
                                 "--author",
                                 "港 太郎",
                                 manuscript});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  expect_valid_docx(in_books("港.docx"));
  keep_for_epubcheck(in_books("港.epub"));
}

// --no-reading-guide: a valid Word document without the Kindle guidance, and
// its colophon with the series and the ISBN as given; with --reading-guide as
// well, refused before anything is made.
TEST_F(VerticalBookTest, NoReadingGuideLeavesTheWordDocumentWithoutIt) {
  const fs::path manuscript = book("港.md", "# 港の本\n\n# 一\n\n朝。\n");
  const ProgramRun result =
      run({"--no-reading-guide", "--colophon", "--series", fs::path(u8"港の本"), "--volume", "2",
           "--isbn", "978-4-10-109205-8", manuscript});
  ASSERT_EQ(result.status, 0) << result.err;
  expect_valid_docx(in_books("港.docx"));
  const std::string document = read_part(in_books("港.docx"), "word/document.xml");
  EXPECT_EQ(document.find("※注意"), std::string::npos);
  EXPECT_NE(document.find("ISBN 978-4-10-109205-8"), std::string::npos);
  EXPECT_NE(document.find("シリーズ　港の本"), std::string::npos);

  const ProgramRun both = run({"--no-reading-guide", "--reading-guide", manuscript});
  EXPECT_EQ(both.status, 2);
  EXPECT_TRUE(both.err.starts_with("--reading-guide（EPUB にも読み方の案内を入れる）と"))
      << both.err;
  EXPECT_FALSE(fs::exists(in_books("港_2.docx")));
}

// Notes on the cover name the manuscript and no line: it is the whole book's.
TEST_F(VerticalBookTest, ACoverIsAdvisedOnOrNotedAsLeftOut) {
  const fs::path manuscript = book("港.md");
  const fs::path cover = in_books("表紙.png");
  write_bytes(cover, png_bytes(600, 400));
  const struct {
    const char* format;
    std::string note;
  } cases[] = {
      {"epub",
       "表紙「表紙.png」は 600×400 ピクセルです。ストアは長辺 1000 ピクセル以上の縦長の画像"
       "（推奨 1600×2560）を求めています。"},
      {"docx",
       "表紙は EPUB にだけ入ります。Word 文書の本では、表紙の画像をストア（Kindle "
       "ダイレクト・パブリッシング）に別にアップロードしてください。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const ProgramRun result = run({"--format", c.format, "--cover", cover, manuscript});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, path_text(manuscript) + ": " + c.note + "\n");
  }
  keep_for_epubcheck(in_books("港.epub"));
  expect_valid_docx(in_books("港.docx"));
}

TEST_F(VerticalBookTest, ABinaryWordFileIsRefusedSayingWhatToDo) {
  std::string compound = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  compound.resize(4096, '\0');
  const fs::path manuscript = book("古い.doc", compound);
  const ProgramRun result = run({"--from", "docx", manuscript});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Word 97-2003 形式（.doc）"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("名前を付けて保存"), std::string::npos) << result.err;
}

}  // namespace

// A Word document under another name (a .docm keeps Word's macros) is read as
// text unless told, and the refusal says how to have it read as Word.
TEST_F(VerticalBookTest, AWordDocumentUnderAnotherNameIsReadAsWordWhenAskedTo) {
  const fs::path source = book("source.md");
  ASSERT_EQ(run({source}).status, 0);
  const fs::path manuscript = book("book.docm", read_bytes(in_books("source.docx")));
  fs::remove(source);
  fs::remove(in_books("source.docx"));
  const UnchangedFiles input({manuscript});

  const ProgramRun refused = run({manuscript});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Word 文書（.docx）です。Word の原稿として変換するには、"
                             "コマンドラインでは --from docx を付けてください"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(folder_names(books), (std::vector<std::string>{"book.docm"}));

  const ProgramRun read = run({"--from", "docx", manuscript});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(folder_names(books), (std::vector<std::string>{"book.docm", "book_縦書き.docx"}));
  expect_valid_docx(in_books("book_縦書き.docx"));
}

// A character no book can hold is named by where it came from: the line of
// the manuscript, or the option.
TEST_F(VerticalBookTest, AControlCharacterIsNamedByItsLineOrOption) {
  const fs::path manuscript = book("港.md", "# 港の本\n\n本文。\n二行\x01目\n");
  const fs::path clean = book("本.md");
  const UnchangedFiles inputs({manuscript, clean});
  const struct {
    std::vector<fs::path> arguments;
    int status;
    std::string err;
  } cases[] = {
      {{"--format", "both", manuscript},
       1,
       "failed: " + path_text(manuscript) +
           ": DocumentError: 原稿の 4 行目に、本に書けない文字（制御文字 U+0001）があります: "
           "'二行\\x01目'\n"},
      {{"--author", "港\x02太郎", clean},
       1,
       "failed: " + path_text(clean) +
           ": ValueError: 著者名（--author）に、本に書けない文字（制御文字 U+0002）があります。"
           "その文字を消してください。\n"},
      {{"--publisher", "港\x1b書房", clean},
       2,
       "発行者（--publisher）に、本に書けない文字（制御文字 U+001B）があります。"
       "その文字を消してください。\nRun with --help for more information.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const ProgramRun result = run(c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(folder_names(books), (std::vector<std::string>{"本.md", "港.md"}));
  }
}

// A paragraph saved in another encoding reads as mojibake: the book is made,
// and the line is named.
TEST_F(VerticalBookTest, ALineInAnotherEncodingIsNamed) {
  // "ここは別の文字コードで書いた段落です。" in EUC-JP.
  const std::string euc_jp =
      "\xa4\xb3\xa4\xb3\xa4\xcf\xca\xcc\xa4\xce\xca\xb8\xbb\xfa\xa5\xb3\xa1\xbc\xa5\xc9\xa4\xc7"
      "\xbd\xf1\xa4\xa4\xa4\xbf\xc3\xca\xcd\xee\xa4\xc7\xa4\xb9\xa1\xa3\n";
  const fs::path manuscript = book("山.txt", SHIFT_JIS_BOOK + euc_jp);
  const UnchangedFiles input({manuscript});
  const ProgramRun result = run({manuscript});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, path_text(manuscript) +
                            ":4: この行は EUC-JP で保存されているようです（ほかの行は Shift_JIS "
                            "として読みました）。このままでは文字化けするので、原稿全体を一つの"
                            "文字コード（UTF-8 がお勧めです）で保存し直してください。\n");
  expect_valid_docx(in_books("山.docx"));
}
