#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace foundation {

// The path as UTF-8 text, for messages and reports on every platform.
std::string display_path(const std::filesystem::path& path);

// True when a file or folder is at `path`, following symbolic links. Any
// file-system error (no permission, an invalid name) answers false.
bool path_exists(const std::filesystem::path& path) noexcept;

// Reads the whole file. Throws Failure (OSError) when it cannot be read, names a
// folder, or is larger than `limit` bytes.
std::string read_file(const std::filesystem::path& path, std::uintmax_t limit);

// Throws Failure (OSError), as writing would, when the existing file at `path`
// may not be written (it is read-only, or belongs to someone else).
void check_writable(const std::filesystem::path& path);

// An input a book is made from, and how a message names it ("原稿").
struct NamedInput {
  const std::filesystem::path& path;
  std::string_view name;
};

// Refuses an output path that would destroy an input: one that reaches any of
// `inputs` by any spelling or link (Failure SameFileError "出力先が{name}と同じ
// ファイルです: …", in the order given), a folder (OSError), and, when the book
// is to replace a file there, a file we may not write (OSError, as writing
// would).
void check_output_path(const std::filesystem::path& output_path,
                       std::initializer_list<NamedInput> inputs, bool replacing);

// Writes `bytes` to `path`, replacing its content. Throws Failure (OSError).
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces the file at `target` by one holding `bytes`: writes a hidden
// temporary file beside it first (see TemporaryFile) and renames that over
// `target`, so a reader never sees half a file. On failure `target` is as it
// was and the temporary file is gone. Throws Failure (OSError).
void replace_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace foundation
