#include <exception>
#include <ostream>

#include "foundation/files.hpp"
#include "vertical_book/batch.hpp"

namespace vertical_book {

namespace fs = std::filesystem;
using foundation::display_path;
using publishing::WrittenBook;

publishing::BookRequest book_request(const Plan& plan, const fs::path& md_path) {
  publishing::BookRequest request;
  request.md_path = md_path;
  request.template_path = plan.template_path;
  request.stylesheet = plan.stylesheet_path;
  request.reading = plan.reading;
  if (!plan.format_named) {
    request.reading.format = publishing::is_word_document(md_path)
                                 ? book_model::ManuscriptFormat::docx
                                 : book_model::ManuscriptFormat::heading_marks;
  }
  request.encoding = plan.encoding;
  request.info = plan.info;
  request.cover = plan.cover;
  request.colophon = plan.colophon;
  request.reading_guide = plan.reading_guide;
  request.chapter_page = plan.chapter_page;
  request.word_reading_guide = plan.word_reading_guide;
  return request;
}

namespace {

std::vector<WrittenBook> convert_one(const Plan& plan, const fs::path& md_path) {
  const publishing::BookRequest request = book_request(plan, md_path);
  if (plan.output_path) {
    return {publishing::publish_to(request, plan.formats.front(), *plan.output_path)};
  }
  return publishing::publish_beside(
      request, plan.formats,
      publishing::books_named_after(md_path, {},
                                    request.reading.format == book_model::ManuscriptFormat::docx));
}

void report_written(const Console& console, const std::string& name, const WrittenBook& book) {
  console.out << "converted: " << name << " -> " << display_path(book.output_path)
              << " (paragraphs: " << book.paragraphs << " / chars: " << book.chars;
  if (book.pictures > 0) {
    console.out << " / pictures: " << book.pictures;
  }
  if (!book.encoding.empty()) {
    console.out << " / encoding: " << book.encoding;  // found or named other than UTF-8
  }
  console.out << ')' << std::endl;
}

// As compilers report: "book.md:12: …", so that editors can jump to the line.
void report_warnings(const Console& console, const std::string& name, const WrittenBook& book) {
  for (const book_model::Warning& warning : book.warnings) {
    console.err << name << ':';
    if (warning.line > 0) {
      console.err << warning.line << ':';
    }
    console.err << ' ' << warning.message << '\n';
  }
  if (book.editorial_notes_left_out > 0) {
    console.err << "note: " << name << ": 底本についての注記 " << book.editorial_notes_left_out
                << " 件を本文から除きました\n";
  }
  // Marks the options would have read, and the option that reads each.
  for (const std::string& note : publishing::marks_as_text_notes(book.marks_as_text, true)) {
    console.err << "note: " << name << ": " << note << '\n';
  }
  console.err.flush();
}

}  // namespace

int run_batch(const Plan& plan, const Console& console) {
  const std::size_t count = plan.manuscripts.size();
  std::size_t failed = 0;
  for (std::size_t index = 0; index < count; ++index) {
    const fs::path& md_path = plan.manuscripts[index];
    const std::string name = display_path(md_path);
    if (console.show_progress) {
      console.err << '[' << index + 1 << '/' << count << "] " << name << std::endl;
    }
    try {
      const std::vector<WrittenBook> books = convert_one(plan, md_path);
      for (const WrittenBook& book : books) {
        report_written(console, name, book);
      }
      report_warnings(console, name, books.front());
    } catch (const std::exception& error) {
      ++failed;
      console.err << "failed: " << name << ": " << error.what() << std::endl;
    } catch (...) {
      ++failed;
      console.err << "failed: " << name << ": UnknownError: 原因不明の失敗です" << std::endl;
    }
  }
  return failed == 0 ? ALL_CONVERTED : SOME_FAILED;
}

}  // namespace vertical_book
