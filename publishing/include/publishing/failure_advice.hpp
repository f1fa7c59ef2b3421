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

}  // namespace publishing
