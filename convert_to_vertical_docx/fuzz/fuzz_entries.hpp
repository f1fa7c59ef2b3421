#pragma once

// One input of each fuzz target, run through the converter. Shared by the
// libFuzzer programs and by the replay test that keeps every found input as a
// regression case. A Failure is the expected end of a bad input; anything else
// (a crash, a sanitizer report, another exception) is a finding.

#include <filesystem>
#include <string_view>

namespace convert_to_vertical_docx::fuzz {

// Manuscript bytes converted with `template_path`.
void convert_manuscript(std::string_view bytes, const std::filesystem::path& template_path);

// Template package bytes used to convert a small manuscript with every mark.
void convert_with_template(std::string_view bytes);

// Package bytes run through the media clean-up.
void clean_up_package(std::string_view bytes);

// Picture bytes read and decoded as a book's pictures are.
void read_picture(std::string_view bytes);

// Bytes of any kind read as a manuscript of unknown encoding: the text must be
// valid UTF-8, and read the same when its encoding is named.
void decode_any_text(std::string_view bytes);

// Text read as an annotated Aozora Bunko text, then written as an EPUB and as
// a Word document with `template_path`, in memory.
void write_annotated_text(std::string_view bytes, const std::filesystem::path& template_path);

// Bytes read as a Word manuscript (pictures, contents), then written as an
// EPUB and as a Word document with `template_path`, in memory.
void read_word_manuscript(std::string_view bytes, const std::filesystem::path& template_path);

// Bytes read as the EPUB's stylesheet, beside a picture and a font it may
// refer to, and an EPUB made with it in memory.
void write_with_stylesheet(std::string_view bytes);

// Bytes read as the book information an author gives (publisher, date, ISBN,
// description, series, volume and edition, one a line), checked, and a book
// with a colophon page made with it, in memory, in both formats with
// `template_path`. Information once accepted must be accepted again as it
// came back.
void check_book_information(std::string_view bytes, const std::filesystem::path& template_path);

}  // namespace convert_to_vertical_docx::fuzz
