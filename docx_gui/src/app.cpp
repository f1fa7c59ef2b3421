#include "docx_gui/app.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

#include "document_layer/files.hpp"

namespace docx_gui {

namespace fs = std::filesystem;

namespace {

constexpr int WINDOW_WIDTH = 640;
constexpr int WINDOW_HEIGHT = 420;
constexpr int MIN_WIDTH = 560;
constexpr int MIN_HEIGHT = 380;
constexpr int WINDOW_PADDING = 6;
constexpr int LOG_LINES = 12;
constexpr int BUTTON_GAP = 10;
// Every grid cell keeps 10 px to its left and right and 6 px above and below.
const QMargins CELL_PADDING(10, 6, 10, 6);
const QMargins LOG_PADDING(10, 0, 10, 10);

const QString MD_FILTERS = QStringLiteral("原稿ファイル (*.md *.txt);;すべて (*)");
const QString TEMPLATE_FILTERS = QStringLiteral("Word文書 (*.docx);;すべて (*)");

// Qt's parent owns every widget and layout made here.
template <class Widget, class... Arguments>
Widget* child(Arguments&&... arguments) {
  return new Widget(std::forward<Arguments>(arguments)...);
}

// A grid cell: `widget` surrounded by `padding`, placed by `alignment`.
QLayout* cell(QWidget* widget, const QMargins& padding, Qt::Alignment alignment = {}) {
  auto* box = child<QVBoxLayout>();
  box->setContentsMargins(padding);
  box->setSpacing(0);
  box->addWidget(widget, 0, alignment);
  return box;
}

QLayout* cell(QLayout* layout, const QMargins& padding) {
  auto* box = child<QVBoxLayout>();
  box->setContentsMargins(padding);
  box->setSpacing(0);
  box->addLayout(layout);
  return box;
}

// A row of the grid: label, entry (the growing column) and its picker button.
void add_file_row(QGridLayout& grid, int row, const QString& label, QLineEdit* entry,
                  QPushButton* browse) {
  grid.addLayout(cell(child<QLabel>(label), CELL_PADDING, Qt::AlignLeft | Qt::AlignVCenter), row,
                 0);
  grid.addLayout(cell(entry, CELL_PADDING), row, 1);
  grid.addLayout(cell(browse, CELL_PADDING), row, 2);
}

}  // namespace

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WordWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setAcceptDrops(false);
}

QSize LogView::sizeHint() const {
  const QMargins frame = contentsMargins();
  const int text_height =
      fontMetrics().lineSpacing() * LOG_LINES + 2 * static_cast<int>(document()->documentMargin());
  return {QPlainTextEdit::sizeHint().width(), text_height + frame.top() + frame.bottom()};
}

App::App(QWidget& root, const convert_to_vertical_docx::KitPaths& kit, Desktop& desktop,
         ConversionRunner::Converter converter)
    : QObject(&root),
      root(root),
      _kit(kit),
      _desktop(desktop),
      _runner(new ConversionRunner(this, std::move(converter))) {
  root.setWindowTitle(QStringLiteral("ミレルン"));
  root.resize(WINDOW_WIDTH, WINDOW_HEIGHT);
  root.setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
  build_rows();
  connect_actions();
  root.setAcceptDrops(true);
  root.installEventFilter(this);
}

void App::build_rows() {
  auto* outer = child<QVBoxLayout>(&root);
  outer->setContentsMargins(WINDOW_PADDING, WINDOW_PADDING, WINDOW_PADDING, WINDOW_PADDING);
  auto* frame = child<QWidget>();
  outer->addWidget(frame);
  auto* grid = child<QGridLayout>(frame);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(4, 1);

  md_entry = child<QLineEdit>();
  md_browse_btn = child<QPushButton>(QStringLiteral("参照..."));
  add_file_row(*grid, 0, QStringLiteral("原稿（.md / .txt）"), md_entry, md_browse_btn);

  template_entry = child<QLineEdit>(to_qstring(_kit.DEFAULT_TEMPLATE_PATH));
  template_browse_btn = child<QPushButton>(QStringLiteral("参照..."));
  add_file_row(*grid, 1, QStringLiteral("テンプレート（.docx）"), template_entry,
               template_browse_btn);

  convert_btn = child<QPushButton>(QStringLiteral("変換する"));
  reveal_btn = child<QPushButton>(QStringLiteral("出力先を開く（Finder）"));
  reveal_btn->setEnabled(false);
  progress = child<QProgressBar>();
  progress->setTextVisible(false);
  stop_progress();
  auto* actions = child<QHBoxLayout>();
  actions->setContentsMargins(0, 0, 0, 0);
  actions->setSpacing(BUTTON_GAP);
  actions->addWidget(convert_btn);
  actions->addWidget(reveal_btn);
  actions->addWidget(progress, 1);
  grid->addLayout(cell(actions, CELL_PADDING), 2, 0, 1, 3);

  grid->addLayout(
      cell(child<QLabel>(QStringLiteral("結果")), CELL_PADDING, Qt::AlignLeft | Qt::AlignTop), 3,
      0);
  log = child<LogView>(nullptr);
  grid->addLayout(cell(log, LOG_PADDING), 4, 0, 1, 3);

  for (QLineEdit* entry : {md_entry, template_entry}) {
    entry->setAcceptDrops(false);  // a dropped file goes to the window, which picks the entry
  }
  QWidget::setTabOrder(md_entry, md_browse_btn);
  QWidget::setTabOrder(md_browse_btn, template_entry);
  QWidget::setTabOrder(template_entry, template_browse_btn);
  QWidget::setTabOrder(template_browse_btn, convert_btn);
  QWidget::setTabOrder(convert_btn, reveal_btn);
  QWidget::setTabOrder(reveal_btn, log);
}

void App::connect_actions() {
  connect(md_browse_btn, &QPushButton::clicked, this, [this] { guarded([this] { browse_md(); }); });
  connect(template_browse_btn, &QPushButton::clicked, this,
          [this] { guarded([this] { browse_template(); }); });
  connect(reveal_btn, &QPushButton::clicked, this,
          [this] { guarded([this] { reveal_output(); }); });
  connect(convert_btn, &QPushButton::clicked, this,
          [this] { guarded([this] { run_conversion(); }); });
  connect(_runner, &ConversionRunner::started, this,
          [this](const fs::path& output, bool renamed) { on_started(output, renamed); });
  connect(_runner, &ConversionRunner::placed_elsewhere, this, [this](const fs::path& output) {
    log_write(QStringLiteral("変換中に同名のファイルが作られたため、別名で保存しました：") +
              to_qstring(output.filename()));
  });
  connect(_runner, &ConversionRunner::succeeded, this,
          [this](const convert_to_vertical_docx::ConversionResult& result) {
            guarded([&] {
              on_success(result);
              finish_run();
            });
          });
  connect(_runner, &ConversionRunner::failed, this,
          [this](const std::exception_ptr& error, const QString& trace) {
            guarded([&] {
              on_error(error, trace);
              finish_run();
            });
          });
  // The platform's quit keys (Ctrl+Q, ⌘Q) close the window, as in any desktop program.
  auto* quit = child<QShortcut>(QKeySequence::Quit, &root);
  connect(quit, &QShortcut::activated, &root, &QWidget::close);
}

void App::log_write(const QString& text) {
  QTextCursor end(log->document());
  end.movePosition(QTextCursor::End);
  end.insertText(text + QLatin1Char('\n'));
  log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

void App::log_clear() {
  log->clear();
}

void App::start_progress() {
  progress->setRange(0, 0);  // Qt's busy indicator: the style animates it
}

void App::stop_progress() {
  progress->setRange(0, 1);
  progress->setValue(0);
}

bool App::progress_running() const {
  return progress->minimum() == 0 && progress->maximum() == 0;
}

fs::path start_folder(const QString& entry_text, const fs::path& fallback) {
  const fs::path folder = to_path(entry_text).parent_path();
  return folder.empty() ? fallback : folder;
}

void App::browse_md() {
  const auto chosen =
      _desktop.open_file(root, QStringLiteral("原稿ファイルを選択（.md / .txt）"),
                         to_qstring(start_folder(md_entry->text(), _kit.BOOKS_DIR)), MD_FILTERS);
  if (chosen) {
    md_entry->setText(*chosen);
  }
}

void App::browse_template() {
  const auto chosen = _desktop.open_file(
      root, QStringLiteral("テンプレート（.docx）を選択"),
      to_qstring(start_folder(template_entry->text(), _kit.KIT_ROOT)), TEMPLATE_FILTERS);
  if (chosen) {
    template_entry->setText(*chosen);
  }
}

void App::reveal_output() {
  if (!_last_output || !document_layer::path_exists(*_last_output)) {
    _desktop.show_information(root, QStringLiteral("案内"),
                              QStringLiteral("まだ出力ファイルがありません。"));
    return;
  }
  const RevealCommand command = reveal_command(document_layer::current_platform(), *_last_output);
  _desktop.run_and_wait(command.program, command.arguments);
}

namespace {

std::string message_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const document_layer::Failure& failure) {
    return failure.message();
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
    return "原因不明の失敗です";
  }
}

}  // namespace

void App::run_conversion() {
  if (const auto missing = _runner->start(template_entry->text(), md_entry->text())) {
    _desktop.show_error(root, QStringLiteral("入力不足"), *missing);
  }
}

void App::on_started(const fs::path& output_path, bool renamed) {
  // Disabling the focused button hands the focus on; it comes back at the end.
  _focus_returns_to_convert = convert_btn->hasFocus();
  convert_btn->setEnabled(false);
  reveal_btn->setEnabled(false);
  start_progress();
  log_clear();
  log_write(QStringLiteral("変換を開始します..."));
  if (renamed) {
    log_write(QStringLiteral("同名のファイルがすでにあるため、別名で保存します：") +
              to_qstring(output_path.filename()));
  }
}

void App::finish_run() {
  if (_focus_returns_to_convert) {
    convert_btn->setFocus();
  }
}

void App::on_success(const convert_to_vertical_docx::ConversionResult& result) {
  stop_progress();
  convert_btn->setEnabled(true);
  reveal_btn->setEnabled(true);
  log_write(QStringLiteral("✅ 変換が完了しました。"));
  log_write(QStringLiteral("表題: ") + QString::fromStdString(result.title));
  if (result.subtitle && !result.subtitle->empty()) {
    log_write(QStringLiteral("副題: ") + QString::fromStdString(*result.subtitle));
  }
  log_write(QStringLiteral("段落数: %1 ／ 文字数: %2").arg(result.paragraphs).arg(result.chars));
  log_write(QStringLiteral("出力: ") + to_qstring(result.output_path));
  _last_output = result.output_path;
}

void App::on_error(const std::exception_ptr& exc, const QString& tb) {
  stop_progress();
  convert_btn->setEnabled(true);
  const QString message = QString::fromStdString(message_of(exc));
  log_write(QStringLiteral("❌ 変換に失敗しました。"));
  log_write(message);
  log_write(tb);
  _desktop.show_error(root, QStringLiteral("変換エラー"), message);
}

bool App::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &root && (event->type() == QEvent::DragEnter || event->type() == QEvent::Drop)) {
    bool taken = false;
    guarded([&] { taken = take_dropped_files(event); });
    return taken;
  }
  return QObject::eventFilter(watched, event);
}

namespace {

enum class DroppedKind { manuscript, template_document, other };

DroppedKind kind_of_dropped(const QString& path) {
  const QString lower = path.toLower();
  if (lower.endsWith(QLatin1String(".md")) || lower.endsWith(QLatin1String(".txt"))) {
    return DroppedKind::manuscript;
  }
  if (lower.endsWith(QLatin1String(".docx"))) {
    return DroppedKind::template_document;
  }
  return DroppedKind::other;
}

}  // namespace

// A manuscript dropped on the window fills the manuscript entry, a .docx the
// template entry; anything else is refused at the border.
bool App::take_dropped_files(QEvent* event) {
  auto* drop = static_cast<QDropEvent*>(event);
  const QMimeData* data = drop->mimeData();
  if (data == nullptr || !data->hasUrls()) {
    return false;
  }
  QString manuscript;
  QString template_document;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) {
      continue;
    }
    const QString path = url.toLocalFile();
    switch (kind_of_dropped(path)) {
      case DroppedKind::manuscript:
        manuscript = path;
        break;
      case DroppedKind::template_document:
        template_document = path;
        break;
      case DroppedKind::other:
        break;
    }
  }
  if (manuscript.isEmpty() && template_document.isEmpty()) {
    return false;
  }
  if (event->type() == QEvent::Drop) {
    if (!manuscript.isEmpty()) {
      md_entry->setText(manuscript);
    }
    if (!template_document.isEmpty()) {
      template_entry->setText(template_document);
    }
  }
  drop->acceptProposedAction();
  return true;
}

}  // namespace docx_gui
