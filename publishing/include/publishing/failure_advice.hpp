#pragma once

// What the author can do about a failed conversion. A failure's message says
// what went wrong, in the converter's words, and stays as it is: programs and
// tests read it. The advice comes after it, for a person: one or two plain
// sentences saying what to change before converting again.

#include <exception>
#include <optional>
#include <string>

#include "foundation/failure.hpp"

namespace publishing {

// The advice for a failure the author can mend, judged from its kind and
// message: a manuscript without a title line or empty, not UTF-8, or no text
// at all (a Word document, a PDF, a picture …); a template missing or not
// made for the converter; a folder that takes no file, a full disk; a picture
// missing, unreadable or too large. Nothing for a failure whose message says
// what to do already, or that no change of the author's mends.
std::optional<std::string> what_to_do(const foundation::Failure& failure);

// The same for any exception: a Failure as above, lack of memory; nothing for
// the rest.
std::optional<std::string> what_to_do(const std::exception& error);

// The failure's message as an author reads it: a quoted line shown as 「…」 with
// what cannot be seen named (全角空白, タブ, …) instead of escapes; the end of the text
// said as such (「（原稿の終わりまで何もありません）」 instead of '(EOF)'); a template
// style named by what it is for (「奥付の段落スタイル」) with its name after it only
// where the author needs it to mend the template; library texts in English put in
// Japanese; paths as given. UTF-8. Never throws; the message itself when nothing
// needs rewording.
std::string author_message(const std::exception& failure);

}  // namespace publishing
