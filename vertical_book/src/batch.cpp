#include <exception>
#include <ostream>

#include "convert_to_vertical_docx/conversion.hpp"
#include "convert_to_vertical_docx/output_naming.hpp"
#include "document_layer/files.hpp"
#include "vertical_book/batch.hpp"

namespace vertical_book {

namespace fs = std::filesystem;
using convert_to_vertical_docx::ConversionOptions;
using convert_to_vertical_docx::ConversionResult;
using document_layer::display_path;

namespace {

ConversionResult convert_one(const Plan& plan, const fs::path& md_path) {
  ConversionOptions options;
  options.notation = plan.notation;
  options.table_of_contents = plan.table_of_contents;
  options.author = plan.author;
  options.images = plan.images;
  if (plan.output_path) {
    return convert_to_vertical_docx::convert_book_to_docx(plan.template_path, md_path,
                                                          *plan.output_path, options);
  }
  // Another program may create a file at the chosen name while the book is
  // made; the book then takes the next free name instead of replacing it.
  options.next_free_name = [&md_path] {
    return convert_to_vertical_docx::resolve_output_path(md_path).output_path;
  };
  return convert_to_vertical_docx::convert_book_to_docx(
      plan.template_path, md_path,
      convert_to_vertical_docx::resolve_output_path(md_path).output_path, options);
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
      const ConversionResult result = convert_one(plan, md_path);
      console.out << "converted: " << name << " -> " << display_path(result.output_path)
                  << " (paragraphs: " << result.paragraphs << " / chars: " << result.chars;
      if (result.pictures > 0) {
        console.out << " / pictures: " << result.pictures;
      }
      console.out << ')' << std::endl;
      if (const std::size_t marks = result.notation_marks_as_text; !plan.notation && marks > 0) {
        console.err << "note: " << name << ": " << marks
                    << (marks == 1 ? " ruby or emphasis mark was" : " ruby or emphasis marks were")
                    << " left as text; --notation reads them" << std::endl;
      }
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
