#include "foundation/files.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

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

namespace {

// The records of this thread, innermost last: a conversion runs on one thread
// and reads all its inputs there.
thread_local std::vector<InputRecord*> _records;

// Refuses what is no regular file, naming it for the author, and notes the
// file as an input of every record.
void take_as_input(const InputFile& file, const fs::path& path, std::string_view role) {
  if (file.kind() == FileKind::folder) {
    throw Failure(kind::file_system,
                  std::string(role) + "を読めません（フォルダーです）: " + display_path(path));
  }
  if (file.kind() == FileKind::special) {
    throw Failure(kind::file_system,
                  std::string(role) + "を読めません（特殊なファイルです）: " + display_path(path));
  }
  for (InputRecord* record : _records) {
    record->note(ReadInput{path, file.identity(), std::string(role)});
  }
}

}  // namespace

std::string read_file(const fs::path& path, std::uintmax_t limit, std::string_view role) {
  InputFile file(path);
  take_as_input(file, path, role);
  if (file.size() > limit) {
    throw Failure(kind::file_system, "ファイルが大きすぎます（上限 " + std::to_string(limit) +
                                         " バイト）: " + display_path(path));
  }
  return file.read(static_cast<std::size_t>(file.size()));
}

std::string read_file_start(const fs::path& path, std::size_t count, std::string_view role) {
  InputFile file(path);
  take_as_input(file, path, role);
  return file.read(count);
}

InputRecord::InputRecord() {
  _records.push_back(this);
}

InputRecord::~InputRecord() {
  std::erase(_records, this);
}

void InputRecord::note(ReadInput input) {
  inputs_.push_back(std::move(input));
}

void check_output_replaces_no_input(const fs::path& output_path, const InputRecord& record) {
  const std::optional<FileIdentity> output = file_identity(output_path);
  if (!output) {
    return;  // nothing there yet: no input can be replaced
  }
  for (const ReadInput& input : record.inputs()) {
    if (input.identity == *output) {
      throw Failure(kind::same_file, "出力先が、この本に読み込む" + input.role + "「" +
                                         display_path(input.path) +
                                         "」と同じファイルです: " + display_path(output_path));
    }
  }
}

std::optional<fs::path> path_inside_folder(const fs::path& folder, const fs::path& relative) {
  if (relative.has_root_name() || relative.has_root_directory()) {
    return std::nullopt;
  }
  std::error_code error;
  const fs::path base = fs::canonical(folder.empty() ? fs::path(".") : folder, error);
  if (error) {
    return std::nullopt;
  }
  // Links are resolved as far as the path exists, ".." after them.
  fs::path real = fs::weakly_canonical(base / relative, error);
  if (error) {
    return std::nullopt;
  }
  const auto [in_base, in_real] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
  if (in_base != base.end()) {
    return std::nullopt;
  }
  return real;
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

// By identity: a hard link or a link to an input is that input.
bool is_same_file(const fs::path& a, const fs::path& b) {
  if (b.empty()) {
    return false;
  }
  const std::optional<FileIdentity> identity = file_identity(a);
  return identity && file_identity(b) == identity;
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
