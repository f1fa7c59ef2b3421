#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace book_model {

std::optional<std::string> gaiji_character(std::string_view annotation);
std::string gaiji_description(std::string_view annotation);

}  // namespace book_model
