#pragma once

// A desktop that records what the window asks and answers from a script, so
// that no dialog or message box ever waits for a person, and keeps settings in
// a file of its own, never in the user's.

#include <QSettings>
#include <QTemporaryDir>
#include <deque>
#include <optional>
#include <vector>

#include "foundation/failure.hpp"
#include "docx_gui/desktop.hpp"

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
};

class FakeDesktop final : public docx_gui::Desktop {
 public:
  std::deque<QString> dialog_answers;  // an empty answer means "cancelled"
  std::vector<DialogRequest> dialogs;
  std::vector<MessageBox> boxes;
  std::vector<Command> commands;
  bool commands_fail = false;  // a command cannot start
  int command_status = 0;      // else it ends with this status
  bool accept_offers = false;  // the offered button is chosen, else the box closed

  std::optional<QString> open_file(QWidget&, const QString& title, const QString& start_folder,
                                   const QString& filters) override {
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
  int run_and_wait(const QString& program, const QStringList& arguments) override {
    commands.push_back({program, arguments});
    if (commands_fail) {
      throw foundation::Failure(foundation::kind::file_system,
                                    "cannot start " + program.toStdString());
    }
    return command_status;
  }
  QSettings& settings() override { return settings_; }
  QString settings_file() const { return settings_dir_.filePath(QStringLiteral("settings.ini")); }

 private:
  QTemporaryDir settings_dir_;
  QSettings settings_{settings_file(), QSettings::IniFormat};
};

}  // namespace docx_gui_test
