#include "publishing/publishing.hpp"

#include <chrono>
#include <system_error>

#include "book_model/manuscript.hpp"
#include "docx_reader/docx_reader.hpp"
#include "docx_writer/docx_writer.hpp"
#include "epub_writer/epub_writer.hpp"
#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/temporary_file.hpp"
#include "foundation/zip_archive.hpp"

namespace publishing {

namespace fs = std::filesystem;
namespace kind = foundation::kind;
using foundation::display_path;
using foundation::Failure;
using foundation::TemporaryFile;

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

bool is_word_document(const fs::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) {
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return extension == ".docx";
}

RequestedBook read_requested_book(const BookRequest& request) {
  book_model::ReadOptions reading = request.reading;
  reading.manuscript_folder = request.md_path.parent_path();
  if (reading.format == book_model::ManuscriptFormat::docx) {
    // A package, not a text: its bytes as they are, no encoding to find.
    return RequestedBook{
        docx_reader::read_docx_book(
            foundation::read_file(request.md_path, foundation::MAX_PACKAGE_BYTES), reading),
        ""};
  }
  if (request.text) {
    return RequestedBook{book_model::read_manuscript_book(*request.text, reading), ""};
  }
  foundation::DecodedText decoded = book_model::read_manuscript(request.md_path, request.encoding);
  // UTF-8 goes without saying, with a byte-order mark or without.
  std::string encoding = decoded.encoding == "UTF-8" ? "" : std::move(decoded.encoding);
  return RequestedBook{book_model::read_manuscript_book(decoded.text, reading),
                       std::move(encoding)};
}

std::vector<OutputChoice> free_names_beside(const fs::path& named_after,
                                            const std::vector<Format>& formats) {
  std::vector<std::string_view> extensions;
  for (const Format format : formats) {
    extensions.push_back(extension(format));
  }
  return resolve_output_paths(named_after, extensions);
}

namespace {

bool asks_for(const std::vector<Format>& formats, Format format) {
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

void check_inputs(const BookRequest& request, const std::vector<Format>& formats) {
  if (asks_for(formats, Format::docx) && !foundation::path_exists(request.template_path)) {
    throw Failure(kind::file_not_found,
                  "テンプレートが見つかりません: " + display_path(request.template_path));
  }
  if (!foundation::path_exists(request.md_path)) {
    throw Failure(kind::file_not_found, "原稿が見つかりません: " + display_path(request.md_path));
  }
}

// One book of a run: where it goes, its hidden file, and what it reports.
struct Draft {
  Format format;
  fs::path target;
  std::function<fs::path()> next_free_name;  // empty: the book replaces a file at `target`
  TemporaryFile file;
  WrittenBook report;
};

// Reads the book once and writes every draft's package into its hidden file.
void write_drafts(const BookRequest& request, std::vector<Draft>& drafts, const RunSeams& seams) {
  std::vector<Format> formats;
  for (const Draft& draft : drafts) {
    formats.push_back(draft.format);
  }
  check_inputs(request, formats);
  // The template is checked before the manuscript is read, and the manuscript
  // with every picture before anything is built.
  std::optional<docx_writer::DocxTemplate> docx;
  if (asks_for(formats, Format::docx)) {
    docx = docx_writer::DocxTemplate::open(request.template_path);
  }
  const RequestedBook requested = seams.read ? seams.read(request) : read_requested_book(request);
  const book_model::Book& book = requested.book;
  const std::chrono::sys_seconds modified = book_model::manuscript_time(request.md_path);

  for (Draft& draft : drafts) {
    WrittenBook& report = draft.report;
    report.format = draft.format;
    report.title = book.title;
    report.subtitle = book.subtitle;
    report.notation_marks_as_text = book.notation_marks_as_text;
    report.warnings = book.warnings;
    report.editorial_notes_left_out = book.editorial_notes_left_out;
    report.encoding = requested.encoding;
    if (draft.format == Format::docx) {
      docx->fill(book, docx_writer::DocxOptions{
                           .modified = std::chrono::system_clock::to_time_t(modified),
                           .without_template_description = request.fresh_app_properties});
      const docx_writer::DocxBook written = docx->finish();
      draft.file.write(written.bytes);
      report.paragraphs = written.paragraphs;
      report.chars = written.chars;
      report.pictures = written.pictures;
    } else {
      const epub_writer::EpubBook written = epub_writer::make_epub(
          book, epub_writer::EpubOptions{.stylesheet = request.stylesheet, .modified = modified});
      draft.file.write(written.bytes);
      report.paragraphs = written.blocks;
      report.chars = written.chars;
      report.pictures = written.pictures;
    }
    if (seams.finished) {
      seams.finished(draft.format);
    }
  }
}

std::vector<WrittenBook> publish(std::vector<Draft>& drafts, const RunSeams& seams) {
  std::vector<foundation::Publication> group;
  for (Draft& draft : drafts) {
    group.push_back(foundation::Publication{&draft.file, draft.target, draft.next_free_name});
  }
  const std::vector<fs::path> placed =
      foundation::publish_together(group, seams.between_publications);
  std::vector<WrittenBook> books;
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    drafts[i].report.output_path = placed[i];
    books.push_back(std::move(drafts[i].report));
  }
  return books;
}

}  // namespace

std::vector<WrittenBook> publish_beside(const BookRequest& request,
                                        const std::vector<Format>& formats,
                                        const fs::path& named_after, const RunSeams& seams) {
  std::vector<Draft> drafts;
  drafts.reserve(formats.size());
  for (std::size_t i = 0; i < formats.size(); ++i) {
    // The books of a run share one number. Another program may create a file
    // at a chosen name while the book is made; the book then takes the next
    // free name instead of replacing it.
    std::function<fs::path()> next_free_name = [named_after, formats, i] {
      return free_names_beside(named_after, formats)[i].output_path;
    };
    const Format format = formats[i];
    fs::path target = next_free_name();
    TemporaryFile file = TemporaryFile::beside(target);
    drafts.push_back(
        Draft{format, std::move(target), std::move(next_free_name), std::move(file), {}});
  }
  write_drafts(request, drafts, seams);
  return publish(drafts, seams);
}

WrittenBook publish_to(const BookRequest& request, Format format, const fs::path& output_path,
                       const RunSeams& seams) {
  foundation::check_output_path(
      output_path,
      {{request.md_path, "原稿"},
       format == Format::docx ? foundation::NamedInput{request.template_path, "テンプレート"}
                              : foundation::NamedInput{request.stylesheet, "スタイルシート"}},
      true);
  std::vector<Draft> drafts;
  drafts.push_back(Draft{format, output_path, {}, TemporaryFile::beside(output_path), {}});
  write_drafts(request, drafts, seams);
  return publish(drafts, seams).front();
}

}  // namespace publishing
