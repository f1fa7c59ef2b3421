#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace document_layer {

// The path as UTF-8 text, for messages and reports on every platform.
std::string display_path(const std::filesystem::path& path);

// True when a file or folder is at `path`, following symbolic links. Any
// file-system error (no permission, an invalid name) answers false.
bool path_exists(const std::filesystem::path& path) noexcept;

// Reads the whole file. Throws Failure (OSError) when it cannot be read, names a
// folder, or is larger than `limit` bytes.
std::string read_file(const std::filesystem::path& path, std::uintmax_t limit);

// Writes `bytes` to `path`, replacing its content. Throws Failure (OSError).
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces the file at `target` by one holding `bytes`: writes `target` + ".tmp"
// beside it first and renames that over `target`, so a reader never sees half a
// file. On failure the temporary file is left in place. Throws Failure (OSError).
void replace_file(const std::filesystem::path& target, std::string_view bytes);

// The temporary sibling used by replace_file: `target` + ".tmp".
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// Renames `from` over `to` in one step. Throws Failure (OSError).
void rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace document_layer
