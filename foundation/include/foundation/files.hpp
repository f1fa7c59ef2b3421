#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform.hpp"

namespace foundation {

// The path as UTF-8 text, for messages and reports on every platform.
std::string display_path(const std::filesystem::path& path);

// True when a file or folder is at `path`, following symbolic links. Any
// file-system error (no permission, an invalid name) answers false.
bool path_exists(const std::filesystem::path& path) noexcept;

// Reads the whole file, which must be a regular file: whatever a book is made
// from (manuscript, template, stylesheet, cover, picture, font) is read through
// here, so that a FIFO, a device or a folder is refused at once, told from the
// opened descriptor itself (see InputFile), and never waited on. `role` names
// the file in the messages ("原稿", "テンプレート", "挿絵"). Throws Failure
// (OSError): "{role}を読めません（フォルダーです）: {path}",
// "{role}を読めません（特殊なファイルです）: {path}", and as InputFile when it
// cannot be opened or read, or "ファイルが大きすぎます（上限 {limit} バイト）:
// {path}". Every file read is noted in the thread's InputRecords.
std::string read_file(const std::filesystem::path& path, std::uintmax_t limit,
                      std::string_view role = "ファイル");

// Up to `count` bytes from the beginning of a regular file (fewer for a
// shorter one): enough to tell what a file is. Throws as read_file.
std::string read_file_start(const std::filesystem::path& path, std::size_t count,
                            std::string_view role = "ファイル");

// One file read through read_file or read_file_start.
struct ReadInput {
  std::filesystem::path path;
  FileIdentity identity;
  std::string role;
};

// Notes every file this thread reads while it exists, so that a run can
// refuse to write its output over any of them, however they were found (a
// picture, a font a stylesheet packs). Records nest: each notes the reads made
// while it exists.
class InputRecord {
 public:
  InputRecord();
  InputRecord(const InputRecord&) = delete;
  InputRecord& operator=(const InputRecord&) = delete;
  ~InputRecord();

  const std::vector<ReadInput>& inputs() const noexcept { return inputs_; }
  void note(ReadInput input);

 private:
  std::vector<ReadInput> inputs_;
};

// Refuses an output path that names a file `record` saw read: Failure
// (SameFileError) "出力先が、この本に読み込む{role}「{input}」と同じファイルです:
// {output}". Compared by identity (FileIdentity), not by name.
void check_output_replaces_no_input(const std::filesystem::path& output_path,
                                    const InputRecord& record);

// The file `relative` names from `folder`, its links resolved, when it lies in
// that folder or one below it; nothing when it lies anywhere else (an absolute
// path, ".." out of the folder, a link that leads out). What is not there yet
// is resolved as far as it exists. An empty `folder` is the working directory.
std::optional<std::filesystem::path> path_inside_folder(const std::filesystem::path& folder,
                                                        const std::filesystem::path& relative);

// Throws Failure (OSError), as writing would, when the existing file at `path`
// may not be written (it is read-only, or belongs to someone else).
void check_writable(const std::filesystem::path& path);

// An input a book is made from, and how a message names it ("原稿").
struct NamedInput {
  const std::filesystem::path& path;
  std::string_view name;
};

// Refuses an output path that would destroy an input: one that is any of
// `inputs` by identity (FileIdentity: any spelling, link or hard link; Failure SameFileError
// "出力先が{name}と同じ ファイルです: …", in the order given), a folder (OSError), and, when the
// book is to replace a file there, a file we may not write (OSError, as writing would).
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
