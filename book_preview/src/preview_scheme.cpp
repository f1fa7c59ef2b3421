#include "book_preview/preview_scheme.hpp"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QtGlobal>
#include <exception>
#include <utility>

#include "foundation/platform.hpp"

namespace book_preview {

namespace {

template <class Object>
Object* owned_by(QObject* parent) {
  return new Object(parent);
}

}  // namespace

void register_preview_scheme() {
  // The engine's sandbox refuses to start for root, and its refusal ends the
  // whole program, the author's window with it, when the preview opens. Root
  // runs it only in a container, where the sandbox has no room to work anyway;
  // the preview shows only a book made here and loads nothing from elsewhere.
  if (foundation::running_as_superuser() &&
      qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  QWebEngineUrlScheme scheme(BOOK_SCHEME);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  // Secure, so that the engine treats plain http from a book page as mixed
  // content it blocks on its own. Not LocalScheme: local schemes are the ones
  // allowed to load file: URLs. Not CorsEnabled: nothing in a book fetches.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl book_url(const QString& path, const QString& fragment) {
  QUrl url;
  url.setScheme(QLatin1String(BOOK_SCHEME));
  url.setPath(path);
  if (!fragment.isEmpty()) {
    url.setFragment(fragment);
  }
  return url;
}

bool is_book_url(const QUrl& url) {
  return url.scheme() == QLatin1String(BOOK_SCHEME);
}

BookSchemeHandler::BookSchemeHandler(std::shared_ptr<const PreviewPackage> package, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), package_(std::move(package)) {}

void BookSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const PackagePart* part = package_->part(job->requestUrl().path(QUrl::FullyDecoded));
  if (part == nullptr) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  QByteArray content;
  try {
    content = package_->content(*part);
  } catch (const std::exception&) {
    // A part that no longer decompresses: the page shows it missing, and an
    // exception must not unwind through the engine's event handling.
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  // The engine reads the buffer on its own thread until the job ends; the
  // job, its parent, owns it.
  auto* buffer = owned_by<QBuffer>(job);
  buffer->setData(content);
  buffer->open(QIODevice::ReadOnly);
  job->reply(part->media_type, buffer);
}

void OnlyBookRequests::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (!is_book_url(info.requestUrl())) {
    info.block(true);
  }
}

}  // namespace book_preview
