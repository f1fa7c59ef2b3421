#include "convert_to_vertical_docx/conversion.hpp"

#include <array>
#include <system_error>

#include "book_model/book.hpp"
#include "convert_to_vertical_docx/cleanup.hpp"
#include "convert_to_vertical_docx/manuscript.hpp"
#include "document_layer/document.hpp"
#include "foundation/files.hpp"
#include "foundation/temporary_file.hpp"
#include "foundation/utf8.hpp"
#include "foundation/zip_archive.hpp"
#include "docx_writer.hpp"

namespace convert_to_vertical_docx {

namespace fs = std::filesystem;
namespace kind = foundation::kind;
using foundation::display_path;
using document_layer::Document;
using document_layer::Element;

namespace {

bool is_same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::exists(a, error) && fs::equivalent(a, b, error) && !error;
}

// Refuses an output path that reaches the template or the manuscript (by any
// spelling or link): the finished book would destroy it. An output path naming
// a folder, or a file we may not write (one the author made read-only), is
// refused as well.
void check_output_path(const fs::path& template_path, const fs::path& md_path,
                       const fs::path& output_path, const ConversionOptions& options) {
  if (is_same_file(output_path, template_path)) {
    throw Failure(kind::same_file,
                  "出力先がテンプレートと同じファイルです: " + display_path(output_path));
  }
  if (is_same_file(output_path, md_path)) {
    throw Failure(kind::same_file, "出力先が原稿と同じファイルです: " + display_path(output_path));
  }
  std::error_code error;
  if (fs::is_directory(output_path, error)) {
    throw Failure(kind::file_system, "出力先がフォルダーです: " + display_path(output_path));
  }
  if (!options.next_free_name && foundation::path_exists(output_path)) {
    foundation::check_writable(output_path);
  }
}

void copy_template(const fs::path& template_path, const fs::path& work_path) {
  foundation::write_file(
      work_path, foundation::read_file(template_path, foundation::MAX_PACKAGE_BYTES));
}

// The manuscript's time, so that the same inputs give the same bytes.
std::time_t modification_time(const fs::path& md_path) {
  std::error_code error;
  const fs::file_time_type written = fs::last_write_time(md_path, error);
  if (error) {
    throw Failure(kind::file_system, "原稿の更新日時を読めません: " + display_path(md_path) + "（" +
                                         error.message() + "）");
  }
  return std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::file_clock::to_sys(written)));
}

Element body_section_properties(const Document& doc) {
  const auto found = doc.xpath(doc.body(), "./w:sectPr");
  if (found.empty()) {
    throw Failure(kind::runtime, "テンプレートに sectPr（ページ設定）がありません。");
  }
  return found.front();
}

void keep_only(Document& doc, Element keep) {
  for (const Element child : doc.children(doc.body())) {
    if (child != keep) {
      doc.remove(child);
    }
  }
}

// Counted from the finished file in one streaming pass: a second tree of a
// whole novel would cost as much memory as the one just saved.
void count_paragraphs_and_chars(const fs::path& path, ConversionResult& result) {
  const document_layer::BodyCounts counts = document_layer::count_body_paragraphs(path);
  result.paragraphs = counts.paragraphs;
  result.chars = counts.chars;
}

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
  check_output_path(template_path, md_path, output_path, options);
  // Every step works on the hidden copy; only a finished book reaches output_path.
  foundation::TemporaryFile draft = foundation::TemporaryFile::beside(output_path);
  copy_template(template_path, draft.path());

  ConversionResult result;
  {
    Document doc = Document::open(draft.path());
    const Element section = body_section_properties(doc);
    keep_only(doc, section);

    // Pictures are read and checked with the manuscript, before any paragraph.
    book_model::Book book = book_model::read_book(
        read_manuscript(md_path),
        book_model::ReadOptions{.notation = options.notation,
                                .table_of_contents = options.table_of_contents,
                                .author = options.author,
                                .images = options.images,
                                .manuscript_folder = md_path.parent_path()});
    clock.lap(&ConversionPhases::read_and_parse);
    result.pictures = write_blocks(doc, book.blocks, book.pictures);
    doc.set_core_properties(document_layer::CoreProperties{book.title, book.author, "ja-JP",
                                                           modification_time(md_path)});

    const auto children = doc.children(doc.body());
    if (children.empty() || children.back() != section) {
      doc.move_to_end(section);
    }
    clock.lap(&ConversionPhases::build);
    doc.save(draft.path());
    result.title = std::move(book.title);
    result.subtitle = std::move(book.subtitle);
    result.notation_marks_as_text = book.notation_marks_as_text;
  }
  clock.lap(&ConversionPhases::save);
  cleanup_docx(draft.path());
  clock.lap(&ConversionPhases::cleanup);
  count_paragraphs_and_chars(draft.path(), result);
  clock.lap(&ConversionPhases::count);
  result.output_path = draft.publish_as(output_path, options.next_free_name);
  return result;
}

}  // namespace convert_to_vertical_docx
