#pragma once

// The book information an author gives beside the manuscript (publisher, date,
// ISBN, series, edition), the front cover, and the colophon page (奥付) they
// make: checked here once, so that every writer takes them as they are.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book_model/book.hpp"

namespace book_model {

// The ISBN-13 of `text`, which may hold hyphens and spaces, as its 13 digits.
// Throws Failure (ValueError) saying what to write when it is not 13 digits
// starting 978 or 979 with a valid check digit.
std::string checked_isbn(std::string_view text);

// `text` when it is a real day written YYYY-MM-DD. Throws Failure (ValueError)
// saying how to write it otherwise.
std::string checked_date(std::string_view text);

// `info` with its ISBN normalised (the author's form kept in isbn_as_given)
// and every field checked: empty texts become
// unset; a volume is 1 or more and comes with a series. Throws Failure
// (ValueError) as checked_isbn and checked_date, and for a volume without a
// series or below 1.
BookInfo checked_book_info(BookInfo info);

// Reads the front cover at `path` as load_picture does. Throws as load_picture,
// and Failure (DocumentError) for a picture that is neither JPEG nor PNG.
Picture load_cover(const std::filesystem::path& path);

// The stores ask for a portrait cover at least 1000 pixels on its long side
// (1600×2560 advised): a warning naming the advice when `cover` is smaller or
// not portrait.
std::optional<Warning> cover_advice(const Picture& cover);

// The lines of the colophon page (奥付), as colophon blocks: the title (and
// subtitle), the series and volume, then each of date, edition, author,
// publisher and ISBN (as the author wrote it) that the book has. The numbers
// of the date and of the volume stand upright (縦中横) in a vertical line. A
// writer places them on a last page of their own.
std::vector<Block> colophon_page(const Book& book);

}  // namespace book_model
