#pragma once

// A desktop that records what the window asks and answers from a script, so
// that no dialog or message box ever waits for a person.

#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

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
  bool commands_fail = false;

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
    boxes.push_back({"error", title, text});
  }
  void show_information(QWidget&, const QString& title, const QString& text) override {
    boxes.push_back({"information", title, text});
  }
  void run_and_wait(const QString& program, const QStringList& arguments) override {
    commands.push_back({program, arguments});
    if (commands_fail) {
      throw std::runtime_error("cannot start " + program.toStdString());
    }
  }
};

}  // namespace docx_gui_test
