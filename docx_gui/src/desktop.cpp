#include "docx_gui/desktop.hpp"

#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QSettings>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <QProcess>
#else
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;
#endif

#include "docx_gui/guarded.hpp"
#include "foundation/failure.hpp"

namespace docx_gui {

namespace fs = std::filesystem;
using foundation::Failure;
using foundation::Platform;

QString to_qstring(const fs::path& path) {
#if defined(_WIN32)
  return QString::fromStdWString(path.native());
#else
  return QString::fromStdString(path.native());
#endif
}

fs::path to_path(const QString& text) {
#if defined(_WIN32)
  return fs::path(text.toStdWString());
#else
  return fs::path(text.toStdString());
#endif
}

RevealCommand reveal_command(Platform platform, const fs::path& output) {
  switch (platform) {
    case Platform::macos:
      return {"open", {"-R", to_qstring(output)}};
    case Platform::windows: {
      // Explorer takes only backslashes after /select, (with a slash it opens
      // the Documents folder instead); our paths may join with '/'. Done on the
      // text, so that the rule holds whichever platform runs it.
      QString native = to_qstring(output);
      native.replace(QLatin1Char('/'), QLatin1Char('\\'));
      return {"explorer", {"/select,", native}, false};
    }
    case Platform::other:
      break;
  }
  return {"xdg-open", {to_qstring(output.parent_path())}};
}

RevealCommand open_command(Platform platform, const fs::path& book) {
  switch (platform) {
    case Platform::macos:
      return {"open", {to_qstring(book)}};
    case Platform::windows: {
      // Explorer given a document opens it in the program registered for its
      // type, as a double click would; its status says nothing either way.
      QString native = to_qstring(book);
      native.replace(QLatin1Char('/'), QLatin1Char('\\'));
      return {"explorer", {native}, false};
    }
    case Platform::other:
      break;
  }
  return {"xdg-open", {to_qstring(book)}};
}

namespace {

// The window's end of a command being watched: the command's end reaches
// `done` through the event loop, and only while this object lives (its parent
// owns it; it goes once it has reported).
class CommandWatch final : public QObject {
 public:
  // What the watching thread holds: the watch while it lives, behind a lock
  // that its destructor takes too, so that nothing is posted to it once gone.
  struct Link {
    std::mutex mutex;
    CommandWatch* watch = nullptr;
  };

  CommandWatch(QObject& context, CommandDone done)
      : QObject(&context), done_(std::move(done)), link_(std::make_shared<Link>()) {
    link_->watch = this;
  }
  ~CommandWatch() override {
    const std::lock_guard lock(link_->mutex);
    link_->watch = nullptr;
  }
  CommandWatch(const CommandWatch&) = delete;
  CommandWatch& operator=(const CommandWatch&) = delete;

  const std::shared_ptr<Link>& link() const { return link_; }

  // Reports `end` to the watch behind `link` from any thread; nothing when the
  // watch is gone. Qt drops what is posted to an object deleted before it runs.
  static void deliver(const std::shared_ptr<Link>& link, CommandEnd end) noexcept {
    guarded([&] {
      const std::lock_guard lock(link->mutex);
      if (CommandWatch* watch = link->watch) {
        QMetaObject::invokeMethod(
            watch, [watch, end] { watch->finish(end); }, Qt::QueuedConnection);
      }
    });
  }

 private:
  void finish(const CommandEnd& end) {
    guarded([&] { done_(end); });
    deleteLater();
  }

  CommandDone done_;
  std::shared_ptr<Link> link_;
};

// Qt's parent owns the watch.
CommandWatch& new_watch(QObject& context, CommandDone done) {
  return *new CommandWatch(context, std::move(done));
}

#if defined(_WIN32)

// Windows has no fork to watch: the program is started on its own, and its
// start is all there is to report.
void start_watched(const QString& program, const QStringList& arguments,
                   const std::shared_ptr<CommandWatch::Link>& link) {
  CommandEnd end;
  if (!QProcess::startDetached(program, arguments)) {
    std::cerr << foundation::trace_text(
                     Failure(foundation::kind::file_system,
                             "コマンドを起動できません: " + program.toStdString()))
              << std::flush;
    end.how = CommandEnd::How::not_started;
  }
  CommandWatch::deliver(link, end);
}

#else

CommandEnd end_of(int wait_status) {
  CommandEnd end;
  if (WIFEXITED(wait_status)) {
    end.status = WEXITSTATUS(wait_status);
  } else {
    end.how = CommandEnd::How::crashed;
  }
  return end;
}

// Started at once on this thread (posix_spawnp tells when the program cannot
// run); a thread of its own waits for the end, which may be long in coming: a
// desktop without a session service runs the file manager or the book's
// program in the foreground of xdg-open. The thread holds no widget and only a
// share of the link, so the window may close meanwhile; the program is never
// killed with it.
void start_watched(const QString& program, const QStringList& arguments,
                   const std::shared_ptr<CommandWatch::Link>& link) {
  std::vector<std::string> texts{program.toStdString()};
  for (const QString& argument : arguments) {
    texts.push_back(argument.toStdString());
  }
  std::vector<char*> argv;
  for (std::string& text : texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    std::cerr << foundation::trace_text(Failure(
                     foundation::kind::file_system,
                     "コマンドを起動できません: " + texts[0] + "（" + std::strerror(error) + "）"))
              << std::flush;
    CommandEnd end;
    end.how = CommandEnd::How::not_started;
    CommandWatch::deliver(link, end);
    return;
  }
  try {
    std::thread([pid, link] {
      int wait_status = 0;
      pid_t waited = -1;
      do {
        waited = waitpid(pid, &wait_status, 0);
      } while (waited == -1 && errno == EINTR);
      // Reaped elsewhere (SIGCHLD ignored): it ran, how it ended is not known.
      CommandWatch::deliver(link, waited == pid ? end_of(wait_status) : CommandEnd{});
    }).detach();
  } catch (const std::system_error&) {
    CommandWatch::deliver(link, CommandEnd{});  // no thread to watch it: it runs unwatched
  }
}

#endif

class NativeDesktop final : public Desktop {
 public:
  std::optional<QString> open_file(QWidget& parent, const QString& title,
                                   const QString& start_folder, const QString& filters) override {
    const QString chosen = QFileDialog::getOpenFileName(&parent, title, start_folder, filters);
    if (chosen.isEmpty()) {
      return std::nullopt;
    }
    return chosen;
  }

  std::optional<QString> open_folder(QWidget& parent, const QString& title,
                                     const QString& start_folder) override {
    const QString chosen = QFileDialog::getExistingDirectory(&parent, title, start_folder);
    if (chosen.isEmpty()) {
      return std::nullopt;
    }
    return chosen;
  }

  void show_error(QWidget& parent, const QString& title, const QString& text) override {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, &parent);
    show(box);
  }

  void show_information(QWidget& parent, const QString& title, const QString& text) override {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, &parent);
    show(box);
  }

  bool ask(QWidget& parent, const QString& title, const QString& text, const QString& detail,
           const QString& offer) override {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::NoButton, &parent);
    box.setInformativeText(detail);
    QPushButton* accept = box.addButton(offer, QMessageBox::AcceptRole);
    QPushButton* close = box.addButton(QStringLiteral("閉じる"), QMessageBox::RejectRole);
    box.setDefaultButton(accept);
    box.setEscapeButton(close);
    accept->setAccessibleDescription(detail);
    show(box);
    return box.clickedButton() == accept;
  }

  void start_command(QObject& context, const QString& program, const QStringList& arguments,
                     CommandDone done) override {
    start_watched(program, arguments, new_watch(context, std::move(done)).link());
  }

  QSettings& settings() override { return settings_; }

 private:
  // The texts of a box can be selected and copied: a path or a message to
  // pass on.
  static void show(QMessageBox& box) {
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
  }

  QSettings settings_{QStringLiteral("vertical-docx"), QStringLiteral("mirerun")};
};

}  // namespace

std::unique_ptr<Desktop> native_desktop() {
  return std::make_unique<NativeDesktop>();
}

}  // namespace docx_gui
