#pragma once

// The book's own URL scheme: the view reads every part of the book from
// memory through it, and nothing else. "vbook:/EPUB/text/chapter-001.xhtml" is
// the part EPUB/text/chapter-001.xhtml of the archive.

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <memory>

#include "book_preview/preview_package.hpp"

namespace book_preview {

inline constexpr char BOOK_SCHEME[] = "vbook";

// Makes the scheme known to the web engine. Call it once, in main, before the
// QApplication exists: the engine reads its list of schemes when it starts.
// A secure scheme (as https), with paths but no host, that is not a local
// scheme (as file): pages served under it cannot reach files on disk, and
// without CORS they cannot fetch anything either.
void register_preview_scheme();

// The URL of the part at `path` ("/EPUB/text/title.xhtml"), with `fragment`.
QUrl book_url(const QString& path, const QString& fragment = {});
// A URL under the book's scheme: the only requests the preview lets through.
bool is_book_url(const QUrl& url);

// Serves the package's parts with their media types, straight from memory.
// Only GET requests for declared parts are answered; anything else fails as
// not found (or denied, for other methods).
class BookSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  explicit BookSchemeHandler(std::shared_ptr<const PreviewPackage> package,
                             QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  std::shared_ptr<const PreviewPackage> package_;
};

// Blocks every request of a page that does not use the book's scheme, before
// the engine sends it: http, https, ftp, file and any other (data: URLs are
// decoded inside the page and never ask; they carry nothing from outside).
class OnlyBookRequests : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT

 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

}  // namespace book_preview
