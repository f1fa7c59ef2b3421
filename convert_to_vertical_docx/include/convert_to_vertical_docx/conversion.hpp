#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "foundation/failure.hpp"

namespace convert_to_vertical_docx {

// What a finished conversion reports. Texts are UTF-8.
struct ConversionResult {
  std::string title;                    // as written in the manuscript, trimmed
  std::optional<std::string> subtitle;  // never an empty text
  std::size_t paragraphs = 0;           // body paragraphs of the finished file
  std::size_t chars = 0;                // code points of their texts
  std::filesystem::path output_path;    // where the book was placed
  // Ruby and emphasis marks written as plain text because notation was off.
  std::size_t notation_marks_as_text = 0;
  std::size_t pictures = 0;  // pictures placed, each time one is placed
};

// Converts the manuscript at `md_path` into a vertical Word document at
// `output_path`, built on a copy of the template at `template_path`. The book is
// made under a hidden name beside `output_path` and moved there in one step
// when it is finished: on failure `output_path` is exactly as it was and no
// temporary file remains. An existing file at `output_path` is replaced, unless
// it is the template or the manuscript itself. Throws Failure.
ConversionResult convert_book_to_docx(const std::filesystem::path& template_path,
                                      const std::filesystem::path& md_path,
                                      const std::filesystem::path& output_path);

// Choices of a conversion beyond its three paths.
struct ConversionOptions {
  // Read ruby (|漢字《かんじ》), emphasis dots (《《強調》》) and upright digits.
  bool notation = false;
  // A page of contents after the reading guidance: chapters and sections, each
  // a link to its heading.
  bool table_of_contents = false;
  // The author, on the title page (style "Velnor Author") and in the metadata.
  std::optional<std::string> author;
  // A line that is only ![description](path) places the picture at `path`
  // (PNG, JPEG or GIF; relative to the manuscript's folder, or absolute),
  // centred and fitted to the page. Pictures are checked before anything is
  // built: a missing, unreadable, oversized or unrecognised one fails the
  // conversion.
  bool images = false;
  // Unset, the finished book replaces a file at the output path. Set, it never
  // replaces one: when a file has appeared at the output path during the run,
  // the book goes to the name this gives instead (asked again while taken).
  std::function<std::filesystem::path()> next_free_name;
};

struct ConversionPhases;

// The same conversion with `options`, recording the duration of each step into
// `phases` when it is not null.
ConversionResult convert_book_to_docx(const std::filesystem::path& template_path,
                                      const std::filesystem::path& md_path,
                                      const std::filesystem::path& output_path,
                                      const ConversionOptions& options,
                                      ConversionPhases* phases = nullptr);

// How long each step of one conversion took, for the benchmark (bench/).
struct ConversionPhases {
  std::chrono::nanoseconds read_and_parse{};  // the template and the manuscript read and parsed
  std::chrono::nanoseconds build{};           // the paragraphs of the book
  std::chrono::nanoseconds package{};         // serialising, cleaning and deflating the package
  std::chrono::nanoseconds write{};           // writing the file and publishing it
};

// The same conversion, recording the duration of each step into `phases` when
// it is not null. Without it the clock is never read.
ConversionResult convert_book_to_docx(const std::filesystem::path& template_path,
                                      const std::filesystem::path& md_path,
                                      const std::filesystem::path& output_path,
                                      ConversionPhases* phases);

}  // namespace convert_to_vertical_docx
