#pragma once

// The values of the package's metadata that are computed, not copied.

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace epub_writer {

using Uuid = std::array<unsigned char, 16>;

// The name-based UUID (version 5, SHA-1) of `name` in `name_space`, in the
// lower-case text form "xxxxxxxx-xxxx-5xxx-yxxx-xxxxxxxxxxxx".
std::string name_based_uuid(const Uuid& name_space, std::string_view name);

// "urn:uuid:" and the name-based UUID of the title, the subtitle and the author
// in this converter's own name space: the same book by the same author keeps
// its identifier from one conversion to the next, and two volumes that differ
// only by their subtitles get two.
std::string book_identifier(std::string_view title, const std::optional<std::string>& subtitle,
                            const std::optional<std::string>& author);

// "YYYY-MM-DDThh:mm:ssZ". Throws Failure (RuntimeError) for a time outside the
// years 0001 to 9999, which that form cannot show.
std::string utc_timestamp(std::chrono::sys_seconds time);

}  // namespace epub_writer
