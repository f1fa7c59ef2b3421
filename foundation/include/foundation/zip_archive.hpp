#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct zip;
struct zip_source;

namespace foundation {

// What is decompressed from an untrusted package is bounded: a single part, and
// the package file itself, may not exceed these sizes.
inline constexpr std::uint64_t MAX_PART_BYTES = 256ull << 20;
inline constexpr std::uint64_t MAX_PACKAGE_BYTES = 512ull << 20;

// The header of one archive entry, as far as a copy keeps it.
struct ZipEntry {
  std::uint64_t index = 0;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::int32_t compression = 0;
  std::time_t mtime = 0;
  std::uint8_t opsys = 0;
  std::uint32_t attributes = 0;
};

namespace detail {
struct ZipCloser {
  void operator()(struct zip* archive) const noexcept;
};
struct ZipSourceReleaser {
  void operator()(struct zip_source* source) const noexcept;
};
using ZipHandle = std::unique_ptr<struct zip, ZipCloser>;
using ZipSourceHandle = std::unique_ptr<struct zip_source, ZipSourceReleaser>;
}  // namespace detail

// A ZIP archive held in memory, read-only. Entries keep their order in the
// archive. Throws Failure (DocumentError) on anything that is not a sound archive.
class ZipReader {
 public:
  // Reads the package at `path` as foundation::read_file does, `role` naming it.
  static ZipReader open(const std::filesystem::path& path, std::string_view role = "ファイル");
  static ZipReader from_bytes(std::string bytes, std::string description);

  const std::vector<ZipEntry>& entries() const noexcept { return entries_; }
  // The entry of that exact name, or nullptr.
  const ZipEntry* find(std::string_view name) const noexcept;
  // The decompressed content; at most MAX_PART_BYTES.
  std::string read(const ZipEntry& entry) const;
  // The same content handed to `consume` piece by piece as it is decompressed,
  // so that a large part never has to be held whole. Same bounds and failures
  // as read(); `consume` may throw to stop.
  void read_in_pieces(const ZipEntry& entry,
                      const std::function<void(std::string_view)>& consume) const;
  const std::string& description() const noexcept { return description_; }

 private:
  friend class ZipWriter;
  ZipReader() = default;

  std::unique_ptr<std::string> bytes_;  // the archive reads from this buffer
  detail::ZipHandle archive_;
  std::vector<ZipEntry> entries_;
  std::string description_;
};

// Builds a new archive in memory. Entries are written in the order added, each
// under a copy of a source header so that the same inputs give the same bytes.
// A ZipReader copied from must outlive finish().
class ZipWriter {
 public:
  ZipWriter();

  // Copies the entry's compressed data as it is, without recompressing.
  void copy(const ZipReader& source, const ZipEntry& entry);
  // Writes new content under the entry's header (name, time, method, attributes).
  void add(const ZipEntry& header, std::string content);
  // The same for content held in pieces, written one after the other; a large
  // part then never needs one contiguous copy.
  void add(const ZipEntry& header, std::vector<std::string> pieces);
  // Writes new content under `name` with headers that depend on nothing but
  // the content: the time 1980-01-01 00:00 (the earliest a ZIP header holds,
  // set as is and never through the local time zone), a plain rw-r--r-- Unix
  // file, no extra fields; stored as it is or deflated.
  enum class Method { stored, deflated };
  void add_new(const std::string& name, std::vector<std::string> pieces, Method method);
  // Closes the archive and returns its bytes. The writer is spent afterwards.
  std::string finish();

 private:
  void copy_header(std::int64_t index, const ZipEntry& header);
  // Adds the pieces as a new entry and returns its index.
  std::int64_t add_pieces(const std::string& name, std::vector<std::string> pieces);

  detail::ZipSourceHandle buffer_;  // our own reference to the archive's storage
  detail::ZipHandle archive_;
  std::deque<std::vector<std::string>> contents_;  // added data must live until finish()
};

}  // namespace foundation
