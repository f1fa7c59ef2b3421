#include "convert_to_vertical_docx/conversion.hpp"

#include "book_model/book.hpp"
#include "book_model/manuscript.hpp"
#include "docx_writer/docx_writer.hpp"
#include "foundation/files.hpp"
#include "foundation/temporary_file.hpp"

namespace convert_to_vertical_docx {

namespace fs = std::filesystem;
namespace kind = foundation::kind;
using foundation::display_path;
using foundation::Failure;

namespace {

// Times the steps of a conversion for a ConversionPhases, or does nothing.
class PhaseClock {
 public:
  explicit PhaseClock(ConversionPhases* phases) : phases_(phases) {
    if (phases_ != nullptr) {
      *phases_ = ConversionPhases{};
      mark_ = std::chrono::steady_clock::now();
    }
  }
  // Adds the time since the previous mark to the phase `field` names.
  void lap(std::chrono::nanoseconds ConversionPhases::*field) {
    if (phases_ != nullptr) {
      const auto now = std::chrono::steady_clock::now();
      phases_->*field += now - mark_;
      mark_ = now;
    }
  }

 private:
  ConversionPhases* phases_;
  std::chrono::steady_clock::time_point mark_;
};

}  // namespace

ConversionResult convert_book_to_docx(const fs::path& template_path, const fs::path& md_path,
                                      const fs::path& output_path) {
  return convert_book_to_docx(template_path, md_path, output_path, ConversionOptions{}, nullptr);
}

ConversionResult convert_book_to_docx(const fs::path& template_path, const fs::path& md_path,
                                      const fs::path& output_path, ConversionPhases* phases) {
  return convert_book_to_docx(template_path, md_path, output_path, ConversionOptions{}, phases);
}

ConversionResult convert_book_to_docx(const fs::path& template_path, const fs::path& md_path,
                                      const fs::path& output_path, const ConversionOptions& options,
                                      ConversionPhases* phases) {
  PhaseClock clock(phases);
  if (!foundation::path_exists(template_path)) {
    throw Failure(kind::file_not_found,
                  "テンプレートが見つかりません: " + display_path(template_path));
  }
  if (!foundation::path_exists(md_path)) {
    throw Failure(kind::file_not_found, "原稿が見つかりません: " + display_path(md_path));
  }
  // An output path that reaches the template or the manuscript would destroy it.
  foundation::check_output_path(output_path, {{template_path, "テンプレート"}, {md_path, "原稿"}},
                                !options.next_free_name);
  // Only a finished book reaches output_path; the hidden file is made first,
  // so that a folder that takes no file is known before any work.
  foundation::TemporaryFile draft = foundation::TemporaryFile::beside(output_path);

  // The pictures too are inputs that the book must not replace.
  const foundation::InputRecord inputs;
  docx_writer::DocxTemplate docx = docx_writer::DocxTemplate::open(template_path);
  // Pictures are read and checked with the manuscript, before any paragraph.
  const book_model::Book book =
      book_model::read_book(book_model::read_manuscript(md_path),
                            book_model::ReadOptions{.notation = options.notation,
                                                    .table_of_contents = options.table_of_contents,
                                                    .author = options.author,
                                                    .images = options.images,
                                                    .manuscript_folder = md_path.parent_path()});
  clock.lap(&ConversionPhases::read_and_parse);
  docx.fill(book, docx_writer::DocxOptions{.modified = std::chrono::system_clock::to_time_t(
                                               book_model::manuscript_time(md_path))});
  clock.lap(&ConversionPhases::build);
  const docx_writer::DocxBook written = docx.finish();
  clock.lap(&ConversionPhases::package);
  draft.write(written.bytes);
  foundation::check_output_replaces_no_input(output_path, inputs);

  ConversionResult result;
  result.title = book.title;
  result.subtitle = book.subtitle;
  result.notation_marks_as_text = book.notation_marks_as_text;
  result.paragraphs = written.paragraphs;
  result.chars = written.chars;
  result.pictures = written.pictures;
  result.output_path = draft.publish_as(output_path, options.next_free_name);
  clock.lap(&ConversionPhases::write);
  return result;
}

}  // namespace convert_to_vertical_docx
