#include "foundation/failure.hpp"

#include <filesystem>
#include <new>

namespace foundation {

Failure::Failure(std::string_view kind, std::string message, std::source_location where)
    : kind_(kind), message_(std::move(message)), where_(where) {
  summary_ = kind_ + ": " + message_;
}

namespace {

std::string file_name_of(const char* path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

std::string trace_text(const std::exception& error) {
  if (const auto* failure = dynamic_cast<const Failure*>(&error)) {
    const auto& where = failure->where();
    return "  raised in " + std::string(where.function_name()) + " (" +
           file_name_of(where.file_name()) + ":" + std::to_string(where.line()) + ")\n" +
           failure->kind() + ": " + failure->message() + "\n";
  }
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
    return "MemoryError: " + std::string(error.what()) + "\n";
  }
  return "Error: " + std::string(error.what()) + "\n";
}

}  // namespace foundation
