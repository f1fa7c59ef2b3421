#pragma once

// Reading a written EPUB back for the tests, independently of the writer: the
// archive through libzip and the local headers byte by byte, every XML part
// through libxml2 (no network, no DTD, no entities) with XPath.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "book_model/book.hpp"
#include "epub_writer/epub_writer.hpp"
#include "test_support.hpp"

namespace epub_test {

namespace fs = std::filesystem;

// An XML part parsed, with the prefixes opf, dc, x (XHTML), epub, ncx and c
// (container) bound for XPath. Fails the test when it is not well-formed.
class Xml {
 public:
  explicit Xml(const std::string& text);
  ~Xml();
  Xml(Xml&&) noexcept;
  Xml(const Xml&) = delete;
  Xml& operator=(const Xml&) = delete;

  // The string value of every node `xpath` selects, in document order.
  std::vector<std::string> values(const std::string& xpath) const;
  // The string value of the first node, or "" when none is selected.
  std::string value(const std::string& xpath) const;
  std::size_t count(const std::string& xpath) const;
  // The local name of every selected node.
  std::vector<std::string> names(const std::string& xpath) const;
  // The children of every selected element, each serialised as written, joined.
  std::vector<std::string> inner_markup(const std::string& xpath) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// An EPUB read back: its bytes, local headers and decompressed parts.
struct Epub {
  std::string bytes;
  std::vector<test_support::LocalHeader> headers;
  test_support::Parts parts;                               // in archive order
  const std::string& part(const std::string& name) const;  // fails the test when missing
  Xml xml(const std::string& name) const { return Xml(part(name)); }
};

Epub read_epub(const fs::path& path);

using test_support::keep_for_epubcheck;
using test_support::kit_stylesheet;
// Options for tests: the kit's stylesheet and a fixed modification time.
epub_writer::EpubOptions test_options();
inline constexpr std::chrono::sys_seconds TEST_TIME{std::chrono::seconds{1'700'000'000}};
inline constexpr const char* TEST_TIME_TEXT = "2023-11-14T22:13:20Z";

book_model::Book book_of(const std::string& manuscript, bool notation = true,
                         bool table_of_contents = false,
                         std::optional<std::string> author = std::nullopt);

// Writes the book made by make_epub into `dir`, keeps a copy for EPUBCheck and
// reads it back.
Epub written(const fs::path& dir, const book_model::Book& book,
             const epub_writer::EpubOptions& options);

// Full names of the content documents in spine order, read from the package.
std::vector<std::string> spine_files(const Epub& epub);

}  // namespace epub_test
