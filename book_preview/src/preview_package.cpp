#include "book_preview/preview_package.hpp"

#include <QXmlStreamReader>
#include <algorithm>
#include <utility>

#include "foundation/failure.hpp"

namespace book_preview {

namespace {

using foundation::Failure;
namespace kind = foundation::kind;

constexpr auto CONTAINER_NS = "urn:oasis:names:tc:opendocument:xmlns:container";
constexpr auto OPF_NS = "http://www.idpf.org/2007/opf";
constexpr auto DC_NS = "http://purl.org/dc/elements/1.1/";
constexpr auto XHTML_NS = "http://www.w3.org/1999/xhtml";
constexpr auto OPS_NS = "http://www.idpf.org/2007/ops";

[[noreturn]] void fail(const QString& what) {
  throw Failure(kind::document, "プレビューに使う EPUB を読めません: " + what.toStdString());
}

bool is(const QXmlStreamReader& xml, const char* ns, const char* name) {
  return xml.namespaceUri() == QLatin1String(ns) && xml.name() == QLatin1String(name);
}

// A space-separated list of tokens (properties, epub:type) holds `token`.
bool has_token(QStringView list, QStringView token) {
  for (const QStringView item : list.split(u' ', Qt::SkipEmptyParts)) {
    if (item == token) {
      return true;
    }
  }
  return false;
}

// Runs of XML white space (space, tab, line ends) as one space, none at either
// end. QString::simplified would also take the ideographic space U+3000 that
// Japanese headings hold (第一章　春の便り) for white space.
QString collapse_space(const QString& text) {
  QString collapsed;
  bool space = false;
  for (const QChar c : text) {
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
      space = !collapsed.isEmpty();
      continue;
    }
    if (space) {
      collapsed += u' ';
      space = false;
    }
    collapsed += c;
  }
  return collapsed;
}

// The text of the element just started, up to its end, without the readings
// of its ruby (rt, rp): a contents list shows 春の便り, not 春はるの便り.
QString text_without_readings(QXmlStreamReader& xml) {
  QString text;
  int depth = 1;
  int skipping = 0;  // depth of the rt or rp element being skipped, or 0
  while (depth > 0 && !xml.atEnd()) {
    switch (xml.readNext()) {
      case QXmlStreamReader::StartElement:
        ++depth;
        if (skipping == 0 && (is(xml, XHTML_NS, "rt") || is(xml, XHTML_NS, "rp"))) {
          skipping = depth;
        }
        break;
      case QXmlStreamReader::EndElement:
        if (depth == skipping) {
          skipping = 0;
        }
        --depth;
        break;
      case QXmlStreamReader::Characters:
        if (skipping == 0) {
          text += xml.text();
        }
        break;
      default:
        break;
    }
  }
  return collapse_space(text);
}

const foundation::ZipEntry* entry_of(const foundation::ZipReader& zip, const QString& path) {
  // Paths keep their leading "/"; archive names have none.
  return zip.find(path.mid(1).toStdString());
}

QString path_of_package_document(const foundation::ZipReader& zip) {
  const foundation::ZipEntry* container = zip.find("META-INF/container.xml");
  if (container == nullptr) {
    fail(QStringLiteral("META-INF/container.xml がありません"));
  }
  QXmlStreamReader xml(QByteArray::fromStdString(zip.read(*container)));
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement && is(xml, CONTAINER_NS, "rootfile")) {
      const QString full_path = xml.attributes().value(QLatin1String("full-path")).toString();
      if (auto path = resolve_reference(QStringLiteral("/"), full_path)) {
        return *path;
      }
    }
  }
  fail(QStringLiteral("META-INF/container.xml にパッケージ文書の場所がありません"));
}

}  // namespace

std::optional<QString> resolve_reference(const QString& base_path, const QString& href,
                                         QString* fragment) {
  const QUrl reference(href, QUrl::StrictMode);
  if (href.isEmpty() || !reference.isValid() || !reference.scheme().isEmpty() ||
      !reference.authority().isEmpty() || href.startsWith(QLatin1String("//"))) {
    return std::nullopt;
  }
  // Any hierarchical scheme resolves relative references the same way; this
  // one only carries the base path.
  QUrl base;
  base.setScheme(QStringLiteral("package"));
  base.setPath(base_path);
  const QUrl resolved = base.resolved(reference);
  if (fragment != nullptr) {
    *fragment = resolved.fragment(QUrl::FullyDecoded);
  }
  QString path = resolved.path(QUrl::FullyDecoded);
  if (!path.startsWith(u'/') || path.endsWith(u'/')) {
    return std::nullopt;
  }
  return path;
}

PreviewPackage PreviewPackage::read(std::string epub) {
  PreviewPackage package(foundation::ZipReader::from_bytes(std::move(epub), "プレビューする EPUB"));
  const foundation::ZipReader& zip = package.zip_;
  const QString package_path = path_of_package_document(zip);
  const foundation::ZipEntry* package_entry = entry_of(zip, package_path);
  if (package_entry == nullptr) {
    fail(QStringLiteral("パッケージ文書 %1 がありません").arg(package_path.mid(1)));
  }

  struct Item {
    QString path;
    QByteArray media_type;
    bool nav = false;
  };
  std::map<QString, Item> items;  // by id
  std::vector<QString> spine_ids;
  QXmlStreamReader xml(QByteArray::fromStdString(zip.read(*package_entry)));
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) {
      continue;
    }
    const QXmlStreamAttributes attributes = xml.attributes();
    if (is(xml, DC_NS, "title") && package.title_.isEmpty()) {
      package.title_ = collapse_space(xml.readElementText(QXmlStreamReader::IncludeChildElements));
    } else if (is(xml, OPF_NS, "item")) {
      const QString id = attributes.value(QLatin1String("id")).toString();
      const auto path =
          resolve_reference(package_path, attributes.value(QLatin1String("href")).toString());
      if (!path || id.isEmpty()) {
        continue;  // a remote resource, or nothing the spine could name
      }
      items[id] = {*path,
                   attributes.value(QLatin1String("media-type")).toString().trimmed().toUtf8(),
                   has_token(attributes.value(QLatin1String("properties")), u"nav")};
    } else if (is(xml, OPF_NS, "itemref")) {
      spine_ids.push_back(attributes.value(QLatin1String("idref")).toString());
    }
  }
  if (xml.hasError()) {
    fail(QStringLiteral("パッケージ文書 %1 の %2 行目: %3")
             .arg(package_path.mid(1))
             .arg(xml.lineNumber())
             .arg(xml.errorString()));
  }

  std::optional<QString> nav_path;
  for (const auto& [id, item] : items) {
    // A declared part the archive does not hold is simply not served; the
    // spine below insists on its own.
    if (const foundation::ZipEntry* entry = entry_of(zip, item.path)) {
      package.parts_[item.path] = {item.media_type,
                                   static_cast<std::size_t>(entry - zip.entries().data())};
      if (item.nav) {
        nav_path = item.path;
      }
    }
  }
  for (const QString& id : spine_ids) {
    const auto item = items.find(id);
    if (item == items.end() || !package.parts_.contains(item->second.path)) {
      fail(QStringLiteral("読む順（spine）の %1 が EPUB にありません").arg(id));
    }
    package.spine_.push_back(item->second.path);
  }
  if (package.spine_.empty()) {
    fail(QStringLiteral("読む順（spine）に文書がありません"));
  }

  if (nav_path) {
    package.read_contents(*nav_path);
  }
  return package;
}

// The entries of the navigation document's toc nav, in order. A navigation
// document that cannot be read leaves the list empty: the book can still be
// read page by page.
void PreviewPackage::read_contents(const QString& nav_path) {
  QXmlStreamReader xml(content(parts_.at(nav_path)));
  int nav_depth = 0;        // nav elements open, once inside the toc nav
  int landmarks_depth = 0;  // the same for the landmarks nav
  int list_depth = 0;
  std::vector<ContentsEntry> entries;
  std::optional<std::size_t> cover;
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::EndElement && landmarks_depth > 0) {
      landmarks_depth -= is(xml, XHTML_NS, "nav") ? 1 : 0;
      continue;
    }
    if (token == QXmlStreamReader::EndElement && nav_depth > 0) {
      if (is(xml, XHTML_NS, "nav")) {
        --nav_depth;
      }
      if (is(xml, XHTML_NS, "ol")) {
        --list_depth;
      }
      continue;
    }
    if (token != QXmlStreamReader::StartElement) {
      continue;
    }
    const QXmlStreamAttributes attributes = xml.attributes();
    const QStringView type = attributes.value(QLatin1String(OPS_NS), QLatin1String("type"));
    if (landmarks_depth > 0) {
      landmarks_depth += is(xml, XHTML_NS, "nav") ? 1 : 0;
      if (is(xml, XHTML_NS, "a") && has_token(type, u"cover") && !cover) {
        const auto path =
            resolve_reference(nav_path, attributes.value(QLatin1String("href")).toString());
        cover = path ? spine_index(*path) : std::nullopt;
      }
      continue;
    }
    if (is(xml, XHTML_NS, "nav")) {
      if (nav_depth > 0 || has_token(type, u"toc")) {
        ++nav_depth;
      } else if (has_token(type, u"landmarks")) {
        ++landmarks_depth;
      }
    } else if (nav_depth > 0 && is(xml, XHTML_NS, "ol")) {
      ++list_depth;
    } else if (nav_depth > 0 && is(xml, XHTML_NS, "a")) {
      QString fragment;
      const auto path = resolve_reference(
          nav_path, xml.attributes().value(QLatin1String("href")).toString(), &fragment);
      const QString label = text_without_readings(xml);
      if (const auto spine = path ? spine_index(*path) : std::nullopt) {
        entries.push_back({label, std::max(0, list_depth - 1), *spine, fragment});
      }
    }
  }
  if (xml.hasError()) {
    return;
  }
  // The cover is no chapter and the toc leaves it out, but a reader opens
  // the book there: the contents start with it.
  const bool cover_listed = std::any_of(
      entries.begin(), entries.end(),
      [&](const ContentsEntry& e) { return cover && e.spine == *cover && e.fragment.isEmpty(); });
  if (cover && !cover_listed) {
    entries.insert(entries.begin(), ContentsEntry{QStringLiteral("表紙"), 0, *cover, {}});
  }
  contents_ = std::move(entries);
}

const PackagePart* PreviewPackage::part(const QString& path) const {
  const auto found = parts_.find(path);
  return found == parts_.end() ? nullptr : &found->second;
}

QByteArray PreviewPackage::content(const PackagePart& part) const {
  return QByteArray::fromStdString(zip_.read(zip_.entries().at(part.entry)));
}

std::uint64_t PreviewPackage::document_bytes(std::size_t index) const {
  return zip_.entries().at(parts_.at(spine_.at(index)).entry).size;
}

std::optional<std::size_t> PreviewPackage::spine_index(const QString& path) const {
  for (std::size_t i = 0; i < spine_.size(); ++i) {
    if (spine_[i] == path) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace book_preview
