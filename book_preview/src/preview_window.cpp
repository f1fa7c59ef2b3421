#include "book_preview/preview_window.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "book_preview/preview_package.hpp"
#include "book_preview/preview_scheme.hpp"
#include "epub_writer/epub_writer.hpp"
#include "reading_scripts.hpp"

namespace book_preview {

namespace {

// Qt's parent owns every widget, layout and page made here.
template <class Object, class... Arguments>
Object* child(Arguments&&... arguments) {
  return new Object(std::forward<Arguments>(arguments)...);
}

const QString DEVICE_KEY = QStringLiteral("preview/device");
const QString PAGED_KEY = QStringLiteral("preview/paged");
const QString SIZE_KEY = QStringLiteral("preview/size");
const QString STYLE_SCRIPT_NAME = QStringLiteral("vbook-reading-style");

QString device_key(Device device) {
  return device == Device::tablet ? QStringLiteral("tablet") : QStringLiteral("smartphone");
}

// Settings for a page that shows one book and nothing else: no script of the
// book's, no plugin, no file or network access from its documents, no link
// handed to another program, no file dropped in.
void lock_down(QWebEngineSettings& settings) {
  using S = QWebEngineSettings;
  for (const S::WebAttribute off : {S::JavascriptEnabled,
                                    S::JavascriptCanOpenWindows,
                                    S::JavascriptCanAccessClipboard,
                                    S::JavascriptCanPaste,
                                    S::LocalContentCanAccessRemoteUrls,
                                    S::LocalContentCanAccessFileUrls,
                                    S::LocalStorageEnabled,
                                    S::PluginsEnabled,
                                    S::PdfViewerEnabled,
                                    S::HyperlinkAuditingEnabled,
                                    S::DnsPrefetchEnabled,
                                    S::AutoLoadIconsForPage,
                                    S::TouchIconsEnabled,
                                    S::NavigateOnDropEnabled,
                                    S::FullScreenSupportEnabled,
                                    S::ScreenCaptureEnabled,
                                    S::WebGLEnabled,
                                    S::AllowRunningInsecureContent,
                                    S::AllowGeolocationOnInsecureOrigins,
                                    S::ErrorPageEnabled,
                                    S::WebRTCPublicInterfacesOnly}) {
    settings.setAttribute(off, false);
  }
  settings.setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
}

// The room the page is fitted into; it asks for the page's size at the zoom
// the screen has room for, and takes what the window gives it.
class Stage : public QWidget {
 public:
  explicit Stage(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  QSize sizeHint() const override { return hint; }
  QSize minimumSizeHint() const override { return {100, 100}; }
  QSize hint{390, 844};
};

// The room on the screen of `widget`, or on the primary screen.
QRect room_on_screen(const QWidget& widget) {
  const QScreen* screen = widget.screen() != nullptr ? widget.screen() : qApp->primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

// The zoom that shows a page of `page` whole in `room`, at most 1.
double zoom_to_fit(const QSize& page, const QSize& room) {
  const double scale =
      std::min({1.0, double(room.width()) / page.width(), double(room.height()) / page.height()});
  return std::max(scale, 0.25);  // the engine's smallest zoom
}

}  // namespace

QPoint preview_position(const QRect& main_window, const QSize& preview, const QRect& room) {
  constexpr int GAP = 8;
  // Within the room as far as it fits: the room's left or top edge wins.
  const auto within = [](int start, int length, int room_start, int room_length) {
    return std::max(room_start, std::min(start, room_start + room_length - length));
  };
  const int top = within(main_window.top(), preview.height(), room.top(), room.height());
  if (room.right() - main_window.right() - GAP >= preview.width()) {
    return {main_window.right() + 1 + GAP, top};
  }
  if (main_window.left() - room.left() - GAP >= preview.width()) {
    return {main_window.left() - GAP - preview.width(), top};
  }
  const QPoint centre = main_window.center();
  return {within(centre.x() - preview.width() / 2, preview.width(), room.left(), room.width()),
          within(centre.y() - preview.height() / 2, preview.height(), room.top(), room.height())};
}

BookPage page_in_book(const std::vector<int>& laid_out, const std::vector<std::uint64_t>& bytes,
                      std::size_t document, int page) {
  // A page of running text holds about this much of a document's markup on a
  // smartphone's screen: the guess before any full page was seen.
  constexpr double BYTES_PER_PAGE = 1500;
  std::uint64_t known_bytes = 0;
  long long known_pages = 0;
  bool estimated = false;
  for (std::size_t i = 0; i < laid_out.size(); ++i) {
    // A document of one page, such as the title page, is mostly markup and
    // white: only documents that fill pages tell how much a page holds.
    if (laid_out[i] > 1) {
      known_pages += laid_out[i];
      known_bytes += bytes.at(i);
    }
    estimated = estimated || laid_out[i] == 0;
  }
  const double per_byte =
      known_bytes > 0 ? double(known_pages) / double(known_bytes) : 1.0 / BYTES_PER_PAGE;
  const auto pages_of = [&](std::size_t i) {
    return laid_out[i] > 0 ? laid_out[i]
                           : std::max(1, static_cast<int>(std::lround(bytes.at(i) * per_byte)));
  };
  BookPage result;
  result.estimated = estimated;
  for (std::size_t i = 0; i < laid_out.size(); ++i) {
    const int pages = pages_of(i);
    if (i < document) {
      result.page += pages;
    }
    result.pages += pages;
  }
  result.page = std::min(result.page + page, result.pages);
  return result;
}

// The page refuses every navigation but to a document of the book's reading
// order, and says so: a link out of the book leads nowhere.
class PreviewPage : public QWebEnginePage {
  Q_OBJECT

 public:
  PreviewPage(const PreviewPackage& package, QWebEngineProfile* profile, QObject* parent)
      : QWebEnginePage(profile, parent), package_(package) {}

 signals:
  void refused(const QUrl& url);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (is_book_url(url) && package_.spine_index(url.path(QUrl::FullyDecoded))) {
      return true;
    }
    emit refused(url);
    return false;
  }

 private:
  const PreviewPackage& package_;
};

PreviewBook make_preview_book(const book_model::Book& book, const epub_writer::EpubOptions& options,
                              bool from_word_only_run) {
  PreviewBook preview;
  preview.title = book.title;
  preview.epub = epub_writer::make_epub(book, options).bytes;
  preview.from_word_only_run = from_word_only_run;
  return preview;
}

QSize device_size(Device device) {
  return device == Device::tablet ? QSize(820, 1180) : QSize(390, 844);
}

PreviewWindow::PreviewWindow(PreviewBook book, QSettings& settings, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      package_(std::make_shared<const PreviewPackage>(PreviewPackage::read(std::move(book.epub)))) {
  // An ordinary window of its own, closed from its title bar like any other.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  const QString title = book.title.empty() ? package_->title() : QString::fromStdString(book.title);
  setWindowTitle(QStringLiteral("プレビュー — %1").arg(title));
  device_ = settings_.value(DEVICE_KEY).toString() == device_key(Device::tablet)
                ? Device::tablet
                : Device::smartphone;
  paged_ = settings_.value(PAGED_KEY, true).toBool();

  // An off-the-record profile of the window's own: nothing is kept on disk,
  // and the book's scheme and the request filter apply to this page alone.
  handler_ = std::make_unique<BookSchemeHandler>(package_);
  interceptor_ = std::make_unique<OnlyBookRequests>();
  profile_ = std::make_unique<QWebEngineProfile>();
  profile_->setSpellCheckEnabled(false);
  profile_->setUrlRequestInterceptor(interceptor_.get());
  profile_->installUrlSchemeHandler(BOOK_SCHEME, handler_.get());
  lock_down(*profile_->settings());  // the page's settings start from these

  laid_out_.assign(package_->spine().size(), 0);
  for (std::size_t i = 0; i < package_->spine().size(); ++i) {
    document_bytes_.push_back(package_->document_bytes(i));
  }

  stage_ = child<Stage>(this);
  view_ = std::make_unique<QWebEngineView>(stage_);
  page_ = child<PreviewPage>(*package_, profile_.get(), view_.get());
  view_->setPage(page_);
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  view_->setFocusPolicy(Qt::StrongFocus);
  connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
      loading_ = true;
    } else {
      on_load_finished(info.url(), info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
    }
  });
  connect(page_, &PreviewPage::refused, this, [this](const QUrl& url) {
    status_->setText(QStringLiteral("プレビューでは本の外へのリンクを開きません: %1")
                         .arg(url.toDisplayString()));
    status_->show();
    emit refused(url);
  });

  auto* layout = child<QVBoxLayout>(this);
  note_ = child<QLabel>(
      QStringLiteral("Word 版の見た目はテンプレートで決まります。ここでは同じ本を EPUB "
                     "として表示しています。"),
      this);
  note_->setWordWrap(true);
  note_->setVisible(book.from_word_only_run);
  layout->addWidget(note_);

  auto* contents_row = child<QHBoxLayout>();
  contents_ = child<QComboBox>(this);
  contents_->setPlaceholderText(QStringLiteral("目次"));
  contents_->setToolTip(QStringLiteral("章や節を選ぶと、そこへ移ります"));
  for (std::size_t i = 0; i < package_->contents().size(); ++i) {
    const ContentsEntry& entry = package_->contents()[i];
    contents_->addItem(QString(entry.depth * 2, QChar(u'　')) + entry.label,
                       QVariant::fromValue(static_cast<qulonglong>(i)));
  }
  contents_->setEnabled(contents_->count() > 0);
  connect(contents_, &QComboBox::activated, this, [this](int index) {
    show_contents_entry(static_cast<std::size_t>(contents_->itemData(index).toULongLong()));
    view_->setFocus();
  });
  auto* contents_label = child<QLabel>(QStringLiteral("目次"), this);
  contents_label->setBuddy(contents_);
  contents_row->addWidget(contents_label);
  contents_row->addWidget(contents_, 1);
  layout->addLayout(contents_row);

  auto* controls = child<QHBoxLayout>();
  device_choice_ = child<QComboBox>(this);
  device_choice_->addItem(QStringLiteral("スマートフォン（390×844）"));
  device_choice_->addItem(QStringLiteral("タブレット（820×1180）"));
  device_choice_->setCurrentIndex(device_ == Device::tablet ? 1 : 0);
  device_choice_->setToolTip(
      QStringLiteral("本を読む画面の大きさです。画面に収まらないときは縮めて表示します"));
  connect(device_choice_, &QComboBox::activated, this,
          [this](int index) { set_device(index == 1 ? Device::tablet : Device::smartphone); });
  reading_choice_ = child<QComboBox>(this);
  reading_choice_->addItem(QStringLiteral("ページ送り"));
  reading_choice_->addItem(QStringLiteral("スクロール"));
  reading_choice_->setCurrentIndex(paged_ ? 0 : 1);
  reading_choice_->setToolTip(
      QStringLiteral("ページ送り: 一画面ずつめくります（← か PageDown で次、→ か PageUp で前）。\n"
                     "スクロール: 横へ続けて送ります（PageDown と PageUp で一画面ずつ）"));
  connect(reading_choice_, &QComboBox::activated, this,
          [this](int index) { set_paged(index == 0); });
  // The next page of a right-to-left book lies to the left.
  forward_ = child<QToolButton>(this);
  forward_->setArrowType(Qt::LeftArrow);
  forward_->setToolTip(QStringLiteral("次のページ（← / PageDown）"));
  connect(forward_, &QToolButton::clicked, this, [this] { turn_page(1); });
  back_ = child<QToolButton>(this);
  back_->setArrowType(Qt::RightArrow);
  back_->setToolTip(QStringLiteral("前のページ（→ / PageUp）"));
  connect(back_, &QToolButton::clicked, this, [this] { turn_page(-1); });
  page_number_ = child<QLabel>(this);
  page_number_->setObjectName(QStringLiteral("page_number"));
  controls->addWidget(device_choice_);
  controls->addWidget(reading_choice_);
  controls->addStretch(1);
  controls->addWidget(forward_);
  controls->addWidget(page_number_);
  controls->addWidget(back_);
  layout->addLayout(controls);

  layout->addWidget(stage_, 1);
  status_ = child<QLabel>(this);
  status_->setWordWrap(true);
  status_->hide();
  layout->addWidget(status_);

  const QSize remembered = settings_.value(SIZE_KEY).toSize();
  const QRect room = room_on_screen(*this);
  resize(remembered.isValid() && !room.isEmpty() ? remembered.boundedTo(room.size())
         : remembered.isValid()                  ? remembered
                                                 : size_for_device());
  apply_size();
  apply_reading_style();
  // Keys reach whichever widget of the window has the focus (the contents
  // list, a button, the engine's own widget inside the view, which the view
  // creates and may replace), and the wheel the engine's widget: watched on
  // their way there, as is the room the page is fitted into.
  qApp->installEventFilter(this);
  view_->setFocus();
  go({});
}

PreviewWindow::~PreviewWindow() {
  // The page ends first, while everything its pending script replies could
  // touch still exists; then the profile; then the handler and filter it used.
  closing_ = true;
  view_.reset();
}

void PreviewWindow::set_device(Device device) {
  if (device == device_) {
    return;
  }
  device_ = device;
  settings_.setValue(DEVICE_KEY, device_key(device));
  {
    const QSignalBlocker blocker(device_choice_);
    device_choice_->setCurrentIndex(device == Device::tablet ? 1 : 0);
  }
  resize(size_for_device());
  lay_out_again();
}

void PreviewWindow::set_paged(bool paged) {
  if (paged == paged_) {
    return;
  }
  paged_ = paged;
  settings_.setValue(PAGED_KEY, paged);
  {
    const QSignalBlocker blocker(reading_choice_);
    reading_choice_->setCurrentIndex(paged ? 0 : 1);
  }
  lay_out_again();
}

void PreviewWindow::turn_page(int direction) {
  if (loading_ || scripting_ || !current_ || direction == 0) {
    return;
  }
  scripting_ = true;
  const std::size_t document = *current_;
  page_->runJavaScript(
      reading::action_script(paged_, reading::Action::turn, direction > 0 ? 1.0 : -1.0),
      QWebEngineScript::ApplicationWorld, [this, document, direction](const QVariant& result) {
        after_script(document, result, direction);
      });
}

void PreviewWindow::show_contents_entry(std::size_t index) {
  const ContentsEntry& entry = package_->contents().at(index);
  Place place;
  place.document = entry.spine;
  if (!entry.fragment.isEmpty()) {
    place.at = Place::At::fragment;
    place.fragment = entry.fragment;
  }
  go(place);
}

void PreviewWindow::go(const Place& place) {
  if (current_ == place.document && !loading_) {
    position(place);
  } else {
    load(place);
  }
}

void PreviewWindow::load(const Place& place) {
  pending_ = place;
  loading_ = true;
  page_->load(book_url(package_->spine().at(place.document)));
}

void PreviewWindow::on_load_finished(const QUrl& url, bool ok) {
  const auto document = package_->spine_index(url.path(QUrl::FullyDecoded));
  if (pending_ && document != pending_->document) {
    return;  // an earlier load, cut short by the one awaited
  }
  loading_ = false;
  if (!document || (!ok && !pending_)) {
    return;  // a link refused, or one within the book that failed: the page stays as it was
  }
  current_ = document;
  Place place;
  place.document = *document;
  if (pending_ && pending_->document == *document) {
    place = *pending_;
  } else if (url.hasFragment()) {  // a link within the book
    place.at = Place::At::fragment;
    place.fragment = url.fragment(QUrl::FullyDecoded);
  }
  pending_.reset();
  select_contents_entry();
  if (ok) {
    status_->hide();
  } else {
    status_->setText(QStringLiteral("この部分を表示できません: %1").arg(url.path().mid(1)));
    status_->show();
  }
  position(place);
}

void PreviewWindow::position(const Place& place) {
  using reading::Action;
  QString script;
  switch (place.at) {
    case Place::At::start:
      script = reading::action_script(paged_, Action::start);
      break;
    case Place::At::end:
      script = reading::action_script(paged_, Action::end);
      break;
    case Place::At::fragment:
      script = reading::action_script(paged_, Action::fragment, place.fragment);
      break;
    case Place::At::fraction:
      script = reading::action_script(paged_, Action::fraction, place.fraction);
      break;
  }
  scripting_ = true;
  const std::size_t document = place.document;
  page_->runJavaScript(
      script, QWebEngineScript::ApplicationWorld,
      [this, document](const QVariant& result) { after_script(document, result, 0); });
}

// The reply of a placing script (direction 0) or of a turn.
void PreviewWindow::after_script(std::size_t document, const QVariant& result, int direction) {
  if (closing_) {
    return;  // the page is ending and answers every script with nothing
  }
  scripting_ = false;
  const QVariantList values = result.toList();
  const bool moved = values.value(0).toBool();
  if (direction != 0 && !moved) {
    // Past either end of this document: into the next or the previous one.
    const std::size_t last = package_->spine().size() - 1;
    if (direction > 0 && document < last) {
      Place next;
      next.document = document + 1;
      load(next);
      return;
    }
    if (direction < 0 && document > 0) {
      Place previous;
      previous.document = document - 1;
      previous.at = Place::At::end;
      load(previous);
      return;
    }
  }
  const int page = values.value(1).toInt();
  const int pages = values.value(2).toInt();
  if (pages > 0) {
    laid_out_.at(document) = pages;
    book_page_ = page_in_book(laid_out_, document_bytes_, document, page);
  } else {
    book_page_.reset();
  }
  show_page_number(page, pages);
  emit placed(static_cast<int>(document), page, pages);
}

void PreviewWindow::lay_out_again() {
  apply_size();
  // Pages counted in the old layout count no more.
  std::fill(laid_out_.begin(), laid_out_.end(), 0);
  book_page_.reset();
  apply_reading_style();
  if (!current_ || loading_) {
    if (pending_) {
      load(*pending_);  // again, in the new layout
    }
    return;
  }
  // The place is kept as the share of the document read, and the document
  // loaded again in the new layout: a reload is quick, and it never runs
  // against the old screen size.
  const std::size_t document = *current_;
  scripting_ = true;
  page_->runJavaScript(reading::action_script(paged_, reading::Action::where),
                       QWebEngineScript::ApplicationWorld,
                       [this, document](const QVariant& result) {
                         if (closing_) {
                           return;
                         }
                         scripting_ = false;
                         Place place;
                         place.document = document;
                         place.at = Place::At::fraction;
                         place.fraction = std::clamp(result.toDouble(), 0.0, 1.0);
                         load(place);
                       });
}

QSize PreviewWindow::size_for_device() const {
  const QSize page = device_size(device_);
  double scale = 1.0;
  if (const QRect room = room_on_screen(*this); !room.isEmpty()) {
    constexpr int ROOM_FOR_CONTROLS = 180;  // title bar, rows of controls, status line
    scale = zoom_to_fit(page, room.size() - QSize(40, ROOM_FOR_CONTROLS));
  }
  static_cast<Stage*>(stage_)->hint = QSize(static_cast<int>(std::lround(page.width() * scale)),
                                            static_cast<int>(std::lround(page.height() * scale)));
  stage_->updateGeometry();
  layout()->invalidate();
  return layout()->totalSizeHint();
}

void PreviewWindow::apply_size() {
  // The page keeps the imitated screen's size in CSS pixels; in a room too
  // small for it the view is zoomed out, as a whole, and centred.
  const QSize page = device_size(device_);
  const QSize room = stage_->size().isEmpty() ? stage_->sizeHint() : stage_->size();
  const double scale = zoom_to_fit(page, room);
  const QSize shown(static_cast<int>(std::lround(page.width() * scale)),
                    static_cast<int>(std::lround(page.height() * scale)));
  view_->setFixedSize(shown);
  view_->move(std::max(0, (room.width() - shown.width()) / 2),
              std::max(0, (room.height() - shown.height()) / 2));
  view_->setZoomFactor(scale);
}

void PreviewWindow::apply_reading_style() {
  QWebEngineScriptCollection& scripts = page_->scripts();
  for (const QWebEngineScript& old : scripts.find(STYLE_SCRIPT_NAME)) {
    scripts.remove(old);
  }
  QWebEngineScript style;
  style.setName(STYLE_SCRIPT_NAME);
  style.setWorldId(QWebEngineScript::ApplicationWorld);
  style.setInjectionPoint(QWebEngineScript::DocumentReady);
  style.setRunsOnSubFrames(false);
  style.setSourceCode(reading::style_script(paged_));
  scripts.insert(style);
  page_number_->setVisible(paged_);
}

void PreviewWindow::select_contents_entry() {
  // The first entry of the last document, up to the one on screen, that has
  // entries: a section's page shows its chapter.
  int selected = -1;
  std::optional<std::size_t> selected_document;
  for (int i = 0; i < contents_->count(); ++i) {
    const std::size_t document = package_->contents()[contents_->itemData(i).toULongLong()].spine;
    if (document > *current_) {
      break;
    }
    if (document != selected_document) {
      selected = i;
      selected_document = document;
    }
  }
  const QSignalBlocker blocker(contents_);
  contents_->setCurrentIndex(selected);
}

void PreviewWindow::show_page_number(int, int) {
  // Counted over the whole book: a document's pages are known once it has
  // been laid out, the others' guessed from their size until then.
  page_number_->setText(book_page_
                            ? QStringLiteral("%1 / %2").arg(book_page_->page).arg(book_page_->pages)
                            : QString());
  page_number_->setToolTip(
      book_page_ && book_page_->estimated
          ? QStringLiteral("本全体でのページです。まだ開いていない部分のページ数は見積もりです")
          : QStringLiteral("本全体でのページです"));
}

QString PreviewWindow::page_counter() const {
  return page_number_->text();
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
  settings_.setValue(SIZE_KEY, size());
  QWidget::closeEvent(event);
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == stage_ && event->type() == QEvent::Resize) {
    apply_size();
    return false;
  }
  if ((event->type() != QEvent::KeyPress && event->type() != QEvent::Wheel) || closing_) {
    return false;
  }
  // Every object of the program passes here, the engine's own among them,
  // some of them half destroyed or of types whose run-time information the
  // engine's library keeps to itself: `watched` is only compared with the
  // widgets of this window, never used before it is found among them. Popups,
  // such as the open contents list, are windows of their own and not found.
  QWidget* widget = widget_of_this_window(watched);
  if (widget == nullptr) {
    return false;
  }
  if (event->type() == QEvent::KeyPress) {
    return handle_key(*widget, *static_cast<QKeyEvent*>(event));
  }
  if (!paged_ || (widget != view_.get() && !view_->isAncestorOf(widget))) {
    return false;  // the engine scrolls, or the list or a button takes the wheel
  }
  // A wheel's notch (120) turns a page: down is forward.
  wheel_ += static_cast<QWheelEvent*>(event)->angleDelta().y();
  if (std::abs(wheel_) >= 120) {
    turn_page(wheel_ < 0 ? 1 : -1);
    wheel_ = 0;
  }
  return true;
}

QWidget* PreviewWindow::widget_of_this_window(const QObject* object) {
  if (object == this) {
    return this;
  }
  for (QWidget* widget : findChildren<QWidget*>()) {
    if (widget == object) {
      return isAncestorOf(widget) ? widget : nullptr;  // not across a popup's window
    }
  }
  return nullptr;
}

// Keys for the whole window, wherever the focus is: a reader turns pages with
// them right after choosing a chapter from the list, or on the contents page,
// without clicking the page first.
bool PreviewWindow::handle_key(QWidget& receiver, const QKeyEvent& key) {
  const bool plain = !(key.modifiers() & ~Qt::KeypadModifier);
  if (key.matches(QKeySequence::Close) || (plain && key.key() == Qt::Key_Escape)) {
    close();
    return true;
  }
  if (!plain) {
    return false;
  }
  switch (key.key()) {
    case Qt::Key_PageDown:
      turn_page(1);
      return true;
    case Qt::Key_PageUp:
      turn_page(-1);
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
      if (!paged_ && (&receiver == view_.get() || view_->isAncestorOf(&receiver))) {
        return false;  // the engine scrolls a little, as in any page
      }
      turn_page(key.key() == Qt::Key_Left ? 1 : -1);
      return true;
    default:
      return false;
  }
}

PreviewWindow* show_preview(QWidget* parent, PreviewBook book, QSettings& settings) {
  auto window = std::make_unique<PreviewWindow>(std::move(book), settings, parent);
  window->setAttribute(Qt::WA_DeleteOnClose);
  if (parent != nullptr) {
    // Beside the main window, or centred on it: never over it at the screen's
    // corner. The frame the window will get is taken to be the main window's.
    const QWidget* main = parent->window();
    const QSize frame = main->frameGeometry().size() - main->size();
    const QRect room = room_on_screen(*main);
    window->move(preview_position(main->frameGeometry(), window->size() + frame,
                                  room.isEmpty() ? main->frameGeometry() : room));
  }
  window->show();
  window->raise();
  window->activateWindow();
  return window.release();  // deleted when closed, or with its parent
}

}  // namespace book_preview

#include "preview_window.moc"
