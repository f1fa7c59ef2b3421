// The preview opened from the window, under a display (Xvfb when none is
// set): after the sample is converted with a cover, Ctrl+P opens a window
// titled after the book, on its cover, and pressing it again shows the book
// in that one window rather than a second.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <memory>

#include "book_preview/preview_package.hpp"
#include "book_preview/preview_scheme.hpp"
#include "book_preview/preview_window.hpp"
#include "docx_gui/app.hpp"
#include "fake_desktop.hpp"
#include "test_support.hpp"

using namespace docx_gui;
namespace fs = std::filesystem;

namespace {

// Starting the web engine on a busy machine, converting and loading the book.
constexpr int PATIENCE_MS = 120'000;

QList<book_preview::PreviewWindow*> preview_windows() {
  QList<book_preview::PreviewWindow*> found;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<book_preview::PreviewWindow*>(widget);
        window != nullptr && window->isVisible()) {
      found << window;
    }
  }
  return found;
}

}  // namespace

class PreviewFromWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void ctrl_p_previews_the_book_just_made_on_its_cover() {
    const test_support::TempDir temp;
    const fs::path book = temp.path() / "book.md";
    fs::copy_file(test_support::kit_template().parent_path().parent_path() / "examples" / "sample" /
                      "book.md",
                  book);
    test_support::write_bytes(temp.path() / "cover.png", test_support::png_bytes(160, 256));
    const convert_to_vertical_docx::KitPaths kit = convert_to_vertical_docx::kit_paths_for(
        test_support::kit_template().parent_path().parent_path());
    docx_gui_test::FakeDesktop desktop;
    auto root = std::make_unique<QWidget>();
    App* app = new App(*root, kit, desktop);
    app->_option_choices.value(QStringLiteral("format"))->setCurrentText(QStringLiteral("両方"));
    app->md_entry->setText(to_qstring(book));
    app->cover_entry->setText(QStringLiteral("cover.png"));
    root->show();
    QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    // A virtual display has no window manager to make the window active, as a
    // click on it would, and a shortcut reaches only the active window.
    QApplication::setActiveWindow(root.get());
    QTRY_COMPARE(QApplication::activeWindow(), root.get());

    QTest::keyClick(root.get(), Qt::Key_P, Qt::ControlModifier);  // nothing made yet
    QVERIFY(preview_windows().isEmpty());
    app->convert_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!app->conversion_pending(), PATIENCE_MS);
    QVERIFY2(desktop.boxes.empty(), qPrintable(app->log->toPlainText()));

    QTest::keyClick(root.get(), Qt::Key_P, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(preview_windows().size(), 1, PATIENCE_MS);
    book_preview::PreviewWindow* window = preview_windows().front();
    QCOMPARE(window->windowTitle(), QStringLiteral("プレビュー — 灯台の見える坂道"));
    QVERIFY(window->package().spine().front().endsWith(QStringLiteral("/cover.xhtml")));
    QTRY_COMPARE_WITH_TIMEOUT(window->current_document(), std::optional<std::size_t>(0),
                              PATIENCE_MS);

    app->preview_btn->click();
    QTRY_COMPARE_WITH_TIMEOUT(preview_windows().size(), 1, PATIENCE_MS);
    QTRY_VERIFY_WITH_TIMEOUT(preview_windows().front() != window, PATIENCE_MS);
    test_support::keep_for_epubcheck(temp.path() / "book.epub");
  }

  void cleanup() {
    for (book_preview::PreviewWindow* window : preview_windows()) {
      window->close();
    }
  }
};

int main(int argc, char** argv) {
  book_preview::register_preview_scheme();
  QApplication application(argc, argv);
  PreviewFromWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "preview_from_window_test.moc"
