// The window on a small screen at a high scale factor (run with a 1280 × 800
// screen and QT_SCALE_FACTOR=2): its first size fits the screen, and at its
// minimum size every row shows in full.

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <memory>

#include "docx_gui/app.hpp"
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
