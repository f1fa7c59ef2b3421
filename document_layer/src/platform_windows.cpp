// <windows.h> first: <shellapi.h> uses its types without including it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <memory>
#include <string>

#include "document_layer/failure.hpp"
#include "document_layer/platform.hpp"

namespace document_layer {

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
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace document_layer
