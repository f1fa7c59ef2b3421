#pragma once

// The manuscript's text helpers, read by the book model and used by the engine
// and the window under the engine's names.

#include "book_model/manuscript.hpp"

namespace convert_to_vertical_docx {

using book_model::quoted_literal;
using book_model::read_manuscript;
using book_model::split_lines;
using book_model::trim;

}  // namespace convert_to_vertical_docx
