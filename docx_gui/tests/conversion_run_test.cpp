// Converting from the window: real conversions on a worker thread, waited for by
// processing events until the outcome shows.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <memory>

#include "book_preview/preview_package.hpp"
#include "docx_gui/app.hpp"
#include "encoded_manuscripts.hpp"
#include "fake_desktop.hpp"
#include "test_support.hpp"

using namespace docx_gui;
using namespace docx_gui_test;
namespace fs = std::filesystem;

namespace {

// An upper bound, not a pause: QTRY_VERIFY_WITH_TIMEOUT goes on as soon as its condition holds, so
// only a run that never reports its outcome costs the full 30 seconds.
constexpr int OUTCOME_TIMEOUT_MS = 30000;

// The exact logs expected below are tied to this text: its title, its subtitle and the counts 15
// and 187. Changing a character here means changing those too.
const std::string BOOK = "# 港の本\n### 副題\n\n## 一\n\n本文です。\n";
// No ### line, so a log made from it must not mention a subtitle, and a title different from
// BOOK's, so that a test can tell which of the two books it is looking at.
const std::string BOOK_WITHOUT_SUBTITLE = "# 山の本\n\n本文。\n";

QString q(const fs::path& path) {
  return to_qstring(path);
}

// Expects UTF-8, which is what QString::fromStdString decodes; bytes in another encoding would not
// come through as the same text.
QString from_utf8(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

// Each test drives a real App through its widgets and then reads the log, the fake desktop's boxes
// and commands, and the files in a temporary folder. Qt Test calls init before and cleanup after
// each test, and again for each row that a slot ending in _data supplies. Publishing happens on a
// worker; the window learns of the outcome only while events are processed, so every check on a
// result has to come after a wait for conversion_pending to turn false.
class ConversionRunTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test_support::TempDir> temp;
  // Handed to each App the fixture makes, so a restarted or recording window works from the same
  // kit as the first one.
  convert_to_vertical_docx::KitPaths kit;
  // Decides how long the window lives: resetting or replacing it takes down the App built on it,
  // so `app` has to be set anew before it is used again.
  std::unique_ptr<QWidget> root;
  // Stands in for the real desktop: message boxes and launched commands are recorded here, and
  // dialog answers are put in beforehand. It is kept when the window is replaced, so records from
  // before a restart are still there afterwards.
  std::unique_ptr<FakeDesktop> desktop;
  // A plain pointer that nothing here deletes, as the App goes with `root`. It dangles once `root`
  // is reset and must not be touched from then on.
  App* app = nullptr;
  // The manuscript most tests use. init writes BOOK to it; tests that need other contents
  // overwrite it before converting.
  fs::path book;

  // A new window whose runs publish as usual and record each request in `given`.
  void reopen_recording(std::vector<publishing::BookRequest>& given) {
    // The old window goes first, and with it the App that `app` pointed to. The lambda keeps a
    // reference to `given`, so the caller's vector must outlive the runs, and it should be read
    // only once no conversion is pending, because the worker is what appends to it.
    root = std::make_unique<QWidget>();
    app = new App(*root, kit, *desktop,
                  [&given](const publishing::BookRequest& request,
                           const std::vector<publishing::Format>& formats,
                           const fs::path& named_after, const publishing::RunSeams& seams) {
                    given.push_back(request);
                    return publishing::publish_beside(request, formats, named_after, seams);
                  });
  }

  // Converts from the window; the manuscript and template must come out unchanged.
  void convert_and_wait() {
    // Taken before the click and held to the end of the function, so it spans the whole run. The
    // paths are trimmed because some tests pad the field with spaces, and the padded text would
    // name no file.
    const test_support::UnchangedFiles inputs(
        {to_path(app->md_entry->text().trimmed()), to_path(app->template_entry->text().trimmed())});
    // The checks straight after the click run before any event is processed, so even a very quick
    // conversion cannot have reported back yet and the busy state is certain to be seen. A failed
    // QVERIFY returns from this helper alone: the test is marked as failed, but its caller goes
    // on.
    app->convert_btn->click();
    QVERIFY(!app->convert_btn->isEnabled());
    QVERIFY(!app->reveal_btn->isEnabled());
    QVERIFY(!app->open_btn->isEnabled());
    QVERIFY(app->progress_running());
    // isHidden, not isVisible: the tests never show the window, and a widget inside an unshown
    // parent counts as not visible even when it has not been hidden itself.
    QVERIFY(!app->progress->isHidden());
    // Waiting here processes events, which is what lets the window collect the outcome. A plain
    // sleep would block that and the conversion would stay pending.
    QTRY_VERIFY_WITH_TIMEOUT(!app->conversion_pending(), OUTCOME_TIMEOUT_MS);
    QVERIFY(!app->progress_running());
    QVERIFY(app->progress->isHidden());
    QVERIFY(app->convert_btn->isEnabled());
    // Holds for success and failure alike: both buttons come on together or stay off together.
    // Which of the two it is, the calling test checks.
    QCOMPARE(app->open_btn->isEnabled(), app->reveal_btn->isEnabled());
  }

 private slots:
  void init() {
    temp = std::make_unique<test_support::TempDir>();
    // Two steps up from the template file: the first parent_path drops the file name, the second
    // the folder it lies in, leaving the kit's root.
    kit = convert_to_vertical_docx::kit_paths_for(
        test_support::kit_template().parent_path().parent_path());
    root = std::make_unique<QWidget>();
    desktop = std::make_unique<FakeDesktop>();
    // Built last, since it takes references to the widget and the desktop made just above. cleanup
    // leaves the desktop alone, so the previous one lasts until it is replaced here, after its
    // window has gone.
    app = new App(*root, kit, *desktop);
    book = temp->path() / fs::path(u8"本.md");
    test_support::write_bytes(book, BOOK);
  }
  void cleanup() {
    // The window goes before the folder its fields point into. Resetting an empty pointer does
    // nothing, so a test that closed the window itself needs no special case.
    root.reset();  // may already be gone
    temp.reset();
  }

  // A restart: a new window on the same remembered settings.
  void restart() {
    // Assigning the new widget destroys the old window before the new App is built, so two windows
    // never share the desktop at once. Text typed into the old fields is gone, and tests must fill
    // in the manuscript again.
    root = std::make_unique<QWidget>();
    app = new App(*root, kit, *desktop);
  }

  // The value of the log's line that begins with `label`, as the last run wrote it.
  QString reported(const QString& label) const {
    // Returns the rest of the first matching line: with the label "表題: ", the line "表題: 港の本" gives
    // "港の本". A new run starts the log afresh, so an earlier run's lines cannot be picked up.
    for (const QString& line : app->log->toPlainText().split(QLatin1Char('\n'))) {
      if (line.startsWith(label)) {
        return line.mid(label.size());
      }
    }
    // A missing line yields a text that names the label, so the failed comparison shows which line
    // was absent instead of an empty string.
    return QStringLiteral("(no line %1)").arg(label);
  }

  // What the Word book at `path` holds as text, its paragraphs one after another.
  static QString word_text(const fs::path& path) {
    QString text;
    for (const auto& paragraph :
         test_support::body_paragraphs(test_support::read_part(path, "word/document.xml"))) {
      text += from_utf8(paragraph.text) + QLatin1Char('\n');
    }
    return text;
  }

  void converts_and_reports_success() {
    // Full-width and ordinary spaces around the path must be ignored. If they were kept, the
    // manuscript would not be found and the output could not be named after it.
    app->md_entry->setText(QStringLiteral("　 ") + q(book) + QStringLiteral(" "));
    convert_and_wait();
    const fs::path output = temp->path() / fs::path(u8"本.docx");
    // Compares the whole log, so an extra line, a missing one or a changed order fails as well.
    // The author and the format follow the output path.
    QCOMPARE(app->log->toPlainText(),
             QStringLiteral("変換を開始します...\n"
                            "✅ 変換が完了しました。\n"
                            "表題: 港の本\n"
                            "副題: 副題\n"
                            "段落数: 15 ／ 文字数: 187\n"
                            "出力: ") +
                 q(output) +
                 QStringLiteral("\n著者: （なし）\n"
                                "原稿の形式: 見出し記号（#）（原稿から判断しました）\n"));
    QVERIFY(fs::is_regular_file(output));
    QVERIFY(app->reveal_btn->isEnabled());
    QVERIFY(desktop->boxes.empty());

    // The two buttons hand over different things: reveal passes the folder that holds the book,
    // open passes the book itself.
    app->reveal_btn->click();
    app->open_btn->click();
    QCOMPARE(desktop->commands.size(), std::size_t{2});
    QCOMPARE(desktop->commands[0].arguments, QStringList{q(temp->path())});
    QCOMPARE(desktop->commands[1].arguments, QStringList{q(output)});
  }

  void a_second_run_writes_the_next_numbered_name_without_a_subtitle_line() {
    test_support::write_bytes(book, BOOK_WITHOUT_SUBTITLE);
    // These bytes are not a Word document; that a file of this name exists is enough to push the
    // new book to _2. The last check shows the old file was not written to.
    test_support::write_bytes(temp->path() / fs::path(u8"本.docx"), "earlier");
    app->md_entry->setText(q(book));
    convert_and_wait();
    const QString log = app->log->toPlainText();
    QVERIFY2(log.startsWith(
                 QStringLiteral("変換を開始します...\n"
                                "同名のファイルがすでにあるため、別名で保存します：本_2.docx\n"
                                "✅ 変換が完了しました。\n表題: 山の本\n段落数: ")),
             qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("副題")));
    QVERIFY(fs::is_regular_file(temp->path() / fs::path(u8"本_2.docx")));
    QCOMPARE(test_support::read_bytes(temp->path() / fs::path(u8"本.docx")),
             std::string("earlier"));
  }

  void both_formats_are_written_and_each_named_in_the_log() {
    const QString both = QStringLiteral("両方");
    // Options are picked by the text the list shows, as a user would, not by an internal value;
    // setCurrentText has an effect only if the text matches an entry exactly.
    app->_option_choices.value(QStringLiteral("format"))->setCurrentText(both);
    test_support::write_bytes(temp->path() / fs::path(u8"本.epub"), "earlier");
    app->md_entry->setText(q(book));
    convert_and_wait();
    // The two books share one number, though only the EPUB's plain name is taken.
    const fs::path docx = temp->path() / fs::path(u8"本_2.docx");
    const fs::path epub = temp->path() / fs::path(u8"本_2.epub");
    QCOMPARE(app->log->toPlainText(),
             QStringLiteral("変換を開始します...\n"
                            "同名のファイルがすでにあるため、別名で保存します：本_2.docx\n"
                            "同名のファイルがすでにあるため、別名で保存します：本_2.epub\n"
                            "✅ 変換が完了しました。\n"
                            "表題: 港の本\n"
                            "副題: 副題\n"
                            "段落数: 15 ／ 文字数: 187\n"
                            "出力: ") +
                 q(docx) + QStringLiteral("\n出力: ") + q(epub) +
                 QStringLiteral(
                     "\n著者: （なし）\n原稿の形式: 見出し記号（#）（原稿から判断しました）\n"));
    test_support::expect_valid_docx(docx);
    test_support::keep_for_epubcheck(epub);
    QCOMPARE(test_support::read_bytes(temp->path() / fs::path(u8"本.epub")),
             std::string("earlier"));
    // With two books made, the Word one counts as the last output.
    QCOMPARE(*app->last_output(), docx);

    // An EPUB alone needs no template.
    app->_option_choices.value(QStringLiteral("format"))->setCurrentText(QStringLiteral("EPUB"));
    app->template_entry->clear();
    // By now the plain name and _2 are both taken, so the EPUB becomes _3. The missing _3.docx
    // shows that no Word book was made on the side, and the empty list of boxes that the blank
    // template field was accepted.
    convert_and_wait();
    QVERIFY(desktop->boxes.empty());
    QVERIFY(fs::is_regular_file(temp->path() / fs::path(u8"本_3.epub")));
    QVERIFY(!fs::exists(temp->path() / fs::path(u8"本_3.docx")));
  }

  // The cover of an EPUB, with the stores' advice on a small one; notes on the
  // whole book come first and name no line.
  void the_cover_goes_into_the_epub_and_a_small_one_is_advised_on() {
    test_support::write_bytes(book, "# 港の本\n\n本文。\n\n![](絵.png)\n");
    test_support::write_bytes(temp->path() / fs::path(u8"絵.png"), test_support::png_bytes(8, 6));
    test_support::write_bytes(temp->path() / "cover.png", test_support::png_bytes(600, 400));
    // Pictures have to be switched on, or the picture mark would be left as text and reported as
    // such instead of being read.
    app->_option_boxes.value(QStringLiteral("images"))->setChecked(true);
    app->_option_choices.value(QStringLiteral("format"))->setCurrentText(QStringLiteral("EPUB"));
    app->md_entry->setText(q(book));
    app->cover_entry->setText(QStringLiteral("cover.png"));  // from the manuscript's folder
    convert_and_wait();
    QVERIFY(desktop->boxes.empty());
    const QString log = app->log->toPlainText();
    QVERIFY2(log.endsWith(QStringLiteral(
                 "\n表紙「cover.png」は 600×400 ピクセルです。ストアは長辺 1000 ピクセル以上の"
                 "縦長の画像（推奨 1600×2560）を求めています。\n"
                 "5 行目: 挿絵「絵.png」に説明がありません。画面読み上げのため ![説明](絵.png) "
                 "のように説明を書いてください\n")),
             qPrintable(log));
    test_support::keep_for_epubcheck(temp->path() / fs::path(u8"本.epub"));
  }

  // The preview shows the book the last successful run wrote, as an EPUB in
  // memory, and says when the run made a Word document alone.
  void the_preview_offers_the_last_book_made() {
    // Before any run there is nothing to preview: the button is off, and calling the function
    // directly throws instead of returning an empty book.
    QVERIFY(!app->preview_btn->isEnabled());
    QVERIFY_THROWS_EXCEPTION(foundation::Failure, app->preview_book());
    struct Run {
      QString format;
      std::string manuscript;
      QString title;
      bool word_only;
    };
    // The second run uses another manuscript, so a preview still holding the first book would show
    // the wrong title. The flag is true just for the run that made Word alone, yet both previews
    // carry an EPUB that can be read back.
    const std::vector<Run> runs = {
        {QStringLiteral("Word（.docx）"), BOOK, QStringLiteral("港の本"), true},
        {QStringLiteral("両方"), BOOK_WITHOUT_SUBTITLE, QStringLiteral("山の本"), false}};
    for (const Run& run : runs) {
      app->_option_choices.value(QStringLiteral("format"))->setCurrentText(run.format);
      test_support::write_bytes(book, run.manuscript);
      app->md_entry->setText(q(book));
      convert_and_wait();
      QVERIFY(app->preview_btn->isEnabled());
      const book_preview::PreviewBook preview = app->preview_book();
      QCOMPARE(from_utf8(preview.title), run.title);
      QCOMPARE(preview.from_word_only_run, run.word_only);
      QCOMPARE(book_preview::PreviewPackage::read(preview.epub).title(), run.title);
    }
    // A failed run has no book to look at: the last one is another text's.
    test_support::write_bytes(book, "題のない原稿\n");
    convert_and_wait();
    QVERIFY(!desktop->boxes.empty());
    QVERIFY(!app->preview_btn->isEnabled());
    QVERIFY_THROWS_EXCEPTION(foundation::Failure, app->preview_book());
    // Nor has another manuscript, chosen after a success.
    test_support::write_bytes(book, BOOK);
    convert_and_wait();
    QVERIFY(app->preview_btn->isEnabled());
    // Changing the field is enough: no run is started and the newly named file does not even
    // exist, yet the preview goes at once.
    app->md_entry->setText(q(temp->path() / "別の本.md"));
    QVERIFY(!app->preview_btn->isEnabled());
    QVERIFY_THROWS_EXCEPTION(foundation::Failure, app->preview_book());
  }

  // A choice made for one book never spoils the next: the format comes from
  // the manuscript where it says, the author from the manuscript's folder,
  // also across a restart.
  void a_restart_carries_nothing_into_the_next_book_data() {
    QTest::addColumn<QString>("first_format");  // the list's choice for the first book
    QTest::addColumn<QString>("first_author");
    QTest::addColumn<QString>("second");  // koya, or a heading-mark novel
    QTest::addColumn<QString>("format_line");
    QTest::addColumn<QString>("author_line");
    QTest::addColumn<QString>("title");
    // `second` picks the manuscript converted after the restart; the three columns after it are
    // the exact values its log must report. The rows cross a wrong list choice with a leftover
    // author, so a setting carried over from the first book shows up in at least one of them.
    QTest::newRow("Aozora chosen, then a heading-mark novel")
        << QStringLiteral("青空文庫形式") << QString() << QStringLiteral("novel")
        << QStringLiteral("見出し記号（#）（原稿から判断しました）") << QStringLiteral("（なし）")
        << QStringLiteral("灯火の消えた町で");
    QTest::newRow("an author typed for one folder, a novel of another")
        << QStringLiteral("見出し記号（#）") << QStringLiteral("山田 花子")
        << QStringLiteral("novel") << QStringLiteral("見出し記号（#）（原稿から判断しました）")
        << QStringLiteral("（なし）") << QStringLiteral("灯火の消えた町で");
    QTest::newRow("headings chosen, then an Aozora text")
        << QStringLiteral("見出し記号（#）") << QStringLiteral("山田 花子")
        << QStringLiteral("koya") << QStringLiteral("青空文庫形式（原稿から判断しました）")
        << QStringLiteral("泉鏡花") << QStringLiteral("高野聖");
  }
  // Runs in four stages: convert a first book with a chosen format and author, restart, convert a
  // second book from another folder and compare it with a reference made without the window, then
  // go back to the first folder and expect its author again.
  void a_restart_carries_nothing_into_the_next_book() {
    QFETCH(QString, first_format);
    QFETCH(QString, first_author);
    QFETCH(QString, second);
    QFETCH(QString, format_line);
    QFETCH(QString, author_line);
    QFETCH(QString, title);
    app->_option_choices.value(QStringLiteral("manuscript_format"))->setCurrentText(first_format);
    app->md_entry->setText(q(book));
    app->_option_entries.value(QStringLiteral("author"))->setText(first_author);
    // setText sends no key event, so a real key press follows it. End only moves the cursor and
    // leaves the author as typed.
    QTest::keyClick(app->_option_entries.value(QStringLiteral("author")), Qt::Key_End);
    // Called directly, as the test does not go through whatever the window would do to trigger it.
    // It has to come before the restart, since the author is expected back at the end.
    app->remember_book_details();
    convert_and_wait();
    QCOMPARE(reported(QStringLiteral("著者: ")),
             first_author.isEmpty() ? QStringLiteral("（なし）") : first_author);

    restart();
    // A folder of its own, because the author is remembered by folder: a second book placed beside
    // the first would rightly get the first one's author.
    const fs::path folder = temp->path() / "二冊目";
    fs::create_directories(folder);
    const std::string novel = "# 灯火の消えた町で\n\n" + std::string("港の灯が消えた。") + "\n";
    const fs::path manuscript = second == QStringLiteral("koya") ? folder / "koya_hijiri.txt"
                                                                 : folder / fs::path(u8"灯火.md");
    test_support::write_bytes(
        manuscript, second == QStringLiteral("koya")
                        ? test_support::read_bytes(fs::path(VDOCX_TEXTS) / "koya_hijiri.txt")
                        : novel);
    app->md_entry->setText(q(manuscript));
    // Called by hand after the path is set, so that the author belonging to the new folder is in
    // place before the run starts.
    app->follow_manuscript_folder();
    convert_and_wait();
    QVERIFY2(desktop->boxes.empty(), qPrintable(app->log->toPlainText()));
    QCOMPARE(reported(QStringLiteral("原稿の形式: ")), format_line);
    QCOMPARE(reported(QStringLiteral("著者: ")), author_line);
    QCOMPARE(reported(QStringLiteral("表題: ")), title);
    const fs::path output = app->last_output().value();
    const QString text = word_text(output);
    // Checks the book itself and not just the report: neither the first book's author nor a
    // heading mark left as text may have got in. A "# " would remain if the novel were not read as
    // heading-mark text.
    QVERIFY(!text.contains(QStringLiteral("山田")));
    QVERIFY(!text.contains(QStringLiteral("# ")));
    if (second == QStringLiteral("koya")) {
      // Read as its encoding says, without asking.
      QCOMPARE(reported(QStringLiteral("文字コード: ")),
               QStringLiteral("Shift_JIS として読み込みました"));
      QVERIFY(text.contains(QStringLiteral("泉鏡花")));
    } else {
      QVERIFY(text.contains(QStringLiteral("港の灯が消えた。")));
    }
    // As many characters as the same file read in its own format by itself.
    publishing::BookRequest reference;
    reference.md_path = manuscript;
    reference.template_path = kit.DEFAULT_TEMPLATE_PATH;
    reference.encoding = "auto";
    reference.reading.format = second == QStringLiteral("koya")
                                   ? book_model::ManuscriptFormat::aozora
                                   : book_model::ManuscriptFormat::heading_marks;
    const publishing::WrittenBook alone = publishing::publish_to(
        reference, publishing::Format::docx, temp->path() / "reference.docx");
    // The value reported for "段落数: " still holds both counts. For "15 ／ 文字数: 187", splitting at
    // "文字数: " and taking field 1 leaves "187", which is compared with the reference book's count.
    QCOMPARE(reported(QStringLiteral("段落数: ")).section(QStringLiteral("文字数: "), 1),
             QString::number(alone.chars));
    // Back in the first folder, its author comes back with it.
    app->md_entry->setText(q(book));
    app->follow_manuscript_folder();
    QCOMPARE(app->text_option(QStringLiteral("author")), first_author);
  }

  // A book with marks left as text is no success to tick: the report names
  // them, and one click turns the switch on and makes the books again under
  // the same names.
  void marks_left_as_text_warn_and_one_click_reads_them_data() {
    QTest::addColumn<QString>("manuscript");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("read_back");  // in the remade Word book's XML, not in the first
    QTest::newRow("ruby with notation off")
        << QStringLiteral("# 港の本\n\n｜港《みなと》の朝。\n") << QStringLiteral("ルビ 1 か所")
        << QStringLiteral("記法を使って変換し直す") << QStringLiteral("<w:ruby>");
    QTest::newRow("a picture with pictures off")
        << QStringLiteral("# 港の本\n\n朝。\n\n![灯台](絵.png)\n") << QStringLiteral("挿絵")
        << QStringLiteral("挿絵を入れて変換し直す") << QStringLiteral("<w:drawing>");
    // Only the ruby note is looked for in this row, but the button's text must name both switches,
    // and the drawing in the remade book shows that pictures were turned on as well.
    QTest::newRow("both") << QStringLiteral("# 港の本\n\n｜港《みなと》の朝。\n\n![灯台](絵.png)\n")
                          << QStringLiteral("ルビ 1 か所")
                          << QStringLiteral("記法と挿絵を使って変換し直す")
                          << QStringLiteral("<w:drawing>");
  }
  void marks_left_as_text_warn_and_one_click_reads_them() {
    QFETCH(QString, manuscript);
    QFETCH(QString, note);
    QFETCH(QString, button);
    QFETCH(QString, read_back);
    test_support::write_bytes(book, manuscript.toStdString());
    // Written for every row, also the one without a picture, so that the folder listing compared
    // at the end is the same for all of them.
    test_support::write_bytes(temp->path() / fs::path(u8"絵.png"), test_support::png_bytes(40, 30));
    app->md_entry->setText(q(book));
    convert_and_wait();
    const QString log = app->log->toPlainText();
    QVERIFY2(log.contains(
                 QStringLiteral("⚠ 変換しましたが、原稿のとおりにならなかったところがあります。")),
             qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("✅")), qPrintable(log));
    QVERIFY2(log.contains(note), qPrintable(log));
    // The window is never shown by the test, so isVisible would be false even for an offered
    // button. The second half, that the button is not hidden itself, is what decides here.
    QVERIFY(app->redo_btn->isVisible() || !app->redo_btn->isHidden());
    QCOMPARE(app->redo_btn->text(), button);
    const fs::path output = temp->path() / fs::path(u8"本.docx");
    // Reads the file anew on each call, so the same lambda serves for the first book and for the
    // one that replaces it.
    const auto document_of = [&output] {
      return QString::fromStdString(test_support::read_part(output, "word/document.xml"));
    };
    QVERIFY(!document_of().contains(read_back));

    // convert_and_wait cannot be used, as it clicks the convert button. The remake replaces the
    // first book instead of taking a numbered name.
    app->redo_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!app->conversion_pending(), OUTCOME_TIMEOUT_MS);
    const QString again = app->log->toPlainText();
    QVERIFY2(again.contains(QStringLiteral("✅ 変換が完了しました。")), qPrintable(again));
    QVERIFY2(again.contains(QStringLiteral("作り直した本で置き換えました：本.docx")),
             qPrintable(again));
    QVERIFY(app->redo_btn->isHidden());
    // The remade book took the first one's name; nothing else is left beside them.
    QCOMPARE(test_support::folder_names(temp->path()),
             (std::vector<std::string>{"本.docx", "本.md", "絵.png"}));
    test_support::expect_valid_docx(output);
    QVERIFY(document_of().contains(read_back));
    QVERIFY(!word_text(output).contains(QStringLiteral("![")));
    QVERIFY(!word_text(output).contains(QStringLiteral("《")));
  }

  void the_books_go_to_the_chosen_output_folder_and_a_gone_one_is_told() {
    const fs::path out = temp->path() / "出力";
    fs::create_directories(out);
    // Queued before the menu item is triggered, because the folder dialog is answered from this
    // list.
    desktop->dialog_answers = {q(out)};
    app->_output_folder_item->trigger();
    QCOMPARE(app->output_folder(), out);
    QVERIFY(app->_output_folder_item->isChecked() && !app->_beside_manuscript_item->isChecked());
    app->md_entry->setText(q(book));
    convert_and_wait();
    QVERIFY(fs::is_regular_file(out / fs::path(u8"本.docx")));
    QVERIFY(!fs::exists(temp->path() / fs::path(u8"本.docx")));
    convert_and_wait();  // never overwriting there either
    QVERIFY(fs::is_regular_file(out / fs::path(u8"本_2.docx")));

    // The chosen folder vanishes between runs. The click is refused on the spot, before a worker
    // starts, so the checks need no wait, and the box must name the folder that is gone.
    fs::remove_all(out);
    app->convert_btn->click();
    QVERIFY(!app->conversion_pending());
    QCOMPARE(desktop->boxes.size(), std::size_t{1});
    QCOMPARE(desktop->boxes[0].title, QStringLiteral("入力不足"));
    QVERIFY(desktop->boxes[0].text.contains(q(out)));

    // Going back to the manuscript's folder clears the chosen one. The plain name is still free
    // there, since the earlier books all went to the other folder.
    app->_beside_manuscript_item->trigger();
    QVERIFY(app->output_folder().empty());
    convert_and_wait();
    QVERIFY(fs::is_regular_file(temp->path() / fs::path(u8"本.docx")));
  }

  void open_asks_which_book_when_both_were_made() {
    app->md_entry->setText(q(book));
    convert_and_wait();
    QCOMPARE(app->open_btn->menu(), nullptr);  // one book: opened at once
    app->_option_choices.value(QStringLiteral("format"))->setCurrentText(QStringLiteral("両方"));
    // The first run left 本.docx, so this pair shares the number 2; that is why the EPUB opened
    // below is 本_2.epub although no EPUB existed before. The button now carries a menu instead of
    // opening a book at once.
    convert_and_wait();
    QMenu* menu = app->open_btn->menu();
    QVERIFY(menu != nullptr);
    const QList<QAction*> items = menu->actions();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0]->text(), QStringLiteral("Word 文書を開く"));
    QCOMPARE(items[1]->text(), QStringLiteral("EPUB を開く"));
    items[1]->trigger();
    QCOMPARE(desktop->commands.size(), std::size_t{1});
    QCOMPARE(desktop->commands[0].arguments.back(), q(temp->path() / fs::path(u8"本_2.epub")));
    test_support::keep_for_epubcheck(temp->path() / fs::path(u8"本_2.epub"));
  }

  void a_failed_run_reports_the_error_and_keeps_reveal_disabled() {
    app->md_entry->setText(q(book));
    convert_and_wait();  // an earlier output exists
    QVERIFY(app->reveal_btn->isEnabled());

    const fs::path missing_template = temp->path() / "無い.docx";
    app->template_entry->setText(q(missing_template));
    convert_and_wait();
    // The same sentence is expected three times: in the box, near the top of the log, and again
    // after FileNotFoundError in the log's last line.
    const QString message = QStringLiteral("テンプレートが見つかりません: ") + q(missing_template);
    QVERIFY(!app->reveal_btn->isEnabled());
    QCOMPARE(desktop->boxes.size(), std::size_t{1});
    QCOMPARE(desktop->boxes[0].icon, QStringLiteral("error"));
    QCOMPARE(desktop->boxes[0].title, QStringLiteral("変換エラー"));
    // The message, then what to do about it.
    const QString advice = QStringLiteral(
        "テンプレートには、キットの template フォルダーにある "
        "vertical_docx_template.docx（またはその写し）を選び直してから、もう一度"
        "変換してください。");
    QCOMPARE(desktop->boxes[0].text, message + QStringLiteral("\n\n") + advice);
    // The run would have taken a numbered name; it made nothing under it, so
    // the log names none. The trace's last line alone ends it.
    const QString log = app->log->toPlainText();
    // Comparing the whole log also shows that nothing of the first, successful run is left in it.
    QCOMPARE(log, QStringLiteral("変換を開始します...\n❌ 変換に失敗しました。\n") + message +
                      QStringLiteral("\n") + advice + QStringLiteral("\nFileNotFoundError: ") +
                      message + QStringLiteral("\n\n"));

    QVERIFY(!app->open_btn->isEnabled());
    app->reveal_btn->setEnabled(true);  // the earlier output is still the one to show
    app->reveal_btn->click();
    QCOMPARE(desktop->commands.size(), std::size_t{1});
  }

  // The box says what to do; the log names no place in the program.
  void a_manuscript_without_a_title_line_is_told_to_begin_with_one() {
    test_support::write_bytes(book, "港の本\n\n本文です。\n");
    app->md_entry->setText(q(book));
    convert_and_wait();
    QCOMPARE(desktop->boxes.size(), std::size_t{1});
    const QString text = desktop->boxes[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("原稿の先頭に表題（# で始まる行）が見つかりません")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\n\n原稿の 1 行目に「# 書名」の形で本の題名を書いて")),
             qPrintable(text));
    const QString log = app->log->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("原稿の 1 行目に「# 書名」")), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("raised in")) && !log.contains(QStringLiteral(".cpp")),
             qPrintable(log));
  }

  // A Word manuscript is read as one whatever the list of text formats says.
  void a_typed_word_manuscript_converts_as_word() {
    const fs::path manuscript = temp->path() / fs::path(u8"原稿.docx");
    // Neither paragraph names a style, so the title reported below comes from the first
    // paragraph's position alone.
    test_support::write_package(
        manuscript, test_support::docx_parts("<w:p><w:r><w:t>港の本</w:t></w:r></w:p>"
                                             "<w:p><w:r><w:t>本文です。</w:t></w:r></w:p>",
                                             test_support::styles_xml({})));
    QCOMPARE(app->choice_option(QStringLiteral("manuscript_format")),
             QStringLiteral("heading_marks"));
    app->md_entry->setText(q(manuscript));
    convert_and_wait();
    QVERIFY2(desktop->boxes.empty(), qPrintable(app->log->toPlainText()));
    // Named apart from its source, which no one may take for the book.
    const fs::path output = temp->path() / fs::path(u8"原稿_縦書き.docx");
    const QString log = app->log->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("✅ 変換が完了しました。\n表題: 港の本\n")),
             qPrintable(log));
    test_support::expect_valid_docx(output);
  }

  void a_failed_run_leaves_no_file_so_the_next_run_takes_the_plain_name() {
    // The byte 0x93 cannot begin a character in UTF-8, so reading the manuscript as UTF-8 fails.
    // One box appears, and the folder must then hold the manuscript alone, without a half-written
    // book or a temporary file.
    test_support::write_bytes(book, "# \x93\xfa\x96\x7b\n");  // Shift_JIS
    app->md_entry->setText(q(book));
    convert_and_wait();
    QCOMPARE(desktop->boxes.size(), std::size_t{1});
    QCOMPARE(test_support::folder_names(temp->path()), std::vector<std::string>{"本.md"});

    test_support::write_bytes(book, BOOK);
    convert_and_wait();
    const QString log = app->log->toPlainText();
    // The tick follows the opening line directly. Had the failed run left a file, a line about
    // saving under another name would stand between them.
    QVERIFY2(log.startsWith(QStringLiteral("変換を開始します...\n✅ 変換が完了しました。\n")),
             qPrintable(log));
    QCOMPARE(test_support::folder_names(temp->path()),
             (std::vector<std::string>{"本.docx", "本.md"}));
  }

  void unreadable_manuscripts_fail_with_the_engines_message() {
    // Two ways to be unreadable: a folder that merely has a manuscript's name, and bytes that are
    // not UTF-8, where 0xE9 announces a longer character but is followed by a plain letter or a
    // line end.
    const fs::path folder = temp->path() / "folder.md";
    fs::create_directory(folder);
    const fs::path latin1 = temp->path() / "latin1.md";
    test_support::write_bytes(latin1, "# \xe9t\xe9\n");
    for (const fs::path& manuscript : {folder, latin1}) {
      // Emptied for each manuscript, so that the count of one and the box at index 0 belong to the
      // run just made.
      desktop->boxes.clear();
      app->md_entry->setText(q(manuscript));
      convert_and_wait();
      QCOMPARE(desktop->boxes.size(), std::size_t{1});
      QCOMPARE(desktop->boxes[0].title, QStringLiteral("変換エラー"));
      QCOMPARE(desktop->boxes[0].offered, QString());  // the plain box: nothing reads it
      QVERIFY(!desktop->boxes[0].text.isEmpty());
      // The box's message and advice, a line each in the log.
      QVERIFY(app->log->toPlainText().contains(
          QString(desktop->boxes[0].text).replace(QStringLiteral("\n\n"), QStringLiteral("\n"))));
      QVERIFY(!app->reveal_btn->isEnabled());
    }
  }

  void offers_another_reading_and_converts_the_decoded_text_data() {
    QTest::addColumn<QByteArray>("bytes");
    // The enum travels through the table as an int and is cast back in the test, so the column has
    // a type Qt Test can hold as it is.
    QTest::addColumn<int>("rescue_number");
    QTest::newRow("Shift_JIS") << QByteArray::fromStdString(SHIFT_JIS)
                               << static_cast<int>(Rescue::shift_jis);
    QTest::newRow("EUC-JP") << QByteArray::fromStdString(EUC_JP)
                            << static_cast<int>(Rescue::euc_jp);
    QTest::newRow("UTF-16 with a byte-order mark")
        << QByteArray::fromStdString(UTF16LE) << static_cast<int>(Rescue::utf16);
    QTest::newRow("UTF-8 with a byte-order mark")
        << QByteArray::fromStdString(UTF8_BOM) << static_cast<int>(Rescue::strip_bom);
  }
  void offers_another_reading_and_converts_the_decoded_text() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, rescue_number);
    const auto rescue = static_cast<Rescue>(rescue_number);
    // The requests the engine was given; the worker records, the outcome's
    // queue orders that before the window reads.
    std::vector<publishing::BookRequest> given;
    reopen_recording(given);
    test_support::write_bytes(book, bytes.toStdString());
    const test_support::UnchangedFiles original({book});
    // The fake user presses the offered button, which starts a second run. The single wait below
    // covers both: two requests must have been recorded by the time nothing is pending.
    desktop->accept_offers = true;
    app->md_entry->setText(q(book));
    app->convert_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!app->conversion_pending(), OUTCOME_TIMEOUT_MS);

    QCOMPARE(desktop->boxes.size(), std::size_t{1});
    const MessageBox& box = desktop->boxes[0];
    QCOMPARE(box.icon, QStringLiteral("error"));
    QCOMPARE(box.title, QStringLiteral("変換エラー"));
    QCOMPARE(box.offered, from_utf8(rescue_button_label(rescue)));
    QCOMPARE(box.detail, from_utf8(rescue_explanation(rescue)));
    // The second run read the decoded text, still from the manuscript's own place.
    QCOMPARE(given.size(), std::size_t{2});
    QCOMPARE(given[0].md_path, book);
    // The first request carries no text, so the file itself is read. The second carries the
    // decoded text with the same path, which is why the book is still named after the manuscript
    // and lands beside it.
    QVERIFY(!given[0].text);
    QCOMPARE(given[1].md_path, book);
    QCOMPARE(given[1].text, std::optional(UTF8_TEXT));

    const fs::path output = temp->path() / fs::path(u8"本.docx");
    // The decoded text was passed in memory: no converted copy of the manuscript may appear next
    // to the book.
    QCOMPARE(test_support::folder_names(temp->path()),
             (std::vector<std::string>{"本.docx", "本.md"}));
    const QString log = app->log->toPlainText();
    // The log of the successful run says which reading was used, right after the opening line and
    // before the tick; the first attempt's failure is no longer there.
    QVERIFY2(log.startsWith(QStringLiteral("変換を開始します...\n") +
                            from_utf8(rescue_log_line(rescue)) +
                            QStringLiteral("\n✅ 変換が完了しました。\n表題: 日本\n")),
             qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("出力: ") + q(output) + QStringLiteral("\n")));
    QVERIFY(app->reveal_btn->isEnabled());
    const auto paragraphs =
        test_support::body_paragraphs(test_support::read_part(output, "word/document.xml"));
    QVERIFY(std::any_of(paragraphs.begin(), paragraphs.end(),
                        [](const auto& paragraph) { return paragraph.text == "本文です。①"; }));
  }

  // A text from the Aozora Bunko library comes in Shift_JIS: the copy decoded in
  // memory is read as the format chosen, and the reader's notes reach the log.
  // An Aozora Bunko text is Shift_JIS by definition: it converts at once,
  // without a box, its encoding found as the command line's "auto" finds it.
  void an_aozora_text_in_shift_jis_converts_without_a_box() {
    std::vector<publishing::BookRequest> given;
    reopen_recording(given);
    app->_option_choices.value(QStringLiteral("manuscript_format"))
        ->setCurrentText(QStringLiteral("青空文庫形式"));
    const fs::path text = temp->path() / fs::path(u8"山月記.txt");
    test_support::write_bytes(text, AOZORA_SHIFT_JIS);
    const test_support::UnchangedFiles original({text});
    app->md_entry->setText(q(text));
    app->convert_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!app->conversion_pending(), OUTCOME_TIMEOUT_MS);

    QVERIFY2(desktop->boxes.empty(), qPrintable(app->log->toPlainText()));
    // A single request, without decoded text and with "auto" as its encoding, shows that the
    // engine found the encoding itself and that no second run was needed.
    QCOMPARE(given.size(), std::size_t{1});
    QCOMPARE(given[0].reading.format, book_model::ManuscriptFormat::aozora);
    QCOMPARE(given[0].md_path, text);
    QCOMPARE(given[0].encoding, std::string("auto"));
    QVERIFY(!given[0].text);

    const fs::path output = temp->path() / fs::path(u8"山月記.docx");
    const QString log = app->log->toPlainText();
    // A note the reader could not read leaves the book short of the text: no tick.
    QVERIFY2(
        log.contains(QStringLiteral(
            "\n⚠ 変換しましたが、原稿のとおりにならなかったところがあります。\n表題: 山月記\n")),
        qPrintable(log));
    QVERIFY2(log.contains(
                 QStringLiteral("出力: ") + q(output) +
                 QStringLiteral("\n著者: 中島敦\n原稿の形式: 青空文庫形式（原稿から判断しました）\n"
                                "文字コード: Shift_JIS として読み込みました\n"
                                "底本についての注記 1 件を本文から除きました\n"
                                "6 行目: 注記［＃ほげ］は読めないため、除きました\n")),
             qPrintable(log));
    QVERIFY(app->reveal_btn->isEnabled());
    test_support::expect_valid_docx(output);
    const std::string document = test_support::read_part(output, "word/document.xml");
    QVERIFY(document.find("<w:ruby>") != std::string::npos);
    const auto paragraphs = test_support::body_paragraphs(document);
    // A paragraph must hold the body text with no note mark left in it; notes that were removed or
    // could not be read may not leave their brackets in the book.
    QVERIFY(std::any_of(paragraphs.begin(), paragraphs.end(), [](const auto& paragraph) {
      return paragraph.text.find("は博学。") != std::string::npos &&
             paragraph.text.find("［＃") == std::string::npos;
    }));
  }

  void declining_the_offer_leaves_the_failure_as_it_was() {
    test_support::write_bytes(book, SHIFT_JIS);
    app->md_entry->setText(q(book));
    // accept_offers is not set here, so the offer is turned down and there is no second run. The
    // log must match an ordinary failure, with the box's text in it, one line for each part.
    convert_and_wait();
    QCOMPARE(desktop->boxes.size(), std::size_t{1});
    QCOMPARE(desktop->boxes[0].offered, QStringLiteral("Shift_JIS として読み込んで変換"));
    QVERIFY(desktop->boxes[0].text.startsWith(QStringLiteral("原稿を UTF-8 として読めません")));
    QVERIFY(app->log->toPlainText().startsWith(
        QStringLiteral("変換を開始します...\n❌ 変換に失敗しました。\n") +
        QString(desktop->boxes[0].text).replace(QStringLiteral("\n\n"), QStringLiteral("\n"))));
    QVERIFY(!app->reveal_btn->isEnabled());
    QCOMPARE(test_support::folder_names(temp->path()), std::vector<std::string>{"本.md"});
  }

  void the_worker_outlives_a_window_closed_mid_run() {
    // 20000 paragraphs make the run long enough for the window to be closed while the worker is
    // still busy; with a short book it might be over by then.
    std::string long_book = "# 長い本\n";
    for (int i = 0; i < 20000; ++i) {
      long_book += "　段落の本文です。" + std::to_string(i) + "\n";
    }
    test_support::write_bytes(book, long_book);
    app->md_entry->setText(q(book));
    app->convert_btn->click();
    QVERIFY(app->conversion_pending());
    // Copied before the window goes, since `app` may not be used afterwards. The shared pointer
    // keeps the queue alive for the test to read from.
    const std::shared_ptr<ResultQueue> queue = app->_runner->_result_queue;
    root.reset();  // the window and its poll timer are gone; the worker carries on
    // The macro evaluates its condition more than once: keep what was taken.
    std::optional<ResultItem> item;
    const auto taken = [&] {
      if (!item) {
        item = queue->try_take();
      }
      return item.has_value();
    };
    QTRY_VERIFY_WITH_TIMEOUT(taken(), OUTCOME_TIMEOUT_MS);
    // The queue must hold a finished run: closing the window neither stopped the worker nor turned
    // its outcome into a failure.
    QVERIFY(std::holds_alternative<FinishedRun>(*item));
  }

  void missing_inputs_are_refused_before_any_run() {
    struct Case {
      QString manuscript;
      QString template_text;
      QString text;
    };
    const QString missing_book = q(temp->path() / "無い.md");
    // The cases fix the order of the checks: an empty manuscript field first, then an empty
    // template field, and only then whether the manuscript exists. So a missing book with no
    // template is told about the template. Blanks, tabs and full-width spaces count as empty.
    // "t.docx" does not exist either, but a missing template is reported by the run itself, not
    // here.
    const Case cases[] = {
        {QString(), QStringLiteral("t.docx"),
         QStringLiteral("原稿ファイル（.md / .txt）を選んでください。")},
        {QStringLiteral(" \t　"), QStringLiteral("t.docx"),
         QStringLiteral("原稿ファイル（.md / .txt）を選んでください。")},
        {q(book), QStringLiteral("　 "), QStringLiteral("テンプレート（.docx）を選んでください。")},
        {missing_book, QString(), QStringLiteral("テンプレート（.docx）を選んでください。")},
        // The box names the file it looked for.
        {missing_book, QStringLiteral("t.docx"),
         QStringLiteral("指定された原稿ファイルが見つかりません。\n\n") + missing_book},
    };
    for (const Case& c : cases) {
      desktop->boxes.clear();
      app->md_entry->setText(c.manuscript);
      app->template_entry->setText(c.template_text);
      app->convert_btn->click();
      QCOMPARE(desktop->boxes.size(), std::size_t{1});
      QCOMPARE(desktop->boxes[0].icon, QStringLiteral("error"));
      QCOMPARE(desktop->boxes[0].title, QStringLiteral("入力不足"));
      QCOMPARE(desktop->boxes[0].text, c.text);
      // The refusal happens within the click, so nothing is waited for. The window must stay ready
      // for another try, and the log stays empty, without even the line that opens a run.
      QVERIFY(!app->conversion_pending());
      QVERIFY(app->convert_btn->isEnabled());
      QVERIFY(!app->progress_running());
      QCOMPARE(app->log->toPlainText(), QString());
    }
  }
};

// Supplies main with the application object that widgets need, then runs the slots. The include
// after it brings in the meta-object code for a Q_OBJECT class defined in a .cpp file; without it
// the program would not link.
QTEST_MAIN(ConversionRunTest)
#include "conversion_run_test.moc"
