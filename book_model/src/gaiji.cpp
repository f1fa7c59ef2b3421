#include "gaiji.hpp"

namespace book_model {

std::optional<std::string> gaiji_character(std::string_view) {
  return std::nullopt;
}

std::string gaiji_description(std::string_view annotation) {
  return std::string(annotation);
}

}  // namespace book_model
