#pragma once

// What the window asks of the desktop: file dialogs, message boxes, the file
// manager and the author's remembered choices. Behind an interface so that
// tests answer in place of a person and never touch the author's settings.

#include <QString>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>

#include "foundation/platform.hpp"

class QSettings;
class QWidget;

namespace docx_gui {

class Desktop {
 public:
  virtual ~Desktop() = default;

  // An open-file dialog; nothing when the user cancels. `filters` in Qt's form,
  // "Name (*.a *.b);;Other (*)".
  virtual std::optional<QString> open_file(QWidget& parent, const QString& title,
                                           const QString& start_folder, const QString& filters) = 0;
  virtual void show_error(QWidget& parent, const QString& title, const QString& text) = 0;
  virtual void show_information(QWidget& parent, const QString& title, const QString& text) = 0;
  // An error box with `text` and, below it, `detail`, offering `offer` as its
  // default button (Return accepts it) beside a button that only closes. True
  // when the author chose `offer`.
  virtual bool ask(QWidget& parent, const QString& title, const QString& text,
                   const QString& detail, const QString& offer) = 0;
  // Runs `program` with `arguments` (no shell), waits for it to end and returns
  // its exit status; its output is not read. Throws Failure (OSError) when it
  // cannot start or crashes.
  virtual int run_and_wait(const QString& program, const QStringList& arguments) = 0;
  // Where the window keeps the author's choices between runs.
  virtual QSettings& settings() = 0;
};

// Native dialogs and message boxes, real child processes, and the settings of
// the user who runs the program. Needs a QApplication.
std::unique_ptr<Desktop> native_desktop();

// The command that shows `output` in the platform's file manager: selected in
// Finder or Explorer, elsewhere its folder opened.
struct RevealCommand {
  QString program;
  QStringList arguments;
  bool status_tells_failure = true;  // Explorer ends with status 1 even when it succeeds
};
RevealCommand reveal_command(foundation::Platform platform,
                             const std::filesystem::path& output);

QString to_qstring(const std::filesystem::path& path);
std::filesystem::path to_path(const QString& text);

}  // namespace docx_gui
