#pragma once

// What the window asks of the desktop: file dialogs, message boxes and the file
// manager. Behind an interface so that tests answer in place of a person.

#include <QString>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>

#include "document_layer/platform.hpp"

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
  // Runs `program` with `arguments` (no shell) and waits for it to end; its
  // status and output are ignored. Throws Failure (OSError) when it cannot start.
  virtual void run_and_wait(const QString& program, const QStringList& arguments) = 0;
};

// Native dialogs and message boxes, and real child processes.
std::unique_ptr<Desktop> native_desktop();

// The command that shows `output` in the platform's file manager: selected in
// Finder or Explorer, elsewhere its folder opened.
struct RevealCommand {
  QString program;
  QStringList arguments;
};
RevealCommand reveal_command(document_layer::Platform platform,
                             const std::filesystem::path& output);

QString to_qstring(const std::filesystem::path& path);
std::filesystem::path to_path(const QString& text);

}  // namespace docx_gui
