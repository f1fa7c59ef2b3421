#include "docx_gui/app.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <iostream>

#include "book_model/manuscript.hpp"

#include "docx_gui/manuscript_guide.hpp"
#include "docx_gui/screen_fit.hpp"
#include "docx_reader/docx_reader.hpp"
#include "foundation/files.hpp"
#include "foundation/zip_archive.hpp"
#include "publishing/failure_advice.hpp"
#include "publishing/format_recognition.hpp"

namespace docx_gui {

namespace fs = std::filesystem;
using publishing::OutputChoice;

namespace {

constexpr int PROGRESS_MIN_WIDTH = 8;

constexpr int WINDOW_WIDTH = 640;
constexpr int WINDOW_HEIGHT = 420;
constexpr int MIN_WIDTH = 560;
constexpr int MIN_HEIGHT = 380;
constexpr int WINDOW_PADDING = 6;
constexpr int LOG_LINES = 12;
constexpr int BUTTON_GAP = 10;
constexpr int OPTION_GAP = 16;
// Switches are laid out two to a line, so that a long label never widens the window.
constexpr int OPTION_COLUMNS = 2;

// The grid's rows, top to bottom. Only the log's row grows.
enum Row {
  MANUSCRIPT_ROW,
  TEMPLATE_ROW,
  COVER_ROW,
  OPTIONS_ROW,
  ACTIONS_ROW,
  RESULT_LABEL_ROW,
  LOG_ROW
};

const QString OPTIONS_GROUP = QStringLiteral("options/");
// The cover and book information of each manuscript folder, under the folder's
// absolute path (percent-encoded: a settings key takes '/' for a subgroup).
const QString BOOKS_GROUP = QStringLiteral("books/");
const QString COVER_KEY = QStringLiteral("cover");
// Every grid cell keeps 10 px to its left and right and 6 px above and below.
const QMargins CELL_PADDING(10, 6, 10, 6);
const QMargins LOG_PADDING(10, 0, 10, 10);

// The files last used, kept apart from the options: the manuscript (shown
// again at the next start while it exists; its folder is where the picker
// opens) and the template (the kit's again once that file is gone).
const QString MANUSCRIPT_KEY = QStringLiteral("files/manuscript");
const QString TEMPLATE_KEY = QStringLiteral("files/template");

const QString OUTPUT_FOLDER_KEY = QStringLiteral("files/output_folder");
// The window's place and size on the desktop, as Qt saves them.
const QString GEOMETRY_KEY = QStringLiteral("window/geometry");
// Remembered for each manuscript folder, with the cover: one book's author
// must never go into the next author's book.
const QString AUTHOR_KEY = QStringLiteral("author");

const QString MANUSCRIPT_FORMAT_KEY = QStringLiteral("manuscript_format");
const QString AOZORA_FORMAT = QStringLiteral("aozora");

// A text full of annotations no reader knows would otherwise bury the result
// under its warnings; the first ones show what to mend.
constexpr std::size_t MAX_WARNING_LINES = 50;
constexpr qsizetype MAX_WARNING_CHARS = 200;

// A Word manuscript is offered after the two types every manuscript dialog has.
// Word manuscripts are manuscripts too: the first, default type shows them.
const QString MD_FILTERS =
    QStringLiteral("原稿ファイル (*.md *.txt *.docx);;すべて (*);;Word文書 (*.docx)");
const QString TEMPLATE_FILTERS = QStringLiteral("Word文書 (*.docx);;すべて (*)");
const QString COVER_FILTERS = QStringLiteral("画像 (*.jpg *.jpeg *.png);;すべて (*)");

// Keyboard focus shows on every button as a ring in the style's highlight
// colour: some styles draw none of their own, or none on the default button.
// The default button (Return) has a darker frame; a focused one keeps its
// size, its thicker ring taken from the padding.
const QString FOCUS_STYLE = QStringLiteral(
    "QPushButton { border: 1px solid palette(mid); border-radius: 4px;"
    " padding: 4px 12px; background: palette(button); }"
    "QPushButton:default { border-color: palette(shadow); }"
    "QPushButton:hover { border-color: palette(dark); }"
    "QPushButton:pressed { background: palette(midlight); }"
    "QPushButton:disabled { color: palette(mid); }"
    "QPushButton:focus { border: 2px solid palette(highlight); padding: 3px 11px; }");

// Whether `path` names a file; a folder or nothing at all is no manuscript or template.
bool is_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

// The entry's text without whitespace at either end, by the converter's own
// notion of whitespace (the ideographic space included), as a run takes it.
QString trimmed_entry(const QLineEdit& entry) {
  const std::string text = entry.text().toStdString();
  const std::string_view inner = book_model::trim(text);
  return QString::fromUtf8(inner.data(), static_cast<qsizetype>(inner.size()));
}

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

// A row of the grid: label, entry (the growing column, with the buttons
// `beside` after it) and its picker button.
void add_file_row(QGridLayout& grid, int row, const QString& label, QLineEdit* entry,
                  QPushButton* browse, std::initializer_list<QPushButton*> beside = {}) {
  auto* caption = child<QLabel>(label);
  caption->setBuddy(entry);  // screen readers read the label with the entry
  grid.addLayout(cell(caption, CELL_PADDING, Qt::AlignLeft | Qt::AlignVCenter), row, 0);
  auto* field = child<QHBoxLayout>();
  field->setContentsMargins(0, 0, 0, 0);
  field->setSpacing(BUTTON_GAP);
  field->addWidget(entry, 1);
  for (QPushButton* button : beside) {
    field->addWidget(button);
  }
  grid.addLayout(cell(field, CELL_PADDING), row, 1);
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
  root.setStyleSheet(FOCUS_STYLE);
  build_rows();
  add_options();
  name_for_screen_readers();
  connect_actions();
  restore_files();
  fit_to_screen();
  restore_geometry();
  root.setAcceptDrops(true);
  root.installEventFilter(this);
}

WindowSizes window_sizes(const QSize& available, const QSize& content_minimum) {
  const QSize room = available - QSize(FRAME_ALLOWANCE_WIDTH, FRAME_ALLOWANCE_HEIGHT);
  const QSize minimum = QSize(MIN_WIDTH, MIN_HEIGHT).boundedTo(room).expandedTo(content_minimum);
  const QSize initial = QSize(WINDOW_WIDTH, WINDOW_HEIGHT).boundedTo(room).expandedTo(minimum);
  return {initial, minimum};
}

// What the rows need to show in full. Each widget's layout keeps the sizes of
// its items until its own pass, which Qt runs from the event loop: a switch
// just added would count only later. The passes run here, innermost first.
QSize App::content_minimum() {
  for (QWidget* holder : {_options_row, _options_row->parentWidget(), &root}) {
    holder->layout()->update();
    holder->layout()->activate();
  }
  return root.minimumSizeHint();
}

void App::fit_to_screen() {
  const QScreen* screen = root.screen();
  const QSize available = screen != nullptr ? screen->availableGeometry().size()
                                            : QSize(WINDOW_WIDTH + FRAME_ALLOWANCE_WIDTH,
                                                    WINDOW_HEIGHT + FRAME_ALLOWANCE_HEIGHT);
  const WindowSizes sizes = window_sizes(available, content_minimum());
  root.setMinimumSize(sizes.minimum);
  root.resize(sizes.initial);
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
  grid->setRowStretch(LOG_ROW, 1);

  md_entry = child<QLineEdit>();
  md_entry->setPlaceholderText(QStringLiteral("# 書名 で始まるテキストファイル（.md / .txt）"));
  md_browse_btn = child<QPushButton>(QStringLiteral("参照..."));
  add_file_row(*grid, MANUSCRIPT_ROW, QStringLiteral("原稿（.md / .txt）"), md_entry,
               md_browse_btn);

  template_entry = child<QLineEdit>(to_qstring(_kit.DEFAULT_TEMPLATE_PATH));
  template_entry->setPlaceholderText(
      QStringLiteral("縦書きの体裁を決める Word 文書（EPUB だけなら空欄で可）"));
  template_browse_btn = child<QPushButton>(QStringLiteral("参照..."));
  add_file_row(*grid, TEMPLATE_ROW, QStringLiteral("テンプレート（.docx）"), template_entry,
               template_browse_btn);

  // The book's information and finishing sit in the cover's row, between its
  // entry and its picker: they finish the book as the cover does, a row of
  // their own would make the window taller than a 1280 × 800 screen at a
  // scale factor of 2 leaves, and the actions row has no room left for them
  // at the window's smallest width.
  cover_entry = child<QLineEdit>();
  cover_browse_btn = child<QPushButton>(QStringLiteral("参照..."));
  book_info_btn = child<QPushButton>(QStringLiteral("書誌情報..."));
  finishing_btn = child<QPushButton>(QStringLiteral("仕上げ"));  // pops up its menu
  add_file_row(*grid, COVER_ROW, QStringLiteral("表紙"), cover_entry, cover_browse_btn,
               {book_info_btn, finishing_btn});

  // The switches sit side by side in a row of their own, hidden while there is
  // none: a new one only lengthens this row and leaves the others as they are.
  _options_label = child<QLabel>(QStringLiteral("オプション"));
  _options_label->hide();
  grid->addLayout(cell(_options_label, CELL_PADDING, Qt::AlignLeft | Qt::AlignVCenter), OPTIONS_ROW,
                  0);
  _options_row = child<QWidget>();
  _options_row->hide();
  _options = child<QGridLayout>(_options_row);
  _options->setContentsMargins(0, 0, 0, 0);
  _options->setHorizontalSpacing(OPTION_GAP);
  _options->setColumnStretch(OPTION_COLUMNS, 1);
  grid->addLayout(cell(_options_row, CELL_PADDING), OPTIONS_ROW, 1, 1, 2);

  convert_btn = child<QPushButton>(QStringLiteral("変換する"));
  preview_btn = child<QPushButton>(QStringLiteral("プレビュー"));
  preview_btn->setEnabled(false);
  // Ctrl+P on every platform (⌘P on macOS): the window prints nothing.
  preview_btn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  reveal_btn = child<QPushButton>(QStringLiteral("出力先を開く（Finder）"));
  reveal_btn->setEnabled(false);
  open_btn = child<QPushButton>(QStringLiteral("本を開く"));
  open_btn->setEnabled(false);
  help_btn = child<QPushButton>(QStringLiteral("？"));
  progress = child<QProgressBar>();
  progress->setTextVisible(false);
  // The busy indicator needs little room: the actions row must fit the
  // window's width with every button of the row.
  progress->setMinimumWidth(PROGRESS_MIN_WIDTH);
  // Idle, an empty bar looks like a text box to fill: it shows only during a
  // run, and its place stays reserved, so that the buttons never move.
  QSizePolicy progress_policy = progress->sizePolicy();
  progress_policy.setRetainSizeWhenHidden(true);
  progress->setSizePolicy(progress_policy);
  stop_progress();
  auto* actions = child<QHBoxLayout>();
  actions->setContentsMargins(0, 0, 0, 0);
  actions->setSpacing(BUTTON_GAP);
  actions->addWidget(convert_btn);
  actions->addWidget(preview_btn);
  actions->addWidget(reveal_btn);
  actions->addWidget(open_btn);
  actions->addWidget(progress, 1);
  grid->addLayout(cell(actions, CELL_PADDING), ACTIONS_ROW, 0, 1, 3);
  // Beside 結果, at the right: the actions row has no room left at the
  // window's smallest width.
  grid->addLayout(cell(help_btn, QMargins(), Qt::AlignRight | Qt::AlignTop), RESULT_LABEL_ROW, 2);
  redo_btn = child<QPushButton>();
  redo_btn->hide();
  grid->addLayout(cell(redo_btn, QMargins(0, 0, 0, 2), Qt::AlignLeft | Qt::AlignBottom),
                  RESULT_LABEL_ROW, 1);

  auto* result_label = child<QLabel>(QStringLiteral("結果"));
  grid->addLayout(cell(result_label, CELL_PADDING, Qt::AlignLeft | Qt::AlignTop), RESULT_LABEL_ROW,
                  0);
  log = child<LogView>(nullptr);
  result_label->setBuddy(log);
  grid->addLayout(cell(log, LOG_PADDING), LOG_ROW, 0, 1, 3);

  // Return presses the focused button, and 変換する from either entry (see
  // connect_actions); it is drawn as the window's default button.
  for (QPushButton* button :
       {md_browse_btn, template_browse_btn, cover_browse_btn, book_info_btn, finishing_btn,
        convert_btn, preview_btn, reveal_btn, open_btn, help_btn, redo_btn}) {
    button->setAutoDefault(true);
  }
  convert_btn->setDefault(true);

  for (QLineEdit* entry : {md_entry, template_entry, cover_entry}) {
    entry->setAcceptDrops(false);  // a dropped file goes to the window, which picks the entry
  }
  QWidget::setTabOrder(md_entry, md_browse_btn);
  QWidget::setTabOrder(md_browse_btn, template_entry);
  QWidget::setTabOrder(template_entry, template_browse_btn);
  QWidget::setTabOrder(template_browse_btn, cover_entry);
  QWidget::setTabOrder(cover_entry, book_info_btn);
  QWidget::setTabOrder(book_info_btn, finishing_btn);
  QWidget::setTabOrder(finishing_btn, cover_browse_btn);
  QWidget::setTabOrder(cover_browse_btn, convert_btn);
  QWidget::setTabOrder(convert_btn, preview_btn);
  QWidget::setTabOrder(preview_btn, reveal_btn);
  QWidget::setTabOrder(reveal_btn, open_btn);
  QWidget::setTabOrder(open_btn, help_btn);
  QWidget::setTabOrder(help_btn, redo_btn);
  QWidget::setTabOrder(redo_btn, log);
}

namespace {

// Names a control for screen readers and says what it does, read aloud and
// shown as its tooltip alike.
void describe(QWidget* widget, const QString& name, const QString& description) {
  widget->setAccessibleName(name);
  widget->setAccessibleDescription(description);
  widget->setToolTip(description);
}

}  // namespace

void App::name_for_screen_readers() {
  describe(md_entry, QStringLiteral("原稿ファイル"),
           QStringLiteral("変換する原稿（.md / .txt）の場所。最初の行に「# 書名」と表題を"
                          "書いた原稿です。Return キーで変換を始めます。"));
  describe(md_browse_btn, QStringLiteral("原稿ファイルを選ぶ"),
           QStringLiteral("原稿ファイルを選ぶ画面を開きます。"));
  describe(template_entry, QStringLiteral("テンプレート"),
           QStringLiteral("縦書きの体裁を決める Word 文書（.docx）の場所。Return "
                          "キーで変換を始めます。"));
  describe(template_browse_btn, QStringLiteral("テンプレートを選ぶ"),
           QStringLiteral("テンプレートの Word 文書を選ぶ画面を開きます。"));
  describe(cover_entry, QStringLiteral("表紙の画像"),
           QStringLiteral("EPUB の最初に出す表紙の画像（JPEG・PNG）の場所。縦長で 1600×2560 "
                          "ピクセルくらいが勧められています。Word 文書には入りません。原稿の"
                          "フォルダーごとに覚えます。"));
  describe(cover_browse_btn, QStringLiteral("表紙の画像を選ぶ"),
           QStringLiteral("表紙にする画像（JPEG・PNG）を選ぶ画面を開きます。"));
  describe(book_info_btn, QStringLiteral("書誌情報を書く"),
           QStringLiteral("発行者、発行日、ISBN、説明、シリーズと巻、版を書く画面を開きます。"
                          "EPUB の情報、Word 文書のプロパティと奥付に入ります。原稿のフォルダー"
                          "ごとに覚えます。"));
  describe(finishing_btn, QStringLiteral("本の仕上げ"),
           QStringLiteral("奥付、Kindle 用の読み方の案内、章ごとの改ページを選ぶメニューを開き"
                          "ます。選んだものには印が付きます。"));
  describe(convert_btn, QStringLiteral("変換する"),
           QStringLiteral("原稿を縦書きの本（Word 文書・EPUB）に変換し、原稿と同じフォルダーに"
                          "保存します。"));
  describe(preview_btn, QStringLiteral("プレビュー"),
           QStringLiteral("最後に変換した本を、電子書籍リーダーのように縦書きで見せます"
                          "（Ctrl+P）。出す前に、見出しや挿絵の位置を確かめられます。"));
  describe(reveal_btn, QStringLiteral("出力先を開く"),
           QStringLiteral("最後に変換した文書をファイルマネージャーで表示します。"));
  describe(open_btn, QStringLiteral("本を開く"),
           QStringLiteral("最後に変換した本を、その形式を開くアプリ（Word や電子書籍リーダー"
                          "など）で開きます。"));
  describe(help_btn, QStringLiteral("原稿の書き方"),
           QStringLiteral("原稿に使える記号（書名、見出し、ルビ、挿絵など）の案内を開きます"
                          "（F1 キー）。"));
  describe(redo_btn, QStringLiteral("変換し直す"),
           QStringLiteral("文字のまま残った記号を読むスイッチをオンにして、もう一度変換します。"
                          "いまできた本は、新しい本で置き換えます。"));
  describe(progress, QStringLiteral("変換の進み具合"),
           QStringLiteral("変換している間だけ現れ、動き続けます。"));
  describe(log, QStringLiteral("結果"),
           QStringLiteral("変換の経過と結果の報告。読み取り専用です。"));
  log->setToolTip(QString());  // it would cover the report being read
}

// The options row, left to right and line by line: one call each. The two
// lists, how the manuscript is written and what is made of it, share the last
// line across both columns: one to a column, they would widen the window.
void App::add_options() {
  QCheckBox* notation =
      add_option(QStringLiteral("notation"), QStringLiteral("ルビ・傍点・縦中横の記法を使う"),
                 QStringLiteral("｜漢字《かんじ》でルビ（読みがな）を、《《強調》》で傍点を付け、"
                                "二桁までの数字を縦書きの中で横に並べます（縦中横）。オフなら、"
                                "書いたとおりの文字のまま残ります。"));
  add_option(
      QStringLiteral("table_of_contents"), QStringLiteral("目次ページを入れる"),
      QStringLiteral("読み方の案内の後に、章と節へのリンクを並べた目次のページを入れます。"));
  add_option(QStringLiteral("images"), QStringLiteral("挿絵を入れる"),
             QStringLiteral("![説明](絵.png) とだけ書いた行に、その画像（PNG・JPEG・GIF）を"
                            "置きます。オフなら、書いたとおりの文字のまま残ります。"));
  QLineEdit* author =
      add_text_option(QStringLiteral("author"), QStringLiteral("著者名"),
                      QStringLiteral("扉ページと本の情報に入る著者名。空欄なら入れません"
                                     "（青空文庫のテキストや Word の原稿では、原稿の著者名）。"
                                     "原稿のフォルダーごとに覚えます。Return キーで変換を"
                                     "始めます。"),
                      false);
  author->setPlaceholderText(QStringLiteral("空欄なら入れません"));
  connect(author, &QLineEdit::textEdited, this,
          [this] { guarded([this] { remember_book_details(); }); });
  const OptionField manuscript_format =
      make_choice(MANUSCRIPT_FORMAT_KEY, QStringLiteral("原稿の形式"),
                  QStringLiteral("原稿の書き方。「# 書名」の行で始まる原稿か、青空文庫のテキスト"
                                 "（先頭に題名と著者名、［＃…］の注記）か。"),
                  {{QStringLiteral("heading_marks"), QStringLiteral("見出し記号（#）")},
                   {AOZORA_FORMAT, QStringLiteral("青空文庫形式")}});
  const OptionField output_format =
      make_choice(QStringLiteral("format"), QStringLiteral("出力形式"),
                  QStringLiteral("作る本の形式。Word 文書（.docx、Kindle 向け）、EPUB（ほかの"
                                 "電子書店向け）、またはその両方。"),
                  {{QStringLiteral("docx"), QStringLiteral("Word（.docx）")},
                   {QStringLiteral("epub"), QStringLiteral("EPUB")},
                   {QStringLiteral("both"), QStringLiteral("両方")}});
  place_side_by_side({manuscript_format, output_format});

  // The finishing of the book, in the menu of its button in the cover's row.
  auto* menu = child<QMenu>(finishing_btn);
  menu->setToolTipsVisible(true);
  finishing_btn->setMenu(menu);
  _finishing_menu = menu;
  keep_finishing_menu_open(*menu);
  add_menu_option(*menu, QStringLiteral("colophon"), QStringLiteral("奥付を付ける"),
                  QStringLiteral("本の最後に、題名・著者と書誌情報（発行者・発行日・版・ISBN）を"
                                 "並べた奥付のページを入れます。"));
  add_menu_option(
      *menu, QStringLiteral("reading_guide"),
      QStringLiteral("Kindle 用の読み方の案内を EPUB に入れる"),
      QStringLiteral("Kindle アプリでの読み方の案内を EPUB にも入れます。EPUB を Kindle "
                     "に出すときに使います。Word 文書には、いつも入ります。"));
  add_menu_option(*menu, QStringLiteral("word_reading_guide"),
                  QStringLiteral("Kindle 用の読み方の案内を Word 文書に入れる"),
                  QStringLiteral("Word 文書の扉の後に、Kindle アプリでの読み方の案内を入れます。"
                                 "オフなら入れません。"),
                  true);
  add_menu_option(*menu, QStringLiteral("chapter_page"),
                  QStringLiteral("章を新しいページから始める"),
                  QStringLiteral("Word 文書で、どの章も新しいページから始めます。ページをめくって"
                                 "読む本に向いています。"));
  menu->addSeparator();
  _output_folder_item = menu->addAction(QStringLiteral("出力先フォルダーを選ぶ..."));
  _output_folder_item->setCheckable(true);
  _beside_manuscript_item = menu->addAction(QStringLiteral("原稿と同じフォルダーに出力する"));
  _beside_manuscript_item->setCheckable(true);
  for (QAction* item : {_output_folder_item, _beside_manuscript_item}) {
    item->setStatusTip(
        QStringLiteral("できた本を保存するフォルダー。同じ名前の本があれば、"
                       "上書きせずに番号を付けます。"));
  }
  connect(_output_folder_item, &QAction::triggered, this,
          [this] { guarded([this] { choose_output_folder(); }); });
  connect(_beside_manuscript_item, &QAction::triggered, this,
          [this] { guarded([this] { output_beside_manuscript(); }); });
  follow_output_folder();

  // A text of the Aozora Bunko library always has its notation read: the
  // switch has nothing to change there. It keeps its state for the other format.
  // A Word manuscript is read as Word holds it: the list has nothing to
  // choose there.
  auto* format_list = static_cast<QComboBox*>(manuscript_format.focus);
  const auto follow_format = [this, format_list, notation] {
    const std::optional<book_model::ManuscriptFormat> recognised =
        publishing::recognised_format(manuscript_path());
    format_list->setEnabled(!recognised);
    format_list->setToolTip(
        recognised == book_model::ManuscriptFormat::docx
            ? QStringLiteral("Word 文書の原稿は、表題や見出しを Word のスタイルから読みます。"
                             "この選択は使いません。")
        : recognised ? QStringLiteral("この原稿は「%1」で書かれています（原稿から判断しました）。"
                                      "この選択は、形式の分からない原稿にだけ使います。")
                           .arg(QString::fromStdString(publishing::format_name(*recognised)))
                     : format_list->accessibleDescription());
    const bool aozora = recognised ? recognised == book_model::ManuscriptFormat::aozora
                                   : format_list->currentData().toString() == AOZORA_FORMAT;
    notation->setEnabled(!aozora);
    notation->setToolTip(aozora ? QStringLiteral("青空文庫形式では、記法を常に反映します。")
                                : notation->accessibleDescription());
  };
  follow_format();
  connect(format_list, &QComboBox::currentIndexChanged, this, follow_format);
  connect(md_entry, &QLineEdit::textChanged, this, follow_format);
}

RunChoices App::chosen_options() const {
  return chosen_options(manuscript_format().first);
}

RunChoices App::chosen_options(book_model::ManuscriptFormat format) const {
  RunChoices choices;
  // What the manuscript says of its format wins over the list, which may hold
  // the choice made for another book.
  choices.reading.format = format;
  // An Aozora Bunko text is Shift_JIS by definition, and sometimes UTF-8.
  if (choices.reading.format == book_model::ManuscriptFormat::aozora) {
    choices.encoding = "auto";
  }
  choices.output_folder = output_folder();
  choices.reading.notation = option(QStringLiteral("notation"));
  choices.reading.table_of_contents = option(QStringLiteral("table_of_contents"));
  choices.reading.images = option(QStringLiteral("images"));
  const QString author = text_option(QStringLiteral("author"));
  if (!author.isEmpty()) {
    choices.reading.author = author.toStdString();
  }
  // The list offers only values formats_named knows.
  choices.formats =
      *publishing::formats_named(choice_option(QStringLiteral("format")).toStdString());
  choices.stylesheet = _kit.DEFAULT_STYLESHEET_PATH;
  choices.info = _book_info;
  const std::string cover = cover_entry->text().toStdString();
  if (const std::string_view path = book_model::trim(cover); !path.empty()) {
    choices.cover = to_path(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
  }
  choices.colophon = option(QStringLiteral("colophon"));
  choices.reading_guide = option(QStringLiteral("reading_guide"));
  choices.chapter_page = option(QStringLiteral("chapter_page"));
  choices.word_reading_guide = option(QStringLiteral("word_reading_guide"));
  return choices;
}

std::pair<book_model::ManuscriptFormat, bool> App::manuscript_format() const {
  if (const auto recognised = publishing::recognised_format(manuscript_path())) {
    return {*recognised, true};
  }
  return {choice_option(MANUSCRIPT_FORMAT_KEY) == AOZORA_FORMAT
              ? book_model::ManuscriptFormat::aozora
              : book_model::ManuscriptFormat::heading_marks,
          false};
}

namespace {

[[noreturn]] void no_such_option(const QString& settings_key) {
  throw foundation::Failure(foundation::kind::runtime,
                            "そのオプションはありません: " + settings_key.toStdString());
}

// A place in the options row for `field` with its label before it, the label
// read with it by screen readers. `stretch` lets the field take the free width.
QWidget* labelled(QWidget* field, const QString& label, const QString& description, int stretch) {
  auto* holder = child<QWidget>();
  auto* line = child<QHBoxLayout>(holder);
  line->setContentsMargins(0, 0, 0, 0);
  auto* caption = child<QLabel>(label);
  caption->setBuddy(field);
  describe(field, label, description);
  line->addWidget(caption);
  line->addWidget(field, stretch);
  if (stretch == 0) {
    line->addStretch(1);
  }
  return holder;
}

}  // namespace

QComboBox* App::add_choice_option(const QString& settings_key, const QString& label,
                                  const QString& description, const QList<Choice>& choices) {
  const OptionField field = make_choice(settings_key, label, description, choices);
  place_option(field.holder, field.focus);
  return static_cast<QComboBox*>(field.focus);
}

App::OptionField App::make_choice(const QString& settings_key, const QString& label,
                                  const QString& description, const QList<Choice>& choices) {
  QSettings& settings = _desktop.settings();
  const QString key = OPTIONS_GROUP + settings_key;
  auto* list = child<QComboBox>();
  for (const Choice& choice : choices) {
    list->addItem(choice.label, choice.value);
  }
  // A stored value this list no longer offers falls back to the first choice.
  list->setCurrentIndex(std::max(0, list->findData(settings.value(key).toString())));
  QWidget* holder = labelled(list, label, description, 0);
  connect(list, &QComboBox::currentIndexChanged, this, [&settings, key, list](int) {
    settings.setValue(key, list->currentData().toString());
    settings.sync();
  });
  _option_choices.insert(settings_key, list);
  return {holder, list};
}

QString App::choice_option(const QString& settings_key) const {
  const QComboBox* list = _option_choices.value(settings_key);
  if (list == nullptr) {
    no_such_option(settings_key);
  }
  return list->currentData().toString();
}

QString App::text_option(const QString& settings_key) const {
  const QLineEdit* entry = _option_entries.value(settings_key);
  if (entry == nullptr) {
    no_such_option(settings_key);
  }
  const std::string text = entry->text().toStdString();
  const std::string_view inner = book_model::trim(text);
  return QString::fromUtf8(inner.data(), static_cast<qsizetype>(inner.size()));
}

QLineEdit* App::add_text_option(const QString& settings_key, const QString& label,
                                const QString& description, bool remembered) {
  QSettings& settings = _desktop.settings();
  const QString key = OPTIONS_GROUP + settings_key;
  auto* entry =
      child<QLineEdit>(remembered ? settings.value(key, QString()).toString() : QString());
  QWidget* holder = labelled(entry, label, description, 1);
  if (remembered) {
    connect(entry, &QLineEdit::textChanged, this, [&settings, key](const QString& text) {
      settings.setValue(key, text);
      settings.sync();
    });
  }
  // Return converts, as in the file entries.
  connect(entry, &QLineEdit::returnPressed, convert_btn, &QPushButton::click);
  _option_entries.insert(settings_key, entry);
  place_option(holder, entry);
  return entry;
}

void App::place_option(QWidget* holder, QWidget* focus) {
  const int at = _option_count++;
  place_in_options(holder, at / OPTION_COLUMNS, at % OPTION_COLUMNS, 1);
  join_focus_chain(focus);
  root.setMinimumSize(root.minimumSize().expandedTo(content_minimum()));
}

// Fields too wide to stand in a column each share a line of their own, across
// the columns, instead of adding a line to the window.
void App::place_side_by_side(const QList<OptionField>& fields) {
  const int line = (_option_count + OPTION_COLUMNS - 1) / OPTION_COLUMNS;
  _option_count = (line + 1) * OPTION_COLUMNS;
  auto* holder = child<QWidget>();
  auto* fields_line = child<QHBoxLayout>(holder);
  fields_line->setContentsMargins(0, 0, 0, 0);
  fields_line->setSpacing(OPTION_GAP);
  for (const OptionField& field : fields) {
    fields_line->addWidget(field.holder);
  }
  fields_line->addStretch(1);
  place_in_options(holder, line, 0, OPTION_COLUMNS);
  for (const OptionField& field : fields) {
    join_focus_chain(field.focus);  // once in the window: Qt orders only widgets of one window
  }
  root.setMinimumSize(root.minimumSize().expandedTo(content_minimum()));
}

void App::place_in_options(QWidget* holder, int line, int column, int columns) {
  // Every line is as tall as an entry or a switch, whichever is taller, from
  // the start: filling its free place then never changes its height.
  const QCheckBox sample(QStringLiteral("目次"));  // a Japanese label is taller than a Latin one
  const int line_height = std::max(template_entry->sizeHint().height(), sample.sizeHint().height());
  _options->setRowMinimumHeight(line, line_height);
  _options->addWidget(holder, line, column, 1, columns);
  holder->show();  // in a shown window Qt would show it only later, after the minimum is taken
  _options_label->show();
  _options_row->show();
}

// Focus visits the options after the template row and before 変換する.
void App::join_focus_chain(QWidget* focus) {
  QWidget::setTabOrder(_last_option != nullptr ? _last_option : cover_browse_btn, focus);
  QWidget::setTabOrder(focus, convert_btn);
  _last_option = focus;
}

bool App::option(const QString& settings_key) const {
  if (const QAction* item = _option_items.value(settings_key)) {
    return item->isChecked();
  }
  const QCheckBox* box = _option_boxes.value(settings_key);
  if (box == nullptr) {
    no_such_option(settings_key);
  }
  return box->isChecked();
}

QAction* App::add_menu_option(QMenu& menu, const QString& settings_key, const QString& label,
                              const QString& description, bool checked_by_default) {
  QSettings& settings = _desktop.settings();
  const QString key = OPTIONS_GROUP + settings_key;
  QAction* item = menu.addAction(label);
  item->setCheckable(true);
  item->setChecked(settings.value(key, checked_by_default).toBool());
  item->setToolTip(description);
  item->setStatusTip(description);
  connect(item, &QAction::toggled, this, [&settings, key](bool checked) {
    settings.setValue(key, checked);
    settings.sync();
  });
  _option_items.insert(settings_key, item);
  return item;
}

QCheckBox* App::add_option(const QString& settings_key, const QString& label,
                           const QString& description, bool checked_by_default) {
  QSettings& settings = _desktop.settings();
  const QString key = OPTIONS_GROUP + settings_key;
  auto* box = child<QCheckBox>(label);
  describe(box, label, description);
  box->setChecked(settings.value(key, checked_by_default).toBool());
  connect(box, &QCheckBox::toggled, this, [&settings, key](bool checked) {
    settings.setValue(key, checked);
    settings.sync();  // the program may end mid-run without running destructors
  });
  _option_boxes.insert(settings_key, box);
  place_option(box, box);
  return box;
}

void App::connect_actions() {
  connect(md_browse_btn, &QPushButton::clicked, this, [this] { guarded([this] { browse_md(); }); });
  connect(template_browse_btn, &QPushButton::clicked, this,
          [this] { guarded([this] { browse_template(); }); });
  connect(cover_browse_btn, &QPushButton::clicked, this,
          [this] { guarded([this] { browse_cover(); }); });
  connect(book_info_btn, &QPushButton::clicked, this,
          [this] { guarded([this] { edit_book_info(); }); });
  // A manuscript typed in another folder brings that folder's cover and book
  // information once the entry is left; typing alone passes through folders.
  connect(md_entry, &QLineEdit::editingFinished, this,
          [this] { guarded([this] { follow_manuscript_folder(); }); });
  connect(cover_entry, &QLineEdit::textEdited, this,
          [this] { guarded([this] { remember_book_details(); }); });
  connect(reveal_btn, &QPushButton::clicked, this,
          [this] { guarded([this] { reveal_output(); }); });
  connect(open_btn, &QPushButton::clicked, this, [this] { guarded([this] { open_output(); }); });
  connect(help_btn, &QPushButton::clicked, this, [this] { guarded([this] { show_guide(); }); });
  connect(preview_btn, &QPushButton::clicked, this,
          [this] { guarded([this] { show_preview(); }); });
  connect(redo_btn, &QPushButton::clicked, this,
          [this] { guarded([this] { redo_with_switches(); }); });
  // The preview shows the book of the manuscript named: another one has none yet.
  connect(md_entry, &QLineEdit::textChanged, this,
          [this] { guarded([this] { forget_preview_book(); }); });
  // F1 opens the guide from anywhere in the window, as help does in most programs.
  auto* help = child<QShortcut>(QKeySequence(Qt::Key_F1), &root);
  connect(help, &QShortcut::activated, this, [this] { guarded([this] { show_guide(); }); });
  connect(convert_btn, &QPushButton::clicked, this,
          [this] { guarded([this] { run_conversion(); }); });
  // Return in an entry presses 変換する; during a run the button is disabled and
  // ignores it.
  for (QLineEdit* entry : {md_entry, template_entry, cover_entry}) {
    connect(entry, &QLineEdit::returnPressed, convert_btn, &QPushButton::click);
  }
  connect(_runner, &ConversionRunner::started, this,
          [this](const std::vector<OutputChoice>& outputs) { on_started(outputs); });
  connect(_runner, &ConversionRunner::placed_elsewhere, this, [this](const fs::path& output) {
    log_write(QStringLiteral("変換中に同名のファイルが作られたため、別名で保存しました：") +
              to_qstring(output.filename()));
  });
  connect(_runner, &ConversionRunner::succeeded, this,
          [this](const std::vector<publishing::WrittenBook>& books) {
            guarded([&] {
              on_success(books);
              finish_run();
            });
          });
  connect(
      _runner, &ConversionRunner::failed, this,
      [this](const std::exception_ptr& error, const QString& trace, std::optional<Rescue> rescue) {
        guarded([&] {
          const std::optional<Rescue> accepted = on_error(error, trace, rescue);
          finish_run();
          if (accepted) {
            start_rescue(*accepted);
          }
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
  progress->show();
}

void App::stop_progress() {
  progress->setRange(0, 1);
  progress->setValue(0);
  progress->hide();
}

bool App::progress_running() const {
  return progress->minimum() == 0 && progress->maximum() == 0;
}

fs::path start_folder(const QString& entry_text, const fs::path& fallback) {
  const fs::path folder = to_path(entry_text).parent_path();
  return folder.empty() ? fallback : folder;
}

fs::path App::manuscript_path() const {
  return to_path(trimmed_entry(*md_entry));
}

// The manuscript picker opens in the folder of the manuscript last used when
// the entry names no folder: the author's books are there, not in the kit.
fs::path App::manuscript_folder_fallback() const {
  const fs::path remembered = to_path(_desktop.settings().value(MANUSCRIPT_KEY).toString());
  std::error_code ignored;
  const fs::path folder = remembered.parent_path();
  return !folder.empty() && fs::is_directory(folder, ignored) ? folder : _kit.BOOKS_DIR;
}

void App::browse_md() {
  const auto chosen = _desktop.open_file(
      root, QStringLiteral("原稿ファイルを選択（.md / .txt）"),
      to_qstring(start_folder(md_entry->text(), manuscript_folder_fallback())), MD_FILTERS);
  if (chosen) {
    md_entry->setText(*chosen);
    follow_manuscript_folder();
    remember_manuscript(*chosen);
  }
}

void App::browse_template() {
  const auto chosen = _desktop.open_file(
      root, QStringLiteral("テンプレート（.docx）を選択"),
      to_qstring(start_folder(template_entry->text(), _kit.KIT_ROOT)), TEMPLATE_FILTERS);
  if (chosen) {
    template_entry->setText(*chosen);
    remember_template(*chosen);
  }
}

void App::browse_cover() {
  const fs::path books = manuscript_folder().empty() ? _kit.BOOKS_DIR : manuscript_folder();
  const auto chosen =
      _desktop.open_file(root, QStringLiteral("表紙の画像を選択（.jpg / .png）"),
                         to_qstring(start_folder(cover_entry->text(), books)), COVER_FILTERS);
  if (chosen) {
    cover_entry->setText(*chosen);
    remember_book_details();
  }
}

void App::edit_book_info() {
  if (_book_info_dialog) {
    _book_info_dialog->raise();
    return;
  }
  _book_info_dialog = new BookInfoDialog(&root, _book_info);  // owned by the window
  _book_info_dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(_book_info_dialog, &QDialog::accepted, this, [this] {
    guarded([this] {
      _book_info = _book_info_dialog->info();
      remember_book_details();
    });
  });
  _book_info_dialog->open();
}

// The files chosen last time, where they still are.
void App::restore_files() {
  const QSettings& settings = _desktop.settings();
  const QString manuscript = settings.value(MANUSCRIPT_KEY).toString();
  if (!manuscript.isEmpty() && is_file(to_path(manuscript))) {
    md_entry->setText(manuscript);
  }
  const QString chosen_template = settings.value(TEMPLATE_KEY).toString();
  if (!chosen_template.isEmpty() && is_file(to_path(chosen_template))) {
    template_entry->setText(chosen_template);
  }
  follow_manuscript_folder();
}

namespace {

QString folder_group(const fs::path& folder) {
  return BOOKS_GROUP + QString::fromLatin1(QUrl::toPercentEncoding(to_qstring(folder))) +
         QLatin1Char('/');
}

const std::pair<QString, std::optional<std::string> book_model::BookInfo::*> INFO_TEXTS[] = {
    {QStringLiteral("publisher"), &book_model::BookInfo::publisher},
    {QStringLiteral("date"), &book_model::BookInfo::date},
    {QStringLiteral("isbn"), &book_model::BookInfo::isbn},
    {QStringLiteral("description"), &book_model::BookInfo::description},
    {QStringLiteral("series"), &book_model::BookInfo::series},
    {QStringLiteral("edition"), &book_model::BookInfo::edition},
};
const QString VOLUME_KEY = QStringLiteral("volume");

// A path as remembered: absolute, since the next start may have another
// working folder. Empty stays empty.
QString absolute_text(const QString& text) {
  if (text.isEmpty()) {
    return text;
  }
  std::error_code ignored;
  const fs::path absolute = fs::absolute(to_path(text), ignored);
  return absolute.empty() ? text : to_qstring(absolute);
}

}  // namespace

fs::path App::manuscript_folder() const {
  const std::string text = md_entry->text().toStdString();
  const std::string_view path = book_model::trim(text);
  if (path.empty()) {
    return {};
  }
  std::error_code ignored;
  return fs::absolute(to_path(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()))),
                      ignored)
      .parent_path();
}

void App::follow_manuscript_folder() {
  const fs::path folder = manuscript_folder();
  if (folder == _details_folder) {
    return;
  }
  const QSettings& settings = _desktop.settings();
  const QString group = folder_group(folder);
  const bool remembered = !folder.empty() && settings.contains(group + COVER_KEY);
  const bool typed_before_any = _details_folder.empty() && !folder.empty();
  _details_folder = folder;
  QLineEdit* author = _option_entries.value(QStringLiteral("author"));
  if (remembered) {
    cover_entry->setText(settings.value(group + COVER_KEY).toString());
    author->setText(settings.value(group + AUTHOR_KEY).toString());
    _book_info = {};
    for (const auto& [key, field] : INFO_TEXTS) {
      const QString text = settings.value(group + key).toString();
      if (!text.isEmpty()) {
        _book_info.*field = text.toStdString();
      }
    }
    if (const int volume = settings.value(group + VOLUME_KEY, 0).toInt(); volume > 0) {
      _book_info.volume = volume;
    }
  } else if (typed_before_any) {
    remember_book_details();  // what was typed before a manuscript was chosen is its folder's
  } else {
    cover_entry->clear();
    author->clear();
    _book_info = {};
  }
}

void App::remember_book_details() {
  if (_details_folder.empty()) {
    return;  // kept for the first folder chosen
  }
  QSettings& settings = _desktop.settings();
  const QString group = folder_group(_details_folder);
  settings.setValue(group + COVER_KEY, cover_entry->text().trimmed());
  settings.setValue(group + AUTHOR_KEY, _option_entries.value(QStringLiteral("author"))->text());
  for (const auto& [key, field] : INFO_TEXTS) {
    settings.setValue(group + key, QString::fromStdString((_book_info.*field).value_or("")));
  }
  settings.setValue(group + VOLUME_KEY, _book_info.volume.value_or(0));
  settings.sync();  // the program may end mid-run without running destructors
}

void App::remember_manuscript(const QString& text) {
  QSettings& settings = _desktop.settings();
  settings.setValue(MANUSCRIPT_KEY, absolute_text(text));
  settings.sync();  // the program may end mid-run without running destructors
}

void App::remember_template(const QString& text) {
  QSettings& settings = _desktop.settings();
  settings.setValue(TEMPLATE_KEY, absolute_text(text));
  settings.sync();
}

bool App::output_at_hand() {
  if (!_last_output || !foundation::path_exists(*_last_output)) {
    _desktop.show_information(root, QStringLiteral("案内"),
                              QStringLiteral("まだ出力ファイルがありません。"));
    return false;
  }
  return true;
}

void App::reveal_output() {
  if (!output_at_hand()) {
    return;
  }
  // The author can still go there by hand: the box names the folder in full.
  std::error_code ignored;
  const fs::path folder = fs::absolute(*_last_output, ignored).parent_path();
  start_for_output(reveal_command(foundation::current_platform(), *_last_output),
                   QStringLiteral("出力先のフォルダーを開けませんでした（%1）。\n\n"
                                  "出力先のフォルダー：\n%2"),
                   folder);
}

book_preview::PreviewBook App::preview_book() const {
  const std::optional<MadeBook>& made = _runner->made_book();
  if (!made) {
    throw foundation::Failure(foundation::kind::runtime,
                              "プレビューする本がありません。先に変換してください。");
  }
  return book_preview::make_preview_book(*made->book, made->epub, made->word_only);
}

void App::show_preview() {
  try {
    book_preview::PreviewBook book = preview_book();
    if (_preview) {
      _preview->close();  // it shows an earlier book, or the same one
    }
    _preview = book_preview::show_preview(&root, std::move(book), _desktop.settings());
  } catch (const foundation::Failure& failure) {
    _desktop.show_error(root, QStringLiteral("プレビュー"),
                        QStringLiteral("プレビューを開けませんでした：") +
                            QString::fromStdString(failure.message()));
  }
}

void App::open_output() {
  if (!output_at_hand()) {
    return;
  }
  open_book(*_last_output);
}

void App::open_book(const fs::path& path) {
  if (!foundation::path_exists(path)) {
    _desktop.show_information(
        root, QStringLiteral("案内"),
        QStringLiteral("本のファイルが見つかりません：\n%1").arg(to_qstring(path)));
    return;
  }
  // Absolute, so that every program reads it alike, whatever its working folder.
  std::error_code ignored;
  const fs::path book = fs::absolute(path, ignored);
  start_for_output(
      open_command(foundation::current_platform(), book.empty() ? path : book),
      QStringLiteral("本を開けませんでした（%1）。この形式を開くアプリがないのかもしれません。"
                     "\n\n本のファイル：\n%2"),
      book);
}

namespace {

// What went wrong with a command, in the box's words, which name no program:
// the author knows the file manager or a reader, not the command behind it.
// Empty when nothing did. The program and its status go to the error stream.
QString command_problem(const RevealCommand& command, const CommandEnd& end) {
  QString problem;
  switch (end.how) {
    case CommandEnd::How::not_started:
      problem = QStringLiteral("開くためのアプリを起動できませんでした");
      break;
    case CommandEnd::How::crashed:
      problem = QStringLiteral("開くためのアプリが途中で止まりました");
      break;
    case CommandEnd::How::exited:
      if (command.status_tells_failure && end.status != 0) {
        problem = QStringLiteral("開くためのアプリが、開けなかったと知らせてきました");
      }
      break;
  }
  if (!problem.isEmpty()) {
    std::cerr << command.program.toStdString() << ' '
              << command.arguments.join(QLatin1Char(' ')).toStdString() << ": "
              << (end.how == CommandEnd::How::exited ? "exit status " + std::to_string(end.status)
                  : end.how == CommandEnd::How::crashed ? std::string("crashed")
                                                        : std::string("not started"))
              << '\n';
  }
  return problem;
}

}  // namespace

// Starts `command` without waiting for it; when it fails, a box says so with
// `failure_text`, its %1 what went wrong and its %2 `shown_path`.
void App::start_for_output(const RevealCommand& command, const QString& failure_text,
                           const fs::path& shown_path) {
  _desktop.start_command(*this, command.program, command.arguments,
                         [this, command, failure_text, shown_path](const CommandEnd& end) {
                           const QString problem = command_problem(command, end);
                           if (!problem.isEmpty()) {
                             _desktop.show_information(
                                 root, QStringLiteral("案内"),
                                 failure_text.arg(problem, to_qstring(shown_path)));
                           }
                         });
}

void App::show_guide() {
  if (_guide == nullptr) {
    _guide = make_guide_dialog(root);
  }
  _guide->show();
  _guide->raise();
  _guide->activateWindow();
}

namespace {

// The failure's message in an author's words (the trace keeps it as raised).
std::string message_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return publishing::author_message(failure);
  } catch (...) {
    return "原因不明の失敗です";
  }
}

// What the author can do about the failure, if anything.
std::optional<QString> advice_on(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    if (std::optional<std::string> advice = publishing::what_to_do(failure)) {
      return QString::fromStdString(*advice);
    }
  } catch (...) {
  }
  return std::nullopt;
}

// The trace text's last line, which names the failure's kind and message, with
// its line end: where in the program it was raised is for a bug report, not
// for the author.
QString last_line_of(const QString& trace) {
  const qsizetype end = trace.endsWith(QLatin1Char('\n')) ? trace.size() - 1 : trace.size();
  const qsizetype start = trace.lastIndexOf(QLatin1Char('\n'), end - 1) + 1;
  return trace.mid(start);
}

}  // namespace

void App::run_conversion() {
  follow_manuscript_folder();  // the entry may have been typed without being left
  // The manuscript is looked at once a run: its format and whether it said so.
  const auto [format, recognised] = manuscript_format();
  const RunChoices choices = chosen_options(format);
  _format_recognised = recognised;
  _run_format = format;
  if (const auto missing = _runner->start(template_entry->text(), md_entry->text(), choices)) {
    put_back_set_aside();
    _desktop.show_error(root, QStringLiteral("入力不足"), *missing);
    return;
  }
  // The run has taken its files: they are the ones to offer next time.
  remember_manuscript(trimmed_entry(*md_entry));
  remember_template(trimmed_entry(*template_entry));
}

void App::start_rescue(Rescue rescue) {
  _runner->start_rescue(rescue);
  log_write(QString::fromStdString(rescue_log_line(rescue)));
}

// During a run the entries are read-only and their pickers and drops refused:
// the run has fixed its paths, and the entries keep showing them.
void App::lock_inputs(bool locked) {
  for (QLineEdit* entry : {md_entry, template_entry, cover_entry}) {
    entry->setReadOnly(locked);
  }
  // The cover, the book information and the finishing were fixed by the run too.
  for (QPushButton* button :
       {md_browse_btn, template_browse_btn, cover_browse_btn, book_info_btn, finishing_btn}) {
    button->setEnabled(!locked);
  }
}

void App::on_started(const std::vector<OutputChoice>& outputs) {
  // Disabling the focused button hands the focus on; it comes back at the end.
  _focus_returns_to_convert = convert_btn->hasFocus();
  convert_btn->setEnabled(false);
  enable_output_actions(false);
  redo_btn->hide();
  lock_inputs(true);
  start_progress();
  log_clear();
  log_write(QStringLiteral("変換を開始します..."));
  // A numbered name is told only once the book is there (see on_success): a
  // failed run leaves no file under it.
  _renamed_outputs.clear();
  for (const OutputChoice& output : outputs) {
    if (output.renamed) {
      _renamed_outputs.push_back(output.output_path);
    }
  }
}

void App::enable_output_actions(bool enabled) {
  reveal_btn->setEnabled(enabled);
  open_btn->setEnabled(enabled);
}

void App::finish_run() {
  if (_focus_returns_to_convert) {
    convert_btn->setFocus();
  }
}

// The counts are the first book's: the Word document's when there is one.
void App::on_success(const std::vector<publishing::WrittenBook>& books) {
  if (books.empty()) {
    throw foundation::Failure(foundation::kind::runtime, "変換した本がありません");
  }
  const publishing::WrittenBook& result = books.front();
  stop_progress();
  lock_inputs(false);
  convert_btn->setEnabled(true);
  enable_output_actions(true);
  preview_btn->setEnabled(_runner->made_book().has_value());
  discard_set_aside();
  offer_books_to_open(books);
  // A book placed elsewhere during the run was told when it happened.
  for (const publishing::WrittenBook& book : books) {
    if (std::find(_renamed_outputs.begin(), _renamed_outputs.end(), book.output_path) !=
        _renamed_outputs.end()) {
      log_write(QStringLiteral("同名のファイルがすでにあるため、別名で保存します：") +
                to_qstring(book.output_path.filename()));
    }
  }
  _renamed_outputs.clear();
  const int report_start = log->document()->blockCount() - 1;
  const bool as_written = !result.marks_as_text.any() && result.warnings.empty();
  log_write(as_written
                ? QStringLiteral("✅ 変換が完了しました。")
                : QStringLiteral("⚠ 変換しましたが、原稿のとおりにならなかったところがあります。"));
  log_write(QStringLiteral("表題: ") + QString::fromStdString(result.title));
  if (result.subtitle && !result.subtitle->empty()) {
    log_write(QStringLiteral("副題: ") + QString::fromStdString(*result.subtitle));
  }

  log_write(QStringLiteral("段落数: %1 ／ 文字数: %2").arg(result.paragraphs).arg(result.chars));
  if (result.pictures > 0) {
    log_write(QStringLiteral("挿絵: %1 点").arg(result.pictures));
  }
  for (const publishing::WrittenBook& book : books) {
    log_write(QStringLiteral("出力: ") + to_qstring(book.output_path));
  }
  log_write(QStringLiteral("著者: ") + (result.author && !result.author->empty()
                                            ? QString::fromStdString(*result.author)
                                            : QStringLiteral("（なし）")));
  log_how_read(result);
  for (const std::string& note : publishing::marks_as_text_notes(result.marks_as_text, false)) {
    log_write(QString::fromStdString(note));
  }
  log_reading_report(result);
  offer_redo(result);
  _last_output = result.output_path;
  _last_books.clear();
  for (const publishing::WrittenBook& book : books) {
    _last_books.push_back(book.output_path);
  }
  show_log_from(report_start);
}

// How the manuscript was read: its format, and its encoding when not UTF-8.
void App::log_how_read(const publishing::WrittenBook& book) {
  const QString format = QString::fromStdString(publishing::format_name(_run_format));
  log_write(_format_recognised
                ? QStringLiteral("原稿の形式: %1（原稿から判断しました）").arg(format)
                : QStringLiteral("原稿の形式: %1（「原稿の形式」の選択どおり）").arg(format));
  if (!book.encoding.empty()) {
    log_write(QStringLiteral("文字コード: %1 として読み込みました")
                  .arg(QString::fromStdString(book.encoding)));
  }
}

void App::show_log_from(int block) {
  QScrollBar& bar = *log->verticalScrollBar();
  bar.setValue(bar.maximum());
  QTextCursor at(log->document()->findBlockByNumber(std::max(0, block)));
  log->setTextCursor(at);
  log->ensureCursorVisible();  // from the end, the line comes to the top
}

// The one click that reads what was left as text: the switches the notes named.
void App::offer_redo(const publishing::WrittenBook& book) {
  _redo_switches.clear();
  const publishing::MarksAsText& marks = book.marks_as_text;
  if (marks.ruby + marks.emphasis + marks.annotations > 0) {
    _redo_switches << QStringLiteral("notation");
  }
  if (marks.pictures > 0) {
    _redo_switches << QStringLiteral("images");
  }
  if (_redo_switches.isEmpty()) {
    redo_btn->hide();
    return;
  }
  redo_btn->setText(_redo_switches.size() == 2 ? QStringLiteral("記法と挿絵を使って変換し直す")
                    : _redo_switches.front() == QStringLiteral("notation")
                        ? QStringLiteral("記法を使って変換し直す")
                        : QStringLiteral("挿絵を入れて変換し直す"));
  redo_btn->show();
}

void App::redo_with_switches() {
  if (conversion_pending() || _redo_switches.isEmpty()) {
    return;
  }
  for (const QString& key : _redo_switches) {
    _option_boxes.value(key)->setChecked(true);
  }
  set_aside_last_books();
  redo_btn->hide();
  run_conversion();
}

// The books just made move to hidden names beside them, so that the new ones
// take their names; a book changed since (opened and saved) stays where it is.
void App::set_aside_last_books() {
  _set_aside.clear();
  for (const fs::path& book : _last_books) {
    std::error_code error;
    if (!fs::is_regular_file(book, error)) {
      continue;
    }
    const fs::path hidden = book.parent_path() / ("." + book.filename().string() + ".replaced");
    if (foundation::path_exists(hidden)) {
      continue;
    }
    fs::rename(book, hidden, error);
    if (!error) {
      _set_aside.emplace_back(book, hidden);
    }
  }
}

// The run failed: the books set aside come back, unless a file took the name meanwhile.
void App::put_back_set_aside() {
  for (const auto& [book, hidden] : _set_aside) {
    std::error_code ignored;
    if (!foundation::path_exists(book)) {
      fs::rename(hidden, book, ignored);
    }
  }
  _set_aside.clear();
}

void App::discard_set_aside() {
  for (const auto& [book, hidden] : _set_aside) {
    std::error_code ignored;
    fs::remove(hidden, ignored);
    log_write(QStringLiteral("作り直した本で置き換えました：") + to_qstring(book.filename()));
  }
  _set_aside.clear();
}

void App::forget_preview_book() {
  if (!_runner->made_book()) {
    return;
  }
  _runner->forget_made_book();
  preview_btn->setEnabled(false);
  if (_preview) {
    _preview->close();
  }
}

// With two books, 本を開く asks which one to open.
void App::offer_books_to_open(const std::vector<publishing::WrittenBook>& books) {
  if (QMenu* earlier = open_btn->menu()) {
    open_btn->setMenu(nullptr);
    earlier->deleteLater();
  }
  if (books.size() < 2) {
    return;
  }
  auto* menu = new QMenu(open_btn);  // owned by the button
  for (const publishing::WrittenBook& book : books) {
    QAction* item =
        menu->addAction(book.format == publishing::Format::docx ? QStringLiteral("Word 文書を開く")
                                                                : QStringLiteral("EPUB を開く"));
    item->setStatusTip(to_qstring(book.output_path));
    item->setToolTip(to_qstring(book.output_path));
    const fs::path path = book.output_path;
    connect(item, &QAction::triggered, this, [this, path] { guarded([&] { open_book(path); }); });
  }
  open_btn->setMenu(menu);
}

namespace {

// `text`, cut short after about MAX_WARNING_CHARS characters: a warning quotes the
// manuscript, and an annotation may run the length of a huge line.
QString clipped(const QString& text) {
  if (text.size() <= MAX_WARNING_CHARS) {
    return text;
  }
  qsizetype end = MAX_WARNING_CHARS;
  if (text.at(end).isLowSurrogate()) {
    --end;  // never half a character
  }
  return text.left(end) + QStringLiteral("…");
}

}  // namespace

// What the reader left out or could not take as meant; the book was made all
// the same. Every book of a run was read from the same text, so one report
// serves them all.
void App::log_reading_report(const publishing::WrittenBook& book) {
  if (book.editorial_notes_left_out > 0) {
    log_write(QStringLiteral("底本についての注記 %1 件を本文から除きました")
                  .arg(book.editorial_notes_left_out));
  }
  const std::size_t shown = std::min(book.warnings.size(), MAX_WARNING_LINES);
  for (std::size_t index = 0; index < shown; ++index) {
    const book_model::Warning& warning = book.warnings[index];
    const QString message = clipped(QString::fromStdString(warning.message));
    log_write(warning.line > 0
                  ? QStringLiteral("%1 行目: %2").arg(QString::number(warning.line), message)
                  : message);
  }
  if (book.warnings.size() > shown) {
    log_write(QStringLiteral("ほか %1 件").arg(book.warnings.size() - shown));
  }
}

std::optional<Rescue> App::on_error(const std::exception_ptr& exc, const QString& tb,
                                    std::optional<Rescue> rescue) {
  stop_progress();
  lock_inputs(false);
  convert_btn->setEnabled(true);
  _renamed_outputs.clear();
  put_back_set_aside();
  preview_btn->setEnabled(false);  // the run's manuscript has no book to show
  if (_preview) {
    _preview->close();
  }
  const QString message = QString::fromStdString(message_of(exc));
  const std::optional<QString> advice = advice_on(exc);
  const int report_start = log->document()->blockCount() - 1;
  log_write(QStringLiteral("❌ 変換に失敗しました。"));
  log_write(message);
  if (advice) {
    log_write(*advice);
  }
  log_write(last_line_of(tb));
  show_log_from(report_start);
  std::cerr << tb.toStdString() << std::flush;  // the whole trace, for a bug report
  const QString told = advice ? message + QStringLiteral("\n\n") + *advice : message;
  if (!rescue) {
    _desktop.show_error(root, QStringLiteral("変換エラー"), told);
    return std::nullopt;
  }
  const bool accepted = _desktop.ask(root, QStringLiteral("変換エラー"), told,
                                     QString::fromStdString(rescue_explanation(*rescue)),
                                     QString::fromStdString(rescue_button_label(*rescue)));
  return accepted ? rescue : std::nullopt;
}

bool App::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &root && event->type() == QEvent::Close) {
    guarded([this] { remember_geometry(); });
  }
  if (watched == _finishing_menu && keeps_menu_open(*_finishing_menu, *event)) {
    return true;
  }
  if (watched == &root && (event->type() == QEvent::DragEnter || event->type() == QEvent::Drop)) {
    bool taken = false;
    guarded([&] { taken = take_dropped_files(event); });
    return taken;
  }
  return QObject::eventFilter(watched, event);
}

namespace {

enum class DroppedKind { manuscript, template_document, other };

// Whether a Word document was written as a manuscript: a package with a main
// document but without the styles a template gives the book. What cannot be
// read as such is taken for a template, as before, so that opening it reports
// what is wrong.
bool is_word_manuscript(const fs::path& path) {
  try {
    std::string bytes = foundation::read_file(path, foundation::MAX_PACKAGE_BYTES);
    const foundation::ZipReader package = foundation::ZipReader::from_bytes(bytes, "");
    return package.find("word/document.xml") != nullptr &&
           !docx_reader::holds_template_styles(bytes);
  } catch (const foundation::Failure&) {
    return false;
  }
}

DroppedKind kind_of_dropped(const QString& path) {
  const QString lower = path.toLower();
  if (lower.endsWith(QLatin1String(".md")) || lower.endsWith(QLatin1String(".txt"))) {
    return DroppedKind::manuscript;
  }
  if (lower.endsWith(QLatin1String(".docx"))) {
    return is_word_manuscript(to_path(path)) ? DroppedKind::manuscript
                                             : DroppedKind::template_document;
  }
  return DroppedKind::other;
}

}  // namespace

// A manuscript dropped on the window fills the manuscript entry, as does a
// Word document written as a manuscript; a Word document with the template's
// styles fills the template entry; anything else is refused at the border.
bool App::take_dropped_files(QEvent* event) {
  auto* drop = static_cast<QDropEvent*>(event);
  const QMimeData* data = drop->mimeData();
  if (data == nullptr || !data->hasUrls() || conversion_pending()) {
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
    // A Word document may go either way: the log says which way it went.
    if (!manuscript.isEmpty()) {
      md_entry->setText(manuscript);
      follow_manuscript_folder();
      remember_manuscript(manuscript);
      if (publishing::is_word_document(to_path(manuscript))) {
        log_write(QStringLiteral("Word 文書を原稿として読み込みました：") +
                  QFileInfo(manuscript).fileName());
      }
    }
    if (!template_document.isEmpty()) {
      template_entry->setText(template_document);
      remember_template(template_document);
      log_write(QStringLiteral("テンプレートとして設定しました：") +
                QFileInfo(template_document).fileName());
    }
  }
  drop->acceptProposedAction();
  return true;
}

namespace {

// A switch of the 仕上げ menu toggles where the menu stays open, so that the
// author sees it checked and may set the next one: Qt closes a menu on every
// click otherwise. True when the event was taken.
bool keeps_menu_open_for(QMenu& menu, QEvent& event) {
  QAction* item = menu.activeAction();
  if (item == nullptr || !item->isCheckable() || !item->isEnabled() || item->menu() != nullptr) {
    return false;
  }
  if (event.type() == QEvent::MouseButtonRelease) {
    const auto& click = static_cast<QMouseEvent&>(event);
    if (click.button() != Qt::LeftButton || menu.actionAt(click.position().toPoint()) != item) {
      return false;
    }
  } else if (event.type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent&>(event).key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) {
      return false;
    }
  } else {
    return false;
  }
  item->toggle();
  return true;
}

}  // namespace

bool App::keeps_menu_open(QMenu& menu, QEvent& event) {
  // The output folder items open a dialog: the menu closes for them as usual.
  if (menu.activeAction() == _output_folder_item ||
      menu.activeAction() == _beside_manuscript_item) {
    return false;
  }
  return keeps_menu_open_for(menu, event);
}

void App::keep_finishing_menu_open(QMenu& menu) {
  menu.installEventFilter(this);
}

fs::path App::output_folder() const {
  return to_path(_desktop.settings().value(OUTPUT_FOLDER_KEY).toString());
}

void App::choose_output_folder() {
  const fs::path current = output_folder();
  const fs::path start = !current.empty()               ? current
                         : !manuscript_folder().empty() ? manuscript_folder()
                                                        : _kit.BOOKS_DIR;
  if (const auto chosen =
          _desktop.open_folder(root, QStringLiteral("出力先フォルダーを選択"), to_qstring(start))) {
    QSettings& settings = _desktop.settings();
    settings.setValue(OUTPUT_FOLDER_KEY, absolute_text(*chosen));
    settings.sync();
  }
  follow_output_folder();
}

void App::output_beside_manuscript() {
  QSettings& settings = _desktop.settings();
  settings.remove(OUTPUT_FOLDER_KEY);
  settings.sync();
  follow_output_folder();
}

// The menu shows where the books go: the chosen folder is named in its item.
void App::follow_output_folder() {
  const fs::path folder = output_folder();
  _beside_manuscript_item->setChecked(folder.empty());
  _output_folder_item->setChecked(!folder.empty());
  _output_folder_item->setText(
      folder.empty() ? QStringLiteral("出力先フォルダーを選ぶ...")
                     : QStringLiteral("出力先フォルダー：%1 ...").arg(to_qstring(folder)));
}

void App::remember_geometry() {
  QSettings& settings = _desktop.settings();
  settings.setValue(GEOMETRY_KEY, root.saveGeometry());
  settings.sync();
}

// The place and size of the last session, where they still fit a screen:
// a screen may be gone, or smaller, since.
void App::restore_geometry() {
  const QByteArray saved = _desktop.settings().value(GEOMETRY_KEY).toByteArray();
  if (saved.isEmpty()) {
    return;
  }
  const QRect fitted = root.geometry();
  if (!root.restoreGeometry(saved)) {
    return;
  }
  const QScreen* screen = root.screen();
  const QRect frame = root.frameGeometry();
  if (screen == nullptr || !screen->availableGeometry().contains(frame) ||
      frame.width() < root.minimumWidth() || frame.height() < root.minimumHeight()) {
    root.setGeometry(fitted);
  }
}

}  // namespace docx_gui
