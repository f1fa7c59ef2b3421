// <windows.h> first: <shellapi.h> uses its types without including it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/platform.hpp"
#include "foundation/retry.hpp"
#include "foundation/system_message.hpp"
#include "foundation/temporary_file.hpp"

namespace foundation {

namespace fs = std::filesystem;

fs::path executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      throw Failure(kind::file_system, "実行ファイルの場所が分かりません");
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<fs::path> program_arguments(int, char**) {
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&LocalFree)> words(
      CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
  if (!words) {
    throw Failure(kind::file_system, "コマンドラインを読み取れません");
  }
  std::vector<fs::path> arguments;
  for (int i = 1; i < count; ++i) {
    arguments.emplace_back(std::wstring(words.get()[i]));
  }
  return arguments;
}

namespace {

// The console's code page before prepare_console changed it; 0 when unchanged.
UINT _console_code_page = 0;

bool has_stream(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

void prepare_console() {
  // The desktop program is a GUI executable and gets no console of its own.
  // Started from a console (for --selftest), it writes to that one, unless its
  // streams were redirected to a file or a pipe.
  if (!has_stream(STD_OUTPUT_HANDLE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    FILE* reopened = nullptr;
    freopen_s(&reopened, "CONOUT$", "w", stdout);
    if (!has_stream(STD_ERROR_HANDLE)) {
      freopen_s(&reopened, "CONOUT$", "w", stderr);
    }
  }
  const UINT previous = GetConsoleOutputCP();  // 0 without a console
  if (previous != 0 && previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    // The code page belongs to the console, which the shell that started us
    // keeps using: a Japanese Windows expects CP932 back when we are done.
    if (_console_code_page == 0) {
      std::atexit(restore_console);
    }
    _console_code_page = previous;
  }
}

void restore_console() noexcept {
  if (_console_code_page != 0) {
    SetConsoleOutputCP(_console_code_page);
    _console_code_page = 0;
  }
}

bool error_stream_is_terminal() noexcept {
  return _isatty(_fileno(stderr)) != 0;
}

bool running_as_superuser() noexcept {
  return false;
}

}  // namespace foundation

namespace foundation {

std::string windows_error_message(unsigned long error) {
  // The reasons with an errno counterpart read as system_message words them.
  struct Counterpart {
    DWORD error;
    int errno_value;
  };
  constexpr Counterpart COUNTERPARTS[] = {
      {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_WRITE_PROTECT, EROFS},
      {ERROR_DISK_FULL, ENOSPC},
      {ERROR_HANDLE_DISK_FULL, ENOSPC},
      {ERROR_FILE_NOT_FOUND, ENOENT},
      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_FILE_EXISTS, EEXIST},
      {ERROR_ALREADY_EXISTS, EEXIST},
      {ERROR_DIRECTORY, ENOTDIR},
      {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_SHARING_VIOLATION, EBUSY},
      {ERROR_LOCK_VIOLATION, EBUSY},
      {ERROR_NOT_SAME_DEVICE, EXDEV},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_OUTOFMEMORY, ENOMEM},
      {ERROR_INVALID_NAME, EINVAL},
  };
  for (const Counterpart& counterpart : COUNTERPARTS) {
    if (counterpart.error == error) {
      return system_message(counterpart.errno_value);
    }
  }
  // The system's words in the user's language, asked for wide and kept as
  // UTF-8. std::system_category() will not do: both MSVC's and MinGW's ask
  // the narrow call, which answers in the ANSI code page (CP932 on a Japanese
  // Windows), not in the UTF-8 every message of ours is written in.
  LPWSTR buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  const std::unique_ptr<WCHAR, decltype(&LocalFree)> owned(buffer, &LocalFree);
  std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.' || text.back() == L'\x3002')) {
    text.pop_back();
  }
  std::string shown = "エラー番号 " + std::to_string(error);
  if (!text.empty()) {
    shown += ": " + display_path(fs::path(text));
  }
  return shown;
}

namespace {

[[noreturn]] void fail_windows(const std::string& what, const fs::path& path, DWORD error) {
  throw Failure(kind::file_system,
                what + ": " + display_path(path) + "（" + windows_error_message(error) + "）");
}

bool is_taken(DWORD error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// What Windows answers while another program holds the file open.
bool is_blocked(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

struct HandleCloser {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

bool create_new_file_with(const fs::path& path, DWORD attributes) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (is_taken(error)) {
      return false;
    }
    fail_windows("ファイルを書き込めません", path, error);
  }
  const Handle closed_on_return(file);
  return true;
}

void pause_for(std::chrono::milliseconds pause) {
  Sleep(static_cast<DWORD>(pause.count()));
}

}  // namespace

bool create_new_file(const fs::path& path) {
  return create_new_file_with(path, FILE_ATTRIBUTE_NORMAL);
}

bool create_new_hidden_file(const fs::path& path) {
  return create_new_file_with(path, FILE_ATTRIBUTE_HIDDEN);
}

void show_file(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    fail_windows("ファイルの属性を読めません", path, GetLastError());
  }
  if ((attributes & FILE_ATTRIBUTE_HIDDEN) == 0) {
    return;
  }
  const DWORD shown = attributes & ~FILE_ATTRIBUTE_HIDDEN;
  if (!SetFileAttributesW(path.c_str(), shown != 0 ? shown : FILE_ATTRIBUTE_NORMAL)) {
    fail_windows("ファイルの属性を変えられません", path, GetLastError());
  }
}

bool hide_file(const fs::path& path) noexcept {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  const DWORD ordinary = attributes & ~FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(path.c_str(), ordinary | FILE_ATTRIBUTE_HIDDEN) != 0;
}

void write_whole_file(const fs::path& path, std::string_view bytes) {
  // Opened as it is (OPEN_ALWAYS), not re-created (CREATE_ALWAYS, what a C
  // stream asks for), which Windows refuses for a hidden file.
  const HANDLE opened = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    fail_windows("ファイルを書き込めません", path, GetLastError());
  }
  Handle file(opened);
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) {
      fail_windows("ファイルを書き込めません", path, GetLastError());
    }
    bytes.remove_prefix(written);
  }
  // What an earlier, longer content left beyond the new end.
  if (!SetEndOfFile(file.get())) {
    fail_windows("ファイルを書き込めません", path, GetLastError());
  }
  if (!CloseHandle(file.release())) {
    fail_windows("ファイルを書き込めません", path, GetLastError());
  }
}

namespace {

// Opens what `path` names to ask about it or to read it: a folder too
// (FILE_FLAG_BACKUP_SEMANTICS), and never so that another program cannot
// write, rename or delete the file meanwhile.
HANDLE open_to_read(const fs::path& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& information) {
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> file_identity(const fs::path& path) noexcept {
  // No access asked: the attributes can be read of a file another program
  // holds open, and of a pipe without connecting to it.
  const HANDLE opened = open_to_read(path, 0);
  if (opened == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  const Handle file(opened);
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file.get(), &information)) {
    return std::nullopt;
  }
  return identity_of(information);
}

InputFile::InputFile(const fs::path& path)
    : path_(path), handle_(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {
  const HANDLE opened = open_to_read(path, GENERIC_READ);
  if (opened == INVALID_HANDLE_VALUE) {
    fail_windows("ファイルを開けません", path, GetLastError());
  }
  Handle file(opened);
  // A pipe, a console or a device (CON, NUL, COM1) is no disk file.
  if (GetFileType(file.get()) == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information)) {
      fail_windows("ファイルを開けません", path, GetLastError());
    }
    identity_ = identity_of(information);
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      kind_ = FileKind::folder;
    } else {
      kind_ = FileKind::regular;
      size_ = (std::uintmax_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    }
  }
  handle_ = reinterpret_cast<std::intptr_t>(file.release());
}

InputFile::~InputFile() {
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::string InputFile::read(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - filled, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), bytes.data() + filled, chunk, &got, nullptr)) {
      fail_windows("ファイルを読み込めません", path_, GetLastError());
    }
    if (got == 0) {
      break;
    }
    filled += got;
  }
  bytes.resize(filled);
  return bytes;
}

void rename_replacing(const fs::path& from, const fs::path& to) {
  DWORD error = ERROR_SUCCESS;
  const AttemptOutcome outcome = retry_while_blocked(
      [&] {
        if (MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
          return AttemptOutcome::done;
        }
        error = GetLastError();
        return is_blocked(error) ? AttemptOutcome::blocked : AttemptOutcome::failed;
      },
      pause_for);
  if (outcome == AttemptOutcome::blocked) {
    fail_windows("ファイルを置き換えられません（ほかのプログラムが開いています）", to, error);
  }
  if (outcome == AttemptOutcome::failed) {
    fail_windows("ファイルを置き換えられません", to, error);
  }
}

bool rename_without_replacing(const fs::path& from, const fs::path& to) {
  DWORD error = ERROR_SUCCESS;
  const AttemptOutcome outcome = retry_while_blocked(
      [&] {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
          return AttemptOutcome::done;
        }
        error = GetLastError();
        return is_blocked(error) ? AttemptOutcome::blocked : AttemptOutcome::failed;
      },
      pause_for);
  if (outcome == AttemptOutcome::done) {
    return true;
  }
  if (outcome == AttemptOutcome::blocked) {
    fail_windows("ファイルを移せません（ほかのプログラムが開いています）", to, error);
  }
  if (is_taken(error)) {
    return false;
  }
  fail_windows("ファイルを移せません", to, error);
}

namespace {

// Runs on a thread of its own that Windows starts for the event. Ends the
// program as Windows would have, with STATUS_CONTROL_C_EXIT, once the
// temporary files are gone (abandoning waits for a publication in progress, so
// that a group of books is left whole or not at all) and the console has its
// code page back.
BOOL WINAPI end_on_interrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  abandon_temporary_files();
  try {
    std::cout.flush();
    std::cerr.flush();
  } catch (...) {
  }
  restore_console();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

void remove_temporary_files_on_interrupt() {
  if (!SetConsoleCtrlHandler(end_on_interrupt, TRUE)) {
    const DWORD error = GetLastError();
    throw Failure(kind::file_system,
                  "中断の監視を始められません（" + windows_error_message(error) + "）");
  }
}

}  // namespace foundation
