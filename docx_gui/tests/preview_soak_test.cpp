// A long session of the window with its preview, under a display (Xvfb when
// none is set) and with the window's own allocator: hundreds of jumps through
// the contents at once, pages turned both ways by keys and buttons, the
// preview closed by its keys and opened again, conversions running meanwhile,
// then a second, bigger book converted and previewed in the same session.
// The process must end normally: a heap corrupted by the web engine, as
// jemalloc's sized delete once let it be, kills it long before the end.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "book_preview/preview_package.hpp"
#include "book_preview/preview_scheme.hpp"
#include "book_preview/preview_window.hpp"
#include "docx_gui/app.hpp"
#include "fake_desktop.hpp"
#include "open_preview.hpp"
#include "test_support.hpp"

using namespace docx_gui;
using book_preview::PreviewWindow;
namespace fs = std::filesystem;

using docx_gui_test::open_preview;

namespace {

// Starting the web engine on a busy machine, converting and loading a book.
constexpr int PATIENCE_MS = 120'000;

// Does `action` and waits for the window to place a document.
bool placed_after(PreviewWindow& window, const std::function<void()>& action) {
  QSignalSpy placed(&window, &PreviewWindow::placed);
  action();
  return !placed.isEmpty() || placed.wait(PATIENCE_MS);
}

QToolButton* turn_button(PreviewWindow& window, Qt::ArrowType arrow) {
  for (QToolButton* button : window.findChildren<QToolButton*>()) {
    if (button->arrowType() == arrow) {
      return button;
    }
  }
  return nullptr;
}

// The list of a choice in the window's options row that offers `label`.
QComboBox* choice_offering(QWidget& root, const QString& label) {
  for (QComboBox* list : root.findChildren<QComboBox*>()) {
    if (list->findText(label) >= 0) {
      return list;
    }
  }
  return nullptr;
}

}  // namespace

class PreviewSoakTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    const fs::path kit_root = test_support::kit_template().parent_path().parent_path();
    sample_ = temp_.path() / "sample" / "book.md";
    fs::create_directories(sample_.parent_path());
    fs::copy_file(kit_root / "examples" / "sample" / "book.md", sample_);
    test_support::write_bytes(sample_.parent_path() / "cover.png",
                              test_support::png_bytes(160, 256));
    novel_ = temp_.path() / "ginga" / "ginga_tetsudo_no_yoru.txt";
    fs::create_directories(novel_.parent_path());
    fs::copy_file(fs::path(VDOCX_TEXTS) / "ginga_tetsudo_no_yoru.txt", novel_);

    kit_ = convert_to_vertical_docx::kit_paths_for(kit_root);
    desktop_.settings().setValue(QStringLiteral("options/format"), QStringLiteral("epub"));
    root_ = std::make_unique<QWidget>();
    app_ = new App(*root_, *kit_, desktop_);
    root_->show();
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
  }

  void a_long_session_with_the_preview_ends_normally() {
    convert(sample_, QStringLiteral("cover.png"));
    PreviewWindow* window = reopen();
    QVERIFY(window != nullptr);
    QCOMPARE(window->package().contents().front().label, QStringLiteral("表紙"));

    int jumps = 0;
    for (int round = 0; round < 3; ++round) {
      // A conversion of the same book runs while the preview is read.
      app_->run_conversion();
      for (int i = 0; i < 100; ++i, ++jumps) {
        QVERIFY2(read_on(*window, jumps), qPrintable(QStringLiteral("jump %1").arg(jumps)));
      }
      QTRY_VERIFY_WITH_TIMEOUT(!app_->conversion_pending(), PATIENCE_MS);
      // Closed by its keys, and opened again from the window.
      const QPointer<PreviewWindow> closing = window;
      QTest::keyClick(window, round % 2 == 0 ? Qt::Key_W : Qt::Key_Escape,
                      round % 2 == 0 ? Qt::ControlModifier : Qt::NoModifier);
      QTRY_VERIFY_WITH_TIMEOUT(closing.isNull(), PATIENCE_MS);
      window = reopen();
      QVERIFY(window != nullptr);
    }
    QCOMPARE(jumps, 300);

    // The second book, a real work in the Aozora Bunko's format and Shift_JIS,
    // read as the window offers to.
    QComboBox* manuscript_format = choice_offering(*root_, QStringLiteral("青空文庫形式"));
    QVERIFY(manuscript_format != nullptr);
    manuscript_format->setCurrentIndex(manuscript_format->findText(QStringLiteral("青空文庫形式")));
    desktop_.accept_offers = true;
    convert(novel_, QString());
    window = reopen();
    QVERIFY(window != nullptr);
    QCOMPARE(window->windowTitle(), QStringLiteral("プレビュー — 銀河鉄道の夜"));
    app_->run_conversion();  // the same again, while it is read
    for (int i = 0; i < 60; ++i) {
      QVERIFY2(read_on(*window, i), qPrintable(QStringLiteral("jump %1 in the novel").arg(i)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!app_->conversion_pending(), PATIENCE_MS);
    const QPointer<PreviewWindow> closing = window;
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(closing.isNull(), PATIENCE_MS);
    // Every box the session showed offered the reading of the Shift_JIS work.
    for (const docx_gui_test::MessageBox& box : desktop_.boxes) {
      QVERIFY2(!box.offered.isEmpty(), qPrintable(box.text));
    }
  }

  void cleanupTestCase() {
    root_.reset();  // the window, and the preview with it
  }

 private:
  void convert(const fs::path& manuscript, const QString& cover) {
    app_->md_entry->setText(to_qstring(manuscript));
    app_->cover_entry->setText(cover);
    app_->run_conversion();
    QTRY_VERIFY_WITH_TIMEOUT(!app_->conversion_pending(), PATIENCE_MS);
    QVERIFY2(app_->last_output() && app_->last_output()->stem() == manuscript.stem(),
             qPrintable(app_->log->toPlainText()));
  }

  // The preview of the last book, opened from the window, on its first page.
  PreviewWindow* reopen() {
    app_->show_preview();
    PreviewWindow* window = open_preview();
    if (window == nullptr) {
      return nullptr;
    }
    // A virtual display has no window manager to make it active; keys go to
    // its focus widget as a person's would.
    QApplication::setActiveWindow(window);
    if (!window->current_document() && !placed_after(*window, [] {})) {
      return nullptr;
    }
    return window;
  }

  // One jump through the contents list, as a reader picks an entry, and
  // after it a page turned: forward and back, by key or by button.
  bool read_on(PreviewWindow& window, int step) {
    auto* list = window.findChild<QComboBox*>();
    const int entry = (step * 7 + step / list->count()) % list->count();
    if (!placed_after(window, [&] {
          list->setCurrentIndex(entry);
          emit list->activated(entry);
        })) {
      return false;
    }
    QWidget* focus = window.focusWidget() != nullptr ? window.focusWidget() : &window;
    switch (step % 4) {
      case 0:
        return placed_after(window, [&] { QTest::keyClick(focus, Qt::Key_Left); });
      case 1:
        return placed_after(window, [&] { QTest::keyClick(focus, Qt::Key_PageUp); });
      case 2:
        return placed_after(window, [&] { turn_button(window, Qt::LeftArrow)->click(); });
      default:
        return placed_after(window, [&] { turn_button(window, Qt::RightArrow)->click(); });
    }
  }

  test_support::TempDir temp_;
  fs::path sample_;
  fs::path novel_;
  std::optional<convert_to_vertical_docx::KitPaths> kit_;
  docx_gui_test::FakeDesktop desktop_;
  std::unique_ptr<QWidget> root_;
  App* app_ = nullptr;
};

int main(int argc, char** argv) {
  book_preview::register_preview_scheme();
  QApplication application(argc, argv);
  PreviewSoakTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "preview_soak_test.moc"
