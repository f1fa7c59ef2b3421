#include "publishing/publishing.hpp"

#include <chrono>
#include <system_error>

#include "book_model/book_info.hpp"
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
  std::vector<OutputChoice> names;
  for (const Format format : formats) {
    names.push_back(resolve_output_path(named_after, extension(format)));
  }
  return names;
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
  if (request.cover && asks_for(formats, Format::epub) &&
      !foundation::path_exists(*request.cover)) {
    throw Failure(kind::file_not_found,
                  "表紙の画像が見つかりません: " + display_path(*request.cover));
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
  // What the author typed is checked first, then the template and the cover
  // before the manuscript is read, and the manuscript with every picture
  // before anything is built.
  book_model::BookInfo info = book_model::checked_book_info(request.info);
  std::optional<docx_writer::DocxTemplate> docx;
  if (asks_for(formats, Format::docx)) {
    docx = docx_writer::DocxTemplate::open(request.template_path);
  }
  const bool epub = asks_for(formats, Format::epub);
  std::optional<book_model::Picture> cover;
  if (request.cover && epub) {
    cover = book_model::load_cover(*request.cover);
  }
  RequestedBook requested = seams.read ? seams.read(request) : read_requested_book(request);
  book_model::Book& book = requested.book;
  book.info = std::move(info);
  book.colophon_page = request.colophon;
  // Notes on the whole book come before those on its lines.
  std::vector<book_model::Warning> notes;
  if (cover) {
    if (std::optional<book_model::Warning> advice = book_model::cover_advice(*cover)) {
      notes.push_back(std::move(*advice));
    }
    book.cover = std::move(cover);
  } else if (request.cover) {
    notes.push_back(book_model::Warning{
        0,
        "表紙は EPUB にだけ入ります。Word 文書の本では、表紙の画像をストア（Kindle "
        "ダイレクト・パブリッシング）に別にアップロードしてください。"});
  }
  book.warnings.insert(book.warnings.begin(), notes.begin(), notes.end());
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
    if (seams.writing) {
      seams.writing(draft.format, book);
    }
    if (draft.format == Format::docx) {
      docx->fill(book, docx_writer::DocxOptions{
                           .modified = std::chrono::system_clock::to_time_t(modified),
                           .without_template_description = request.fresh_app_properties,
                           .chapter_page = request.chapter_page});
      const docx_writer::DocxBook written = docx->finish();
      draft.file.write(written.bytes);
      report.paragraphs = written.paragraphs;
      report.chars = written.chars;
      report.pictures = written.pictures;
    } else {
      const epub_writer::EpubBook written = epub_writer::make_epub(
          book, epub_writer::EpubOptions{.stylesheet = request.stylesheet,
                                         .modified = modified,
                                         .reading_guide = request.reading_guide});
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
  for (const Format format : formats) {
    // Another program may create a file at the chosen name while the book is
    // made; the book then takes the next free name instead of replacing it.
    std::function<fs::path()> next_free_name = [named_after, format] {
      return resolve_output_path(named_after, extension(format)).output_path;
    };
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
  const foundation::NamedInput manuscript{request.md_path, "原稿"};
  if (format == Format::docx) {
    foundation::check_output_path(
        output_path, {manuscript, foundation::NamedInput{request.template_path, "テンプレート"}},
        true);
  } else {
    // Without a cover the manuscript stands in its place: the list is fixed.
    const fs::path& cover_path = request.cover ? *request.cover : request.md_path;
    const foundation::NamedInput cover{cover_path, request.cover ? "表紙" : "原稿"};
    foundation::check_output_path(
        output_path,
        {manuscript, foundation::NamedInput{request.stylesheet, "スタイルシート"}, cover}, true);
  }
  std::vector<Draft> drafts;
  drafts.push_back(Draft{format, output_path, {}, TemporaryFile::beside(output_path), {}});
  write_drafts(request, drafts, seams);
  return publish(drafts, seams).front();
}

}  // namespace publishing
