#pragma once

// The preview: the book as an EPUB reader shows it, before it goes out. The
// window reads the EPUB written in memory from the same book, serves its
// parts to a web view through the book's own URL scheme, and lets nothing else
// in: no file, no network, no script of the book's.
//
// main must call register_preview_scheme() (preview_scheme.hpp) before the
// QApplication exists.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCloseEvent;
class QComboBox;
class QKeyEvent;
class QLabel;
class QSettings;
class QToolButton;
class QWebEngineProfile;
class QWebEngineView;

namespace book_model {
struct Book;
}
namespace epub_writer {
struct EpubOptions;
}

namespace book_preview {

class BookSchemeHandler;
class OnlyBookRequests;
class PreviewPackage;
class PreviewPage;

// What the preview shows.
struct PreviewBook {
  std::string title;  // the window is titled 「プレビュー — {title}」; empty: the EPUB's dc:title
  std::string epub;  // the EPUB's bytes, as epub_writer::make_epub wrote them
  // The run wrote only the Word book: the window says that its look comes from
  // the template and that it shows the same book as an EPUB.
  bool from_word_only_run = false;
};

// The preview of `book`, its EPUB written in memory with `options` (the
// kit's stylesheet, a modification time). Throws as epub_writer::make_epub.
PreviewBook make_preview_book(const book_model::Book& book, const epub_writer::EpubOptions& options,
                              bool from_word_only_run);

// The screens the preview imitates, in logical pixels.
enum class Device { smartphone, tablet };
QSize device_size(Device device);

// Where the preview's window goes, its top-left corner, given the main
// window's frame and the room on the main window's screen: beside the main
// window (to its right, else to its left) when it fits there, else centred
// on it; always within the room as far as it fits.
QPoint preview_position(const QRect& main_window, const QSize& preview, const QRect& room);

// A page's place in the whole book's reading order: page `page` of `pages`.
// `estimated`: some document has not been laid out yet, and its pages are
// guessed from its size at the pages per byte of those that have.
struct BookPage {
  int page = 0;
  int pages = 0;
  bool estimated = false;
  bool operator==(const BookPage&) const = default;
};
// Page `page` of document `document`, where `laid_out[i]` is the pages of
// document i once laid out (0 before) and `bytes[i]` its size.
BookPage page_in_book(const std::vector<int>& laid_out, const std::vector<std::uint64_t>& bytes,
                      std::size_t document, int page);

class PreviewWindow : public QWidget {
  Q_OBJECT

 public:
  // Opens on the first document of the book's reading order: an ordinary
  // top-level window (Esc and Ctrl+W close it) that may be resized, the page
  // zoomed to fit. `settings` keeps the screen imitated, the way of reading and
  // the window's size between runs and must outlive the window. Throws Failure (DocumentError) when
  // book.epub is no EPUB it can read.
  PreviewWindow(PreviewBook book, QSettings& settings, QWidget* parent = nullptr);
  ~PreviewWindow() override;

  const PreviewPackage& package() const { return *package_; }
  QWebEngineView& view() { return *view_; }

  Device device() const { return device_; }
  void set_device(Device device);
  // One screen at a time (true), or continuous scrolling.
  bool paged() const { return paged_; }
  void set_paged(bool paged);

  // The reading order's document on screen, once one has loaded.
  std::optional<std::size_t> current_document() const { return current_; }
  // Turns one page (paged) or one screen (scrolling) forward (+1: toward the
  // left in a right-to-left book) or back (-1), into the next or previous
  // document at either end of this one. Ignored while a document loads.
  void turn_page(int direction);
  // Shows where the table of contents' entry leads.
  void show_contents_entry(std::size_t index);
  // The page on screen in the whole book (paged reading), once one is placed,
  // as the page counter shows it (「n / total」).
  std::optional<BookPage> book_page() const { return book_page_; }
  QString page_counter() const;

 signals:
  // A document of the reading order is on screen and placed: at its start,
  // its end, an entry's heading, or after a turn (even one that could not
  // move, at either end of the book). `page` of `pages` in paged reading, both
  // 0 when scrolling.
  void placed(int document, int page, int pages);
  // A link leading out of the book was not followed.
  void refused(const QUrl& url);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Where in a document to go.
  struct Place {
    std::size_t document = 0;
    enum class At { start, end, fragment, fraction } at = At::start;
    QString fragment;
    double fraction = 0;  // of the document, before a change of layout
  };

  void go(const Place& place);
  void load(const Place& place);
  void on_load_finished(const QUrl& url, bool ok);
  void position(const Place& place);
  void after_script(std::size_t document, const QVariant& result, int direction);
  // Applies the size and way of reading to the view, and keeps the reader's
  // place in the document on screen.
  void lay_out_again();
  // The window's size for the screen imitated, shown whole at the largest
  // zoom (at most 1) that the window's screen has room for.
  QSize size_for_device() const;
  void apply_size();
  // The widget of this window that `object` is, found without using it.
  QWidget* widget_of_this_window(const QObject* object);
  bool handle_key(QWidget& receiver, const QKeyEvent& key);
  void apply_reading_style();
  void select_contents_entry();
  void show_page_number(int page, int pages);

  QSettings& settings_;
  std::shared_ptr<const PreviewPackage> package_;
  // The engine's objects, in the order they must be destroyed in reverse: the
  // page before its profile, the profile before what it uses.
  std::unique_ptr<BookSchemeHandler> handler_;
  std::unique_ptr<OnlyBookRequests> interceptor_;
  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<QWebEngineView> view_;  // a child widget, which owns the page
  PreviewPage* page_ = nullptr;

  QLabel* note_ = nullptr;
  QComboBox* contents_ = nullptr;
  QComboBox* device_choice_ = nullptr;
  QComboBox* reading_choice_ = nullptr;
  QToolButton* forward_ = nullptr;
  QToolButton* back_ = nullptr;
  QLabel* page_number_ = nullptr;
  QWidget* stage_ = nullptr;  // the room the view is fitted into
  QLabel* status_ = nullptr;

  Device device_ = Device::smartphone;
  bool paged_ = true;
  std::optional<std::size_t> current_;
  std::optional<Place> pending_;  // where to go once the document loading has loaded
  bool loading_ = false;
  bool scripting_ = false;  // a script of ours is running in the page
  bool closing_ = false;
  int wheel_ = 0;              // wheel movement not yet turned into a page
  std::vector<int> laid_out_;  // pages of each document laid out in this layout, 0 before
  std::vector<std::uint64_t> document_bytes_;
  std::optional<BookPage> book_page_;
};

// Opens the preview of `book` as a window of its own beside `parent`'s window
// (preview_position), at the size remembered in `settings`, deleted when
// closed. Throws as PreviewWindow's constructor.
PreviewWindow* show_preview(QWidget* parent, PreviewBook book, QSettings& settings);

}  // namespace book_preview
