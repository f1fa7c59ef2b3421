// Converting from the window: real conversions on a worker thread, waited for by
// processing events until the outcome shows.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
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

// Upper bound in milliseconds for each wait on a run. A wait ends as soon as its condition holds,
// so a quick run costs little and only a stuck one uses the full 30 seconds.
constexpr int OUTCOME_TIMEOUT_MS = 30000;

// Two tests compare the whole log of a run over this text, including its 段落数 15 and 文字数 187, so
// changing a character here means updating those expected lines too.
const std::string BOOK = "# 港の本\n### 副題\n\n## 一\n\n本文です。\n";
// There is no ### line under the title, so a run over this text must log no 副題 line. Its title
// also differs from that of BOOK, which lets a test tell the two books apart.
const std::string BOOK_WITHOUT_SUBTITLE = "# 山の本\n\n本文。\n";

QString q(const fs::path& path) {
  return to_qstring(path);
}

QString from_utf8(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

// Drives the real window against a fake desktop. A test writes a manuscript into a temporary
// folder, fills the fields, clicks convert and waits, then reads the outcome from the log, the
// recorded message boxes and commands, and the files in the folder. Every test starts from the
// fresh folder, window and desktop made by init, so nothing carries over between tests.
class ConversionRunTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test_support::TempDir> temp;
  convert_to_vertical_docx::KitPaths kit;
  std::unique_ptr<QWidget> root;
  // Handed to App by reference, so it must outlive the window. It also collects the boxes and
  // commands that the tests inspect.
  std::unique_ptr<FakeDesktop> desktop;
  // Created with new and never deleted here: it goes away with root. After root is reset or
  // replaced, the old pointer dangles.
  App* app = nullptr;
  fs::path book;

  // A new window whose runs publish as usual and record each request in `given`.
  void reopen_recording(std::vector<publishing::BookRequest>& given) {
    // Replacing root destroys the window that init made. The same desktop serves the new one, so
    // boxes are still collected in one place. Options set on the old window are lost, so a test
    // must choose them after this call.
    root = std::make_unique<QWidget>();
    app = new App(*root, kit, *desktop,
                  [&given](const publishing::BookRequest& request,
                           const std::vector<publishing::Format>& formats,
                           const fs::path& named_after, const publishing::RunSeams& seams) {
                    // Runs on the worker thread and before publishing, so a request whose run then
                    // fails is recorded as well. The vector is captured by reference: it must
                    // outlive the runs, and it may be read only once no conversion is pending.
                    given.push_back(request);
                    return publishing::publish_beside(request, formats, named_after, seams);
                  });
  }

  // Converts from the window; the manuscript and template must come out unchanged.
  void convert_and_wait() {
    // Built before the click to capture the inputs as they were, and kept in scope until the
    // helper returns so that it covers the whole run. The paths are trimmed because a test may pad
    // the field with spaces.
    const test_support::UnchangedFiles inputs(
        {to_path(app->md_entry->text().trimmed()), to_path(app->template_entry->text().trimmed())});
    app->convert_btn->click();
    // A failed check returns from this helper only, and the calling test carries on. These checks
    // come straight after the click, before events are processed again, so they see the window in
    // its running state even if the worker is already done.
    QVERIFY(!app->convert_btn->isEnabled());
    QVERIFY(!app->reveal_btn->isEnabled());
    QVERIFY(!app->open_btn->isEnabled());
    QVERIFY(app->progress_running());
    // The test never shows the window, so isVisible() would be false whatever the bar's state.
    // isHidden() tells whether the bar itself was hidden.
    QVERIFY(!app->progress->isHidden());
    // The macro processes events while it waits, which lets the window pick up the worker's
    // outcome. A plain sleep would block that, and the conversion would stay pending.
    QTRY_VERIFY_WITH_TIMEOUT(!app->conversion_pending(), OUTCOME_TIMEOUT_MS);
    QVERIFY(!app->progress_running());
    QVERIFY(app->progress->isHidden());
    QVERIFY(app->convert_btn->isEnabled());
    // Holds for both outcomes: after a success the two buttons are enabled, after a failure both
    // are disabled. Callers therefore need to check only one of them.
    QCOMPARE(app->open_btn->isEnabled(), app->reveal_btn->isEnabled());
  }

 private slots:
  // Qt Test calls this before each test function, and before each row of a data-driven one.
  void init() {
    temp = std::make_unique<test_support::TempDir>();
    // The template lies in a folder directly under the kit's root, so the first parent_path()
    // gives that folder and the second the root.
    kit = convert_to_vertical_docx::kit_paths_for(
        test_support::kit_template().parent_path().parent_path());
    root = std::make_unique<QWidget>();
    desktop = std::make_unique<FakeDesktop>();
    // Most tests fill in only the manuscript field. They rely on the window having filled the
    // template field from the kit, as an empty one is refused for a Word document.
    app = new App(*root, kit, *desktop);
    book = temp->path() / fs::path(u8"本.md");
    test_support::write_bytes(book, BOOK);
  }
  // The desktop is left in place: the next init replaces it, by which time the window that refers
  // to it is gone.
  void cleanup() {
    root.reset();  // may already be gone
    temp.reset();
  }

  void converts_and_reports_success() {
    // An ideographic space and an ASCII space in front and one behind: the path must be trimmed of
    // both kinds, or the manuscript would not be found.
    app->md_entry->setText(QStringLiteral("　 ") + q(book) + QStringLiteral(" "));
    convert_and_wait();
    const fs::path output = temp->path() / fs::path(u8"本.docx");
    QCOMPARE(app->log->toPlainText(), QStringLiteral("変換を開始します...\n"
                                                     "✅ 変換が完了しました。\n"
                                                     "表題: 港の本\n"
                                                     "副題: 副題\n"
                                                     "段落数: 15 ／ 文字数: 187\n"
                                                     "出力: ") +
                                          q(output) + QStringLiteral("\n"));
    QVERIFY(fs::is_regular_file(output));
    QVERIFY(app->reveal_btn->isEnabled());
    QVERIFY(desktop->boxes.empty());

    app->reveal_btn->click();
    app->open_btn->click();
    // The fake desktop records commands instead of opening anything. Revealing passes the folder
    // that holds the output, opening passes the output itself.
    QCOMPARE(desktop->commands.size(), std::size_t{2});
    QCOMPARE(desktop->commands[0].arguments, QStringList{q(temp->path())});
    QCOMPARE(desktop->commands[1].arguments, QStringList{q(output)});
  }

  void a_second_run_writes_the_next_numbered_name_without_a_subtitle_line() {
    test_support::write_bytes(book, BOOK_WITHOUT_SUBTITLE);
    // Takes the plain name, so the run must move on to 本_2.docx. The odd content shows at the end
    // whether this file was overwritten.
    test_support::write_bytes(temp->path() / fs::path(u8"本.docx"), "earlier");
    app->md_entry->setText(q(book));
    convert_and_wait();
    const QString log = app->log->toPlainText();
    // The expected text stops before the counts, which do not matter here. With 段落数 directly after
    // 表題, there is no room for a subtitle line.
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
    // Choices are looked up by option name but set by the label shown. On a box that cannot be
    // edited, a label matching no entry changes nothing, so these strings must match the labels
    // exactly.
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
                 q(docx) + QStringLiteral("\n出力: ") + q(epub) + QStringLiteral("\n"));
    test_support::expect_valid_docx(docx);
    test_support::keep_for_epubcheck(epub);
    QCOMPARE(test_support::read_bytes(temp->path() / fs::path(u8"本.epub")),
             std::string("earlier"));
    // When a run makes both books, the Word document counts as the last output.
    QCOMPARE(*app->last_output(), docx);

    // An EPUB alone needs no template.
    app->_option_choices.value(QStringLiteral("format"))->setCurrentText(QStringLiteral("EPUB"));
    // With Word among the formats an empty template field is refused with a box. Here the run must
    // go ahead without one.
    app->template_entry->clear();
    convert_and_wait();
    QVERIFY(desktop->boxes.empty());
    // 本.epub and 本_2.epub are both taken by now, so the EPUB gets number 3. The missing 本_3.docx
    // shows that no Word document was made beside it.
    QVERIFY(fs::is_regular_file(temp->path() / fs::path(u8"本_3.epub")));
    QVERIFY(!fs::exists(temp->path() / fs::path(u8"本_3.docx")));
  }

  // The cover of an EPUB, with the stores' advice on a small one; notes on the
  // whole book come first and name no line.
  void the_cover_goes_into_the_epub_and_a_small_one_is_advised_on() {
    test_support::write_bytes(book, "# 港の本\n\n本文。\n\n![](絵.png)\n");
    test_support::write_bytes(temp->path() / fs::path(u8"絵.png"), test_support::png_bytes(8, 6));
    // The longer side is 600 pixels, below the 1000 that the advice asks for, so the cover is used
    // but commented on.
    test_support::write_bytes(temp->path() / "cover.png", test_support::png_bytes(600, 400));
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
    // Before the first successful run there is no book to show: the button is disabled, and
    // calling preview_book() directly throws.
    QVERIFY(!app->preview_btn->isEnabled());
    QVERIFY_THROWS_EXCEPTION(foundation::Failure, app->preview_book());
    struct Run {
      QString format;
      std::string manuscript;
      QString title;
      bool word_only;
    };
    // The second run has another title, so a preview still holding the first book would be
    // noticed. The last field is true only for the run that makes Word alone.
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
      // Reads the title out of the EPUB bytes as well, since the title field could be right while
      // the package held another book.
      QCOMPARE(book_preview::PreviewPackage::read(preview.epub).title(), run.title);
    }
    // A failed run leaves the last book to look at.
    test_support::write_bytes(book, "題のない原稿\n");
    convert_and_wait();
    QVERIFY(!desktop->boxes.empty());
    QVERIFY(app->preview_btn->isEnabled());
    QCOMPARE(from_utf8(app->preview_book().title), QStringLiteral("山の本"));
  }

  void a_failed_run_reports_the_error_and_keeps_reveal_disabled() {
    app->md_entry->setText(q(book));
    // This success enables the reveal button first. Finding it disabled later is then the work of
    // the failed run and not just its starting state.
    convert_and_wait();  // an earlier output exists
    QVERIFY(app->reveal_btn->isEnabled());

    const fs::path missing_template = temp->path() / "無い.docx";
    app->template_entry->setText(q(missing_template));
    convert_and_wait();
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
    // The log is compared whole and begins with the failed run's own first line, so nothing of the
    // earlier run is left in it.
    QCOMPARE(log, QStringLiteral("変換を開始します...\n❌ 変換に失敗しました。\n") + message +
                      QStringLiteral("\n") + advice + QStringLiteral("\nFileNotFoundError: ") +
                      message + QStringLiteral("\n\n"));

    QVERIFY(!app->open_btn->isEnabled());
    // The button is enabled by hand because the failure disabled it. The click then yields a
    // command, so the failed run did not clear the output remembered from the success.
    app->reveal_btn->setEnabled(true);  // the earlier output is still the one to show
    app->reveal_btn->click();
    QCOMPARE(desktop->commands.size(), std::size_t{1});
  }

  // The box says what to do; the log names no place in the program.
  void a_manuscript_without_a_title_line_is_told_to_begin_with_one() {
    // The first line is the title text without the leading #, so it does not count as a title.
    test_support::write_bytes(book, "港の本\n\n本文です。\n");
    app->md_entry->setText(q(book));
    convert_and_wait();
    QCOMPARE(desktop->boxes.size(), std::size_t{1});
    const QString text = desktop->boxes[0].text;
    // The box holds the message, a blank line, then the advice. The second check includes the two
    // newlines to pin that separation.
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
    // The manuscript has the same extension as the output, so its name collides with the plain
    // output name in the same folder.
    const fs::path manuscript = temp->path() / fs::path(u8"原稿.docx");
    test_support::write_package(
        manuscript, test_support::docx_parts("<w:p><w:r><w:t>港の本</w:t></w:r></w:p>"
                                             "<w:p><w:r><w:t>本文です。</w:t></w:r></w:p>",
                                             test_support::styles_xml({})));
    // Confirms that the chosen text format is still one for marked-up text. The run must recognise
    // the Word file in spite of it and take the first paragraph as the title.
    QCOMPARE(app->choice_option(QStringLiteral("manuscript_format")),
             QStringLiteral("heading_marks"));
    app->md_entry->setText(q(manuscript));
    convert_and_wait();
    QVERIFY2(desktop->boxes.empty(), qPrintable(app->log->toPlainText()));
    // The manuscript's own name is taken by itself.
    const fs::path output = temp->path() / fs::path(u8"原稿_2.docx");
    const QString log = app->log->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("✅ 変換が完了しました。\n表題: 港の本\n")),
             qPrintable(log));
    test_support::expect_valid_docx(output);
  }

  void a_failed_run_leaves_no_file_so_the_next_run_takes_the_plain_name() {
    // These bytes are 日本 in Shift_JIS. They are not valid UTF-8, because 0x93 can only continue a
    // character there, never begin one.
    test_support::write_bytes(book, "# \x93\xfa\x96\x7b\n");  // Shift_JIS
    app->md_entry->setText(q(book));
    convert_and_wait();
    QCOMPARE(desktop->boxes.size(), std::size_t{1});
    // The manuscript is alone in the folder: no output and no partial file is left that would take
    // the plain name.
    QCOMPARE(test_support::folder_names(temp->path()), std::vector<std::string>{"本.md"});

    test_support::write_bytes(book, BOOK);
    convert_and_wait();
    const QString log = app->log->toPlainText();
    // 完了 follows directly on the opening line. A leftover 本.docx would have put the notice about
    // another name between them.
    QVERIFY2(log.startsWith(QStringLiteral("変換を開始します...\n✅ 変換が完了しました。\n")),
             qPrintable(log));
    QCOMPARE(test_support::folder_names(temp->path()),
             (std::vector<std::string>{"本.docx", "本.md"}));
  }

  void unreadable_manuscripts_fail_with_the_engines_message() {
    const fs::path folder = temp->path() / "folder.md";
    // A folder with a manuscript's extension: it exists, so it passes the window's check for a
    // missing file and fails only inside the run.
    fs::create_directory(folder);
    const fs::path latin1 = temp->path() / "latin1.md";
    // In UTF-8 the byte 0xE9 opens a three-byte character, and the letter t cannot continue one,
    // so decoding fails at once.
    test_support::write_bytes(latin1, "# \xe9t\xe9\n");
    for (const fs::path& manuscript : {folder, latin1}) {
      // The desktop keeps collecting boxes, so the list is emptied for each manuscript to let the
      // count of one hold on both passes.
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

  // Supplies the rows for the test of the same name without _data. The enum travels as an int, a
  // type that the test data can carry without registration, and is cast back by the test.
  void offers_another_reading_and_converts_the_decoded_text_data() {
    QTest::addColumn<QByteArray>("bytes");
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
    // Accepting the offer must not rewrite the manuscript: the decoded text lives in memory, and
    // the file keeps its original encoding.
    const test_support::UnchangedFiles original({book});
    // Makes the fake desktop accept the offered reading. The second run then starts without
    // another click, and the wait below covers both runs.
    desktop->accept_offers = true;
    app->md_entry->setText(q(book));
    app->convert_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!app->conversion_pending(), OUTCOME_TIMEOUT_MS);

    // One box for two runs: the first run's failure made the offer, and the second run succeeded
    // silently.
    QCOMPARE(desktop->boxes.size(), std::size_t{1});
    const MessageBox& box = desktop->boxes[0];
    QCOMPARE(box.icon, QStringLiteral("error"));
    QCOMPARE(box.title, QStringLiteral("変換エラー"));
    QCOMPARE(box.offered, from_utf8(rescue_button_label(rescue)));
    QCOMPARE(box.detail, from_utf8(rescue_explanation(rescue)));
    // The second run read the decoded text, still from the manuscript's own place.
    QCOMPARE(given.size(), std::size_t{2});
    QCOMPARE(given[0].md_path, book);
    // The first request carries no text, so that run read the file itself. The second carries the
    // decoded text but keeps the path, which still gives the output its name and folder.
    QVERIFY(!given[0].text);
    QCOMPARE(given[1].md_path, book);
    QCOMPARE(given[1].text, std::optional(UTF8_TEXT));

    const fs::path output = temp->path() / fs::path(u8"本.docx");
    QCOMPARE(test_support::folder_names(temp->path()),
             (std::vector<std::string>{"本.docx", "本.md"}));
    const QString log = app->log->toPlainText();
    // The log holds one opening line, then the line about the reading, then success. The failure
    // that led to the offer is not reported in it.
    QVERIFY2(log.startsWith(QStringLiteral("変換を開始します...\n") +
                            from_utf8(rescue_log_line(rescue)) +
                            QStringLiteral("\n✅ 変換が完了しました。\n表題: 日本\n")),
             qPrintable(log));
    QVERIFY(log.endsWith(QStringLiteral("出力: ") + q(output) + QStringLiteral("\n")));
    QVERIFY(app->reveal_btn->isEnabled());
    const auto paragraphs =
        test_support::body_paragraphs(test_support::read_part(output, "word/document.xml"));
    // The character ① is outside the basic JIS X 0208 set and comes from a vendor extension, so
    // finding it in the document shows that the decoder covers the extension too.
    QVERIFY(std::any_of(paragraphs.begin(), paragraphs.end(),
                        [](const auto& paragraph) { return paragraph.text == "本文です。①"; }));
  }

  // A text from the Aozora Bunko library comes in Shift_JIS: the copy decoded in
  // memory is read as the format chosen, and the reader's notes reach the log.
  void an_aozora_text_in_shift_jis_is_rescued_in_its_format() {
    std::vector<publishing::BookRequest> given;
    reopen_recording(given);
    // Chosen after reopening, since the new window does not take over choices made in the old one.
    app->_option_choices.value(QStringLiteral("manuscript_format"))
        ->setCurrentText(QStringLiteral("青空文庫形式"));
    const fs::path text = temp->path() / fs::path(u8"山月記.txt");
    test_support::write_bytes(text, AOZORA_SHIFT_JIS);
    const test_support::UnchangedFiles original({text});
    desktop->accept_offers = true;
    app->md_entry->setText(q(text));
    app->convert_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!app->conversion_pending(), OUTCOME_TIMEOUT_MS);

    QCOMPARE(desktop->boxes.size(), std::size_t{1});
    QCOMPARE(desktop->boxes[0].offered, QStringLiteral("Shift_JIS として読み込んで変換"));
    QCOMPARE(given.size(), std::size_t{2});
    // Both requests must carry the chosen format: the run on the decoded copy must not fall back
    // to another one.
    for (const publishing::BookRequest& request : given) {
      QCOMPARE(request.reading.format, book_model::ManuscriptFormat::aozora);
      QCOMPARE(request.md_path, text);
    }
    QCOMPARE(given[1].text, std::optional(AOZORA_UTF8));

    const fs::path output = temp->path() / fs::path(u8"山月記.docx");
    const QString log = app->log->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("\n✅ 変換が完了しました。\n表題: 山月記\n")),
             qPrintable(log));
    QVERIFY2(log.endsWith(QStringLiteral("出力: ") + q(output) +
                          QStringLiteral("\n底本についての注記 1 件を本文から除きました\n"
                                         "6 行目: 注記［＃ほげ］は読めないため、除きました\n")),
             qPrintable(log));
    QVERIFY(app->reveal_btn->isEnabled());
    test_support::expect_valid_docx(output);
    const std::string document = test_support::read_part(output, "word/document.xml");
    QVERIFY(document.find("<w:ruby>") != std::string::npos);
    const auto paragraphs = test_support::body_paragraphs(document);
    // The sentence must survive while the annotation marks are gone from the same paragraph, so
    // dropping the entire paragraph would not pass.
    QVERIFY(std::any_of(paragraphs.begin(), paragraphs.end(), [](const auto& paragraph) {
      return paragraph.text.find("は博学。") != std::string::npos &&
             paragraph.text.find("［＃") == std::string::npos;
    }));
  }

  // The desktop is not told to accept, so the offer is turned down. The run then ends as an
  // ordinary failure, with the box's text repeated in the log and no file left behind.
  void declining_the_offer_leaves_the_failure_as_it_was() {
    test_support::write_bytes(book, SHIFT_JIS);
    app->md_entry->setText(q(book));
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
    // Long enough that the worker should still be busy when the window is destroyed a few lines
    // below.
    std::string long_book = "# 長い本\n";
    for (int i = 0; i < 20000; ++i) {
      long_book += "　段落の本文です。" + std::to_string(i) + "\n";
    }
    test_support::write_bytes(book, long_book);
    app->md_entry->setText(q(book));
    app->convert_btn->click();
    QVERIFY(app->conversion_pending());
    // Shares ownership of the queue before the window goes, because app and its runner cannot be
    // reached afterwards.
    const std::shared_ptr<ResultQueue> queue = app->_runner->_result_queue;
    root.reset();  // the window and its poll timer are gone; the worker carries on
    // The macro evaluates its condition more than once: keep what was taken.
    std::optional<ResultItem> item;
    // try_take() removes the item from the queue. Without keeping it, a later evaluation would
    // find the queue empty and the wait could fail after the item had arrived.
    const auto taken = [&] {
      if (!item) {
        item = queue->try_take();
      }
      return item.has_value();
    };
    QTRY_VERIFY_WITH_TIMEOUT(taken(), OUTCOME_TIMEOUT_MS);
    QVERIFY(std::holds_alternative<FinishedRun>(*item));
  }

  void missing_inputs_are_refused_before_any_run() {
    struct Case {
      QString manuscript;
      QString template_text;
      QString text;
    };
    const QString missing_book = q(temp->path() / "無い.md");
    // The order of the checks is fixed by these cases. With a missing manuscript and an empty
    // template, the template is named, so both fields are checked for being empty before the file
    // is looked for. Fields holding only spaces, tabs or ideographic spaces count as empty.
    const Case cases[] = {
        {QString(), QStringLiteral("t.docx"),
         QStringLiteral("原稿ファイル（.md / .txt）を選んでください。")},
        {QStringLiteral(" \t　"), QStringLiteral("t.docx"),
         QStringLiteral("原稿ファイル（.md / .txt）を選んでください。")},
        {q(book), QStringLiteral("　 "), QStringLiteral("テンプレート（.docx）を選んでください。")},
        {missing_book, QString(), QStringLiteral("テンプレート（.docx）を選んでください。")},
        {missing_book, QStringLiteral("t.docx"),
         QStringLiteral("指定された原稿ファイルが見つかりません。")},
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
      // The refusal comes within the click itself, so no waiting is needed. The empty log shows
      // that not even the opening line of a run was written.
      QVERIFY(!app->conversion_pending());
      QVERIFY(app->convert_btn->isEnabled());
      QVERIFY(!app->progress_running());
      QCOMPARE(app->log->toPlainText(), QString());
    }
  }
};

// Supplies main() with the application object that widgets need. The .moc include below is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(ConversionRunTest)
#include "conversion_run_test.moc"
