#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace foundation {

// Names of the failure kinds used throughout the converter. A kind says where a
// failure comes from; the message says what happened, in words for the author.
namespace kind {
inline constexpr std::string_view file_not_found = "FileNotFoundError";
inline constexpr std::string_view runtime = "RuntimeError";
inline constexpr std::string_view check_failure = "CheckFailure";
inline constexpr std::string_view document = "DocumentError";
inline constexpr std::string_view file_system = "OSError";
inline constexpr std::string_view same_file = "SameFileError";
inline constexpr std::string_view decode = "UnicodeDecodeError";
inline constexpr std::string_view value = "ValueError";  // a choice that names nothing known
}  // namespace kind

// The one exception type of the converter: a kind, a message and the place in the
// source where it was raised. what() is "Kind: message".
class Failure : public std::exception {
 public:
  Failure(std::string_view kind, std::string message,
          std::source_location where = std::source_location::current());

  const std::string& kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  const std::source_location& where() const noexcept { return where_; }
  const char* what() const noexcept override { return summary_.c_str(); }

 private:
  std::string kind_;
  std::string message_;
  std::string summary_;
  std::source_location where_;
};

// Trace text of any exception: one line telling where it arose (for a Failure),
// then "Kind: message", each line ended by a line feed.
std::string trace_text(const std::exception& error);

}  // namespace foundation
