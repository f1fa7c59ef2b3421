// The window under Qt's offscreen platform: its construction, log, pickers,
// reveal and open actions, guide, remembered files and dropped files.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>
#include <memory>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "docx_gui/app.hpp"
#include "fake_desktop.hpp"
#include "test_support.hpp"

using namespace docx_gui;
using namespace docx_gui_test;
namespace fs = std::filesystem;

namespace {

QStringList label_texts(const QWidget& root) {
  QStringList texts;
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    texts << label->text();
  }
  return texts;
}

// Wraps `paths` as a file drop on `target`; returns whether the window took it.
bool drop_files(QWidget& target, const QStringList& paths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& path : paths) {
    urls << QUrl::fromLocalFile(path);
  }
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &enter);
  if (!enter.isAccepted()) {
    return false;
  }
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &drop);
  return drop.isAccepted();
}

bool has_japanese(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    return (c.unicode() >= 0x3040 && c.unicode() <= 0x30FF) ||
           (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
  });
}

// A conversion that reports success at once and writes nothing.
std::vector<publishing::WrittenBook> pretend_to_convert(
    const publishing::BookRequest&, const std::vector<publishing::Format>& formats,
    const fs::path& named_after, const publishing::RunSeams&) {
  std::vector<publishing::WrittenBook> books;
  for (const publishing::OutputChoice& name : publishing::free_names_beside(named_after, formats)) {
    publishing::WrittenBook book;
    book.format = formats[books.size()];
    book.title = "本";
    book.output_path = name.output_path;
    books.push_back(std::move(book));
  }
  return books;
}

#if !defined(_WIN32)
struct Descriptor {
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  int fd;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
};
#endif

QWidget* next_tab_stop(QWidget* widget) {
  QWidget* next = widget->nextInFocusChain();
  while (next != widget && (next->focusPolicy() & Qt::TabFocus) == 0) {
    next = next->nextInFocusChain();
  }
  return next;
}

}  // namespace

class AppTest : public QObject {
  Q_OBJECT

  const fs::path kit_root = fs::path("/kits/キット");
  const convert_to_vertical_docx::KitPaths kit = convert_to_vertical_docx::kit_paths_for(kit_root);
  std::unique_ptr<QWidget> root;
  std::unique_ptr<FakeDesktop> desktop;
  App* app = nullptr;

  void set_last_output(const fs::path& path) { app->_last_output = path; }

  // A new window on the same desktop, as at the program's next start.
  void reopen(ConversionRunner::Converter converter = {}) {
    root = std::make_unique<QWidget>();
    app = new App(*root, kit, *desktop, std::move(converter));
  }

 private slots:
  void init() {
    root = std::make_unique<QWidget>();
    desktop = std::make_unique<FakeDesktop>();
    app = new App(*root, kit, *desktop);  // owned by root
  }
  void cleanup() { root.reset(); }

  void builds_the_window_in_its_initial_state() {
    QCOMPARE(root->windowTitle(), QStringLiteral("ミレルン"));
    QCOMPARE(root->size(), QSize(640, 420));
    QCOMPARE(root->minimumSize(), QSize(560, 380));
    const QStringList labels = label_texts(*root);
    for (const char* text : {"原稿（.md / .txt）", "テンプレート（.docx）", "結果"}) {
      QVERIFY2(labels.contains(QString::fromUtf8(text)), text);
    }
    QCOMPARE(app->md_entry->text(), QString());
    QCOMPARE(app->template_entry->text(), to_qstring(kit.DEFAULT_TEMPLATE_PATH));
    QCOMPARE(app->md_browse_btn->text(), QStringLiteral("参照..."));
    QCOMPARE(app->template_browse_btn->text(), QStringLiteral("参照..."));
    QCOMPARE(app->convert_btn->text(), QStringLiteral("変換する"));
    QVERIFY(app->convert_btn->isEnabled());
    QCOMPARE(app->reveal_btn->text(), QStringLiteral("出力先を開く（Finder）"));
    QVERIFY(!app->reveal_btn->isEnabled());
    QCOMPARE(app->open_btn->text(), QStringLiteral("本を開く"));
    QVERIFY(!app->open_btn->isEnabled());
    QCOMPARE(app->help_btn->text(), QStringLiteral("？"));
    QVERIFY(app->help_btn->isEnabled());
    QCOMPARE(app->md_entry->placeholderText(),
             QStringLiteral("# 書名 で始まるテキストファイル（.md / .txt）"));
    QVERIFY(!app->progress_running());
    QVERIFY(app->progress->isHidden());  // idle: no empty bar that looks like an entry
    QVERIFY(app->log->isReadOnly());
    QCOMPARE(app->log->toPlainText(), QString());
  }

  void grows_only_the_entry_column_and_the_log_row() {
    root->show();
    QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    const int entry_width = app->md_entry->width();
    const int log_height = app->log->height();
    const int button_width = app->md_browse_btn->width();
    root->resize(900, 700);
    QTRY_COMPARE(app->md_entry->width(), entry_width + 260);
    QCOMPARE(app->log->height(), log_height + 280);
    QCOMPARE(app->md_browse_btn->width(), button_width);
    QVERIFY(app->progress->width() > app->reveal_btn->width());
  }

  void focus_follows_the_rows() {
    const QList<QWidget*> order = {app->md_entry,
                                   app->md_browse_btn,
                                   app->template_entry,
                                   app->template_browse_btn,
                                   app->cover_entry,
                                   app->book_info_btn,
                                   app->finishing_btn,
                                   app->cover_browse_btn,
                                   app->_option_boxes.value(QStringLiteral("notation")),
                                   app->_option_boxes.value(QStringLiteral("table_of_contents")),
                                   app->_option_boxes.value(QStringLiteral("images")),
                                   app->_option_entries.value(QStringLiteral("author")),
                                   app->_option_choices.value(QStringLiteral("manuscript_format")),
                                   app->_option_choices.value(QStringLiteral("format")),
                                   app->convert_btn,
                                   app->preview_btn,
                                   app->reveal_btn,
                                   app->open_btn,
                                   app->help_btn,
                                   app->redo_btn,
                                   app->log};
    for (qsizetype i = 0; i + 1 < order.size(); ++i) {
      QCOMPARE(next_tab_stop(order[i]), order[i + 1]);
    }
  }

  void the_log_takes_lines_from_the_program_only() {
    app->log_write(QStringLiteral("一行目"));
    app->log_write(QStringLiteral("二行目"));
    QCOMPARE(app->log->toPlainText(), QStringLiteral("一行目\n二行目\n"));
    app->log->setFocus();
    QTest::keyClicks(app->log, QStringLiteral("typed"));
    QTest::keyClick(app->log, Qt::Key_Backspace);
    QTest::keyClick(app->log, Qt::Key_Return);
    QCOMPARE(app->log->toPlainText(), QStringLiteral("一行目\n二行目\n"));
    app->log_clear();
    QCOMPARE(app->log->toPlainText(), QString());
  }

  void the_log_scrolls_to_its_end() {
    root->show();
    for (int i = 0; i < 200; ++i) {
      app->log_write(QStringLiteral("行 %1").arg(i));
    }
    QVERIFY(app->log->verticalScrollBar()->maximum() > 0);
    QCOMPARE(app->log->verticalScrollBar()->value(), app->log->verticalScrollBar()->maximum());
  }

  void manuscript_picker_starts_in_the_entrys_folder_or_the_books() {
    const QString books = to_qstring(kit.BOOKS_DIR);
    desktop->dialog_answers = {QString(), QString(), QStringLiteral("/a/b/本.md")};
    app->md_browse_btn->click();  // empty entry
    app->md_entry->setText(QStringLiteral("book.md"));
    app->md_browse_btn->click();  // a bare name has no folder part
    app->md_entry->setText(QStringLiteral("/書庫/一/book.md"));
    app->md_browse_btn->click();
    QCOMPARE(desktop->dialogs.size(), std::size_t{3});
    QCOMPARE(desktop->dialogs[0].start_folder, books);
    QCOMPARE(desktop->dialogs[1].start_folder, books);
    QCOMPARE(desktop->dialogs[2].start_folder, QStringLiteral("/書庫/一"));
    QCOMPARE(desktop->dialogs[0].title, QStringLiteral("原稿ファイルを選択（.md / .txt）"));
    QCOMPARE(desktop->dialogs[0].filters,
             QStringLiteral("原稿ファイル (*.md *.txt *.docx);;すべて (*);;Word文書 (*.docx)"));
    QCOMPARE(app->md_entry->text(), QStringLiteral("/a/b/本.md"));
  }

  void template_picker_starts_in_the_template_folder_or_the_kit() {
    desktop->dialog_answers = {QString(), QStringLiteral("/t/別.docx")};
    app->template_browse_btn->click();
    QCOMPARE(app->template_entry->text(), to_qstring(kit.DEFAULT_TEMPLATE_PATH));  // cancelled
    app->template_entry->setText(QString());
    app->template_browse_btn->click();
    QCOMPARE(desktop->dialogs[0].start_folder, to_qstring(kit_root / "template"));
    QCOMPARE(desktop->dialogs[1].start_folder, to_qstring(kit_root));
    QCOMPARE(desktop->dialogs[0].title, QStringLiteral("テンプレート（.docx）を選択"));
    QCOMPARE(desktop->dialogs[0].filters, QStringLiteral("Word文書 (*.docx);;すべて (*)"));
    QCOMPARE(app->template_entry->text(), QStringLiteral("/t/別.docx"));
  }

  void reveal_and_open_without_an_output_explain_and_run_nothing() {
    app->reveal_output();
    app->open_output();
    set_last_output(fs::temp_directory_path() / "vdocx-no-such-output.docx");
    app->reveal_output();
    app->open_output();
    QCOMPARE(desktop->boxes.size(), std::size_t{4});
    for (const MessageBox& box : desktop->boxes) {
      QCOMPARE(box.icon, QStringLiteral("information"));
      QCOMPARE(box.title, QStringLiteral("案内"));
      QCOMPARE(box.text, QStringLiteral("まだ出力ファイルがありません。"));
    }
    QVERIFY(desktop->commands.empty());
  }

  // The reveal and open actions start the platform's command and return: the
  // window stays usable while it runs, and a failure shows once it is known.
  void reveal_and_open_start_a_command_and_report_its_failure_data() {
    QTest::addColumn<bool>("open");  // 本を開く, else 出力先を開く
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("problem");  // empty when the command did its work
    const int exited = static_cast<int>(CommandEnd::How::exited);
    const int not_started = static_cast<int>(CommandEnd::How::not_started);
    const int crashed = static_cast<int>(CommandEnd::How::crashed);
    for (const bool open : {false, true}) {
      const char* action = open ? "open: " : "reveal: ";
      QTest::addRow("%sdone", action) << open << exited << 0 << QString();
      QTest::addRow("%scommand missing", action)
          << open << not_started << 0 << QStringLiteral("開くためのアプリを起動できませんでした");
      QTest::addRow("%scommand failed", action)
          << open << exited << 4
          << QStringLiteral("開くためのアプリが、開けなかったと知らせてきました");
      QTest::addRow("%scommand crashed", action)
          << open << crashed << 0 << QStringLiteral("開くためのアプリが途中で止まりました");
    }
  }
  void reveal_and_open_start_a_command_and_report_its_failure() {
    QFETCH(bool, open);
    QFETCH(int, how);
    QFETCH(int, status);
    QFETCH(QString, problem);
    test_support::TempDir folder;
    const fs::path output = folder / "本 の 名.docx";
    test_support::write_bytes(output, "book");
    set_last_output(output);
    app->reveal_btn->setEnabled(true);
    app->open_btn->setEnabled(true);
    QPushButton* button = open ? app->open_btn : app->reveal_btn;
    button->click();
    QCOMPARE(desktop->commands.size(), std::size_t{1});
    QCOMPARE(desktop->commands[0].program, QStringLiteral("xdg-open"));
    // The book itself to open, one argument however many blanks its name holds;
    // its folder to reveal.
    const fs::path shown = open ? output : output.parent_path();
    QCOMPARE(desktop->commands[0].arguments, QStringList{to_qstring(shown)});

    // Running, it holds nothing up: the window answers, and another press starts another.
    QVERIFY(desktop->commands[0].done);
    QVERIFY(desktop->boxes.empty());
    QVERIFY(app->convert_btn->isEnabled());
    QVERIFY(button->isEnabled());
    button->click();
    QCOMPARE(desktop->commands.size(), std::size_t{2});

    CommandEnd end;
    end.how = static_cast<CommandEnd::How>(how);
    end.status = status;
    desktop->end_commands(end);
    if (problem.isEmpty()) {
      QVERIFY(desktop->boxes.empty());
      return;
    }
    QCOMPARE(desktop->boxes.size(), std::size_t{2});
    QCOMPARE(desktop->boxes[0].icon, QStringLiteral("information"));
    QCOMPARE(desktop->boxes[0].title, QStringLiteral("案内"));
    QCOMPARE(desktop->boxes[0].text,
             open ? QStringLiteral("本を開けませんでした（%1）。この形式を開くアプリがないのかも"
                                   "しれません。\n\n本のファイル：\n%2")
                        .arg(problem, to_qstring(output))
                  : QStringLiteral("出力先のフォルダーを開けませんでした（%1）。\n\n"
                                   "出力先のフォルダー：\n%2")
                        .arg(problem, to_qstring(output.parent_path())));
  }

  // A relative output (a manuscript typed by a bare name) is opened by its
  // absolute path, which any program reads alike.
  void open_names_the_book_by_its_absolute_path() {
    const fs::path relative = fs::relative(fs::temp_directory_path() / "vdocx-open-test.epub");
    test_support::write_bytes(relative, "book");
    set_last_output(relative);
    app->open_output();
    fs::remove(relative);
    QCOMPARE(desktop->commands.size(), std::size_t{1});
    QCOMPARE(desktop->commands[0].arguments, QStringList{to_qstring(fs::absolute(relative))});
  }

  void reveal_commands_per_platform() {
    using foundation::Platform;
    const fs::path output = fs::path("/書庫/本.docx");
    const RevealCommand mac = reveal_command(Platform::macos, output);
    QCOMPARE(mac.program, QStringLiteral("open"));
    QCOMPARE(mac.arguments, (QStringList{QStringLiteral("-R"), QStringLiteral("/書庫/本.docx")}));
    QVERIFY(mac.status_tells_failure);
    const RevealCommand windows = reveal_command(Platform::windows, output);
    QVERIFY(!windows.status_tells_failure);  // Explorer's status is 1 even on success
    QCOMPARE(windows.program, QStringLiteral("explorer"));
    QCOMPARE(windows.arguments,
             (QStringList{QStringLiteral("/select,"), QStringLiteral("\\書庫\\本.docx")}));
    QCOMPARE(reveal_command(Platform::windows, fs::path("C:/書庫 2\\本.docx")).arguments,
             (QStringList{QStringLiteral("/select,"), QStringLiteral("C:\\書庫 2\\本.docx")}));
    const RevealCommand other = reveal_command(Platform::other, output);
    QCOMPARE(other.program, QStringLiteral("xdg-open"));
    QCOMPARE(other.arguments, QStringList{QStringLiteral("/書庫")});
    QCOMPARE(reveal_command(Platform::other, fs::path("本.docx")).arguments,
             QStringList{QString()});
  }

  void open_commands_per_platform() {
    using foundation::Platform;
    const fs::path book = fs::path("/書庫 2/本.epub");
    const RevealCommand mac = open_command(Platform::macos, book);
    QCOMPARE(mac.program, QStringLiteral("open"));
    QCOMPARE(mac.arguments, QStringList{QStringLiteral("/書庫 2/本.epub")});
    QVERIFY(mac.status_tells_failure);
    const RevealCommand windows = open_command(Platform::windows, fs::path("C:/書庫 2\\本.docx"));
    QCOMPARE(windows.program, QStringLiteral("explorer"));
    QCOMPARE(windows.arguments, QStringList{QStringLiteral("C:\\書庫 2\\本.docx")});
    QVERIFY(!windows.status_tells_failure);
    const RevealCommand other = open_command(Platform::other, book);
    QCOMPARE(other.program, QStringLiteral("xdg-open"));
    QCOMPARE(other.arguments, QStringList{QStringLiteral("/書庫 2/本.epub")});
    QVERIFY(other.status_tells_failure);
  }

  void the_native_desktop_reports_a_command_that_cannot_start() {
    const auto native = native_desktop();
    QObject context;
    std::optional<CommandEnd> reported;
    native->start_command(context, QStringLiteral("/no/such/vdocx-command"), {},
                          [&reported](const CommandEnd& end) { reported = end; });
    QVERIFY(!reported);  // through the event loop, never from within the call
    QTRY_VERIFY(reported.has_value());
    QCOMPARE(reported->how, CommandEnd::How::not_started);
  }

#if !defined(_WIN32)
  // The native desktop returns while the command still runs, and reports its
  // status once it ends. The command waits for a line on a pipe the test holds.
  void the_native_desktop_never_waits_for_a_command() {
    test_support::TempDir folder;
    const fs::path pipe = folder / "pipe";
    QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);
    // Held open for reading and writing, the pipe never makes either side wait
    // to open it; the command then waits only for the line.
    const Descriptor held(::open(pipe.c_str(), O_RDWR));
    QVERIFY(held.fd >= 0);
    const auto native = native_desktop();
    QObject context;
    std::optional<CommandEnd> reported;
    native->start_command(
        context, QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("read line < \"$0\"; exit 3"), to_qstring(pipe)},
        [&reported](const CommandEnd& end) { reported = end; });
    QCoreApplication::processEvents();
    QVERIFY(!reported);
    QCOMPARE(::write(held.fd, "go\n", 3), ssize_t{3});
    QTRY_VERIFY(reported.has_value());
    QCOMPARE(reported->how, CommandEnd::How::exited);
    QCOMPARE(reported->status, 3);
  }

  // A command that outlives the object it reports to reports to nobody: the
  // watch went with the object.
  void the_native_desktop_reports_nothing_to_an_object_gone() {
    const auto native = native_desktop();
    bool reported = false;
    {
      QObject context;
      native->start_command(context, QStringLiteral("true"), {},
                            [&reported](const CommandEnd&) { reported = true; });
    }
    QObject later;  // by the time this one has reported, the first one may have ended too
    std::optional<CommandEnd> ended;
    native->start_command(later, QStringLiteral("true"), {},
                          [&ended](const CommandEnd& end) { ended = end; });
    QTRY_VERIFY(ended.has_value());
    QCoreApplication::processEvents();
    QVERIFY(!reported);
  }
#endif

  void window_sizes_fit_the_screen_data() {
    QTest::addColumn<QSize>("available");  // device-independent pixels
    QTest::addColumn<QSize>("content");
    QTest::addColumn<QSize>("initial");
    QTest::addColumn<QSize>("minimum");
    const QSize small_content(420, 300);
    QTest::newRow("large screen") << QSize(1920, 1040) << small_content << QSize(640, 420)
                                  << QSize(560, 380);
    QTest::newRow("1280×800 at scale 1.5")
        << QSize(853, 509) << small_content << QSize(640, 420) << QSize(560, 380);
    QTest::newRow("1280×800 at scale 2 with a 24 px panel")
        << QSize(640, 376) << small_content << QSize(624, 328) << QSize(560, 328);
    QTest::newRow("rows that need more than the screen")
        << QSize(640, 376) << QSize(600, 340) << QSize(624, 340) << QSize(600, 340);
  }
  void window_sizes_fit_the_screen() {
    QFETCH(QSize, available);
    QFETCH(QSize, content);
    QFETCH(QSize, initial);
    QFETCH(QSize, minimum);
    const WindowSizes sizes = window_sizes(available, content);
    QCOMPARE(sizes.initial, initial);
    QCOMPARE(sizes.minimum, minimum);
  }

  void return_starts_a_conversion_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("in the manuscript entry") << QStringLiteral("md_entry");
    QTest::newRow("in the template entry") << QStringLiteral("template_entry");
    QTest::newRow("in 著者名") << QStringLiteral("author");
    QTest::newRow("on 変換する") << QStringLiteral("convert_btn");
  }
  void return_starts_a_conversion() {
    QFETCH(QString, focus);
    QTemporaryDir folder;
    const QString book = folder.filePath(QStringLiteral("本.md"));
    QFile(book).open(QIODevice::WriteOnly);
    reopen(pretend_to_convert);
    app->md_entry->setText(book);
    const QMap<QString, QWidget*> targets = {
        {QStringLiteral("md_entry"), app->md_entry},
        {QStringLiteral("template_entry"), app->template_entry},
        {QStringLiteral("author"), app->_option_entries.value(QStringLiteral("author"))},
        {QStringLiteral("convert_btn"), app->convert_btn}};
    QWidget* target = targets.value(focus);
    QVERIFY(app->convert_btn->isDefault());
    QVERIFY(app->progress->isHidden());
    QTest::keyClick(target, Qt::Key_Return);
    QVERIFY(app->conversion_pending());
    QVERIFY(!app->progress->isHidden());  // shown while the run lasts
    QVERIFY(app->md_entry->isReadOnly());
    QVERIFY(app->template_entry->isReadOnly());
    QVERIFY(!app->md_browse_btn->isEnabled());
    QVERIFY(!app->template_browse_btn->isEnabled());
    QVERIFY(!drop_files(*root, {QStringLiteral("/書庫/別.md")}));
    QTest::keyClick(target, Qt::Key_Return);  // starts nothing more
    QTRY_VERIFY(!app->conversion_pending());
    QVERIFY(app->progress->isHidden());
    QVERIFY(!app->md_entry->isReadOnly());
    QVERIFY(!app->template_entry->isReadOnly());
    QVERIFY(app->md_browse_btn->isEnabled());
    QCOMPARE(app->log->toPlainText().count(QStringLiteral("変換を開始します...")), 1);
    QCOMPARE(app->md_entry->text(), book);
  }

  void return_presses_the_focused_picker() {
    QTest::keyClick(app->md_browse_btn, Qt::Key_Return);
    QTest::keyClick(app->template_browse_btn, Qt::Key_Enter);
    QCOMPARE(desktop->dialogs.size(), std::size_t{2});
    QVERIFY(!app->conversion_pending());
  }

  void every_control_has_a_japanese_name_and_description() {
    app->add_option(QStringLiteral("ruby"), QStringLiteral("ルビを振る"),
                    QStringLiteral("《》で囲んだ読みをルビにします。"));
    QStringList names;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
      if (qobject_cast<QLineEdit*>(widget) == nullptr &&
          qobject_cast<QAbstractButton*>(widget) == nullptr &&
          qobject_cast<QComboBox*>(widget) == nullptr &&
          qobject_cast<QPlainTextEdit*>(widget) == nullptr &&
          qobject_cast<QProgressBar*>(widget) == nullptr) {
        continue;
      }
      const QString what =
          widget->metaObject()->className() + QStringLiteral(" ") + widget->accessibleName();
      QVERIFY2(has_japanese(widget->accessibleName()), qPrintable(what));
      QVERIFY2(has_japanese(widget->accessibleDescription()), qPrintable(what));
      // Every control says what it does when the pointer rests on it, but the
      // report, which is read there.
      QVERIFY2(widget == app->log || has_japanese(widget->toolTip()), qPrintable(what));
      QVERIFY2(!names.contains(widget->accessibleName()), qPrintable(what));
      names << widget->accessibleName();
    }
    // Four entries, eleven buttons, progress, log, the two lists, the window's
    // three switches and this one.
    QCOMPARE(names.size(), 23);
    // A switch's label is plain words; how its marks are written is in its tooltip.
    for (const QCheckBox* box : root->findChildren<QCheckBox*>()) {
      QVERIFY2(!box->text().contains(QLatin1Char('(')) && !box->text().contains(QLatin1Char('[')),
               qPrintable(box->text()));
    }
    QCOMPARE(app->_option_boxes.value(QStringLiteral("images"))->text(),
             QStringLiteral("挿絵を入れる"));
    QVERIFY(app->_option_boxes.value(QStringLiteral("images"))
                ->toolTip()
                .contains(QStringLiteral("![説明](絵.png)")));
  }

  void the_books_options_start_off_and_are_remembered_between_runs() {
    QVERIFY(!app->_options_row->isHidden());
    QCOMPARE(app->_options_label->text(), QStringLiteral("オプション"));
    QCheckBox* notation = app->_option_boxes.value(QStringLiteral("notation"));
    QCheckBox* contents = app->_option_boxes.value(QStringLiteral("table_of_contents"));
    QLineEdit* author = app->_option_entries.value(QStringLiteral("author"));
    QCOMPARE(notation->text(), QStringLiteral("ルビ・傍点・縦中横の記法を使う"));
    QCOMPARE(contents->text(), QStringLiteral("目次ページを入れる"));
    QVERIFY(!notation->isChecked());
    QVERIFY(!contents->isChecked());
    QCOMPARE(author->text(), QString());
    const auto off = app->chosen_options().reading;
    QVERIFY(!off.notation && !off.table_of_contents && !off.images && !off.author);

    notation->click();
    author->setText(QStringLiteral("　山田 花子 "));
    const auto on = app->chosen_options().reading;
    QVERIFY(on.notation && !on.table_of_contents);
    QCOMPARE(on.author, std::optional<std::string>("山田 花子"));
    QVERIFY_THROWS_EXCEPTION(foundation::Failure, app->option(QStringLiteral("none")));

    reopen();
    QVERIFY(app->option(QStringLiteral("notation")));
    QVERIFY(!app->option(QStringLiteral("table_of_contents")));
    // The author belongs to a manuscript's folder, not to every book.
    QCOMPARE(app->text_option(QStringLiteral("author")), QString());
    const QSettings stored(desktop->settings_file(), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("options/notation")).toBool(), true);
    QVERIFY(!stored.contains(QStringLiteral("options/author")));
  }

  void the_format_starts_as_word_and_is_remembered() {
    using publishing::Format;
    QComboBox* format = app->_option_choices.value(QStringLiteral("format"));
    QCOMPARE(format->count(), 3);
    QCOMPARE(format->currentText(), QStringLiteral("Word（.docx）"));
    QCOMPARE(app->chosen_options().formats, std::vector{Format::docx});
    QCOMPARE(app->chosen_options().stylesheet, kit.DEFAULT_STYLESHEET_PATH);
    QCOMPARE(format->itemText(1), QStringLiteral("EPUB"));
    format->setCurrentIndex(2);
    QCOMPARE(format->currentText(), QStringLiteral("両方"));
    QCOMPARE(app->chosen_options().formats, (std::vector{Format::docx, Format::epub}));

    reopen();
    QCOMPARE(app->choice_option(QStringLiteral("format")), QStringLiteral("both"));
    // A value this window does not offer (written by a later version) is Word.
    desktop->settings().setValue(QStringLiteral("options/format"), QStringLiteral("pdf"));
    reopen();
    QCOMPARE(app->chosen_options().formats, std::vector{Format::docx});
    QVERIFY_THROWS_EXCEPTION(foundation::Failure, app->choice_option(QStringLiteral("none")));
  }

  void the_manuscript_format_starts_as_heading_marks_and_is_remembered() {
    using book_model::ManuscriptFormat;
    QVERIFY(label_texts(*root).contains(QStringLiteral("原稿の形式")));
    QComboBox* format = app->_option_choices.value(QStringLiteral("manuscript_format"));
    QCheckBox* notation = app->_option_boxes.value(QStringLiteral("notation"));
    QCOMPARE(format->count(), 2);
    QCOMPARE(format->currentText(), QStringLiteral("見出し記号（#）"));
    QCOMPARE(app->chosen_options().reading.format, ManuscriptFormat::heading_marks);
    QVERIFY(notation->isEnabled());
    notation->click();

    // The Aozora reader always reads notation: the switch rests, keeping its state.
    format->setCurrentText(QStringLiteral("青空文庫形式"));
    QCOMPARE(format->currentText(), QStringLiteral("青空文庫形式"));
    QCOMPARE(app->chosen_options().reading.format, ManuscriptFormat::aozora);
    QVERIFY(!notation->isEnabled());
    QVERIFY(notation->isChecked());

    reopen();
    format = app->_option_choices.value(QStringLiteral("manuscript_format"));
    notation = app->_option_boxes.value(QStringLiteral("notation"));
    QCOMPARE(format->currentText(), QStringLiteral("青空文庫形式"));
    QCOMPARE(app->chosen_options().reading.format, ManuscriptFormat::aozora);
    QVERIFY(!notation->isEnabled());
    const QSettings stored(desktop->settings_file(), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("options/manuscript_format")).toString(),
             QStringLiteral("aozora"));

    format->setCurrentIndex(0);
    QVERIFY(notation->isEnabled() && notation->isChecked());
    QCOMPARE(app->chosen_options().reading.format, ManuscriptFormat::heading_marks);
  }

  // The reader's warnings come after the result, by line, a few dozen at most;
  // they never fail the run.
  void the_readers_warnings_follow_the_result() {
    const auto numbered = [](std::size_t count) {
      std::vector<book_model::Warning> warnings;
      for (std::size_t line = 1; line <= count; ++line) {
        warnings.push_back({line, "注意 " + std::to_string(line)});
      }
      return warnings;
    };
    const auto numbered_lines = [](int count) {
      QString lines;
      for (int line = 1; line <= count; ++line) {
        lines += QStringLiteral("%1 行目: 注意 %1\n").arg(line);
      }
      return lines;
    };
    const std::string long_message = "注記［＃" + std::string(300, 'x') + "］";
    const struct {
      const char* name;
      std::vector<book_model::Warning> warnings;
      std::size_t editorial_notes;
      QString report;  // what follows the output line
    } cases[] = {
        {"nothing to report", {}, 0, QString()},
        {"by line, the whole text, and left-out notes",
         {{12, "注記［＃ほげ］は読めないため、除きました"}, {0, "題名の行がありません"}},
         3,
         QStringLiteral("底本についての注記 3 件を本文から除きました\n"
                        "12 行目: 注記［＃ほげ］は読めないため、除きました\n"
                        "題名の行がありません\n")},
        {"as many as are shown", numbered(50), 0, numbered_lines(50)},
        {"more than are shown", numbered(1234), 0,
         numbered_lines(50) + QStringLiteral("ほか 1184 件\n")},
        {"a huge one cut short",
         {{7, long_message}},
         0,
         QStringLiteral("7 行目: 注記［＃") + QString(196, QLatin1Char('x')) +
             QStringLiteral("…\n")},
    };
    for (const auto& c : cases) {
      publishing::WrittenBook book;
      book.title = "本";
      book.output_path = "/書庫/本.docx";
      book.warnings = c.warnings;
      book.editorial_notes_left_out = c.editorial_notes;
      app->log_clear();
      app->on_success({book});
      const QString log = app->log->toPlainText();
      // A book the reader could not take in full as meant is no success to tick.
      const QString expected =
          (c.warnings.empty()
               ? QStringLiteral("✅ 変換が完了しました。\n")
               : QStringLiteral(
                     "⚠ 変換しましたが、原稿のとおりにならなかったところがあります。\n")) +
          QStringLiteral(
              "表題: 本\n段落数: 0 ／ 文字数: 0\n出力: /書庫/本.docx\n著者: （なし）\n"
              "原稿の形式: 見出し記号（#）（「原稿の形式」の選択どおり）\n") +
          c.report;
      QVERIFY2(log == expected,
               qPrintable(QString::fromUtf8(c.name) + QStringLiteral(":\n") + log));
      QVERIFY2(app->reveal_btn->isEnabled(), c.name);
    }
  }

  // The switches stand two to a line: one that fills a line's free place moves nothing.
  void a_new_switch_disturbs_no_other_row() {
    if (app->_option_count % 2 == 1) {  // the window's own options leave a free place
      app->add_option(QStringLiteral("filler"), QStringLiteral("埋め"), QStringLiteral("説明"));
    }
    QCheckBox* first =
        app->add_option(QStringLiteral("a"), QStringLiteral("出力形式"), QStringLiteral("説明"));
    root->show();
    QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    QVERIFY(first->isVisible());
    const QList<QWidget*> others = {app->md_entry,
                                    app->md_browse_btn,
                                    app->template_entry,
                                    app->convert_btn,
                                    app->reveal_btn,
                                    app->progress,
                                    app->log,
                                    first};
    const auto places = [&] {
      root->layout()->activate();
      QList<QRect> rects;
      for (QWidget* widget : others) {
        rects << QRect(widget->mapTo(root.get(), QPoint(0, 0)), widget->size());
      }
      return rects;
    };
    const QList<QRect> before = places();
    QCheckBox* second =
        app->add_option(QStringLiteral("b"), QStringLiteral("出力形式"), QStringLiteral("説明"));
    QVERIFY(second->isVisible());
    QCOMPARE(places(), before);
    QVERIFY(second->mapTo(root.get(), QPoint(0, 0)).x() >
            first->mapTo(root.get(), QPoint(0, 0)).x() + first->width());
    // Focus visits the switches between the template row and 変換する.
    QCOMPARE(next_tab_stop(first), second);
    QCOMPARE(next_tab_stop(second), app->convert_btn);
  }

  void the_cover_picker_starts_in_the_covers_folder_or_the_manuscripts() {
    QVERIFY(label_texts(*root).contains(QStringLiteral("表紙")));
    QCOMPARE(app->cover_browse_btn->text(), QStringLiteral("参照..."));
    desktop->dialog_answers = {QString(), QString(), QStringLiteral("/書庫/一/表紙.png")};
    app->cover_browse_btn->click();  // no manuscript yet
    desktop->dialog_answers.push_front(QStringLiteral("/書庫/一/本.md"));
    app->md_browse_btn->click();
    app->cover_browse_btn->click();
    app->cover_browse_btn->click();
    QCOMPARE(desktop->dialogs.size(), std::size_t{4});
    QCOMPARE(desktop->dialogs[0].start_folder, to_qstring(kit.BOOKS_DIR));
    QCOMPARE(desktop->dialogs[2].start_folder, QStringLiteral("/書庫/一"));
    QCOMPARE(desktop->dialogs[0].title, QStringLiteral("表紙の画像を選択（.jpg / .png）"));
    QCOMPARE(desktop->dialogs[0].filters, QStringLiteral("画像 (*.jpg *.jpeg *.png);;すべて (*)"));
    QCOMPARE(app->cover_entry->text(), QStringLiteral("/書庫/一/表紙.png"));
    app->cover_entry->setText(QStringLiteral("/画像/表紙.jpg"));
    app->cover_browse_btn->click();
    QCOMPARE(desktop->dialogs.back().start_folder, QStringLiteral("/画像"));
  }

  void the_book_info_dialog_refuses_what_the_converter_would_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("isbn");
    QTest::addColumn<int>("volume");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("field");  // the one to mend, which takes the focus
    QTest::newRow("a day that is not")
        << QStringLiteral("2026-02-30") << QString() << 0
        << QStringLiteral(
               "日付「2026-02-30」は正しくありません。年-月-日の形（例：2026-12-16）で、"
               "実在する日付を入力してください。")
        << QStringLiteral("date");
    QTest::newRow("a date written otherwise")
        << QStringLiteral("2026/12/16") << QString() << 0
        << QStringLiteral(
               "日付「2026/12/16」は正しくありません。年-月-日の形（例：2026-12-16）で、"
               "実在する日付を入力してください。")
        << QStringLiteral("date");
    QTest::newRow("a wrong check digit")
        << QString() << QStringLiteral("978-4-10-109205-9") << 0
        << QStringLiteral(
               "ISBN「978-4-10-109205-9」のチェックディジット（最後の桁）が合いません。"
               "書籍コードを確かめて入力し直してください。")
        << QStringLiteral("isbn");
    QTest::newRow("an ISBN-10") << QString() << QStringLiteral("4101092052") << 0
                                << QStringLiteral(
                                       "ISBN「4101092052」は ISBN-13 ではありません。978 "
                                       "か 979 で始まる 13 桁の数字（ハイフンは入れても"
                                       "入れなくても構いません）を入力してください。")
                                << QStringLiteral("isbn");
    QTest::newRow("a volume without a series")
        << QString() << QString() << 2
        << QStringLiteral("巻数はシリーズ名と一緒に指定してください。") << QStringLiteral("series");
  }
  void the_book_info_dialog_refuses_what_the_converter_would() {
    QFETCH(QString, date);
    QFETCH(QString, isbn);
    QFETCH(int, volume);
    QFETCH(QString, message);
    QFETCH(QString, field);
    QCOMPARE(app->book_info_btn->text(), QStringLiteral("書誌情報..."));
    app->book_info_btn->click();
    BookInfoDialog* dialog = app->_book_info_dialog;
    QVERIFY(dialog != nullptr && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("書誌情報"));
    dialog->publisher->setText(QStringLiteral("港書房"));
    dialog->date->setText(date);
    dialog->isbn->setText(isbn);
    dialog->volume->setValue(volume);
    dialog->ok_button->click();
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->problem->isHidden());
    QCOMPARE(dialog->problem->text(), message);
    const QMap<QString, QWidget*> fields = {{QStringLiteral("date"), dialog->date},
                                            {QStringLiteral("isbn"), dialog->isbn},
                                            {QStringLiteral("series"), dialog->series}};
    QCOMPARE(dialog->focusWidget(), fields.value(field));
    QCOMPARE(app->book_info(), book_model::BookInfo{});  // nothing taken

    // Mended, the fields are taken as typed (publishing normalises the ISBN).
    dialog->date->setText(QStringLiteral("2026-12-16"));
    dialog->isbn->setText(QStringLiteral("978-4-10-109205-8"));
    dialog->series->setText(QStringLiteral("港の本"));
    dialog->ok_button->click();
    QTRY_VERIFY(app->_book_info_dialog == nullptr);  // closed and gone
    book_model::BookInfo taken;
    taken.publisher = "港書房";
    taken.date = "2026-12-16";
    taken.isbn = "978-4-10-109205-8";
    taken.series = "港の本";
    if (volume > 0) {
      taken.volume = volume;
    }
    QCOMPARE(app->book_info(), taken);
  }

  // Each manuscript folder keeps its own cover and book information; what is
  // typed before any manuscript is chosen goes with the first one.
  void cover_and_book_info_are_remembered_for_each_manuscript_folder() {
    test_support::TempDir books;
    const QString first = to_qstring(books / "一" / "本.md");
    const QString second = to_qstring(books / "二" / "本.md");
    const auto choose_manuscript = [&](const QString& path) {
      desktop->dialog_answers = {path};
      app->md_browse_btn->click();
    };
    const auto write_info = [&](const QString& publisher, const QString& description, int volume) {
      app->book_info_btn->click();
      BookInfoDialog* dialog = app->_book_info_dialog;
      dialog->publisher->setText(publisher);
      dialog->description->setPlainText(description);
      dialog->series->setText(QStringLiteral("港の本"));
      dialog->volume->setValue(volume);
      dialog->ok_button->click();
      QTRY_VERIFY(app->_book_info_dialog == nullptr);
    };
    const auto shown = [&] { return std::make_pair(app->cover_entry->text(), app->book_info()); };
    book_model::BookInfo first_info;
    first_info.publisher = "港書房";
    first_info.description = "一行目\n二行目";
    first_info.series = "港の本";
    first_info.volume = 1;
    book_model::BookInfo second_info = first_info;
    second_info.publisher = "山書房";
    second_info.description = "山の話";
    second_info.volume = 2;

    QTest::keyClicks(app->cover_entry, QStringLiteral("cover-1.png"));
    write_info(QStringLiteral("港書房"), QStringLiteral("一行目\n二行目"), 1);
    choose_manuscript(first);
    QCOMPARE(shown(), std::make_pair(QStringLiteral("cover-1.png"), first_info));

    choose_manuscript(second);  // a folder with nothing remembered starts empty
    QCOMPARE(shown(), std::make_pair(QString(), book_model::BookInfo{}));
    desktop->dialog_answers = {QStringLiteral("/画像/表紙二.jpg")};
    app->cover_browse_btn->click();
    write_info(QStringLiteral("山書房"), QStringLiteral("山の話"), 2);

    // The manuscript typed and the entry left, as by Tab.
    app->md_entry->setText(first);
    emit app->md_entry->editingFinished();
    QCOMPARE(shown(), std::make_pair(QStringLiteral("cover-1.png"), first_info));

    reopen();  // the next start of the program
    QCOMPARE(shown(), std::make_pair(QString(), book_model::BookInfo{}));
    choose_manuscript(second);
    QCOMPARE(shown(), std::make_pair(QStringLiteral("/画像/表紙二.jpg"), second_info));
    QVERIFY(drop_files(*root, {first}));
    QCOMPARE(shown(), std::make_pair(QStringLiteral("cover-1.png"), first_info));
    QTest::keyClick(app->cover_entry, Qt::Key_Backspace);
    choose_manuscript(second);
    choose_manuscript(first);
    QCOMPARE(app->cover_entry->text(), QStringLiteral("cover-1.pn"));
  }

  // The finishing switches sit in the menu of 仕上げ, as the Word book had
  // them at first (its reading guide in, the rest off), and are remembered for
  // every manuscript.
  void the_finishing_switches_start_as_before_and_are_remembered() {
    QList<QAction*> items;
    for (QAction* item : app->finishing_btn->menu()->actions()) {
      if (!item->isSeparator()) {
        items << item;
      }
    }
    QStringList labels;
    for (const QAction* item : items) {
      labels << item->text();
      QVERIFY(item->isCheckable());
      QVERIFY(has_japanese(item->toolTip()) || has_japanese(item->statusTip()));
    }
    QCOMPARE(labels, (QStringList{QStringLiteral("奥付を付ける"),
                                  QStringLiteral("Kindle 用の読み方の案内を EPUB に入れる"),
                                  QStringLiteral("Kindle 用の読み方の案内を Word 文書に入れる"),
                                  QStringLiteral("章を新しいページから始める"),
                                  QStringLiteral("出力先フォルダーを選ぶ..."),
                                  QStringLiteral("原稿と同じフォルダーに出力する")}));
    const RunChoices off = app->chosen_options();
    QVERIFY(!off.colophon && !off.reading_guide && off.word_reading_guide && !off.chapter_page);
    QVERIFY(off.output_folder.empty() && items[5]->isChecked() && !items[4]->isChecked());
    items[0]->trigger();
    items[2]->trigger();
    items[3]->trigger();
    const RunChoices on = app->chosen_options();
    QVERIFY(on.colophon && !on.reading_guide && !on.word_reading_guide && on.chapter_page);
    reopen();
    QVERIFY(app->option(QStringLiteral("colophon")));
    QVERIFY(!app->option(QStringLiteral("reading_guide")));
    QVERIFY(!app->option(QStringLiteral("word_reading_guide")));
    QVERIFY(app->option(QStringLiteral("chapter_page")));
    const QSettings stored(desktop->settings_file(), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("options/chapter_page")).toBool(), true);
  }

  // A switch of 仕上げ turns where the menu stays open, by mouse and by key,
  // so that the author sees it checked; the folder item closes it for its dialog.
  void the_finishing_menu_stays_open_while_switching() {
    root->show();
    QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    QMenu* menu = app->finishing_btn->menu();
    menu->popup(app->finishing_btn->mapToGlobal(QPoint(0, app->finishing_btn->height())));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QAction* colophon = menu->actions().front();
    menu->setActiveAction(colophon);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(colophon).center());
    QVERIFY(colophon->isChecked());
    QVERIFY(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Return);
    QVERIFY(!colophon->isChecked());
    QVERIFY(menu->isVisible());
    QVERIFY(!app->option(QStringLiteral("colophon")));
    desktop->dialog_answers = {QString()};  // cancelled
    menu->setActiveAction(app->_output_folder_item);
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(desktop->dialogs.size(), std::size_t{1});
    QVERIFY(app->output_folder().empty());
  }

  // The window opens where it was closed, as large as it was, while that fits
  // the screen; else where it fits.
  void the_window_keeps_its_place_and_size() {
    root->show();
    QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    const QRect placed(QPoint(60, 40), root->minimumSize() + QSize(30, 20));
    root->setGeometry(placed);
    QTRY_COMPARE(root->geometry(), placed);
    root->close();
    reopen();
    QCOMPARE(root->geometry(), placed);

    // A window saved larger than any screen here is fitted again.
    root->setGeometry(QRect(QPoint(0, 0), QSize(20000, 20000)));
    root->close();
    reopen();
    QVERIFY(root->screen()->availableGeometry().contains(root->frameGeometry()));
  }

  // What the author chose reaches the run: the cover found from the
  // manuscript's folder when written relative to it.
  void the_cover_book_info_and_finishing_reach_the_request() {
    QTemporaryDir folder;
    const QString book = folder.filePath(QStringLiteral("本.md"));
    QFile(book).open(QIODevice::WriteOnly);
    auto requests = std::make_shared<std::vector<publishing::BookRequest>>();
    reopen([requests](const publishing::BookRequest& request,
                      const std::vector<publishing::Format>& formats, const fs::path& named_after,
                      const publishing::RunSeams& seams) {
      requests->push_back(request);
      return pretend_to_convert(request, formats, named_after, seams);
    });
    app->md_entry->setText(book);
    app->cover_entry->setText(QStringLiteral(" 絵/表紙.png "));
    app->book_info_btn->click();
    app->_book_info_dialog->isbn->setText(QStringLiteral("9784101092058"));
    app->_book_info_dialog->edition->setText(QStringLiteral("第2版"));
    app->_book_info_dialog->ok_button->click();
    for (QAction* item : app->finishing_btn->menu()->actions()) {
      item->trigger();
    }
    app->convert_btn->click();
    QVERIFY(app->conversion_pending());
    QVERIFY(!app->book_info_btn->isEnabled() && !app->finishing_btn->isEnabled());
    QVERIFY(app->cover_entry->isReadOnly() && !app->cover_browse_btn->isEnabled());
    QTRY_VERIFY(!app->conversion_pending());
    QVERIFY(app->book_info_btn->isEnabled() && app->finishing_btn->isEnabled());
    QCOMPARE(requests->size(), std::size_t{1});
    const publishing::BookRequest& request = requests->front();
    QCOMPARE(request.cover,
             std::optional<fs::path>(to_path(folder.path()) / fs::path(u8"絵/表紙.png")));
    QCOMPARE(request.info.isbn, std::optional<std::string>("9784101092058"));
    QCOMPARE(request.info.edition, std::optional<std::string>("第2版"));
    QVERIFY(request.colophon && request.reading_guide && request.chapter_page);

    // No cover given, none asked for.
    app->cover_entry->setText(QStringLiteral("　"));
    app->convert_btn->click();
    QTRY_VERIFY(!app->conversion_pending());
    QCOMPARE(requests->size(), std::size_t{2});
    QCOMPARE(requests->back().cover, std::nullopt);
  }

  // The files of the last run, pick or drop are offered again at the next
  // start while they exist; the manuscript's folder outlives the manuscript as
  // the picker's starting place.
  void the_last_files_are_remembered_while_they_exist() {
    test_support::TempDir folder;
    const fs::path manuscript = folder / "原稿 一.md";
    const fs::path own_template = folder / "型.docx";
    test_support::write_bytes(manuscript, "# 本\n");
    test_support::write_bytes(own_template, "template");
    desktop->dialog_answers = {to_qstring(manuscript), to_qstring(own_template)};
    app->md_browse_btn->click();
    app->template_browse_btn->click();

    reopen();
    QCOMPARE(app->md_entry->text(), to_qstring(manuscript));
    QCOMPARE(app->template_entry->text(), to_qstring(own_template));
    app->md_browse_btn->click();
    QCOMPARE(desktop->dialogs.back().start_folder, to_qstring(folder.path()));

    fs::remove(manuscript);
    fs::remove(own_template);
    reopen();
    QCOMPARE(app->md_entry->text(), QString());
    QCOMPARE(app->template_entry->text(), to_qstring(kit.DEFAULT_TEMPLATE_PATH));
    app->md_browse_btn->click();
    QCOMPARE(desktop->dialogs.back().start_folder, to_qstring(folder.path()));

    // A typed manuscript counts once a run has started from it, by its full path.
    test_support::write_bytes(manuscript, "# 本\n");
    reopen(pretend_to_convert);
    const QString typed = QStringLiteral(" ") + to_qstring(manuscript) + QStringLiteral("　");
    app->md_entry->setText(typed);
    app->template_entry->setText(QString());  // an EPUB needs none
    app->_option_choices.value(QStringLiteral("format"))->setCurrentText(QStringLiteral("EPUB"));
    app->convert_btn->click();
    QTRY_VERIFY(!app->conversion_pending());
    reopen(pretend_to_convert);
    QCOMPARE(app->md_entry->text(), to_qstring(manuscript));
    QCOMPARE(app->template_entry->text(), to_qstring(kit.DEFAULT_TEMPLATE_PATH));
    // The restarted window converts it with Return.
    QTest::keyClick(app->md_entry, Qt::Key_Return);
    QVERIFY(app->conversion_pending());
    QTRY_VERIFY(!app->conversion_pending());
    QVERIFY(app->log->toPlainText().contains(QStringLiteral("✅ 変換が完了しました。")));

    // A folder gone too: the kit's books folder, as at the first start.
    test_support::TempDir other;
    const fs::path gone = other / "消える" / "本.md";
    fs::create_directory(gone.parent_path());
    test_support::write_bytes(gone, "# 本\n");
    desktop->dialog_answers = {to_qstring(gone)};
    app->md_entry->clear();
    app->md_browse_btn->click();
    fs::remove_all(gone.parent_path());
    reopen();
    app->md_browse_btn->click();
    QCOMPARE(desktop->dialogs.back().start_folder, to_qstring(kit.BOOKS_DIR));
  }

  void the_guide_opens_with_f1_and_the_help_button() {
    root->show();
    QVERIFY(QTest::qWaitForWindowActive(root.get()));
    app->md_entry->setFocus();
    QTest::keyClick(app->md_entry, Qt::Key_F1);
    QDialog* guide = root->findChild<QDialog*>();
    QVERIFY(guide != nullptr);
    QTRY_VERIFY(guide->isVisible());
    QVERIFY(!guide->isModal());  // the window stays usable beside it
    QCOMPARE(guide->windowTitle(), QStringLiteral("原稿の書き方"));
    const QString text = guide->findChild<QTextBrowser*>()->toPlainText();
    for (const char* mark :
         {"# 書名", "### 副題", "## ", "---", "｜漢字《かんじ》", "《《傍点》》", "![説明](絵.png)",
          "青空文庫形式", "著者名", "挿絵を入れる", "ルビ・傍点・縦中横の記法を使う"}) {
      QVERIFY2(text.contains(QString::fromUtf8(mark)), mark);
    }
    guide->hide();
    app->help_btn->click();
    QVERIFY(guide->isVisible());
    QCOMPARE(root->findChildren<QDialog*>().size(), 1);  // the same guide again
  }

  // Keyboard focus shows on every button, 変換する (the default one) included:
  // a focused button is drawn otherwise than the same button unfocused.
  void a_focused_button_looks_focused() {
    app->redo_btn->setText(QStringLiteral("記法を使って変換し直す"));
    app->redo_btn->show();
    app->reveal_btn->setEnabled(true);
    app->open_btn->setEnabled(true);
    app->preview_btn->setEnabled(true);
    root->show();
    QVERIFY(QTest::qWaitForWindowActive(root.get()));
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
      app->log->setFocus();
      QTRY_VERIFY(app->log->hasFocus());
      const QImage plain = button->grab().toImage();
      button->setFocus();
      QTRY_VERIFY(button->hasFocus());
      QVERIFY2(button->grab().toImage() != plain, qPrintable(button->text()));
    }
  }

  void dropped_files_fill_their_entries() {
    QVERIFY(drop_files(*root, {QStringLiteral("/書庫/本.md")}));
    QCOMPARE(app->md_entry->text(), QStringLiteral("/書庫/本.md"));
    QCOMPARE(app->log->toPlainText(), QString());  // a text manuscript needs no word
    QVERIFY(drop_files(*root, {QStringLiteral("/t/型.DOCX"), QStringLiteral("/書庫/二.txt")}));
    QCOMPARE(app->template_entry->text(), QStringLiteral("/t/型.DOCX"));
    QCOMPARE(app->md_entry->text(), QStringLiteral("/書庫/二.txt"));
    QCOMPARE(app->log->toPlainText(), QStringLiteral("テンプレートとして設定しました：型.DOCX\n"));
    QVERIFY(!drop_files(*root, {QStringLiteral("/書庫/画像.png")}));
    QCOMPARE(app->md_entry->text(), QStringLiteral("/書庫/二.txt"));
  }

  // A Word document written as a manuscript goes to the manuscript row; one
  // with the template's styles stays the template.
  void a_dropped_word_manuscript_fills_the_manuscript_entry() {
    test_support::TempDir folder;
    const fs::path manuscript = folder / "原稿.docx";
    test_support::write_package(manuscript,
                                test_support::docx_parts("<w:p><w:r><w:t>本文</w:t></w:r></w:p>",
                                                         test_support::styles_xml({})));
    const QString manuscript_text = QString::fromStdU16String(manuscript.u16string());
    QComboBox* format = app->_option_choices.value(QStringLiteral("manuscript_format"));
    QVERIFY(format->isEnabled());
    QVERIFY(drop_files(*root, {manuscript_text}));
    QCOMPARE(app->md_entry->text(), manuscript_text);
    QCOMPARE(app->chosen_options().reading.format, book_model::ManuscriptFormat::docx);
    // The list of text formats has nothing to say about a Word document.
    QVERIFY(!format->isEnabled());
    QVERIFY(format->toolTip().contains(QStringLiteral("Word")));
    QCOMPARE(app->log->toPlainText(),
             QStringLiteral("Word 文書を原稿として読み込みました：原稿.docx\n"));

    const QString kit_template =
        QString::fromStdU16String(test_support::kit_template().u16string());
    QVERIFY(drop_files(*root, {kit_template}));
    QCOMPARE(app->template_entry->text(), kit_template);
    QCOMPARE(app->md_entry->text(), manuscript_text);
    QVERIFY(app->log->toPlainText().endsWith(QStringLiteral("テンプレートとして設定しました：") +
                                             QFileInfo(kit_template).fileName() +
                                             QStringLiteral("\n")));

    // Typed with blanks around it, as the run trims it.
    app->md_entry->setText(QStringLiteral(" ") + manuscript_text + QStringLiteral("　"));
    QCOMPARE(app->chosen_options().reading.format, book_model::ManuscriptFormat::docx);
    app->md_entry->setText(QStringLiteral("/書庫/本.md"));
    QVERIFY(format->isEnabled());
    QCOMPARE(app->chosen_options().reading.format, book_model::ManuscriptFormat::heading_marks);
  }
};

QTEST_MAIN(AppTest)
#include "app_test.moc"
