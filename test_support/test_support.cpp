#include "test_support.hpp"

#include <zlib.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>

namespace test_support {

TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() /
                         ("vdocx-test-" + std::to_string(random()) + std::to_string(attempt));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

#if defined(_WIN32)
namespace {
const wchar_t* const DEATH_TEST_FOLDER = L"VDOCX_DEATH_TEST_FOLDER";
}  // namespace

DeathTestFolder::DeathTestFolder() {
  if (const wchar_t* inherited = _wgetenv(DEATH_TEST_FOLDER)) {
    path_ = inherited;
    return;
  }
  own_.emplace();
  path_ = own_->path();
  _wputenv_s(DEATH_TEST_FOLDER, path_.c_str());
}

DeathTestFolder::~DeathTestFolder() {
  if (own_) {
    _wputenv_s(DEATH_TEST_FOLDER, L"");  // an empty value removes the variable
  }
}
#else
namespace {
const char* const DEATH_TEST_FOLDER = "VDOCX_DEATH_TEST_FOLDER";
}  // namespace

DeathTestFolder::DeathTestFolder() {
  if (const char* inherited = std::getenv(DEATH_TEST_FOLDER)) {
    path_ = inherited;
    return;
  }
  own_.emplace();
  path_ = own_->path();
  setenv(DEATH_TEST_FOLDER, path_.c_str(), 1);
}

DeathTestFolder::~DeathTestFolder() {
  if (own_) {
    unsetenv(DEATH_TEST_FOLDER);
  }
}
#endif

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::u8string name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// libzip takes file names as UTF-8 on every platform (on Windows it widens them
// itself); a path's native string is UTF-16 there.
std::string utf8_name(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

void write_package(const fs::path& path, const Parts& parts, int level) {
  int error = 0;
  zip_t* archive = zip_open(utf8_name(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, content] : parts) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << name;
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                             static_cast<zip_uint32_t>(level));
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), 946684800, 0);
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

namespace {

struct Archive {
  zip_t* handle;
  explicit Archive(const fs::path& path) {
    int error = 0;
    handle = zip_open(utf8_name(path).c_str(), ZIP_RDONLY, &error);
    if (handle == nullptr) {
      throw std::runtime_error("cannot open zip " + utf8_name(path));
    }
  }
  ~Archive() { zip_discard(handle); }
  std::string read(zip_uint64_t index, zip_flags_t flags) const {
    zip_stat_t stat;
    zip_stat_index(handle, index, 0, &stat);
    zip_file_t* file = zip_fopen_index(handle, index, flags);
    if (file == nullptr) {
      throw std::runtime_error("cannot open entry");
    }
    const zip_uint64_t size = (flags & ZIP_FL_COMPRESSED) != 0 ? stat.comp_size : stat.size;
    std::string content(size, '\0');
    const zip_int64_t got = zip_fread(file, content.data(), size);
    zip_fclose(file);
    content.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return content;
  }
};

}  // namespace

Parts read_package(const fs::path& path) {
  Archive archive(path);
  Parts parts;
  const zip_int64_t count = zip_get_num_entries(archive.handle, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    parts.emplace_back(zip_get_name(archive.handle, index, 0), archive.read(index, 0));
  }
  return parts;
}

std::string read_part(const fs::path& path, const std::string& name) {
  for (auto& [entry, content] : read_package(path)) {
    if (entry == name) {
      return content;
    }
  }
  ADD_FAILURE() << "no entry " << name << " in " << path;
  return {};
}

std::string raw_entry(const fs::path& path, const std::string& name) {
  Archive archive(path);
  const zip_int64_t index = zip_name_locate(archive.handle, name.c_str(), 0);
  if (index < 0) {
    throw std::runtime_error("no entry " + name);
  }
  return archive.read(static_cast<zip_uint64_t>(index), ZIP_FL_COMPRESSED);
}

std::vector<std::string> entry_names(const fs::path& path) {
  std::vector<std::string> names;
  for (auto& part : read_package(path)) {
    names.push_back(part.first);
  }
  return names;
}

std::vector<LocalHeader> local_headers(const std::string& zip_bytes) {
  const auto byte = [&](std::size_t at) -> unsigned {
    if (at >= zip_bytes.size()) {
      throw std::runtime_error("ZIP cut short");
    }
    return static_cast<unsigned char>(zip_bytes[at]);
  };
  const auto u16 = [&](std::size_t at) { return byte(at) | byte(at + 1) << 8; };
  const auto u32 = [&](std::size_t at) -> unsigned long {
    return u16(at) | static_cast<unsigned long>(u16(at + 2)) << 16;
  };
  std::vector<LocalHeader> headers;
  std::size_t at = 0;
  while (at + 4 <= zip_bytes.size() && u32(at) == 0x04034b50) {
    LocalHeader header;
    header.flags = u16(at + 6);
    header.method = u16(at + 8);
    header.dos_time = u16(at + 10);
    header.dos_date = u16(at + 12);
    const std::size_t stored_size = u32(at + 18);
    const std::size_t name_length = u16(at + 26);
    header.extra_length = u16(at + 28);
    if ((header.flags & 0x08) != 0) {
      throw std::runtime_error("sizes in a data descriptor are not read here");
    }
    const std::size_t name_at = at + 30;
    const std::size_t data_at = name_at + name_length + header.extra_length;
    if (data_at + stored_size > zip_bytes.size()) {
      throw std::runtime_error("ZIP cut short");
    }
    header.name = zip_bytes.substr(name_at, name_length);
    header.stored = zip_bytes.substr(data_at, stored_size);
    headers.push_back(std::move(header));
    at = data_at + stored_size;
  }
  return headers;
}

std::vector<StyleDef> converter_styles() {
  return {{"s1", "Normal"},         {"s2", "Velnor Title"},   {"s3", "Velnor Subtitle"},
          {"s4", "非表示見出し４"}, {"s5", "Velnor Chapter"}, {"s6", "Velnor Section"},
          {"s7", "Velnor Sub"},     {"s8", "Velnor Body"},    {"c1", "Velnor Body", "character"}};
}

std::string styles_xml(const std::vector<StyleDef>& styles) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
  for (const StyleDef& style : styles) {
    xml += "<w:style w:type=\"" + style.type + "\" w:styleId=\"" + style.id +
           "\"><w:name w:val=\"" + style.name + "\"/></w:style>";
  }
  return xml + "</w:styles>";
}

Parts docx_parts(const std::string& body_xml, const std::string& styles,
                 const std::string& document_relationships) {
  const std::string rels_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
  return {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/word/document.xml\" "
       "ContentType=\"application/"
       "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + rels_ns +
           "\"><Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
           "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>" +
           body_xml + "</w:body></w:document>"},
      {"word/_rels/document.xml.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"" +
           rels_ns +
           "\"><Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
           "Target=\"styles.xml\"/>" +
           document_relationships + "</Relationships>"},
      {"word/styles.xml", styles},
  };
}

namespace {

using DocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

DocPtr parse(const std::string& xml) {
  DocPtr doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "part.xml", nullptr,
                           XML_PARSE_NONET | XML_PARSE_HUGE),
             &xmlFreeDoc);
  if (!doc) {
    throw std::runtime_error("test could not parse XML");
  }
  return doc;
}

const char* W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

bool is_w(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
         xmlStrEqual(node->ns->href, BAD_CAST W) && xmlStrEqual(node->name, BAD_CAST name);
}

std::string w_val(const xmlNode* node, const char* attribute) {
  xmlChar* value = xmlGetNsProp(node, BAD_CAST attribute, BAD_CAST W);
  std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

xmlNode* body_of(xmlDoc* doc) {
  for (xmlNode* child = xmlDocGetRootElement(doc)->children; child; child = child->next) {
    if (is_w(child, "body")) {
      return child;
    }
  }
  throw std::runtime_error("no body");
}

Run read_run(const xmlNode* run, bool& page_break) {
  Run result;
  for (const xmlNode* child = run->children; child; child = child->next) {
    if (is_w(child, "rPr")) {
      for (const xmlNode* property = child->children; property; property = property->next) {
        result.bold = result.bold || is_w(property, "b");
      }
    } else if (is_w(child, "t")) {
      xmlChar* content = xmlNodeGetContent(child);
      result.text += reinterpret_cast<const char*>(content);
      xmlFree(content);
    } else if (is_w(child, "br")) {
      if (w_val(child, "type") == "page") {
        page_break = true;
      } else {
        result.text += "\n";
      }
    }
  }
  return result;
}

}  // namespace

std::vector<BodyParagraph> body_paragraphs(const std::string& document_xml) {
  DocPtr doc = parse(document_xml);
  std::vector<BodyParagraph> paragraphs;
  for (const xmlNode* child = body_of(doc.get())->children; child; child = child->next) {
    if (!is_w(child, "p")) {
      continue;
    }
    BodyParagraph paragraph;
    for (const xmlNode* part = child->children; part; part = part->next) {
      if (is_w(part, "pPr")) {
        for (const xmlNode* property = part->children; property; property = property->next) {
          if (is_w(property, "pStyle")) {
            paragraph.style_id = w_val(property, "val");
          }
        }
      } else if (is_w(part, "r")) {
        paragraph.runs.push_back(read_run(part, paragraph.page_break));
        paragraph.text += paragraph.runs.back().text;
      }
    }
    paragraphs.push_back(std::move(paragraph));
  }
  return paragraphs;
}

std::vector<std::string> body_children(const std::string& document_xml) {
  DocPtr doc = parse(document_xml);
  std::vector<std::string> names;
  for (const xmlNode* child = body_of(doc.get())->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) {
      names.emplace_back(reinterpret_cast<const char*>(child->name));
    }
  }
  return names;
}

std::string style_name(const std::string& styles, const std::string& style_id) {
  DocPtr doc = parse(styles);
  for (const xmlNode* style = xmlDocGetRootElement(doc.get())->children; style;
       style = style->next) {
    if (is_w(style, "style") && w_val(style, "styleId") == style_id) {
      for (const xmlNode* child = style->children; child; child = child->next) {
        if (is_w(child, "name")) {
          return w_val(child, "val");
        }
      }
    }
  }
  return {};
}

namespace {

void put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, unsigned long value) {
  put16(out, value & 0xFFFF);
  put16(out, (value >> 16) & 0xFFFF);
}

// Raw Deflate of `data`, flushed with `flush` (Z_FINISH ends the stream).
std::string deflate_chunk(z_stream& stream, const std::string& data, int flush) {
  std::string out(deflateBound(&stream, data.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, flush);
  out.resize(out.size() - stream.avail_out);
  return out;
}

unsigned long crc_of(const std::string& data) {
  return crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
}

}  // namespace

HandmadeEntry deflated_entry(const std::string& name, const std::string& data,
                             unsigned long declared_size) {
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string stored = deflate_chunk(stream, data, Z_FINISH);
  deflateEnd(&stream);
  return HandmadeEntry{name, std::move(stored), crc_of(data), declared_size};
}

HandmadeEntry deflated_entry(const std::string& name, const std::string& data) {
  return deflated_entry(name, data, data.size());
}

HandmadeEntry zero_bomb_entry(const std::string& name, unsigned long size) {
  // A block after a full flush refers to nothing before it, so one block of a
  // mebibyte of zeros can be stored over and over.
  const std::string mebibyte(1ul << 20, '\0');
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  deflate_chunk(stream, mebibyte, Z_FULL_FLUSH);
  const std::string block = deflate_chunk(stream, mebibyte, Z_FULL_FLUSH);
  const std::string end = deflate_chunk(stream, std::string(), Z_FINISH);
  deflateEnd(&stream);
  std::string stored;
  unsigned long crc = crc32(0, nullptr, 0);
  const unsigned long mebibyte_crc = crc_of(mebibyte);
  for (unsigned long done = 0; done < size; done += mebibyte.size()) {
    stored += block;
    crc = crc32_combine(crc, mebibyte_crc, static_cast<z_off_t>(mebibyte.size()));
  }
  stored += end;
  const unsigned long whole = (size + mebibyte.size() - 1) / mebibyte.size() * mebibyte.size();
  return HandmadeEntry{name, std::move(stored), crc, whole};
}

std::string handmade_zip(const std::vector<HandmadeEntry>& entries) {
  std::string archive;
  std::string directory;
  for (const HandmadeEntry& entry : entries) {
    const unsigned long offset = archive.size();
    std::string common;
    put16(common, 20);
    put16(common, entry.flags);
    put16(common, entry.method);
    put16(common, 0);
    put16(common, 0x21);
    put32(common, entry.crc);
    put32(common, entry.stored.size());
    put32(common, entry.size);
    put16(common, entry.name.size());
    put16(common, 0);
    put32(archive, 0x04034b50);
    archive += common + entry.name + entry.stored;
    put32(directory, 0x02014b50);
    put16(directory, 20);
    directory += common;
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, offset);
    directory += entry.name;
  }
  const unsigned long directory_offset = archive.size();
  archive += directory;
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, entries.size());
  put16(archive, entries.size());
  put32(archive, directory.size());
  put32(archive, directory_offset);
  put16(archive, 0);
  return archive;
}

UnchangedFiles::UnchangedFiles(std::vector<fs::path> paths) {
  for (fs::path& path : paths) {
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
      std::string bytes = read_bytes(path);
      snapshots_.emplace_back(std::move(path), std::move(bytes));
    }
  }
}

UnchangedFiles::~UnchangedFiles() {
  for (const auto& [path, bytes] : snapshots_) {
    std::error_code error;
    EXPECT_TRUE(fs::is_regular_file(path, error)) << "input removed: " << path;
    if (fs::is_regular_file(path, error)) {
      EXPECT_TRUE(read_bytes(path) == bytes) << "input modified: " << path;
    }
  }
}

fs::path kit_template() {
  return fs::path(VDOCX_SOURCE_DIR) / "template" / "vertical_docx_template.docx";
}

fs::path kit_stylesheet() {
  return fs::path(VDOCX_SOURCE_DIR) / "template" / "vertical_book.css";
}

void keep_for_epubcheck(const fs::path& epub) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string stem = test != nullptr
                               ? std::string(test->test_suite_name()) + "." + test->name()
                               : "outside-a-test";
  // Parameterised names hold slashes.
  std::string name;
  for (const char c : stem) {
    name += c == '/' ? '_' : c;
  }
  static std::map<std::string, int> kept;
  const fs::path folder(VDOCX_EPUBCHECK_BOOKS);
  fs::create_directories(folder);
  // Books are byte for byte reproducible, and many tests write the same one:
  // each is checked once.
  const std::string bytes = read_bytes(epub);
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.file_size() == bytes.size() && read_bytes(entry.path()) == bytes) {
      return;
    }
  }
  const fs::path copy = folder / (name + "." + std::to_string(++kept[name]) + ".epub");
  fs::copy_file(epub, copy, fs::copy_options::overwrite_existing);
}

bool permissions_bind() {
#if defined(_WIN32)
  return false;
#else
  return geteuid() != 0;
#endif
}

bool create_symlink_if_possible(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_symlink(target, link, error);
#if defined(_WIN32)
  return !error;
#else
  if (error) {
    throw fs::filesystem_error("cannot create symlink", target, link, error);
  }
  return true;
#endif
}

namespace {

void put_big_endian(std::string& out, unsigned long value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

void put_png_chunk(std::string& png, const std::string& type, const std::string& data) {
  put_big_endian(png, data.size(), 4);
  const std::string typed = type + data;
  png += typed;
  put_big_endian(png, crc_of(typed), 4);
}

void put_jpeg_segment(std::string& jpeg, unsigned marker, const std::string& data) {
  jpeg += '\xFF';
  jpeg += static_cast<char>(marker);
  put_big_endian(jpeg, data.size() + 2, 2);
  jpeg += data;
}

}  // namespace

std::string png_bytes(unsigned width, unsigned height, bool interlaced) {
  std::string header;
  put_big_endian(header, width, 4);
  put_big_endian(header, height, 4);
  header += std::string("\x08\x02\x00\x00", 4);  // 8-bit RGB
  header += interlaced ? '\x01' : '\x00';
  // Adam7's passes: first column and row, then the steps between them; one
  // pass over every pixel when not interlaced.
  struct Pass {
    unsigned x, y, dx, dy;
  };
  static constexpr Pass ADAM7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static constexpr Pass WHOLE[] = {{0, 0, 1, 1}};
  std::string rows;
  rows.reserve((std::size_t{width} * 3 + 1) * height);
  for (const Pass& pass :
       interlaced ? std::span<const Pass>(ADAM7) : std::span<const Pass>(WHOLE)) {
    if (pass.x >= width) {
      continue;  // an empty pass has no rows, not even their filter bytes
    }
    for (unsigned y = pass.y; y < height; y += pass.dy) {
      rows += '\0';  // filter: none
      for (unsigned x = pass.x; x < width; x += pass.dx) {
        const bool stripe = (x + y) / 16 % 2 == 0;
        rows += stripe ? std::string("\x20\x60\xC0", 3) : std::string("\xF0\xE0\x90", 3);
      }
    }
  }
  std::string compressed(compressBound(static_cast<uLong>(rows.size())), '\0');
  uLongf length = static_cast<uLongf>(compressed.size());
  if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &length,
                reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()),
                9) != Z_OK) {
    throw std::runtime_error("zlib could not compress the PNG rows");
  }
  compressed.resize(length);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  put_png_chunk(png, "IHDR", header);
  put_png_chunk(png, "IDAT", compressed);
  put_png_chunk(png, "IEND", "");
  return png;
}

std::string jpeg_bytes(unsigned width, unsigned height) {
  std::string jpeg("\xFF\xD8", 2);
  put_jpeg_segment(jpeg, 0xE0, std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
  put_jpeg_segment(jpeg, 0xE1, std::string("Exif\0\0", 6) + std::string(300, 'x'));
  put_jpeg_segment(jpeg, 0xDB, std::string(1, '\0') + std::string(64, '\x01'));
  std::string frame("\x08", 1);  // 8-bit samples
  put_big_endian(frame, height, 2);
  put_big_endian(frame, width, 2);
  frame += std::string("\x01\x01\x11\x00", 4);  // one component, 1 × 1, table 0
  put_jpeg_segment(jpeg, 0xC0, frame);
  // One code of one bit in each table: DC category 0, AC end of block.
  const std::string one_code = std::string("\x01", 1) + std::string(15, '\0') + '\0';
  put_jpeg_segment(jpeg, 0xC4, std::string("\x00", 1) + one_code);
  put_jpeg_segment(jpeg, 0xC4, std::string("\x10", 1) + one_code);
  put_jpeg_segment(jpeg, 0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
  const std::size_t blocks = std::size_t{(width + 7) / 8} * ((height + 7) / 8);
  const std::size_t bits = 2 * blocks;  // both codes are the single bit 0
  jpeg += std::string(bits / 8, '\0');
  if (bits % 8 != 0) {
    jpeg += static_cast<char>(0xFF >> (bits % 8));  // padded with one bits
  }
  jpeg += std::string("\xFF\xD9", 2);
  return jpeg;
}

std::string gif_bytes(unsigned width, unsigned height, bool interlaced) {
  std::string gif("GIF89a", 6);
  const auto put16 = [&gif](unsigned value) {
    gif += static_cast<char>(value & 0xFF);
    gif += static_cast<char>(value >> 8 & 0xFF);
  };
  put16(width);
  put16(height);
  gif += std::string("\x81\x00\x00", 3);  // a global table of 4 colours, 1 bit of resolution
  gif += std::string("\x20\x60\xC0\xF0\xE0\x90\x00\x00\x00\xFF\xFF\xFF", 12);
  gif += '\x2C';  // the frame: the whole screen
  put16(0);
  put16(0);
  put16(width);
  put16(height);
  gif += interlaced ? '\x40' : '\x00';
  // LZW with a minimum code size of 2: clear is 4, end 5. A clear before every
  // two pixels keeps the next free code below 8, so codes stay 3 bits wide.
  constexpr unsigned CLEAR = 4, END = 5, BITS = 3;
  std::string data;
  unsigned long bits = 0;
  int count = 0;
  const auto put_code = [&](unsigned code) {
    bits |= static_cast<unsigned long>(code) << count;
    count += BITS;
    while (count >= 8) {
      data += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  };
  const unsigned long pixels = static_cast<unsigned long>(width) * height;
  for (unsigned long i = 0; i < pixels; ++i) {
    if (i % 2 == 0) {
      put_code(CLEAR);
    }
    const unsigned long x = i % width, y = i / width;
    put_code(static_cast<unsigned>((x + y) / 4 % 4));
  }
  put_code(END);
  if (count > 0) {
    data += static_cast<char>(bits & 0xFF);
  }
  gif += '\x02';
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::string block = data.substr(at, 255);
    gif += static_cast<char>(block.size());
    gif += block;
  }
  gif += std::string("\x00\x3B", 2);  // no more blocks; the trailer
  return gif;
}

namespace {

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  }
  return text;
}

std::string percent_decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::sscanf(text.substr(i + 1, 2).c_str(), "%2x", &value) == 1) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// RFC 3986 reference resolution of a relationship's Target against the source
// part "/<folder><part>" (the package root for "_rels/.rels"): the entry name
// it names, without the leading slash; empty when it has a scheme or authority.
std::string resolve_part(const std::string& folder, std::string target) {
  target = target.substr(0, target.find_first_of("?#"));
  const auto colon = target.find(':');
  if (target.rfind("//", 0) == 0 || (colon != std::string::npos && colon < target.find('/'))) {
    return {};
  }
  const std::string path = target.rfind('/', 0) == 0 ? target : "/" + folder + target;
  std::vector<std::string> segments;
  std::stringstream stream(path.substr(1));
  std::string segment;
  while (std::getline(stream, segment, '/')) {
    if (segment == "..") {
      if (!segments.empty()) {
        segments.pop_back();
      }
    } else if (segment != "." && !segment.empty()) {
      segments.push_back(segment);
    }
  }
  std::string resolved;
  for (const std::string& s : segments) {
    resolved += (resolved.empty() ? "" : "/") + s;
  }
  return resolved;
}

std::string attribute_of(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, BAD_CAST name);
  std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

}  // namespace

void expect_relationships_resolve(const fs::path& docx) {
  const Parts parts = read_package(docx);
  std::set<std::string> names;
  for (const auto& part : parts) {
    names.insert(lower_ascii(part.first));
  }
  for (const auto& [name, content] : parts) {
    const std::string lower = lower_ascii(name);
    const auto slash = lower.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : lower.substr(0, slash + 1);
    if (!lower.ends_with(".rels") || !(folder == "_rels/" || folder.ends_with("/_rels/"))) {
      continue;
    }
    const std::string source_folder = name.substr(0, folder.size() - std::strlen("_rels/"));
    DocPtr doc(xmlReadMemory(content.data(), static_cast<int>(content.size()), name.c_str(),
                             nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
               &xmlFreeDoc);
    if (!doc || xmlDocGetRootElement(doc.get()) == nullptr) {
      ADD_FAILURE() << docx << ": the relationships part " << name << " is not well-formed";
      continue;
    }
    for (const xmlNode* child = xmlDocGetRootElement(doc.get())->children; child != nullptr;
         child = child->next) {
      if (child->type != XML_ELEMENT_NODE || attribute_of(child, "TargetMode") == "External") {
        continue;
      }
      const std::string target = attribute_of(child, "Target");
      const std::string resolved = resolve_part(source_folder, target);
      if (resolved.empty() || (!names.contains(lower_ascii(resolved)) &&
                               !names.contains(lower_ascii(percent_decode(resolved))))) {
        ADD_FAILURE() << docx << ": relationship " << attribute_of(child, "Id") << " of " << name
                      << " targets \"" << target << "\" (" << resolved
                      << "), which is no entry of the package";
      }
    }
  }
}

#if defined(_WIN32)
void expect_valid_docx(const fs::path& docx) {
  expect_relationships_resolve(docx);
}
#endif


// A font's header table: only its magic number set.
std::string head_table() {
  std::string head(54, '\0');
  head.replace(12, 4, "\x5F\x0F\x3C\xF5");
  return head;
}

// The tables no reader can do without, TrueType outlines (or, `cff`,
// PostScript ones): readers find no glyph in them and fall back.
std::vector<FontTable> usable_font_tables(bool cff) {
  if (cff) {
    return {{"CFF ", "cff."}, {"cmap", "map."}, {"head", head_table()}};
  }
  return {{"cmap", "map."}, {"glyf", "gly."}, {"head", head_table()}, {"loca", "loc."}};
}

// A TrueType (or, with "OTTO", OpenType) font of `tables`, whose directory
// lies within its bytes.
std::string sfnt_font(std::string_view version, const std::vector<FontTable>& tables) {
  std::string font(version);
  put_big_endian(font, static_cast<std::uint32_t>(tables.size()), 2);
  font += std::string(6, '\0');  // the search hints, unread
  std::uint32_t offset = static_cast<std::uint32_t>(12 + 16 * tables.size());
  std::string data;
  for (const FontTable& table : tables) {
    font += table.tag;
    put_big_endian(font, 0, 4);  // checksum
    put_big_endian(font, offset, 4);
    put_big_endian(font, static_cast<std::uint32_t>(table.data.size()), 4);
    data += table.data;
    offset += static_cast<std::uint32_t>(table.data.size());
  }
  return font + data;
}

// A WOFF of `tables`, each stored as it is, its length stated.
std::string woff_font(const std::vector<FontTable>& tables) {
  std::string directory;
  std::string data;
  std::uint32_t offset = static_cast<std::uint32_t>(44 + 20 * tables.size());
  for (const FontTable& table : tables) {
    directory += table.tag;
    put_big_endian(directory, offset, 4);
    put_big_endian(directory, static_cast<std::uint32_t>(table.data.size()), 4);  // stored
    put_big_endian(directory, static_cast<std::uint32_t>(table.data.size()), 4);  // original
    put_big_endian(directory, 0, 4);                                              // checksum
    data += table.data;
    offset += static_cast<std::uint32_t>(table.data.size());
  }
  std::string font = "wOFF";
  put_big_endian(font, 0x00010000, 4);  // flavour
  put_big_endian(font, offset, 4);      // length
  put_big_endian(font, static_cast<std::uint32_t>(tables.size()), 2);
  font.resize(44, '\0');
  return font + directory + data;
}

// A WOFF2 of the tables of WOFF2's own list at `indices` (glyf and loca
// untransformed), each of four bytes, and a stream of eight standing for their
// compressed bytes.
std::string woff2_font(const std::vector<unsigned>& indices) {
  std::string directory;
  for (const unsigned index : indices) {
    const bool glyph_table = index == 10 || index == 11;
    directory += static_cast<char>((glyph_table ? 0xC0 : 0x00) | index);
    directory += '\x04';  // the original length, in one byte
  }
  const std::string stream(8, 'z');
  std::string font = "wOF2";
  put_big_endian(font, 0x00010000, 4);
  put_big_endian(font, static_cast<std::uint32_t>(48 + directory.size() + stream.size()), 4);
  put_big_endian(font, static_cast<std::uint32_t>(indices.size()), 2);
  put_big_endian(font, 0, 2);
  put_big_endian(font, 0, 4);  // the font's size once decompressed, unread
  put_big_endian(font, static_cast<std::uint32_t>(stream.size()), 4);
  font.resize(48, '\0');
  return font + directory + stream;
}

}  // namespace test_support
