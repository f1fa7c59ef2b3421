#include "navigation.hpp"

#include <algorithm>

#include "markup.hpp"

namespace epub_writer {

namespace {

// The entries of both tables of contents, from the package folder: the title
// and contents pages, the chapters, and the colophon page. The cover has a
// landmark, not an entry: readers open the book on it.
std::vector<TocEntry> table_of_contents(const Layout& layout) {
  std::vector<TocEntry> entries;
  for (const ContentDocument& doc : layout.documents) {
    if (doc.role == DocumentRole::title_page || doc.role == DocumentRole::contents) {
      entries.push_back(TocEntry{doc.title, doc.file_name, {}, {}});
    }
  }
  entries.insert(entries.end(), layout.chapters.begin(), layout.chapters.end());
  for (const ContentDocument& doc : layout.documents) {
    if (doc.role == DocumentRole::colophon) {
      entries.push_back(TocEntry{doc.title, doc.file_name, {}, {}});
    }
  }
  return entries;
}

void append_href(std::string& out, const TocEntry& entry) {
  out += TEXT_FOLDER;
  append_escaped(out, entry.file_name);
  if (!entry.fragment.empty()) {
    out += '#';
    append_escaped(out, entry.fragment);
  }
}

void append_nav_list(std::string& out, const std::vector<TocEntry>& entries) {
  out += "<ol>\n";
  for (const TocEntry& entry : entries) {
    out += "<li><a href=\"";
    append_href(out, entry);
    out += "\">";
    append_escaped(out, entry.label);
    out += "</a>";
    if (!entry.children.empty()) {
      out += '\n';
      append_nav_list(out, entry.children);
    }
    out += "</li>\n";
    check_part_size(out, NAVIGATION_HREF);
  }
  out += "</ol>\n";
}

void append_landmark(std::string& out, std::string_view type, std::string_view file_name,
                     std::string_view label) {
  out += "<li><a epub:type=\"";
  out += type;
  out += "\" href=\"";
  out += TEXT_FOLDER;
  append_escaped(out, file_name);
  out += "\">";
  append_escaped(out, label);
  out += "</a></li>\n";
}

void append_nav_points(std::string& out, const std::vector<TocEntry>& entries,
                       std::size_t& play_order) {
  for (const TocEntry& entry : entries) {
    const std::string order = std::to_string(++play_order);
    out += "<navPoint id=\"navpoint-" + order + "\" playOrder=\"" + order + "\">\n<navLabel><text>";
    append_escaped(out, entry.label);
    out += "</text></navLabel>\n<content src=\"";
    append_href(out, entry);
    out += "\"/>\n";
    append_nav_points(out, entry.children, play_order);
    out += "</navPoint>\n";
    check_part_size(out, NCX_HREF);
  }
}

std::size_t depth_of(const std::vector<TocEntry>& entries) {
  std::size_t depth = 0;
  for (const TocEntry& entry : entries) {
    depth = std::max(depth, 1 + depth_of(entry.children));
  }
  return depth;
}

}  // namespace

std::string navigation_document(const Layout& layout) {
  std::string out;
  append_xhtml_opening(out, layout.title);
  out += "</head>\n<body>\n<nav epub:type=\"toc\" id=\"toc\" role=\"doc-toc\">\n<h1>";
  out += CONTENTS_HEADING;
  out += "</h1>\n";
  append_nav_list(out, table_of_contents(layout));
  out += "</nav>\n<nav epub:type=\"landmarks\" id=\"landmarks\" hidden=\"hidden\">\n<ol>\n";
  const ContentDocument* body = nullptr;
  for (const ContentDocument& doc : layout.documents) {
    switch (doc.role) {
      case DocumentRole::cover:
        append_landmark(out, "cover", doc.file_name, doc.title);
        break;
      case DocumentRole::colophon:
        break;
      case DocumentRole::title_page:
        append_landmark(out, "titlepage", doc.file_name, "扉");
        break;
      case DocumentRole::contents:
        append_landmark(out, "toc", doc.file_name, doc.title);
        break;
      case DocumentRole::opening:
      case DocumentRole::chapter:
        if (body == nullptr) {
          body = &doc;
        }
        break;
    }
  }
  if (body != nullptr) {
    append_landmark(out, "bodymatter", body->file_name, "本文");
  }
  // In reading order: the colophon comes after the body.
  for (const ContentDocument& doc : layout.documents) {
    if (doc.role == DocumentRole::colophon) {
      append_landmark(out, "colophon", doc.file_name, doc.title);
    }
  }
  out += "</ol>\n</nav>\n</body>\n</html>\n";
  return out;
}

std::string ncx_document(const Layout& layout, std::string_view identifier,
                         const std::optional<std::string>& author) {
  const std::vector<TocEntry> entries = table_of_contents(layout);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"ja\">\n"
      "<head>\n<meta name=\"dtb:uid\" content=\"";
  append_escaped(out, identifier);
  out += "\"/>\n<meta name=\"dtb:depth\" content=\"" + std::to_string(depth_of(entries)) +
         "\"/>\n"
         "<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
         "<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n"
         "</head>\n<docTitle><text>";
  append_escaped(out, layout.title);
  out += "</text></docTitle>\n";
  if (author) {
    out += "<docAuthor><text>";
    append_escaped(out, *author);
    out += "</text></docAuthor>\n";
  }
  out += "<navMap>\n";
  std::size_t play_order = 0;
  append_nav_points(out, entries, play_order);
  out += "</navMap>\n</ncx>\n";
  return out;
}

}  // namespace epub_writer
