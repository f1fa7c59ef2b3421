#pragma once

// What the window asks of the desktop: file dialogs, message boxes, the file
// manager and the author's remembered choices. Behind an interface so that
// tests answer in place of a person and never touch the author's settings.

#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/platform.hpp"

class QObject;
class QSettings;
class QWidget;

namespace docx_gui {

// How a command started by Desktop::start_command ended.
struct CommandEnd {
  enum class How { exited, not_started, crashed };
  How how = How::exited;
  int status = 0;  // the exit status, when it exited
};
using CommandDone = std::function<void(const CommandEnd&)>;

class Desktop {
 public:
  virtual ~Desktop() = default;

  // An open-file dialog; nothing when the user cancels. `filters` in Qt's form,
  // "Name (*.a *.b);;Other (*)".
  virtual std::optional<QString> open_file(QWidget& parent, const QString& title,
                                           const QString& start_folder, const QString& filters) = 0;
  // A folder dialog; nothing when the user cancels.
  virtual std::optional<QString> open_folder(QWidget& parent, const QString& title,
                                             const QString& start_folder) = 0;
  virtual void show_error(QWidget& parent, const QString& title, const QString& text) = 0;
  virtual void show_information(QWidget& parent, const QString& title, const QString& text) = 0;
  // An error box with `text` and, below it, `detail`, offering `offer` as its
  // default button (Return accepts it) beside a button that only closes. True
  // when the author chose `offer`.
  virtual bool ask(QWidget& parent, const QString& title, const QString& text,
                   const QString& detail, const QString& offer) = 0;
  // Runs `program` with `arguments` (no shell) and returns at once: a file
  // manager may take seconds to come up, and the program that opens a book may
  // run until the author closes it, while the window must stay usable. `done`
  // is called later on the GUI thread, from the event loop, with how the
  // command ended, unless `context` is gone by then; a command that cannot
  // start is reported that way too. Where a started program cannot be watched
  // (Windows), it counts as exited with status 0 once it has started. The
  // program's output is not read.
  virtual void start_command(QObject& context, const QString& program, const QStringList& arguments,
                             CommandDone done) = 0;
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
RevealCommand reveal_command(foundation::Platform platform, const std::filesystem::path& output);

// The command that opens the book at `book` in the application the system has
// for its type, the path its one argument.
RevealCommand open_command(foundation::Platform platform, const std::filesystem::path& book);

QString to_qstring(const std::filesystem::path& path);
std::filesystem::path to_path(const QString& text);

}  // namespace docx_gui
