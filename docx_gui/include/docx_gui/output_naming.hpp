#pragma once

// The window's output names, shared with the batch converter.

#include "convert_to_vertical_docx/output_naming.hpp"

namespace docx_gui {

using convert_to_vertical_docx::extension_start;
using convert_to_vertical_docx::OutputChoice;
using convert_to_vertical_docx::resolve_output_path;

}  // namespace docx_gui
