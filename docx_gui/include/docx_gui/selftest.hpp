#pragma once

// The headless check of an installed kit: converts a tiny manuscript with the
// kit's template in a temporary folder, without any window.

#include <filesystem>
#include <iosfwd>

namespace docx_gui {

// Checks the kit of the running program. Prints "SELFTEST: PASS …" or
// "SELFTEST: FAIL …" to standard output, and a failure's trace to the error
// stream. Returns the exit status: 0 for pass, 1 for fail.
int _selftest();

// The same with the template and the streams given.
int _selftest(const std::filesystem::path& template_path, std::ostream& out, std::ostream& err);

}  // namespace docx_gui
