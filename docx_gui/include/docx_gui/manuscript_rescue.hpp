#pragma once

// Help for a manuscript the converter refuses only because of how it was saved:
// in a Japanese legacy encoding, in UTF-16, or as UTF-8 led by a byte-order
// mark. The author's file is never changed; its text is decoded in memory.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/failure.hpp"

namespace docx_gui {

// How a refused manuscript can still be read.
enum class Rescue {
  strip_bom,  // UTF-8 behind a byte-order mark
  utf16,      // UTF-16 with a byte-order mark, either byte order
  euc_jp,
  shift_jis,  // as Windows writes it (code page 932)
};

// What would let the manuscript at `md_path` convert, judged from `failure`, the
// failure of its conversion: nothing when the failure does not come from the
// manuscript's encoding, or when no encoding reads the whole file cleanly.
// Throws Failure (OSError) when the file cannot be read.
std::optional<Rescue> find_rescue(const std::filesystem::path& md_path,
                                  const foundation::Failure& failure);

// The manuscript's bytes as UTF-8, read the way `rescue` says; nothing when they
// do not read that way without an error or a control character that no text
// editor writes.
std::optional<std::string> rescued_text(std::string_view bytes, Rescue rescue);

// The manuscript at `md_path` as UTF-8 text, read the way `rescue` says. The
// file is only read. Throws Failure (OSError; UnicodeDecodeError when the file
// no longer reads that way).
std::string rescued_manuscript(const std::filesystem::path& md_path, Rescue rescue);

// The texts that offer a rescue to the author (UTF-8): the line that says what
// is wrong, the label of the button that accepts, and the log line saying what
// was done.
std::string rescue_explanation(Rescue rescue);
std::string rescue_button_label(Rescue rescue);
std::string rescue_log_line(Rescue rescue);

// The name authors know the encoding by: "Shift_JIS", "EUC-JP", "UTF-16", or
// "UTF-8" for a manuscript led by a byte-order mark.
std::string_view encoding_name(Rescue rescue);

}  // namespace docx_gui
