#pragma once

// The reason the operating system gives for a failed file operation, in words
// for the author. The C library's own words are English unless a Japanese
// locale is installed and chosen, which a command-line program run from a
// script cannot count on: the common reasons have Japanese texts of our own.

#include <string>
#include <system_error>

namespace foundation {

// The reason an errno value stands for: our Japanese text for the reasons a
// file operation commonly fails (no permission, a read-only place, a full
// disk, a missing folder, a name too long …), otherwise the system's own text
// behind the number, "エラー番号 71: Protocol error".
std::string system_message(int error);

// The same for an error code: generic codes (and, outside Windows, system
// codes) are errno values; on Windows a system code is a Win32 error, read by
// windows_error_message. Any other category gives its own message.
std::string system_message(const std::error_code& error);

#if defined(_WIN32)
// A Win32 error code (GetLastError()) in words: the texts system_message
// gives for the same reasons where there is an errno counterpart (access
// denied, disk full, write-protected …), so that a reason reads alike on every
// platform; otherwise the system's message in the user's language, as UTF-8,
// behind the number.
std::string windows_error_message(unsigned long error);
#endif

}  // namespace foundation
