#include "foundation/files.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "foundation/failure.hpp"
#include "foundation/platform.hpp"
#include "foundation/system_message.hpp"
#include "foundation/temporary_file.hpp"

namespace foundation {

namespace fs = std::filesystem;

std::string display_path(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool path_exists(const fs::path& path) noexcept {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

namespace {

[[noreturn]] void fail_io(const std::string& what, const fs::path& path, std::error_code error) {
  throw Failure(kind::file_system,
                what + ": " + display_path(path) + "（" + system_message(error) + "）");
}

// The reason of the last failed stream operation; streams report none themselves.
std::error_code last_error() {
  return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

}  // namespace

std::string read_file(const fs::path& path, std::uintmax_t limit) {
  std::error_code error;
  if (fs::is_directory(path, error)) {
    throw Failure(kind::file_system, "ファイルではなくフォルダーです: " + display_path(path));
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fail_io("ファイルを開けません", path, last_error());
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0) {
    fail_io("ファイルを読み込めません", path, last_error());
  }
  if (static_cast<std::uintmax_t>(size) > limit) {
    throw Failure(kind::file_system, "ファイルが大きすぎます（上限 " + std::to_string(limit) +
                                         " バイト）: " + display_path(path));
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), size)) {
    fail_io("ファイルを読み込めません", path, last_error());
  }
  return bytes;
}

void check_writable(const fs::path& path) {
  errno = 0;
  // Opening to append changes nothing, not even the file's time.
  std::ofstream probe(path, std::ios::binary | std::ios::app);
  if (!probe) {
    fail_io("ファイルを書き込めません", path, last_error());
  }
}

void write_file(const fs::path& path, std::string_view bytes) {
  // Through the platform: on Windows a stream cannot re-create the hidden
  // temporary files that most writes go to.
  write_whole_file(path, bytes);
}

namespace {

bool is_same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return !b.empty() && fs::exists(a, error) && fs::equivalent(a, b, error) && !error;
}

}  // namespace

void check_output_path(const fs::path& output_path, std::initializer_list<NamedInput> inputs,
                       bool replacing) {
  for (const NamedInput& input : inputs) {
    if (is_same_file(output_path, input.path)) {
      throw Failure(kind::same_file, "出力先が" + std::string(input.name) +
                                         "と同じファイルです: " + display_path(output_path));
    }
  }
  std::error_code error;
  if (fs::is_directory(output_path, error)) {
    throw Failure(kind::file_system, "出力先がフォルダーです: " + display_path(output_path));
  }
  if (replacing && path_exists(output_path)) {
    check_writable(output_path);
  }
}

void replace_file(const fs::path& target, std::string_view bytes) {
  TemporaryFile temporary = TemporaryFile::beside(target);
  temporary.write(bytes);
  temporary.publish_replacing(target);
}

}  // namespace foundation
