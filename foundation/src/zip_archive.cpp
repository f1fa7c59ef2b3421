#include "foundation/zip_archive.hpp"

#include <zip.h>

#include <algorithm>
#include <unordered_set>

#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/system_message.hpp"

namespace foundation {

namespace detail {
void ZipCloser::operator()(zip_t* archive) const noexcept {
  zip_discard(archive);
}
void ZipSourceReleaser::operator()(zip_source_t* source) const noexcept {
  zip_source_free(source);
}
}  // namespace detail

namespace {

// Deflate level for parts we write ourselves; untouched parts keep their bytes.
// A trade-off between size and time, measured with bench/ on a generated
// novel's word/document.xml: level 3 compresses about three times as fast as
// zlib's default 6 for an output about 15 % larger (0.87 MB instead of 0.75 MB
// for a million characters), and deflating that part is most of the save.
constexpr std::uint32_t DEFLATE_LEVEL = 3;

[[noreturn]] void fail(const std::string& message) {
  throw Failure(kind::document, message);
}

// libzip's own texts are English ("Not a zip archive"); an author reads ours,
// one per libzip error code, and the system's reason in foundation's words.
struct ZipReason {
  int code;
  std::string_view text;
};

constexpr ZipReason ZIP_REASONS[] = {
    {ZIP_ER_OK, "エラーはありません"},
    {ZIP_ER_MULTIDISK, "複数に分けられた ZIP には対応していません"},
    {ZIP_ER_RENAME, "一時ファイルの名前を変えられません"},
    {ZIP_ER_CLOSE, "ZIP を閉じられません"},
    {ZIP_ER_SEEK, "ファイルの中を移動できません"},
    {ZIP_ER_READ, "ファイルを読み込めません"},
    {ZIP_ER_WRITE, "ファイルを書き込めません"},
    {ZIP_ER_CRC, "中身が壊れています（検査値が合いません）"},
    {ZIP_ER_ZIPCLOSED, "元の ZIP がすでに閉じられています"},
    {ZIP_ER_NOENT, "その名前の部品がありません"},
    {ZIP_ER_EXISTS, "同じ名前の部品がすでにあります"},
    {ZIP_ER_OPEN, "ファイルを開けません"},
    {ZIP_ER_TMPOPEN, "一時ファイルを作れません"},
    {ZIP_ER_ZLIB, "圧縮されたデータを展開できません"},
    {ZIP_ER_MEMORY, "メモリーが足りません"},
    {ZIP_ER_CHANGED, "部品が変更されています"},
    {ZIP_ER_COMPNOTSUPP, "対応していない圧縮方式です"},
    {ZIP_ER_EOF, "ファイルが途中で終わっています"},
    {ZIP_ER_INVAL, "指定が正しくありません"},
    {ZIP_ER_NOZIP, "ZIP 形式ではありません"},
    {ZIP_ER_INTERNAL, "ZIP の処理の内部エラーです"},
    {ZIP_ER_INCONS, "ZIP の構造が壊れています（中身の一覧と部品が合いません）"},
    {ZIP_ER_REMOVE, "ファイルを削除できません"},
    {ZIP_ER_DELETED, "部品が削除されています"},
    {ZIP_ER_ENCRNOTSUPP, "対応していない暗号化方式です"},
    {ZIP_ER_RDONLY, "読み取り専用の ZIP です"},
    {ZIP_ER_NOPASSWD, "パスワードで保護されています"},
    {ZIP_ER_WRONGPASSWD, "パスワードが違います"},
    {ZIP_ER_OPNOTSUPP, "対応していない操作です"},
    {ZIP_ER_INUSE, "ほかの処理が使っています"},
    {ZIP_ER_TELL, "ファイルの中の位置が分かりません"},
    {ZIP_ER_COMPRESSED_DATA, "圧縮されたデータが壊れています"},
    {ZIP_ER_CANCELLED, "処理が取り消されました"},
};

// "ZIP 形式ではありません", or with the system's reason behind it when libzip
// had one: "ファイルを読み込めません：アクセスが許可されていません".
std::string error_text(const zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  std::string text;
  for (const ZipReason& reason : ZIP_REASONS) {
    if (reason.code == code) {
      text = reason.text;
    }
  }
  if (text.empty()) {
    text = "ZIP の処理に失敗しました（エラー番号 " + std::to_string(code) + "）";
  }
  const int system_code = zip_error_code_system(error);
  if (zip_error_system_type(error) == ZIP_ET_SYS && system_code != 0) {
    text += "：" + system_message(system_code);
  }
  return text;
}

std::string archive_error(zip_t* archive) {
  return error_text(zip_get_error(archive));
}

ZipEntry entry_at(zip_t* archive, std::uint64_t index, const std::string& description) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0) {
    fail("ZIP のエントリを読めません: " + description + "（" + archive_error(archive) + "）");
  }
  const auto required = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
  if ((stat.valid & required) != required) {
    fail("ZIP のエントリ情報が欠けています: " + description);
  }
  ZipEntry entry;
  entry.index = index;
  entry.name = stat.name;
  entry.size = stat.size;
  entry.compressed_size = stat.comp_size;
  entry.compression = stat.comp_method;
  entry.mtime = (stat.valid & ZIP_STAT_MTIME) != 0 ? stat.mtime : 0;
  if (zip_file_get_external_attributes(archive, index, 0, &entry.opsys, &entry.attributes) != 0) {
    fail("ZIP のエントリ属性を読めません: " + description);
  }
  return entry;
}

}  // namespace

ZipReader ZipReader::open(const std::filesystem::path& path, std::string_view role) {
  return from_bytes(read_file(path, MAX_PACKAGE_BYTES, role), display_path(path));
}

ZipReader ZipReader::from_bytes(std::string bytes, std::string description) {
  if (bytes.empty()) {
    fail("空のファイルは DOCX（ZIP）として読めません: " + description);
  }
  ZipReader reader;
  reader.description_ = std::move(description);
  reader.bytes_ = std::make_unique<std::string>(std::move(bytes));

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(reader.bytes_->data(), reader.bytes_->size(), 0, &error);
  if (source == nullptr) {
    std::string text = error_text(&error);
    zip_error_fini(&error);
    fail("ZIP を読み込めません: " + reader.description_ + "（" + text + "）");
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    std::string text = error_text(&error);
    zip_error_fini(&error);
    fail("DOCX（ZIP）として読めません: " + reader.description_ + "（" + text + "）");
  }
  zip_error_fini(&error);
  reader.archive_.reset(archive);

  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::unordered_set<std::string> names;
  for (zip_int64_t index = 0; index < count; ++index) {
    ZipEntry entry = entry_at(archive, static_cast<std::uint64_t>(index), reader.description_);
    if (!names.insert(entry.name).second) {
      fail("ZIP に同じ名前のエントリが重複しています: " + entry.name + "（" + reader.description_ +
           "）");
    }
    reader.entries_.push_back(std::move(entry));
  }
  return reader;
}

const ZipEntry* ZipReader::find(std::string_view name) const noexcept {
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&](const ZipEntry& entry) { return entry.name == name; });
  return found == entries_.end() ? nullptr : &*found;
}

std::string ZipReader::read(const ZipEntry& entry) const {
  std::string content;
  if (entry.size <= MAX_PART_BYTES) {  // a larger claim fails below, before anything is read
    content.reserve(static_cast<std::size_t>(entry.size));
  }
  read_in_pieces(entry, [&](std::string_view piece) { content.append(piece); });
  return content;
}

void ZipReader::read_in_pieces(const ZipEntry& entry,
                               const std::function<void(std::string_view)>& consume) const {
  const std::string where = entry.name + "（" + description_ + "）";
  if (entry.size > MAX_PART_BYTES) {
    fail("パッケージの部品が大きすぎます（上限 " + std::to_string(MAX_PART_BYTES) +
         " バイト）: " + where);
  }
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
      zip_fopen_index(archive_.get(), entry.index, 0), &zip_fclose);
  if (!file) {
    fail("パッケージの部品を開けません: " + where + "（" + archive_error(archive_.get()) + "）");
  }
  std::uint64_t total = 0;
  char chunk[1 << 16];
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), chunk, sizeof chunk);
    if (got < 0) {
      fail("パッケージの部品を展開できません: " + where + "（" +
           error_text(zip_file_get_error(file.get())) + "）");
    }
    if (got == 0) {
      break;
    }
    // The header's size is what the archive claims; the data may say otherwise.
    if (total + static_cast<std::uint64_t>(got) > entry.size) {
      fail("パッケージの部品が宣言より大きく展開されます: " + where);
    }
    total += static_cast<std::uint64_t>(got);
    consume(std::string_view(chunk, static_cast<std::size_t>(got)));
  }
  if (total != entry.size) {
    fail("パッケージの部品の大きさが宣言と合いません: " + where);
  }
}

ZipWriter::ZipWriter() {
  zip_error_t error;
  zip_error_init(&error);
  buffer_.reset(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer_) {
    std::string text = error_text(&error);
    zip_error_fini(&error);
    fail("ZIP を作成できません（" + text + "）");
  }
  // One reference for the archive, one kept to read the result after closing.
  zip_source_keep(buffer_.get());
  zip_t* archive = zip_open_from_source(buffer_.get(), ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(buffer_.get());
    std::string text = error_text(&error);
    zip_error_fini(&error);
    fail("ZIP を作成できません（" + text + "）");
  }
  zip_error_fini(&error);
  archive_.reset(archive);
}

void ZipWriter::copy_header(std::int64_t index, const ZipEntry& header) {
  const auto at = static_cast<zip_uint64_t>(index);
  const std::uint32_t level = header.compression == ZIP_CM_STORE ? 0 : DEFLATE_LEVEL;
  if (zip_set_file_compression(archive_.get(), at, header.compression, level) != 0 ||
      zip_file_set_mtime(archive_.get(), at, header.mtime, 0) != 0 ||
      zip_file_set_external_attributes(archive_.get(), at, 0, header.opsys, header.attributes) !=
          0) {
    fail("ZIP のエントリ情報を書けません: " + header.name + "（" + archive_error(archive_.get()) +
         "）");
  }
}

void ZipWriter::copy(const ZipReader& source, const ZipEntry& entry) {
  zip_source_t* data =
      zip_source_zip(archive_.get(), source.archive_.get(), entry.index, ZIP_FL_COMPRESSED, 0, -1);
  if (data == nullptr) {
    fail("ZIP のエントリを複製できません: " + entry.name + "（" + archive_error(archive_.get()) +
         "）");
  }
  const zip_int64_t index =
      zip_file_add(archive_.get(), entry.name.c_str(), data, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(data);
    fail("ZIP のエントリを複製できません: " + entry.name + "（" + archive_error(archive_.get()) +
         "）");
  }
  copy_header(index, entry);
}

void ZipWriter::add(const ZipEntry& header, std::string content) {
  std::vector<std::string> pieces;
  pieces.push_back(std::move(content));
  add(header, std::move(pieces));
}

void ZipWriter::add(const ZipEntry& header, std::vector<std::string> pieces) {
  copy_header(add_pieces(header.name, std::move(pieces)), header);
}

void ZipWriter::add_new(const std::string& name, std::vector<std::string> pieces, Method method) {
  const auto at = static_cast<zip_uint64_t>(add_pieces(name, std::move(pieces)));
  // DOS time 00:00:00 and date 1980-01-01: (year - 1980) << 9 | month << 5 | day.
  constexpr zip_uint16_t FIXED_DOS_TIME = 0;
  constexpr zip_uint16_t FIXED_DOS_DATE = (0 << 9) | (1 << 5) | 1;
  constexpr std::uint32_t PLAIN_FILE = 0100644u << 16;  // S_IFREG | rw-r--r--, in the high half
  const bool stored = method == Method::stored;
  if (zip_set_file_compression(archive_.get(), at, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                               stored ? 0 : DEFLATE_LEVEL) != 0 ||
      zip_file_set_dostime(archive_.get(), at, FIXED_DOS_TIME, FIXED_DOS_DATE, 0) != 0 ||
      zip_file_set_external_attributes(archive_.get(), at, 0, ZIP_OPSYS_UNIX, PLAIN_FILE) != 0) {
    fail("ZIP のエントリ情報を書けません: " + name + "（" + archive_error(archive_.get()) + "）");
  }
}

std::int64_t ZipWriter::add_pieces(const std::string& name, std::vector<std::string> pieces) {
  const std::vector<std::string>& stored = contents_.emplace_back(std::move(pieces));
  std::vector<zip_buffer_fragment_t> fragments;
  fragments.reserve(stored.size());
  for (const std::string& piece : stored) {
    // libzip reads the fragments only; it never writes or frees them.
    fragments.push_back(zip_buffer_fragment_t{
        reinterpret_cast<zip_uint8_t*>(const_cast<char*>(piece.data())), piece.size()});
  }
  // libzip copies the fragment list itself; the data must stay until finish().
  zip_source_t* data =
      zip_source_buffer_fragment(archive_.get(), fragments.data(), fragments.size(), 0);
  if (data == nullptr) {
    fail("ZIP のエントリを書けません: " + name + "（" + archive_error(archive_.get()) + "）");
  }
  const zip_int64_t index = zip_file_add(archive_.get(), name.c_str(), data, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(data);
    fail("ZIP のエントリを書けません: " + name + "（" + archive_error(archive_.get()) + "）");
  }
  return index;
}

std::string ZipWriter::finish() {
  zip_t* archive = archive_.release();
  if (zip_close(archive) != 0) {
    std::string text = archive_error(archive);
    zip_discard(archive);
    fail("ZIP を書き出せません（" + text + "）");
  }
  zip_source_t* buffer = buffer_.get();
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(buffer, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
      zip_source_open(buffer) != 0) {
    fail("書き出した ZIP を取り出せません");
  }
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  const zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  if (got < 0 || static_cast<std::uint64_t>(got) != stat.size) {
    fail("書き出した ZIP を取り出せません");
  }
  contents_.clear();
  return bytes;
}

}  // namespace foundation
