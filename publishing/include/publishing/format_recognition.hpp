#pragma once

// What a manuscript says of its own format, so that a run need not rely on a
// choice left over from another manuscript.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "book_model/book.hpp"

namespace publishing {

// What a manuscript says of its own format, judged from its file: a Word
// document (.docx in any case, or a ZIP package holding word/document.xml), a
// text whose first non-blank line begins with "# " (or "#" + U+3000) — ours —, or a text with
// the Aozora Bunko structure: its 【テキスト中に現れる記号について】 block (the
// -------- ruled block after the header lines), ［＃…］ notes, or 底本： lines.
// Texts are looked at in UTF-8 (a BOM allowed), UTF-16 with a BOM, or
// Shift_JIS (CP932) / EUC-JP when not UTF-8, as foundation's decoding finds
// them; at most the first RECOGNITION_BYTES are read. Nothing when the file
// says nothing of its format, is missing, unreadable, or a FIFO/device (never block:
// open only regular files).
inline constexpr std::size_t RECOGNITION_BYTES = 1 << 20;
std::optional<book_model::ManuscriptFormat> recognised_format(
    const std::filesystem::path& manuscript);

// Its Japanese name as the window's report says it: 「見出し記号（#）」,
// 「青空文庫形式」, 「Word 文書」.
std::string format_name(book_model::ManuscriptFormat format);

}  // namespace publishing
