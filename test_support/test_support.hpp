#pragma once

// Helpers for the converter's tests. They build fixture packages and read
// outputs back with libzip and libxml2 directly, independently of the code under
// test.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const {
    return path_ / fs::path(std::u8string(name.begin(), name.end()));
  }

 private:
  fs::path path_;
};

// A folder for a death test, the same in the test and in its child. On Windows
// (and in gtest's "threadsafe" style) the child is the test program started
// anew, running the test from its start, where a TempDir would be another
// folder: the test's folder reaches the child through the environment.
class DeathTestFolder {
 public:
  DeathTestFolder();
  ~DeathTestFolder();
  DeathTestFolder(const DeathTestFolder&) = delete;
  DeathTestFolder& operator=(const DeathTestFolder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const {
    return path_ / fs::path(std::u8string(name.begin(), name.end()));
  }

 private:
  std::optional<TempDir> own_;  // in the test, not in its child
  fs::path path_;
};

using Parts = std::vector<std::pair<std::string, std::string>>;

std::string read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, std::string_view bytes);
// The names in a folder, hidden ones included, sorted: shows a leftover file.
std::vector<std::string> folder_names(const fs::path& folder);

// Writes a ZIP with these entries in this order, Deflate at `level`.
void write_package(const fs::path& path, const Parts& parts, int level = 6);
// Every entry with its decompressed content, in archive order.
Parts read_package(const fs::path& path);
// The content of one entry; fails the test when it is missing.
std::string read_part(const fs::path& path, const std::string& name);
// The stored (compressed) bytes of one entry.
std::string raw_entry(const fs::path& path, const std::string& name);
std::vector<std::string> entry_names(const fs::path& path);

// The local file headers of a ZIP read byte by byte from its start, as a
// reader that never looks at the central directory (the EPUB "mimetype" rule)
// sees them.
struct LocalHeader {
  std::string name;
  unsigned flags = 0;
  unsigned method = 0;
  unsigned dos_time = 0;
  unsigned dos_date = 0;
  std::size_t extra_length = 0;
  std::string stored;  // the entry's data as stored
};
std::vector<LocalHeader> local_headers(const std::string& zip_bytes);

struct StyleDef {
  std::string id;
  std::string name;
  std::string type = "paragraph";
};
// The eight paragraph styles the converter uses, under identifiers that differ
// from their names ("s1" … "s8"), plus a character style.
std::vector<StyleDef> converter_styles();
std::string styles_xml(const std::vector<StyleDef>& styles);

// A minimal DOCX package: content types, package and document relationships,
// the main part with `body_xml` inside w:body, and the styles part.
// `document_relationships` are extra Relationship elements of the main part.
Parts docx_parts(const std::string& body_xml, const std::string& styles,
                 const std::string& document_relationships = "");
// Section properties with vertical text, for fixture bodies.
inline constexpr std::string_view SECTION =
    "<w:sectPr><w:textDirection w:val=\"tbRl\"/></w:sectPr>";

struct Run {
  bool bold = false;
  std::string text;
  bool operator==(const Run&) const = default;
};
struct BodyParagraph {
  std::string style_id;  // empty without w:pStyle
  std::vector<Run> runs;
  bool page_break = false;
  std::string text;  // all w:t texts joined, w:br (not page) as "\n"
};
// The direct-child paragraphs of w:body in a main part, and the body's element
// names in order.
std::vector<BodyParagraph> body_paragraphs(const std::string& document_xml);
std::vector<std::string> body_children(const std::string& document_xml);

// Style id -> style name of a styles part.
std::string style_name(const std::string& styles_xml, const std::string& style_id);

// Checks the package at `docx` against the ECMA-376 Transitional schemas
// (tools/ooxml/validate_docx.py) and fails the test with the validator's
// report when a part is not valid; then expect_relationships_resolve. The
// Windows build, tested under Wine, has no validator to run: there it checks
// only the relationships.
void expect_valid_docx(const fs::path& docx);

// Fails the test, naming each, for every relationship of every relationships
// part (every *.rels entry in a _rels folder) whose target is not external and
// names no entry of the package: the target resolved against the source
// part's folder, compared without regard to ASCII case, as written or
// percent-decoded. The schemas cannot see such a dangling relationship.
void expect_relationships_resolve(const fs::path& docx);

// Keeps a copy of the EPUB at `epub` for EPUBCheck, which checks every kept
// book in one run after the suites (the test epubcheck_every_book): a suite
// whose tests call this is discovered with vdocx_discover_epub_writing_tests.
// A book kept already, byte for byte, is kept once.
void keep_for_epubcheck(const fs::path& epub);

// The kit's template in the source tree.
fs::path kit_template();

// The kit's EPUB stylesheet in the source tree.
fs::path kit_stylesheet();

// Whether permission bits keep this process out: not for the superuser, and
// not on Windows, where permissions() sets only the read-only attribute.
bool permissions_bind();

// Makes `link` a symbolic link to `target`; false where the platform cannot:
// libstdc++ on Windows implements no symbolic links, and Windows itself grants
// them only to a privileged or developer-mode account.
bool create_symlink_if_possible(const fs::path& target, const fs::path& link);
inline constexpr std::string_view NO_SYMLINKS =
    "the symbolic-link case: this platform cannot create symbolic links here";

// One entry of a ZIP written byte by byte, so that its headers can lie.
struct HandmadeEntry {
  std::string name;
  std::string stored;      // the bytes as stored (compressed for method 8)
  unsigned long crc = 0;   // of the uncompressed data
  unsigned long size = 0;  // the uncompressed size the headers declare
  unsigned method = 8;     // 0 stored, 8 Deflate, others unsupported
  unsigned flags = 0;      // general-purpose bits (1 = encrypted)
};
HandmadeEntry deflated_entry(const std::string& name, const std::string& data,
                             unsigned long declared_size);
HandmadeEntry deflated_entry(const std::string& name, const std::string& data);
// A Deflate entry that inflates to `size` zero bytes from a few hundred
// kilobytes of stored data, with honest headers: a ZIP bomb.
HandmadeEntry zero_bomb_entry(const std::string& name, unsigned long size);
std::string handmade_zip(const std::vector<HandmadeEntry>& entries);

// A valid PNG of `width` × `height` RGB pixels (a diagonal pattern, so that
// a renderer visibly shows it), compressed with zlib; `interlaced`: Adam7.
std::string png_bytes(unsigned width, unsigned height, bool interlaced = false);
// A valid baseline JPEG of `width` × `height` grey pixels, with a JFIF and an
// EXIF-like APP1 segment before its frame header: every 8 × 8 block is one
// Huffman code for "no change" and one for "end of block".
std::string jpeg_bytes(unsigned width, unsigned height);
// A valid GIF89a of `width` × `height` pixels in four colours (stripes): one
// frame, its LZW data written as literal codes with the table cleared every two
// pixels, so that every code is 3 bits wide. `interlaced` marks the frame so.
std::string gif_bytes(unsigned width, unsigned height, bool interlaced = false);

// Fails the test when any of the files changes between construction and
// destruction: the converter must never modify its inputs.
class UnchangedFiles {
 public:
  explicit UnchangedFiles(std::vector<fs::path> paths);
  ~UnchangedFiles();
  UnchangedFiles(const UnchangedFiles&) = delete;
  UnchangedFiles& operator=(const UnchangedFiles&) = delete;

 private:
  std::vector<std::pair<fs::path, std::string>> snapshots_;
};

// Fonts as a book's stylesheet packs them, made of tables whose directories
// lie within their bytes: enough for a reader of the tables, not for drawing.
struct FontTable {
  std::string tag;
  std::string data;
};
// A font's header table: only its magic number set.
std::string head_table();
// The tables no reader can do without, TrueType outlines (or, `cff`,
// PostScript ones).
std::vector<FontTable> usable_font_tables(bool cff = false);
// A TrueType (or, with "OTTO", OpenType) font of `tables`.
std::string sfnt_font(std::string_view version, const std::vector<FontTable>& tables);
// A WOFF of `tables`, each stored as it is.
std::string woff_font(const std::vector<FontTable>& tables);
// A WOFF2 of the tables of WOFF2's own list at `indices`.
std::string woff2_font(const std::vector<unsigned>& indices);

}  // namespace test_support
