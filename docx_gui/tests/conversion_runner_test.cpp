// The conversion run without a window: real conversions on a worker thread,
// waited for by processing events until the outcome is reported.

#include <QSignalSpy>
#include <QTest>

#include "docx_gui/conversion_runner.hpp"
#include "docx_gui/desktop.hpp"
#include "test_support.hpp"

using namespace docx_gui;
namespace fs = std::filesystem;
using publishing::Format;
using publishing::WrittenBook;
using Books = std::vector<WrittenBook>;
using Outputs = std::vector<publishing::OutputChoice>;

Q_DECLARE_METATYPE(std::filesystem::path)
Q_DECLARE_METATYPE(std::optional<docx_gui::Rescue>)
Q_DECLARE_METATYPE(std::vector<publishing::WrittenBook>)
Q_DECLARE_METATYPE(std::vector<publishing::OutputChoice>)

namespace {

constexpr int OUTCOME_TIMEOUT_MS = 30000;
const std::string BOOK = "# 港の本\n\n本文です。\n";

}  // namespace

class ConversionRunnerTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test_support::TempDir> temp;
  fs::path book;
  QString template_text = to_qstring(test_support::kit_template());

  std::vector<std::string> folder() const { return test_support::folder_names(temp->path()); }

 private slots:
  void init() {
    temp = std::make_unique<test_support::TempDir>();
    book = temp->path() / "book.md";
    test_support::write_bytes(book, BOOK);
  }
  void cleanup() { temp.reset(); }

  void a_failed_run_leaves_no_file_and_the_next_run_takes_the_plain_name() {
    ConversionRunner runner(nullptr);
    QSignalSpy failed(&runner, &ConversionRunner::failed);
    test_support::write_bytes(book, "# \x93\xfa\x96\x7b\n");  // Shift_JIS
    QVERIFY(!runner.start(template_text, to_qstring(book)));
    QTRY_VERIFY_WITH_TIMEOUT(!runner.pending(), OUTCOME_TIMEOUT_MS);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(folder(), std::vector<std::string>{"book.md"});

    test_support::write_bytes(book, BOOK);
    QSignalSpy started(&runner, &ConversionRunner::started);
    QSignalSpy succeeded(&runner, &ConversionRunner::succeeded);
    QVERIFY(!runner.start(template_text, to_qstring(book)));
    QCOMPARE(started.size(), 1);
    const auto outputs = started[0][0].value<Outputs>();
    QCOMPARE(outputs.size(), std::size_t{1});
    QCOMPARE(outputs[0].renamed, false);
    QTRY_VERIFY_WITH_TIMEOUT(!runner.pending(), OUTCOME_TIMEOUT_MS);
    QCOMPARE(succeeded.size(), 1);
    QCOMPARE(folder(), (std::vector<std::string>{"book.docx", "book.md"}));
  }

  void a_manuscripts_encoding_is_offered_and_read_from_a_copy_named_after_it() {
    ConversionRunner runner(nullptr);
    QSignalSpy failed(&runner, &ConversionRunner::failed);
    QSignalSpy succeeded(&runner, &ConversionRunner::succeeded);
    QVERIFY_THROWS_EXCEPTION(foundation::Failure, runner.start_rescue(Rescue::shift_jis));
    test_support::write_bytes(book, "# \x93\xfa\x96\x7b\n");  // Shift_JIS
    QVERIFY(!runner.start(template_text, to_qstring(book)));
    QTRY_VERIFY_WITH_TIMEOUT(!runner.pending(), OUTCOME_TIMEOUT_MS);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0][2].value<std::optional<Rescue>>(), std::optional(Rescue::shift_jis));

    // A rescue that fails too offers nothing more.
    runner.start_rescue(Rescue::utf16);
    QVERIFY_THROWS_EXCEPTION(foundation::Failure, runner.start_rescue(Rescue::shift_jis));
    QTRY_VERIFY_WITH_TIMEOUT(!runner.pending(), OUTCOME_TIMEOUT_MS);
    QCOMPARE(failed.size(), 2);
    QCOMPARE(failed[1][2].value<std::optional<Rescue>>(), std::nullopt);

    runner.start_rescue(Rescue::shift_jis);
    QTRY_VERIFY_WITH_TIMEOUT(!runner.pending(), OUTCOME_TIMEOUT_MS);
    QCOMPARE(succeeded.size(), 1);
    const auto books = succeeded[0][0].value<Books>();
    QCOMPARE(books.size(), std::size_t{1});
    QCOMPARE(books[0].title, std::string("日本"));
    QCOMPARE(books[0].output_path, temp->path() / "book.docx");
    QCOMPARE(folder(), (std::vector<std::string>{"book.docx", "book.md"}));
  }

  // A Shift_JIS manuscript read again as Shift_JIS: its text is decoded in
  // memory, so the picture it places is found beside it, and nothing but the
  // book is written.
  void a_rescued_manuscript_finds_its_pictures_beside_it() {
    fs::create_directory(temp->path() / "e");
    test_support::write_bytes(temp->path() / "e" / "pic.png", test_support::png_bytes(20, 10));
    test_support::write_bytes(book, "# \x93\xfa\x96\x7b\n![](e/pic.png)\n");  // Shift_JIS
    const test_support::UnchangedFiles original({book});
    ConversionRunner runner(nullptr);
    QSignalSpy failed(&runner, &ConversionRunner::failed);
    QSignalSpy succeeded(&runner, &ConversionRunner::succeeded);
    RunChoices choices;
    choices.reading.images = true;
    QVERIFY(!runner.start(template_text, to_qstring(book), choices));
    QTRY_VERIFY_WITH_TIMEOUT(!runner.pending(), OUTCOME_TIMEOUT_MS);
    QCOMPARE(failed.size(), 1);
    runner.start_rescue(Rescue::shift_jis);
    QTRY_VERIFY_WITH_TIMEOUT(!runner.pending(), OUTCOME_TIMEOUT_MS);
    QCOMPARE(succeeded.size(), 1);
    const auto books = succeeded[0][0].value<Books>();
    QCOMPARE(books.size(), std::size_t{1});
    QCOMPARE(books[0].title, std::string("日本"));
    QCOMPARE(books[0].pictures, std::size_t{1});
    QCOMPARE(folder(), (std::vector<std::string>{"book.docx", "book.md", "e"}));
    test_support::expect_valid_docx(books[0].output_path);
  }

  // Another program writes a file at the chosen name while the book is made.
  void a_file_that_appears_at_the_chosen_name_is_kept() {
    const fs::path chosen = temp->path() / "book.docx";
    ConversionRunner runner(
        nullptr, [&](const publishing::BookRequest& request, const std::vector<Format>& formats,
                     const fs::path& named_after, publishing::RunSeams seams) {
          seams.finished = [&](Format) { test_support::write_bytes(chosen, "someone else's"); };
          return publishing::publish_beside(request, formats, named_after, seams);
        });
    QSignalSpy elsewhere(&runner, &ConversionRunner::placed_elsewhere);
    QSignalSpy succeeded(&runner, &ConversionRunner::succeeded);
    QVERIFY(!runner.start(template_text, to_qstring(book)));
    QTRY_VERIFY_WITH_TIMEOUT(!runner.pending(), OUTCOME_TIMEOUT_MS);
    QCOMPARE(succeeded.size(), 1);
    QCOMPARE(elsewhere.size(), 1);
    QCOMPARE(elsewhere[0][0].value<fs::path>(), temp->path() / "book_2.docx");
    QCOMPARE(test_support::read_bytes(chosen), std::string("someone else's"));
    QCOMPARE(folder(), (std::vector<std::string>{"book.docx", "book.md", "book_2.docx"}));
  }
};

QTEST_GUILESS_MAIN(ConversionRunnerTest)
#include "conversion_runner_test.moc"
