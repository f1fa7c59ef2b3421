// The window on a small screen at a high scale factor (run with a 1280 × 800
// screen and QT_SCALE_FACTOR=2): its first size fits the screen, and at its
// minimum size every row shows in full.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "docx_gui/app.hpp"
#include "docx_gui/book_info_dialog.hpp"
#include "fake_desktop.hpp"

using namespace docx_gui;
using namespace docx_gui_test;

class WindowSizeTest : public QObject {
  Q_OBJECT

  const convert_to_vertical_docx::KitPaths kit =
      convert_to_vertical_docx::kit_paths_for(std::filesystem::path("/kits/キット"));
  std::unique_ptr<QWidget> root;
  std::unique_ptr<FakeDesktop> desktop;
  App* app = nullptr;

  // Fails for each widget that is cut: outside the window, or smaller than
  // what it needs to show its text.
  void verify_nothing_cut() {
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
      if (!widget->isVisible() || widget->minimumSizeHint().isEmpty()) {
        continue;
      }
      const QString name =
          widget->metaObject()->className() + QStringLiteral(" ") + widget->accessibleName() +
          (qobject_cast<const QLabel*>(widget) ? qobject_cast<const QLabel*>(widget)->text()
                                               : QString());
      const QRect inside(widget->mapTo(root.get(), QPoint(0, 0)), widget->size());
      QVERIFY2(root->rect().contains(inside), qPrintable(name));
      QVERIFY2(widget->width() >= widget->minimumSizeHint().width(), qPrintable(name));
      QVERIFY2(widget->height() >= widget->minimumSizeHint().height(), qPrintable(name));
    }
  }

 private slots:
  void init() {
    root = std::make_unique<QWidget>();
    desktop = std::make_unique<FakeDesktop>();
    app = new App(*root, kit, *desktop);
  }
  void cleanup() { root.reset(); }

  // A window's frame lies inside the screen's free area: its buttons can be reached.
  static void verify_on_screen(const QWidget& window) {
    const QRect available = window.screen()->availableGeometry();
    QVERIFY2(window.frameGeometry().width() <= available.width() &&
                 window.frameGeometry().height() <= available.height(),
             qPrintable(QStringLiteral("%1: %2×%3")
                            .arg(window.windowTitle())
                            .arg(window.frameGeometry().width())
                            .arg(window.frameGeometry().height())));
  }

  // The message box the window shows with `show`, as it stands once shown.
  static void verify_box_on_screen(const std::function<void()>& show) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      QVERIFY(box != nullptr);
      seen = true;
      verify_on_screen(*box);
      box->close();
    });
    show();
    QVERIFY(seen);
  }

  void the_screen_is_the_small_one_at_scale_two() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    QCOMPARE(screen->devicePixelRatio(), 2.0);
    QCOMPARE(screen->availableGeometry().size(), QSize(640, 400));
  }

  void the_first_size_fits_the_screen() {
    root->show();
    QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    const QRect available = root->screen()->availableGeometry();
    QVERIFY2(root->frameGeometry().width() <= available.width() &&
                 root->frameGeometry().height() <= available.height(),
             qPrintable(QStringLiteral("%1×%2")
                            .arg(root->frameGeometry().width())
                            .arg(root->frameGeometry().height())));
    QVERIFY(root->width() >= root->minimumWidth() && root->height() >= root->minimumHeight());
  }

  void every_dialog_fits_the_screen() {
    root->show();
    QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    app->show_guide();
    app->edit_book_info();
    const QList<QDialog*> dialogs = root->findChildren<QDialog*>();
    QCOMPARE(dialogs.size(), 2);
    for (QDialog* dialog : dialogs) {
      QVERIFY(QTest::qWaitForWindowExposed(dialog));
      verify_on_screen(*dialog);
      dialog->close();
    }
  }

  // The boxes of a failure hold a message, a blank line and the advice; a
  // long path must wrap, not widen the box past the screen.
  void message_boxes_fit_the_screen() {
    const std::unique_ptr<Desktop> native = native_desktop();
    const QString path = QStringLiteral("/home/author/書きかけの原稿/長いフォルダーの名前/") +
                         QString(40, QChar(0x3042)) + QStringLiteral(".md");
    const QString text =
        QStringLiteral(
            "原稿の先頭に表題（# で始まる行）が見つかりません: %1\n\n"
            "原稿の 1 行目に「# 書名」の形で本の題名を書いてから、もう一度変換してください。"
            "青空文庫のテキストなら、「原稿の形式」で「青空文庫形式」を選んでください。")
            .arg(path);
    verify_box_on_screen([&] { native->show_error(*root, QStringLiteral("変換エラー"), text); });
    verify_box_on_screen([&] {
      native->ask(*root, QStringLiteral("変換エラー"), text,
                  QStringLiteral("原稿ファイルには手を触れずに、その文字コードで読み直した本文から"
                                 "変換します。"),
                  QStringLiteral("Shift_JIS として読み込んで変換"));
    });
  }

  void nothing_is_cut_at_the_minimum_size_data() {
    QTest::addColumn<int>("options_before_show");
    QTest::addColumn<int>("options_after_show");
    QTest::newRow("no options") << 0 << 0;
    QTest::newRow("options added while the window is built") << 4 << 0;
    QTest::newRow("options added to the shown window") << 0 << 4;
  }
  void nothing_is_cut_at_the_minimum_size() {
    QFETCH(int, options_before_show);
    QFETCH(int, options_after_show);
    // Labels as long as the switches planned for this row.
    const QStringList labels = {QStringLiteral("ルビと傍点を読む"), QStringLiteral("目次を付ける"),
                                QStringLiteral("著者名を入れる"), QStringLiteral("EPUB も作る")};
    for (int i = 0; i < options_before_show; ++i) {
      app->add_option(QString::number(i), labels[i], QStringLiteral("説明"));
    }
    root->show();
    QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    for (int i = 0; i < options_after_show; ++i) {
      const QCheckBox* box = app->add_option(QString::number(i), labels[i], QStringLiteral("説明"));
      QVERIFY(box->isVisible());
    }
    root->resize(root->minimumSize());
    QTRY_COMPARE(root->size(), root->minimumSize());
    root->layout()->activate();
    verify_nothing_cut();
  }
};

QTEST_MAIN(WindowSizeTest)
#include "window_size_test.moc"
