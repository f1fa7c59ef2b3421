#include "docx_gui/desktop.hpp"

#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>

#include "document_layer/failure.hpp"

namespace docx_gui {

namespace fs = std::filesystem;
using document_layer::Failure;
using document_layer::Platform;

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
      return {"explorer", {"/select,", native}};
    }
    case Platform::other:
      break;
  }
  return {"xdg-open", {to_qstring(output.parent_path())}};
}

namespace {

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

  void show_error(QWidget& parent, const QString& title, const QString& text) override {
    QMessageBox::critical(&parent, title, text);
  }

  void show_information(QWidget& parent, const QString& title, const QString& text) override {
    QMessageBox::information(&parent, title, text);
  }

  void run_and_wait(const QString& program, const QStringList& arguments) override {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(-1)) {
      throw Failure(document_layer::kind::file_system,
                    "コマンドを起動できません: " + program.toStdString() + "（" +
                        process.errorString().toStdString() + "）");
    }
    process.waitForFinished(-1);
  }
};

}  // namespace

std::unique_ptr<Desktop> native_desktop() {
  return std::make_unique<NativeDesktop>();
}

}  // namespace docx_gui
