#include "book_formats/book_formats.hpp"

#include <exception>
#include <system_error>

#include "convert_to_vertical_docx/conversion.hpp"
#include "epub_writer/epub_writer.hpp"

namespace book_formats {

namespace fs = std::filesystem;
using convert_to_vertical_docx::OutputChoice;

std::string_view extension(Format format) {
  return format == Format::epub ? ".epub" : ".docx";
}

std::optional<std::vector<Format>> formats_named(std::string_view name) {
  if (name == "docx") {
    return std::vector{Format::docx};
  }
  if (name == "epub") {
    return std::vector{Format::epub};
  }
  if (name == "both") {
    return std::vector{Format::docx, Format::epub};
  }
  return std::nullopt;
}

namespace {

// Both writers take the reading choices as fields of their own options.
template <class Options>
void take_reading(Options& options, const book_model::ReadOptions& reading) {
  options.notation = reading.notation;
  options.table_of_contents = reading.table_of_contents;
  options.author = reading.author;
  options.images = reading.images;
}

// What both writers report, in the one shape the callers read. An EPUB's
// paragraphs are its blocks.
template <class Result>
WrittenBook written_book(Format format, const Result& result, std::size_t paragraphs) {
  return WrittenBook{.format = format,
                     .output_path = result.output_path,
                     .title = result.title,
                     .subtitle = result.subtitle,
                     .paragraphs = paragraphs,
                     .chars = result.chars,
                     .pictures = result.pictures,
                     .notation_marks_as_text = result.notation_marks_as_text};
}

WrittenBook write_docx(const BookRequest& request, const fs::path& output_path,
                       const NextFreeName& next_free_name) {
  convert_to_vertical_docx::ConversionOptions options;
  take_reading(options, request.reading);
  options.next_free_name = next_free_name;
  const convert_to_vertical_docx::ConversionResult result =
      convert_to_vertical_docx::convert_book_to_docx(request.template_path, request.md_path,
                                                     output_path, options);
  return written_book(Format::docx, result, result.paragraphs);
}

WrittenBook write_epub(const BookRequest& request, const fs::path& output_path,
                       const NextFreeName& next_free_name) {
  epub_writer::EpubConversionOptions options;
  take_reading(options, request.reading);
  options.epub.stylesheet = request.stylesheet;
  options.epub.next_free_name = next_free_name;
  const epub_writer::EpubResult result =
      epub_writer::convert_book_to_epub(request.md_path, output_path, options);
  return written_book(Format::epub, result, result.blocks);
}

}  // namespace

WrittenBook write_book(const BookRequest& request, Format format, const fs::path& output_path,
                       const NextFreeName& next_free_name) {
  return format == Format::epub ? write_epub(request, output_path, next_free_name)
                                : write_docx(request, output_path, next_free_name);
}

std::vector<OutputChoice> free_names_beside(const fs::path& named_after,
                                            const std::vector<Format>& formats) {
  std::vector<OutputChoice> names;
  for (const Format format : formats) {
    names.push_back(convert_to_vertical_docx::resolve_output_path(named_after, extension(format)));
  }
  return names;
}

std::vector<WrittenBook> write_books_beside(const BookRequest& request,
                                            const std::vector<Format>& formats,
                                            const fs::path& named_after, const BookWriter& writer) {
  std::vector<WrittenBook> written;
  try {
    for (const Format format : formats) {
      // Another program may create a file at the chosen name while the book is
      // made; the book then takes the next free name instead of replacing it.
      const NextFreeName next_free_name = [&named_after, format] {
        return convert_to_vertical_docx::resolve_output_path(named_after, extension(format))
            .output_path;
      };
      written.push_back(writer(request, format, next_free_name(), next_free_name));
    }
  } catch (...) {
    // These books were new files under free names: removing them leaves the
    // folder as it was before the run.
    for (const WrittenBook& book : written) {
      std::error_code ignored;
      fs::remove(book.output_path, ignored);
    }
    throw;
  }
  return written;
}

}  // namespace book_formats
