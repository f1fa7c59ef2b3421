// The desktop program: the window, or with --selftest the headless kit check.

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "book_preview/preview_scheme.hpp"
#include "convert_to_vertical_docx/kit.hpp"
#include "docx_gui/app.hpp"
#include "docx_gui/desktop.hpp"
#include "docx_gui/selftest.hpp"
#include "foundation/failure.hpp"
#include "foundation/platform.hpp"

namespace {

using foundation::Failure;

bool asks_for_selftest(const std::vector<std::filesystem::path>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [](const std::filesystem::path& argument) {
    return argument == std::filesystem::path("--selftest");
  });
}

// Qt ends the process on a fatal message, such as no reachable display while
// the application starts. Report it the way every other failure is reported.
void report_fatal_messages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    std::cerr << message.toStdString() << '\n' << std::flush;
    return;
  }
  const QString first_line = message.section(QLatin1Char('\n'), 0, 0);
  const Failure failure(foundation::kind::runtime,
                        "ウィンドウを開けません: " + first_line.toStdString());
  std::cout.flush();
  std::cerr << foundation::trace_text(failure) << std::flush;
  foundation::restore_console();
  std::_Exit(1);
}

int run_window(int argc, char** argv, const convert_to_vertical_docx::KitPaths& kit) {
  qInstallMessageHandler(report_fatal_messages);
  // The web engine reads its URL schemes once, as it starts with the application.
  book_preview::register_preview_scheme();
  QApplication application(argc, argv);
  qInstallMessageHandler(nullptr);
  QApplication::setApplicationDisplayName(QStringLiteral("ミレルン"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/mirerun.png")));
  // Qt's own dialogs (the file picker where the platform has none) speak the
  // user's language when Qt's translations are installed.
  QTranslator qt_texts;
  if (qt_texts.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qt_texts);
  }
  const std::unique_ptr<docx_gui::Desktop> desktop = docx_gui::native_desktop();
  QWidget root;
  docx_gui::App app(root, kit, *desktop);
  root.show();
  QApplication::exec();
  if (app.conversion_pending()) {
    // The worker is still converting and nothing may wait for it: end here,
    // before any destructor could pull the ground from under it.
    docx_gui::end_program_mid_run();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    foundation::prepare_console();
    const convert_to_vertical_docx::KitPaths& kit = convert_to_vertical_docx::running_kit();
    if (asks_for_selftest(foundation::program_arguments(argc, argv))) {
      return docx_gui::_selftest();
    }
    return run_window(argc, argv, kit);
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << foundation::trace_text(error) << std::flush;
  } catch (...) {
    std::cout.flush();
    std::cerr << "UnknownError: 原因不明の失敗です\n" << std::flush;
  }
  return 1;
}
