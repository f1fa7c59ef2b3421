// Makes the README's pictures from the program as it is: the window after
// converting the showcase manuscript into both formats, the preview on the
// book's cover and on a page of its first chapter, and the box that offers to
// read a heading-mark manuscript saved as Shift_JIS.
//
// Not a test: run it by hand after the window or the preview changed, then
// look at the pictures before committing them. From the worktree:
//
//   cmake --build --preset dev --target readme_pictures
//   export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 QTWEBENGINE_DISABLE_SANDBOX=1
//   xvfb-run -a -s "-screen 0 2560x2048x24" build/dev/docx_gui/tests/readme_pictures
//
// It writes window.png, preview-cover.png, preview-text.png and
// encoding-help.png into the folder given as its argument, else into the
// source tree's docs folder. The web view needs a display to draw, hence the
// virtual X server; at a scale factor of 2 the pictures stay crisp on a dense
// screen, and its 1280 × 1024 logical pixels hold the window and the
// smartphone page as a laptop's screen would.
//
// The pictures must show no machine's folders: the manuscript is copied into a
// scratch folder that becomes the working folder, and every entry holds a path
// relative to it, as an author's 原稿/時計店/book.md.

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "book_preview/preview_package.hpp"
#include "book_preview/preview_scheme.hpp"
#include "book_preview/preview_window.hpp"
#include "docx_gui/app.hpp"
#include "docx_gui/desktop.hpp"
#include "encoded_manuscripts.hpp"
#include "fake_desktop.hpp"
#include "open_preview.hpp"
#include "test_support.hpp"

using namespace docx_gui;
using book_preview::PreviewWindow;
namespace fs = std::filesystem;

using docx_gui_test::open_preview;

namespace {

// Starting the web engine on a busy machine, converting and loading the book.
constexpr int PATIENCE_MS = 120'000;

// The showcase's folder as an author would keep it, relative to the scratch
// folder that is the working folder while the pictures are made.
const QString MANUSCRIPT_FOLDER = QStringLiteral("原稿/時計店");
const QString TEMPLATE = QStringLiteral("template/vertical_docx_template.docx");
const QString AUTHOR = QStringLiteral("水無瀬 透");

fs::path path_of(const QString& text) {
  return to_path(text);
}

[[noreturn]] void fail(const QString& what) {
  throw std::runtime_error(what.toStdString());
}

// Waits until `done` holds, the events flowing meanwhile.
void wait_for(const std::function<bool()>& done, const QString& what) {
  if (!QTest::qWaitFor(done, PATIENCE_MS)) {
    fail(QStringLiteral("待ちきれませんでした: ") + what);
  }
}

// The widget as drawn once it has stopped changing: the web view paints a
// page in several passes after it says it is placed.
QImage settled_picture(QWidget& widget) {
  QImage last = widget.grab().toImage();
  for (int round = 0; round < 100; ++round) {
    QTest::qWait(300);
    QImage now = widget.grab().toImage();
    if (now == last) {
      return now;
    }
    last = std::move(now);
  }
  fail(QStringLiteral("絵が落ち着きません: ") + widget.windowTitle());
}

void save(const QImage& picture, const fs::path& file) {
  // No transparency in a screenshot: RGB keeps the file small.
  if (!picture.convertToFormat(QImage::Format_RGB888).save(to_qstring(file), "PNG", 0)) {
    fail(QStringLiteral("書き出せません: ") + to_qstring(file));
  }
  std::cout << file.string() << ": " << fs::file_size(file) << " bytes, " << picture.width() << "×"
            << picture.height() << '\n';
}

// A portrait cover for the showcase: night blue, a clock face stopped just
// before nine, the title in a vertical line and the author below it.
QImage showcase_cover() {
  QImage cover(1000, 1600, QImage::Format_RGB32);
  QPainter painter(&cover);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, cover.height());
  sky.setColorAt(0, QColor(0x1d, 0x2b, 0x4a));
  sky.setColorAt(1, QColor(0x0b, 0x12, 0x22));
  painter.fillRect(cover.rect(), sky);

  const QPointF centre(360, 1080);
  const double radius = 250;
  painter.setPen(QPen(QColor(0xd8, 0xc0, 0x8a), 14));
  painter.setBrush(QColor(0xf4, 0xec, 0xd8));
  painter.drawEllipse(centre, radius, radius);
  painter.setPen(QPen(QColor(0x3a, 0x2e, 0x22), 10, Qt::SolidLine, Qt::RoundCap));
  for (int hour = 0; hour < 12; ++hour) {
    const double angle = hour * M_PI / 6;
    const QPointF direction(std::sin(angle), -std::cos(angle));
    painter.drawLine(centre + direction * (radius - 40), centre + direction * (radius - 15));
  }
  const auto hand = [&](double turns, double length, int width) {
    const double angle = turns * 2 * M_PI;
    painter.setPen(QPen(QColor(0x2a, 0x20, 0x18), width, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre, centre + QPointF(std::sin(angle), -std::cos(angle)) * length);
  };
  hand((8 + 55.0 / 60) / 12, radius * 0.55, 18);  // 8:55, as the story has it
  hand(55.0 / 60, radius * 0.8, 10);

  const auto vertical = [&](const QString& text, const QFont& font, double x, double top) {
    painter.setFont(font);
    const double step = font.pixelSize() * 1.15;
    for (int i = 0; i < text.size(); ++i) {
      painter.drawText(QRectF(x, top + i * step, font.pixelSize() * 1.2, step), Qt::AlignCenter,
                       text.mid(i, 1));
    }
  };
  QFont title(QStringLiteral("Noto Serif CJK JP"));
  title.setPixelSize(112);
  title.setWeight(QFont::Bold);
  painter.setPen(QColor(0xf4, 0xec, 0xd8));
  vertical(QStringLiteral("止まった柱時計"), title, 760, 110);
  QFont author(QStringLiteral("Noto Serif CJK JP"));
  author.setPixelSize(60);
  painter.setPen(QColor(0xd8, 0xc0, 0x8a));
  vertical(QStringLiteral("水無瀬透"), author, 630, 660);
  return cover;
}

// The scratch folder as the author's: the showcase with its picture and a
// cover, and a copy of the kit's template under the kit's own relative name.
void lay_out_scratch(const fs::path& scratch, const fs::path& kit_root) {
  const fs::path folder = scratch / path_of(MANUSCRIPT_FOLDER);
  fs::create_directories(folder);
  fs::copy_file(kit_root / "examples" / "showcase" / "book.md", folder / "book.md");
  fs::copy_file(kit_root / "examples" / "showcase" / "picture.png", folder / "picture.png");
  if (!showcase_cover().save(to_qstring(folder / path_of(QStringLiteral("表紙.png"))), "PNG")) {
    fail(QStringLiteral("表紙を書き出せません"));
  }
  fs::create_directories(scratch / "template");
  fs::copy_file(test_support::kit_template(), scratch / path_of(TEMPLATE));
  // A heading-mark manuscript saved as Shift_JIS, for the box that offers to
  // read it so.
  test_support::write_bytes(folder / path_of(QStringLiteral("短編.md")), docx_gui_test::SHIFT_JIS);
}

void choose_everything(docx_gui_test::FakeDesktop& desktop) {
  QSettings& settings = desktop.settings();
  settings.setValue(QStringLiteral("options/notation"), true);
  settings.setValue(QStringLiteral("options/table_of_contents"), true);
  settings.setValue(QStringLiteral("options/images"), true);
  settings.setValue(QStringLiteral("options/format"), QStringLiteral("both"));
}

QLineEdit* author_entry(QWidget& root) {
  for (QLineEdit* entry : root.findChildren<QLineEdit*>()) {
    if (entry->placeholderText() == QStringLiteral("空欄なら入れません")) {
      return entry;
    }
  }
  fail(QStringLiteral("著者名の欄がありません"));
}

// Makes the window taller, as an author may, until the report is seen from
// its first line to its last.
void show_whole_report(QWidget& root, App& app) {
  QScrollBar& scroll = *app.log->verticalScrollBar();
  while (scroll.value() < scroll.maximum()) {
    if (root.height() > 2 * root.width()) {
      fail(QStringLiteral("結果が収まりません"));
    }
    root.resize(root.width(), root.height() + 4);
    QTest::qWait(20);  // the layout follows the new size from the event loop
  }
}

void convert(App& app) {
  app.convert_btn->click();
  wait_for([&] { return !app.conversion_pending(); }, QStringLiteral("変換"));
}

// Does `action` and waits for the preview to place a document.
void placed_after(PreviewWindow& window, const std::function<void()>& action) {
  QSignalSpy placed(&window, &PreviewWindow::placed);
  action();
  if (placed.isEmpty() && !placed.wait(PATIENCE_MS)) {
    fail(QStringLiteral("ページが表示されません"));
  }
}

std::size_t contents_entry(const PreviewWindow& window, const QString& starting) {
  const auto& contents = window.package().contents();
  for (std::size_t i = 0; i < contents.size(); ++i) {
    if (contents[i].label.startsWith(starting)) {
      return i;
    }
  }
  fail(QStringLiteral("目次にありません: ") + starting);
}

// The main window after converting, then its preview on the cover and on the
// first chapter's first page of text.
void picture_window_and_preview(const fs::path& kit_root, const fs::path& out) {
  const convert_to_vertical_docx::KitPaths kit = convert_to_vertical_docx::kit_paths_for(kit_root);
  docx_gui_test::FakeDesktop desktop;
  choose_everything(desktop);
  QWidget root;
  App* app = new App(root, kit, desktop);
  app->md_entry->setText(MANUSCRIPT_FOLDER + QStringLiteral("/book.md"));
  app->template_entry->setText(TEMPLATE);
  app->cover_entry->setText(QStringLiteral("表紙.png"));  // beside the manuscript
  author_entry(root)->setText(AUTHOR);
  root.show();
  if (!QTest::qWaitForWindowExposed(&root)) {
    fail(QStringLiteral("ウィンドウが表示されません"));
  }
  convert(*app);
  if (!desktop.boxes.empty()) {
    fail(desktop.boxes.front().text + QStringLiteral("\n") + app->log->toPlainText());
  }
  std::cout << app->log->toPlainText().toStdString() << '\n';
  show_whole_report(root, *app);
  save(settled_picture(root), out / "window.png");

  app->show_preview();
  wait_for([] { return open_preview() != nullptr; }, QStringLiteral("プレビューの窓"));
  PreviewWindow& preview = *open_preview();
  wait_for([&] { return preview.current_document() == std::optional<std::size_t>(0); },
           QStringLiteral("表紙"));
  save(settled_picture(preview), out / "preview-cover.png");

  placed_after(preview,
               [&] { preview.show_contents_entry(contents_entry(preview, QStringLiteral("雪"))); });
  save(settled_picture(preview), out / "preview-text.png");
  preview.close();
}

// Shows the system's boxes, as the window does, and keeps everything else
// (settings above all) in the fake desktop.
class SystemBoxes final : public Desktop {
 public:
  std::optional<QString> open_file(QWidget& parent, const QString& title,
                                   const QString& start_folder, const QString& filters) override {
    return fake_.open_file(parent, title, start_folder, filters);
  }
  std::optional<QString> open_folder(QWidget& parent, const QString& title,
                                     const QString& start_folder) override {
    return fake_.open_folder(parent, title, start_folder);
  }
  void show_error(QWidget& parent, const QString& title, const QString& text) override {
    native_->show_error(parent, title, text);
  }
  void show_information(QWidget& parent, const QString& title, const QString& text) override {
    native_->show_information(parent, title, text);
  }
  bool ask(QWidget& parent, const QString& title, const QString& text, const QString& detail,
           const QString& offer) override {
    return native_->ask(parent, title, text, detail, offer);
  }
  void start_command(QObject& context, const QString& program, const QStringList& arguments,
                     CommandDone done) override {
    fake_.start_command(context, program, arguments, std::move(done));
  }
  QSettings& settings() override { return fake_.settings(); }

 private:
  docx_gui_test::FakeDesktop fake_;
  std::unique_ptr<Desktop> native_ = native_desktop();
};

// The box a Shift_JIS heading-mark manuscript brings, pictured while it waits
// for the author and then closed with 閉じる.
void picture_encoding_box(const fs::path& kit_root, const fs::path& out) {
  const convert_to_vertical_docx::KitPaths kit = convert_to_vertical_docx::kit_paths_for(kit_root);
  SystemBoxes desktop;
  QWidget root;
  App* app = new App(root, kit, desktop);
  app->md_entry->setText(MANUSCRIPT_FOLDER + QStringLiteral("/短編.md"));
  app->template_entry->setText(TEMPLATE);
  root.show();
  if (!QTest::qWaitForWindowExposed(&root)) {
    fail(QStringLiteral("ウィンドウが表示されません"));
  }
  bool pictured = false;
  std::optional<QString> failure;
  QTimer watch;
  watch.setInterval(100);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || pictured) {
      return;
    }
    pictured = true;
    watch.stop();
    try {
      if (!QTest::qWaitForWindowExposed(box)) {
        fail(QStringLiteral("エラーの画面が表示されません"));
      }
      save(settled_picture(*box), out / "encoding-help.png");
    } catch (const std::exception& error) {
      failure = QString::fromStdString(error.what());
    }
    box->reject();
  });
  watch.start();
  convert(*app);
  if (failure) {
    fail(*failure);
  }
  if (!pictured) {
    fail(QStringLiteral("エラーの画面が出ませんでした:\n") + app->log->toPlainText());
  }
}

}  // namespace

int main(int argc, char** argv) {
  book_preview::register_preview_scheme();
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("ミレルン"));
  try {
    const fs::path kit_root = test_support::kit_template().parent_path().parent_path();
    const fs::path out =
        fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::path(VDOCX_SOURCE_DIR) / "docs");
    fs::create_directories(out);
    const test_support::TempDir scratch;
    lay_out_scratch(scratch.path(), kit_root);
    const fs::path before = fs::current_path();
    fs::current_path(scratch.path());
    picture_window_and_preview(kit_root, out);
    picture_encoding_box(kit_root, out);
    fs::current_path(before);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "readme_pictures: " << error.what() << '\n';
    return 1;
  }
}
