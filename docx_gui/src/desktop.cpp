#include "docx_gui/desktop.hpp"

#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>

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

  int run_and_wait(const QString& program, const QStringList& arguments) override {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(-1)) {
      throw Failure(foundation::kind::file_system,
                    "コマンドを起動できません: " + program.toStdString() + "（" +
                        process.errorString().toStdString() + "）");
    }
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit) {
      throw Failure(foundation::kind::file_system,
                    "コマンドが異常終了しました: " + program.toStdString());
    }
    return process.exitCode();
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
