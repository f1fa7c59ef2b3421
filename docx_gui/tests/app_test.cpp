// The window under Qt's offscreen platform: its construction, log, pickers,
// reveal action and dropped files.

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "docx_gui/app.hpp"
#include "fake_desktop.hpp"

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
    QVERIFY(!app->progress_running());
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
                                   app->convert_btn,
                                   app->reveal_btn,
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
    QCOMPARE(desktop->dialogs[0].filters, QStringLiteral("原稿ファイル (*.md *.txt);;すべて (*)"));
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

  void reveal_without_an_output_explains_and_runs_nothing() {
    app->reveal_output();
    set_last_output(fs::temp_directory_path() / "vdocx-no-such-output.docx");
    app->reveal_output();
    QCOMPARE(desktop->boxes.size(), std::size_t{2});
    for (const MessageBox& box : desktop->boxes) {
      QCOMPARE(box.icon, QStringLiteral("information"));
      QCOMPARE(box.title, QStringLiteral("案内"));
      QCOMPARE(box.text, QStringLiteral("まだ出力ファイルがありません。"));
    }
    QVERIFY(desktop->commands.empty());
  }

  void reveal_opens_the_outputs_folder_and_survives_a_missing_command() {
    const fs::path output = fs::temp_directory_path();  // anything that exists
    set_last_output(output);
    app->reveal_btn->setEnabled(true);
    app->reveal_btn->click();
    QCOMPARE(desktop->commands.size(), std::size_t{1});
    QCOMPARE(desktop->commands[0].program, QStringLiteral("xdg-open"));
    QCOMPARE(desktop->commands[0].arguments, QStringList{to_qstring(output.parent_path())});
    desktop->commands_fail = true;
    app->reveal_btn->click();  // the failure goes to the error stream, not to Qt
    QVERIFY(app->reveal_btn->isEnabled());
    QVERIFY(app->convert_btn->isEnabled());
    QVERIFY(desktop->boxes.empty());
  }

  void reveal_commands_per_platform() {
    using document_layer::Platform;
    const fs::path output = fs::path("/書庫/本.docx");
    const RevealCommand mac = reveal_command(Platform::macos, output);
    QCOMPARE(mac.program, QStringLiteral("open"));
    QCOMPARE(mac.arguments, (QStringList{QStringLiteral("-R"), QStringLiteral("/書庫/本.docx")}));
    const RevealCommand windows = reveal_command(Platform::windows, output);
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

  void the_native_desktop_reports_a_command_that_cannot_start() {
    const auto native = native_desktop();
    try {
      native->run_and_wait(QStringLiteral("/no/such/vdocx-command"), {});
      QFAIL("no failure");
    } catch (const document_layer::Failure& failure) {
      QCOMPARE(QString::fromStdString(failure.kind()), QStringLiteral("OSError"));
      QVERIFY(failure.message().find("/no/such/vdocx-command") != std::string::npos);
    }
  }

  void dropped_files_fill_their_entries() {
    QVERIFY(drop_files(*root, {QStringLiteral("/書庫/本.md")}));
    QCOMPARE(app->md_entry->text(), QStringLiteral("/書庫/本.md"));
    QVERIFY(drop_files(*root, {QStringLiteral("/t/型.DOCX"), QStringLiteral("/書庫/二.txt")}));
    QCOMPARE(app->template_entry->text(), QStringLiteral("/t/型.DOCX"));
    QCOMPARE(app->md_entry->text(), QStringLiteral("/書庫/二.txt"));
    QVERIFY(!drop_files(*root, {QStringLiteral("/書庫/画像.png")}));
    QCOMPARE(app->md_entry->text(), QStringLiteral("/書庫/二.txt"));
  }
};

QTEST_MAIN(AppTest)
#include "app_test.moc"
