#pragma once

// The fonts and pictures a stylesheet refers to by url(), packed into the book
// beside it: an EPUB must hold every resource it uses, and may reach nothing
// outside itself.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace epub_writer {

// Bounds on what a stylesheet brings in. A Japanese font with every kanji is
// some 10 to 25 MB; pictures keep the book model's bounds.
inline constexpr std::uintmax_t MAX_STYLESHEET_FONT_BYTES = 32ull << 20;
inline constexpr std::uintmax_t MAX_STYLESHEET_RESOURCES_BYTES = 128ull << 20;  // all together
inline constexpr std::size_t MAX_STYLESHEET_RESOURCES = 256;                    // files

// The stylesheet's folder in the package, from the package folder: its
// resources lie in it beside it.
inline constexpr std::string_view STYLESHEET_FOLDER = "style/";

struct StylesheetResource {
  // "font-001.woff2", "picture-001.png": where the stylesheet's url() now
  // points, beside it in the package; the stem is unique among them.
  std::string href;
  std::string_view media_type;  // font/ttf, font/otf, font/woff, font/woff2, image/…
  std::string bytes;            // the file's bytes, unchanged
  bool compressed = false;      // compressed in itself: deflating gains nothing
};

struct PackedStylesheet {
  std::string css;  // the stylesheet, each url() of a file pointing to its packed copy
  std::vector<StylesheetResource> resources;  // each file once, in order of first reference
};

// Packs the files that `css`, read from the file at `stylesheet`, refers to
// with url() (and with a string in image-set()), each resolved against the
// stylesheet's folder, and rewrites those references to the packed copies:
// new names, so that no file name of the author's has to be one a package may
// hold. Queries and fragments, which mean nothing to a font or a PNG, JPEG or
// GIF picture (and a fragment there is an error to EPUBCheck), are dropped.
// Comments, other strings, data: URLs, same-document (#…) references and
// @namespace names are left as they are; a stylesheet without references to
// files comes back unchanged.
//
// Throws Failure naming the stylesheet and the url:
// - FileNotFoundError when a file referred to is not there;
// - DocumentError for an empty url(); an absolute URL (a scheme other than
//   data:, a path from a root or a drive); a path that leaves the stylesheet's
//   folder (by "..", or by a link that leads outside); @import, as the
//   stylesheet is the one every page links and an imported one would need
//   packing of its own (the author copies its rules in instead); a malformed
//   url(); a file that is not a font (TrueType or OpenType, WOFF, WOFF2, its
//   table directory within its bytes and holding a character map, a font
//   header and glyphs) or a PNG, JPEG or GIF picture that book_model reads and
//   decodes as it does the manuscript's (read_picture_header,
//   check_picture_decodes), or whose extension names another kind; an SVG picture, which can carry
//   scripts and references of its own; a file beyond the bounds above or
//   book_model::MAX_PICTURE_BYTES;
// - OSError when a file cannot be read.
PackedStylesheet pack_stylesheet(std::string css, const std::filesystem::path& stylesheet);

}  // namespace epub_writer
