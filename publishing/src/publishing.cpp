#include "publishing/publishing.hpp"

#include <algorithm>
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

namespace {

constexpr std::string_view WORD_DOCUMENT = "Word 文書（.docx）";

}  // namespace

std::optional<std::string> binary_kind(std::string_view first_bytes) {
  const auto at = [&](std::size_t offset, std::string_view signature) {
    return first_bytes.size() >= offset + signature.size() &&
           first_bytes.substr(offset, signature.size()) == signature;
  };
  const auto holds = [&](std::string_view text) {
    return first_bytes.find(text) != std::string_view::npos;
  };
  if (at(0, "PK\x03\x04") || at(0, "PK\x05\x06")) {
    // The names of a ZIP's entries stand uncompressed in their headers: a
    // Word document's parts lie under word/, and an EPUB begins with its
    // media type.
    if (holds("application/epub+zip")) {
      return "EPUB";
    }
    return holds("word/") ? std::string(WORD_DOCUMENT) : "ZIP 形式のファイル";
  }
  if (at(0, "%PDF-")) {
    return "PDF";
  }
  if (at(0, "\x89PNG\r\n\x1A\n")) {
    return "画像（PNG）";
  }
  if (at(0, "\xFF\xD8\xFF")) {
    return "画像（JPEG）";
  }
  if (at(0, "GIF87a") || at(0, "GIF89a")) {
    return "画像（GIF）";
  }
  if (at(0, "RIFF") && at(8, "WEBP")) {
    return "画像（WebP）";
  }
  if (at(0, std::string_view("II*\0", 4)) || at(0, std::string_view("MM\0*", 4))) {
    return "画像（TIFF）";
  }
  // What an iPhone saves its photos as.
  if (at(4, "ftyp") && (at(8, "heic") || at(8, "heix") || at(8, "mif1") || at(8, "msf1"))) {
    return "画像（HEIC）";
  }
  // An OLE compound file: Word 97-2003 (.doc), Excel (.xls) and the like.
  if (at(0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    return "古い形式の Office 文書（Word の .doc など）";
  }
  // What TextEdit on a Mac saves by default, and WordPad: a text of markup,
  // readable as UTF-8, which would fail only for want of a title line.
  if (at(0, "{\\rtf")) {
    return "リッチテキスト（.rtf）";
  }
  return std::nullopt;
}

namespace {

// Enough of a file's beginning for binary_kind.
constexpr std::size_t KIND_BYTES = 4096;

// A file that is no text is named for what it is, before its bytes are read
// as text and refused for a byte that says nothing to the author. The bytes
// are the manuscript's as read once (a FIFO or a folder was refused then).
void refuse_binary_manuscript(std::string_view bytes, const fs::path& md_path) {
  const std::optional<std::string> what = binary_kind(bytes.substr(0, KIND_BYTES));
  if (!what) {
    return;
  }
  // A Latin word stands apart from the Japanese around it, as in every message.
  const auto is_latin = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  const std::string before = is_latin(what->front()) ? " " : "";
  const std::string after = is_latin(what->back()) ? " " : "";
  // A Word document under another name (a .docm with macros, a .docx
  // renamed) reads as Word once asked to; the window finds that by itself.
  const std::string how_to_read =
      what->starts_with(WORD_DOCUMENT)
          ? "。Word の原稿として変換するには、コマンドラインでは --from docx を付けてください"
            "（ウィンドウでは、ファイル名の末尾を「.docx」に直せば Word の原稿として読みます）"
          : "";
  throw Failure(kind::document, "原稿がテキストファイルではなく" + before + *what + after + "です" +
                                    how_to_read + ": " + display_path(md_path));
}

}  // namespace

RequestedBook read_requested_book(const BookRequest& request) {
  book_model::ReadOptions reading = request.reading;
  reading.manuscript_folder = request.md_path.parent_path();
  if (reading.format == book_model::ManuscriptFormat::docx) {
    // A package, not a text: its bytes as they are, no encoding to find.
    return RequestedBook{
        docx_reader::read_docx_book(
            foundation::read_file(request.md_path, foundation::MAX_PACKAGE_BYTES, "原稿"), reading),
        ""};
  }
  if (request.text) {
    book_model::check_writable_lines(*request.text);
    return RequestedBook{book_model::read_manuscript_book(*request.text, reading), ""};
  }
  // Read once: what it is is judged from the bytes then decoded.
  const std::string bytes = book_model::read_manuscript_bytes(request.md_path);
  refuse_binary_manuscript(bytes, request.md_path);
  foundation::DecodedText decoded =
      book_model::decode_manuscript(bytes, request.encoding, request.md_path);
  book_model::check_writable_lines(decoded.text);
  // UTF-8 goes without saying, with a byte-order mark or without.
  std::string encoding = decoded.encoding == "UTF-8" ? "" : std::move(decoded.encoding);
  book_model::Book book = book_model::read_manuscript_book(decoded.text, reading);
  book_model::add_line_warnings(book, decoded.notes);
  return RequestedBook{std::move(book), std::move(encoding)};
}

epub_writer::EpubOptions epub_options(const BookRequest& request) {
  return epub_writer::EpubOptions{.stylesheet = request.stylesheet,
                                  .modified = book_model::manuscript_time(request.md_path),
                                  .reading_guide = request.reading_guide};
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
  // Every file the run reads, however it is found (a picture the manuscript
  // places, a font the stylesheet packs): no book may replace one.
  const foundation::InputRecord inputs;
  // What the author typed is checked first, then the template and the cover
  // before the manuscript is read, and the manuscript with every picture
  // before anything is built.
  book_model::BookInfo info = book_model::checked_book_info(request.info);
  if (request.reading.author) {
    book_model::check_writable_field(*request.reading.author, "著者名（--author）");
  }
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
    report.author = book.author;
    report.notation_marks_as_text = book.notation_marks_as_text;
    report.marks_as_text = book.marks_as_text;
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
                           .chapter_page = request.chapter_page,
                           .reading_guide = request.word_reading_guide});
      const docx_writer::DocxBook written = docx->finish();
      draft.file.write(written.bytes);
      report.paragraphs = written.paragraphs;
      report.chars = written.chars;
      report.pictures = written.pictures;
    } else {
      const epub_writer::EpubBook written = epub_writer::make_epub(book, epub_options(request));
      draft.file.write(written.bytes);
      report.paragraphs = written.blocks;
      report.chars = written.chars;
      report.pictures = written.pictures;
    }
    if (seams.finished) {
      seams.finished(draft.format);
    }
  }
  for (const Draft& draft : drafts) {
    foundation::check_output_replaces_no_input(draft.target, inputs);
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
