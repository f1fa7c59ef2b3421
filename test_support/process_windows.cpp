// windows.h first: the other Windows headers build on its types.
// clang-format off
#include <windows.h>
// clang-format on

#include <memory>
#include <stdexcept>
#include <string>

#include "process.hpp"
#include "test_support.hpp"

namespace test_support {

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct EnvironmentFreer {
  void operator()(wchar_t* block) const noexcept { FreeEnvironmentStringsW(block); }
};

std::wstring wide(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end())).native();
}

// One argument as CommandLineToArgvW reads it back: quoted when it holds a
// blank or a quote (or is empty), backslashes doubled only before a quote.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

bool overridden(std::wstring_view entry, const std::vector<std::wstring>& environment) {
  const std::wstring_view name = entry.substr(0, entry.find(L'=', 1) + 1);
  for (const std::wstring& own : environment) {
    if (own.size() >= name.size() && _wcsnicmp(own.c_str(), name.data(), name.size()) == 0) {
      return true;
    }
  }
  return false;
}

// The test's own environment with `environment` added, as CreateProcessW takes
// it: entries ended by a zero, the block by another.
std::wstring environment_block(const std::vector<std::string>& environment) {
  std::vector<std::wstring> own;
  for (const std::string& entry : environment) {
    own.push_back(wide(entry));
  }
  std::wstring block;
  for (const std::wstring& entry : own) {
    block += entry;
    block += L'\0';
  }
  const std::unique_ptr<wchar_t, EnvironmentFreer> inherited(GetEnvironmentStringsW());
  for (const wchar_t* entry = inherited.get(); entry != nullptr && *entry != L'\0';
       entry += wcslen(entry) + 1) {
    if (!overridden(entry, own)) {
      block += entry;
      block += L'\0';
    }
  }
  block += L'\0';
  return block;
}

Handle inheritable_file(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open the child's stream " + path.string());
  }
  return Handle(handle);
}

// The child's C runtime writes its text streams with CRLF line ends; the tests
// compare text as the POSIX runner hands it over.
std::string text_of(const fs::path& stream) {
  std::string text = read_bytes(stream);
  std::string::size_type kept = 0;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      text[kept++] = text[i];
    }
  }
  text.resize(kept);
  return text;
}

}  // namespace

ProgramRun run_program(const fs::path& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment) {
  TempDir streams;
  const Handle in = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
  const Handle out = inheritable_file(streams.path() / "out", GENERIC_WRITE, CREATE_ALWAYS);
  const Handle err = inheritable_file(streams.path() / "err", GENERIC_WRITE, CREATE_ALWAYS);

  std::wstring command_line = quoted(program.native());
  for (const std::string& argument : arguments) {
    command_line += L' ' + quoted(wide(argument));
  }
  std::wstring block = environment_block(environment);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.get();
  startup.hStdOutput = out.get();
  startup.hStdError = err.get();
  PROCESS_INFORMATION started{};
  // Wine now and then answers ERROR_INTERNAL_ERROR when its server is busy
  // starting other programs; a second try starts the program. Any other
  // error, or a third internal one, fails the test.
  constexpr int MAX_STARTS = 3;
  for (int tried = 1;; ++tried) {
    if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr,
                       &startup, &started)) {
      break;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || tried == MAX_STARTS) {
      throw std::runtime_error("cannot start " + program.string() + ": error " +
                               std::to_string(error));
    }
  }
  const Handle process(started.hProcess);
  const Handle thread(started.hThread);
  DWORD status = 0;
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.get(), &status)) {
    throw std::runtime_error("cannot wait for " + program.string());
  }
  return ProgramRun{static_cast<int>(status), text_of(streams.path() / "out"),
                    text_of(streams.path() / "err")};
}

}  // namespace test_support
