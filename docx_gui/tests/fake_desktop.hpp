#pragma once

// A desktop that records what the window asks and answers from a script, so
// that no dialog or message box ever waits for a person, and keeps settings in
// a file of its own, never in the user's.

#include <QSettings>
#include <QTemporaryDir>
#include <deque>
#include <optional>
#include <vector>

#include "docx_gui/desktop.hpp"
#include "foundation/failure.hpp"

namespace docx_gui_test {

struct DialogRequest {
  QString title;
  QString start_folder;
  QString filters;
};

struct MessageBox {
  QString icon;  // "error" or "information"
  QString title;
  QString text;
  QString detail;   // below the text, in a box that offers a button
  QString offered;  // that button's label; empty in a plain box
};

struct Command {
  QString program;
  QStringList arguments;
  docx_gui::CommandDone done;  // empty once the command has ended
};

class FakeDesktop final : public docx_gui::Desktop {
 public:
  std::deque<QString> dialog_answers;  // an empty answer means "cancelled"
  std::vector<DialogRequest> dialogs;
  std::vector<MessageBox> boxes;
  // Every command started, each running until end_commands (as a program the
  // window never waits for would).
  std::vector<Command> commands;
  bool accept_offers = false;  // the offered button is chosen, else the box closed

  std::optional<QString> open_file(QWidget&, const QString& title, const QString& start_folder,
                                   const QString& filters) override {
    return open_file_dialog(title, start_folder, filters);
  }
  // Records a file or folder dialog and gives the next scripted answer.
  std::optional<QString> open_file_dialog(const QString& title, const QString& start_folder,
                                          const QString& filters) {
    dialogs.push_back({title, start_folder, filters});
    if (dialog_answers.empty()) {
      return std::nullopt;
    }
    const QString answer = dialog_answers.front();
    dialog_answers.pop_front();
    if (answer.isEmpty()) {
      return std::nullopt;
    }
    return answer;
  }
  std::optional<QString> open_folder(QWidget&, const QString& title,
                                     const QString& start_folder) override {
    return open_file_dialog(title, start_folder, {});
  }
  void show_error(QWidget&, const QString& title, const QString& text) override {
    boxes.push_back({"error", title, text, {}, {}});
  }
  void show_information(QWidget&, const QString& title, const QString& text) override {
    boxes.push_back({"information", title, text, {}, {}});
  }
  bool ask(QWidget&, const QString& title, const QString& text, const QString& detail,
           const QString& offer) override {
    boxes.push_back({"error", title, text, detail, offer});
    return accept_offers;
  }
  void start_command(QObject&, const QString& program, const QStringList& arguments,
                     docx_gui::CommandDone done) override {
    commands.push_back({program, arguments, std::move(done)});
  }
  // Ends the commands still running as `end` says, reporting each as the event
  // loop would.
  void end_commands(const docx_gui::CommandEnd& end = {}) {
    for (Command& command : commands) {
      if (command.done) {
        const docx_gui::CommandDone done = std::move(command.done);
        command.done = nullptr;
        done(end);
      }
    }
  }
  QSettings& settings() override { return settings_; }
  QString settings_file() const { return settings_dir_.filePath(QStringLiteral("settings.ini")); }

 private:
  QTemporaryDir settings_dir_;
  QSettings settings_{settings_file(), QSettings::IniFormat};
};

}  // namespace docx_gui_test
