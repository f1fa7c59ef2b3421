// Publishing a manuscript's books: read once, every book finished before any is
// published, all or none of them left, under free names or over a chosen file.

#include "publishing/publishing.hpp"

#if defined(__linux__)
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/temporary_file.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using publishing::BookRequest;
using publishing::Format;
using publishing::RunSeams;
using publishing::WrittenBook;
using test_support::folder_names;
using test_support::read_bytes;
using test_support::read_part;
using test_support::TempDir;
using test_support::write_bytes;
using Names = std::vector<std::string>;

TEST(FormatsNamed, NamesTheFormatsOfEachChoice) {
  EXPECT_EQ(publishing::formats_named("docx"), std::vector{Format::docx});
  EXPECT_EQ(publishing::formats_named("epub"), std::vector{Format::epub});
  EXPECT_EQ(publishing::formats_named("both"), (std::vector{Format::docx, Format::epub}));
  for (const char* other : {"", "DOCX", "pdf", "docx,epub"}) {
    EXPECT_EQ(publishing::formats_named(other), std::nullopt) << other;
  }
}

// The part's text between <tag> and </tag>, or "" without it.
std::string element_text(const std::string& xml, const std::string& tag) {
  const std::size_t open = xml.find("<" + tag + ">");
  const std::size_t close = xml.find("</" + tag + ">");
  if (open == std::string::npos || close == std::string::npos) {
    return "";
  }
  const std::size_t start = open + tag.size() + 2;
  return xml.substr(start, close - start);
}

// A request for the manuscript at `md`, with the kit's template and stylesheet,
// notation on and an author.
BookRequest request_for(const fs::path& md) {
  BookRequest request;
  request.md_path = md;
  request.template_path = test_support::kit_template();
  request.stylesheet = test_support::kit_stylesheet();
  request.reading.notation = true;
  request.reading.author = "港 太郎";
  return request;
}

class PublishBeside : public testing::Test {
 protected:
  TempDir dir;
  fs::path md = dir / "book.md";
  BookRequest request = request_for(md);
  const std::vector<Format> both{Format::docx, Format::epub};

  void SetUp() override { write_bytes(md, "# 港の本\n### 副題\n# 第一章\n｜港《みなと》の朝。\n"); }
};

TEST_F(PublishBeside, WritesBothFormatsUnderOneFreeNumber) {
  write_bytes(dir / "book.docx", "an earlier book");
  const std::vector<WrittenBook> books = publishing::publish_beside(request, both, md);

  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(books[0].format, Format::docx);
  EXPECT_EQ(books[0].output_path, dir / "book_2.docx");
  EXPECT_EQ(books[1].format, Format::epub);
  EXPECT_EQ(books[1].output_path, dir / "book_2.epub");
  for (const WrittenBook& book : books) {
    EXPECT_EQ(book.title, "港の本");
    EXPECT_EQ(book.subtitle, "副題");
    EXPECT_GT(book.paragraphs, 0u);
    EXPECT_GT(book.chars, 0u);
    EXPECT_EQ(book.encoding, "");
  }
  EXPECT_EQ(read_bytes(dir / "book.docx"), "an earlier book");
  test_support::expect_valid_docx(books[0].output_path);
  test_support::keep_for_epubcheck(books[1].output_path);
  // The notation reached both books: ruby in each.
  EXPECT_NE(read_part(books[0].output_path, "word/document.xml").find("<w:ruby>"),
            std::string::npos);
  EXPECT_NE(read_part(books[1].output_path, "EPUB/text/chapter-001.xhtml")
                .find("<ruby>港<rp>（</rp><rt>みなと</rt><rp>）</rp></ruby>"),
            std::string::npos);
  // The counts come from what each writer wrote: the Word document's from its
  // body paragraphs, as a reader of the file counts them.
  EXPECT_EQ(
      books[0].paragraphs,
      test_support::body_paragraphs(read_part(books[0].output_path, "word/document.xml")).size());
}

TEST_F(PublishBeside, ReadsTheManuscriptOnceForEveryFormat) {
  int reads = 0;
  RunSeams seams;
  seams.read = [&](const BookRequest& request) {
    ++reads;
    return publishing::read_requested_book(request);
  };
  publishing::publish_beside(request, both, md, seams);
  EXPECT_EQ(reads, 1);
}

#if defined(__linux__)
// The system itself counts the openings of the file: what the manuscript is
// and what it says come from one reading of its bytes.
TEST_F(PublishBeside, OpensTheManuscriptFileOnce) {
  write_bytes(dir / "港.png", test_support::png_bytes(4, 4));
  write_bytes(md, "# 港の本\n\n![港](港.png)\n\n本文。\n");
  request.reading.images = true;
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Closings are watched too: two openings in a row would count as one.
  ASSERT_GE(inotify_add_watch(watch, md.c_str(), IN_OPEN | IN_CLOSE), 0);
  const std::vector<WrittenBook> books = publishing::publish_beside(request, both, md);
  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(books[1].pictures, 1);
  int openings = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      openings += (event->mask & IN_OPEN) != 0 ? 1 : 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  EXPECT_EQ(openings, 1);
}
#endif

// The EPUB fails (its stylesheet is missing) after the Word document was
// made: the run leaves the folder as it found it.
TEST_F(PublishBeside, AFailingFormatTakesTheBooksOfTheRunAway) {
  request.stylesheet = dir / "missing.css";
  try {
    publishing::publish_beside(request, both, md);
    FAIL() << "the missing stylesheet was not noticed";
  } catch (const foundation::Failure& failure) {
    EXPECT_EQ(failure.kind(), "FileNotFoundError");
  }
  EXPECT_EQ(folder_names(dir.path()), Names{"book.md"});
}

// Another program creates a file at the EPUB's chosen name during the run.
TEST_F(PublishBeside, AFileThatAppearsAtAChosenNameIsKept) {
  RunSeams seams;
  seams.finished = [&](Format format) {
    if (format == Format::epub) {
      write_bytes(dir / "book.epub", "someone else's");
    }
  };
  const std::vector<WrittenBook> books = publishing::publish_beside(request, both, md, seams);
  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(books[1].output_path, dir / "book_2.epub");
  EXPECT_EQ(read_bytes(dir / "book.epub"), "someone else's");
  EXPECT_EQ(folder_names(dir.path()), (Names{"book.docx", "book.epub", "book.md", "book_2.epub"}));
  test_support::keep_for_epubcheck(books[1].output_path);
}

// What an interrupt does (the command line's handler, the window's close):
// remove every unpublished file and end the program.
[[noreturn]] void interrupt() {
  foundation::abandon_temporary_files();
  std::_Exit(3);
}

enum class InterruptPoint { docx_finished, epub_finished, between_publications };

// In the child process: a --format both run of `request`, interrupted at `point`.
[[noreturn]] void run_interrupted(const BookRequest& request, InterruptPoint point) {
  std::thread interrupter;
  RunSeams seams;
  seams.finished = [&](Format format) {
    if ((format == Format::docx && point == InterruptPoint::docx_finished) ||
        (format == Format::epub && point == InterruptPoint::epub_finished)) {
      interrupt();
    }
  };
  seams.between_publications = [&](std::size_t published) {
    // A signal arrives on another thread while the group is being published.
    if (published == 1 && point == InterruptPoint::between_publications) {
      interrupter = std::thread(interrupt);
    }
  };
  try {
    publishing::publish_beside(request, {Format::docx, Format::epub}, request.md_path, seams);
  } catch (...) {
    std::_Exit(4);
  }
  if (interrupter.joinable()) {
    interrupter.join();  // the interrupt ends the program
  }
  std::_Exit(5);
}

TEST(PublishBesideDeathTest, AnInterruptAtAnyPointLeavesBothBooksOrNone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    InterruptPoint point;
    Names left;
  };
  const Case cases[] = {
      {"after the Word document is finished", InterruptPoint::docx_finished, {"book.md"}},
      {"after the EPUB is finished", InterruptPoint::epub_finished, {"book.md"}},
      {"between the two renames",
       InterruptPoint::between_publications,
       {"book.docx", "book.epub", "book.md"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test_support::DeathTestFolder dir;
    write_bytes(dir / "book.md", "# 港の本\n# 第一章\n港の朝。\n");
    EXPECT_EXIT(run_interrupted(request_for(dir / "book.md"), c.point), testing::ExitedWithCode(3),
                "");
    EXPECT_EQ(folder_names(dir.path()), c.left);
  }
}

TEST_F(PublishBeside, DecodedTextIsReadInsteadOfTheFileAndPicturesComeFromItsFolder) {
  fs::create_directory(dir / "絵");
  write_bytes(dir / "絵/灯台.png",
              test_support::png_bytes(40, 30));  // UTF-8 names on every platform
  write_bytes(md, "not the text: the request's is read\xff");
  request.text = "# 灯台の本\n![灯台](絵/灯台.png)\n本文。\n";
  request.reading.images = true;
  const std::vector<WrittenBook> books = publishing::publish_beside(request, both, md);
  for (const WrittenBook& book : books) {
    EXPECT_EQ(book.title, "灯台の本");
    EXPECT_EQ(book.pictures, 1u);
  }
  test_support::expect_valid_docx(books[0].output_path);
  test_support::keep_for_epubcheck(books[1].output_path);
}

TEST_F(PublishBeside, AWordManuscriptIsReadAsItsPackagesBytesWhateverTheEncoding) {
  // A book of ours is a Word manuscript too: its own first.
  request.reading.table_of_contents = true;
  const fs::path docx = publishing::publish_beside(request, {Format::docx}, md).front().output_path;
  BookRequest word = request_for(docx);
  word.reading.format = book_model::ManuscriptFormat::docx;
  word.reading.author.reset();
  word.encoding = "shift_jis";  // no text to decode
  word.text = "not read: a Word manuscript is its file";
  const std::vector<WrittenBook> books = publishing::publish_beside(word, both, docx);
  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(books[0].output_path, dir / "book_2.docx") << "never over the manuscript";
  for (const WrittenBook& book : books) {
    EXPECT_EQ(book.title, "港の本");
    EXPECT_EQ(book.subtitle, "副題");
    EXPECT_EQ(book.encoding, "");
  }
  EXPECT_EQ(read_part(books[0].output_path, "word/document.xml"),
            read_part(docx, "word/document.xml"))
      << "the same book, written again";
  test_support::expect_valid_docx(books[0].output_path);
  test_support::keep_for_epubcheck(books[1].output_path);
}

// The Kindle guidance left out of the Word document, put into the EPUB: each
// switch reaches its own writer.
TEST_F(PublishBeside, TheWordBooksReadingGuideCanBeLeftOut) {
  constexpr std::string_view GUIDE = "読みやすさUP！連続スクロール機能";
  request.word_reading_guide = false;
  request.reading_guide = true;
  const std::vector<WrittenBook> books = publishing::publish_beside(request, both, md);
  ASSERT_EQ(books.size(), 2u);
  test_support::expect_valid_docx(books[0].output_path);
  test_support::keep_for_epubcheck(books[1].output_path);
  EXPECT_EQ(read_part(books[0].output_path, "word/document.xml").find(GUIDE), std::string::npos);
  bool epub_has_guide = false;
  for (const std::string& name : test_support::entry_names(books[1].output_path)) {
    if (name.ends_with(".xhtml") &&
        read_part(books[1].output_path, name).find(GUIDE) != std::string::npos) {
      epub_has_guide = true;
    }
  }
  EXPECT_TRUE(epub_has_guide);
  // By default the Word document has it.
  request.reading_guide = false;
  request.word_reading_guide = true;
  const std::vector<WrittenBook> with = publishing::publish_beside(request, {Format::docx}, md);
  test_support::expect_valid_docx(with[0].output_path);
  EXPECT_NE(read_part(with[0].output_path, "word/document.xml").find(GUIDE), std::string::npos);
}

// Every writer of a run gets the request's book information, checked, the
// colophon page when asked, and the cover when an EPUB is among the books:
// KDP takes a Word document's cover as an upload of its own.
TEST_F(PublishBeside, WritersGetTheBookInformationColophonAndCoverOfTheRequest) {
  write_bytes(dir / "large.png", test_support::png_bytes(640, 1000));
  write_bytes(dir / "small.jpg", test_support::jpeg_bytes(600, 400));
  write_bytes(md, "# 港の本\n![](港.png)\n");
  write_bytes(dir / "港.png", test_support::png_bytes(4, 3));
  request.reading.images = true;
  request.info.publisher = "港書房";
  request.info.isbn = "978-4-10-109205-8";
  request.info.series = "港の本";
  request.info.volume = 2;
  request.info.edition = "";  // nothing to say
  request.colophon = true;
  book_model::BookInfo checked;
  checked.publisher = "港書房";
  checked.isbn = "9784101092058";
  checked.isbn_as_given = "978-4-10-109205-8";  // for the colophon
  checked.series = "港の本";
  checked.volume = 2;
  const std::string undescribed =
      "挿絵「港.png」に説明がありません。画面読み上げのため ![説明](港.png) "
      "のように説明を書いてください";
  const std::string small_cover =
      "表紙「small.jpg」は 600×400 ピクセルです。ストアは長辺 1000 ピクセル以上の縦長の画像"
      "（推奨 1600×2560）を求めています。";
  const std::string left_out =
      "表紙は EPUB にだけ入ります。Word 文書の本では、表紙の画像をストア（Kindle "
      "ダイレクト・パブリッシング）に別にアップロードしてください。";
  const struct {
    const char* name;
    std::vector<Format> formats;
    fs::path cover;
    bool cover_taken;
    std::vector<book_model::Warning> warnings;  // those on the whole book first
  } cases[] = {
      {"both", both, dir / "large.png", true, {{2, undescribed}}},
      {"a small cover",
       {Format::epub},
       dir / "small.jpg",
       true,
       {{0, small_cover}, {2, undescribed}}},
      // Not even looked for.
      {"Word alone", {Format::docx}, dir / "missing.png", false, {{0, left_out}, {2, undescribed}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request.cover = c.cover;
    std::vector<Format> written;
    RunSeams seams;
    seams.writing = [&](Format format, const book_model::Book& book) {
      written.push_back(format);
      EXPECT_EQ(book.info, checked);
      EXPECT_TRUE(book.colophon_page);
      EXPECT_EQ(book.cover.has_value(), c.cover_taken);
      if (book.cover) {
        EXPECT_EQ(book.cover->bytes, read_bytes(c.cover));
      }
      EXPECT_EQ(book.warnings, c.warnings);
    };
    const std::vector<WrittenBook> books =
        publishing::publish_beside(request, c.formats, md, seams);
    EXPECT_EQ(written, c.formats);
    for (const WrittenBook& book : books) {
      EXPECT_EQ(book.warnings, c.warnings);
      if (book.format == Format::epub) {
        test_support::keep_for_epubcheck(book.output_path);
      } else {
        test_support::expect_valid_docx(book.output_path);
      }
    }
  }
}

// A mistyped ISBN or date would be in every book: the run stops before the
// manuscript is read.
TEST_F(PublishBeside, BookInformationIsCheckedBeforeTheManuscriptIsRead) {
  const struct {
    const char* name;
    std::function<void(book_model::BookInfo&)> arrange;
    std::string message;
  } cases[] = {
      {"ISBN", [](book_model::BookInfo& info) { info.isbn = "9784101092059"; },
       "ISBN「9784101092059」のチェックディジット"},
      {"date", [](book_model::BookInfo& info) { info.date = "2026-02-29"; },
       "日付「2026-02-29」は正しくありません。"},
      {"volume", [](book_model::BookInfo& info) { info.volume = 1; },
       "巻数はシリーズ名と一緒に指定してください。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BookRequest wrong = request;
    c.arrange(wrong.info);
    RunSeams seams;
    seams.read = [](const BookRequest&) -> publishing::RequestedBook {
      throw std::logic_error("the manuscript was read");
    };
    try {
      publishing::publish_beside(wrong, both, md, seams);
      ADD_FAILURE() << "no failure";
    } catch (const foundation::Failure& failure) {
      EXPECT_EQ(failure.kind(), "ValueError");
      EXPECT_TRUE(failure.message().starts_with(c.message)) << failure.message();
    }
    EXPECT_EQ(folder_names(dir.path()), Names{"book.md"});
  }
}

TEST(IsWordDocument, ByTheExtensionInAnyCase) {
  for (const char* name : {"book.docx", "本.DOCX", "a/b.Docx"}) {
    EXPECT_TRUE(publishing::is_word_document(name)) << name;
  }
  for (const char* name : {"book.md", "book.doc", "book.docx.txt", "docx", "book.docm"}) {
    EXPECT_FALSE(publishing::is_word_document(name)) << name;
  }
}

// "# 港の本\r\n本文。\r\n" as Windows saves it in Shift_JIS.
const std::string SHIFT_JIS_BOOK = "# \x8d\x60\x82\xcc\x96\x7b\r\n\x96\x7b\x95\xb6\x81\x42\r\n";

TEST_F(PublishBeside, ReadsTheManuscriptInTheRequestsEncodingAndSaysWhichItWas) {
  write_bytes(md, SHIFT_JIS_BOOK);
  request.encoding = "auto";
  const std::vector<WrittenBook> books = publishing::publish_beside(request, both, md);
  ASSERT_EQ(books.size(), 2u);
  for (const WrittenBook& book : books) {
    EXPECT_EQ(book.title, "港の本");
    EXPECT_EQ(book.encoding, "Shift_JIS");
  }
  EXPECT_NE(read_part(books[0].output_path, "word/document.xml").find("本文。"), std::string::npos);
  test_support::expect_valid_docx(books[0].output_path);
  test_support::keep_for_epubcheck(books[1].output_path);

  // UTF-8 goes without saying, whether found or named.
  write_bytes(md, "# 港の本\n本文。\n");
  for (const char* encoding : {"auto", "utf-8"}) {
    request.encoding = encoding;
    EXPECT_EQ(publishing::publish_beside(request, {Format::epub}, md).front().encoding, "")
        << encoding;
  }
}

TEST_F(PublishBeside, ReadsUtf8UnlessToldOtherwiseAndNamesTheFirstByteThatIsNot) {
  write_bytes(md, SHIFT_JIS_BOOK);
  try {
    publishing::publish_beside(request, both, md);
    ADD_FAILURE() << "no failure";
  } catch (const foundation::Failure& failure) {
    EXPECT_EQ(failure.kind(), "UnicodeDecodeError");
    EXPECT_EQ(failure.message(), "原稿を UTF-8 として読めません（3 バイト目の 0x8d）: " +
                                     foundation::display_path(md));
  }
  EXPECT_EQ(folder_names(dir.path()), Names{"book.md"});
}

TEST_F(PublishBeside, MetadataShowsTheTitleAsAReaderSeesItAndNotTheTemplate) {
  write_bytes(md, "# **灯台**の|坂道《さかみち》\n### 第**一**巻\n本文。\n");
  const std::vector<WrittenBook> books = publishing::publish_beside(request, both, md);
  EXPECT_EQ(books[0].title, "**灯台**の|坂道《さかみち》");  // as written
  const std::string core = read_part(books[0].output_path, "docProps/core.xml");
  EXPECT_EQ(element_text(core, "dc:title"), "灯台の坂道");
  const std::string opf = read_part(books[1].output_path, "EPUB/package.opf");
  EXPECT_NE(opf.find(">灯台の坂道</dc:title>"), std::string::npos) << opf;
  // The template's own description is not the book's.
  const std::string app = read_part(books[0].output_path, "docProps/app.xml");
  for (const char* element : {"<Template>", "<TotalTime>", "<Pages>"}) {
    EXPECT_EQ(app.find(element), std::string::npos) << element;
  }
  EXPECT_NE(app.find("<Application>"), std::string::npos);
  test_support::expect_valid_docx(books[0].output_path);
  test_support::keep_for_epubcheck(books[1].output_path);
}

TEST_F(PublishBeside, TheBooksTakeTheManuscriptsTime) {
  using namespace std::chrono;
  const sys_seconds time = sys_days{2001y / 2 / 3} + 4h + 5min + 6s;
  fs::last_write_time(md, file_clock::from_sys(time));
  const std::vector<WrittenBook> books = publishing::publish_beside(request, both, md);
  EXPECT_NE(read_part(books[0].output_path, "docProps/core.xml")
                .find(">2001-02-03T04:05:06Z</dcterms:modified>"),
            std::string::npos);
  EXPECT_NE(read_part(books[1].output_path, "EPUB/package.opf")
                .find("<meta property=\"dcterms:modified\">2001-02-03T04:05:06Z</meta>"),
            std::string::npos);
}

TEST(PublishTo, ReplacesTheFileAtTheOutputPathOnceTheBookIsFinished) {
  TempDir dir;
  write_bytes(dir / "book.md", "# 本\n本文。\n");
  write_bytes(dir / "out.epub", "yesterday's book");
  const BookRequest request = request_for(dir / "book.md");
  const WrittenBook book = publishing::publish_to(request, Format::epub, dir / "out.epub");
  EXPECT_EQ(book.output_path, dir / "out.epub");
  EXPECT_GT(book.paragraphs, 0u);
  EXPECT_EQ(read_bytes(dir / "out.epub").substr(0, 2), "PK");
  EXPECT_EQ(folder_names(dir.path()), (Names{"book.md", "out.epub"}));
  test_support::keep_for_epubcheck(book.output_path);
}

TEST(PublishTo, AFailedRunLeavesTheOutputAsItWas) {
  struct Case {
    const char* name;
    Format format;
    const char* kind;
    std::function<void(const TempDir&, BookRequest&, fs::path& output)> arrange;
  };
  const Case cases[] = {
      {"no manuscript", Format::epub, "FileNotFoundError",
       [](const TempDir& dir, BookRequest&, fs::path&) { fs::remove(dir / "book.md"); }},
      {"no template", Format::docx, "FileNotFoundError",
       [](const TempDir& dir, BookRequest& request, fs::path&) {
         request.template_path = dir / "none.docx";
       }},
      {"no stylesheet", Format::epub, "FileNotFoundError",
       [](const TempDir& dir, BookRequest& request, fs::path&) {
         request.stylesheet = dir / "none.css";
       }},
      {"no title", Format::docx, "RuntimeError",
       [](const TempDir& dir, BookRequest&, fs::path&) {
         write_bytes(dir / "book.md", "本文だけ\n");
       }},
      {"output is the manuscript", Format::epub, "SameFileError",
       [](const TempDir& dir, BookRequest&, fs::path& output) { output = dir / "book.md"; }},
      {"output is the template", Format::docx, "SameFileError",
       [](const TempDir& dir, BookRequest& request, fs::path& output) {
         fs::copy_file(test_support::kit_template(), dir / "mine.docx");
         request.template_path = dir / "mine.docx";
         output = dir / "mine.docx";
       }},
      {"output is the stylesheet", Format::epub, "SameFileError",
       [](const TempDir& dir, BookRequest& request, fs::path& output) {
         write_bytes(dir / "mine.css", "p { text-indent: 1em; }");
         request.stylesheet = dir / "mine.css";
         output = dir / "mine.css";
       }},
      {"output is the cover", Format::epub, "SameFileError",
       [](const TempDir& dir, BookRequest& request, fs::path& output) {
         write_bytes(dir / "cover.png", test_support::png_bytes(640, 1000));
         request.cover = dir / "cover.png";
         output = dir / "cover.png";
       }},
      {"no cover", Format::epub, "FileNotFoundError",
       [](const TempDir& dir, BookRequest& request, fs::path&) {
         request.cover = dir / "none.png";
       }},
      {"a cover neither JPEG nor PNG", Format::epub, "DocumentError",
       [](const TempDir& dir, BookRequest& request, fs::path&) {
         write_bytes(dir / "cover.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13));
         request.cover = dir / "cover.gif";
       }},
      {"an ISBN without its check digit", Format::docx, "ValueError",
       [](const TempDir&, BookRequest& request, fs::path&) { request.info.isbn = "978410109205"; }},
      {"output is a folder", Format::epub, "OSError",
       [](const TempDir& dir, BookRequest&, fs::path& output) {
         fs::create_directory(dir / "folder.epub");
         output = dir / "folder.epub";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_bytes(dir / "book.md", "# 題\n本文。\n");
    write_bytes(dir / "book.out", "earlier");
    BookRequest request = request_for(dir / "book.md");
    fs::path output = dir / "book.out";
    c.arrange(dir, request, output);
    const Names before = folder_names(dir.path());
    try {
      publishing::publish_to(request, c.format, output);
      ADD_FAILURE() << "no failure";
    } catch (const foundation::Failure& failure) {
      EXPECT_EQ(failure.kind(), c.kind) << failure.message();
    }
    EXPECT_EQ(folder_names(dir.path()), before);
    EXPECT_EQ(read_bytes(dir / "book.out"), "earlier");
  }
}

}  // namespace
