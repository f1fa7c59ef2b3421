#pragma once

// One manuscript, published as the books an author asks for: a Word document,
// an EPUB, or both. The manuscript is read once into a book; each writer makes
// its package from that book; every package is finished in a hidden file
// beside its place before any is published, and publishing is then only
// renames, so a manuscript gets all its books or none, even when the program
// is interrupted. The window and the batch converter publish through here.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book_model/book.hpp"
#include "epub_writer/epub_writer.hpp"
#include "publishing/output_naming.hpp"

namespace publishing {

enum class Format { docx, epub };

// ".docx" or ".epub".
std::string_view extension(Format format);

// The formats of a choice as the command line and the window's settings name
// it: "docx", "epub" or "both" (the Word document first). Nothing for any other
// text.
std::optional<std::vector<Format>> formats_named(std::string_view name);

// What every format of one run is made from.
struct BookRequest {
  // The manuscript: its name names the books, its folder holds the pictures
  // it places, its modification time dates them.
  std::filesystem::path md_path;
  std::filesystem::path template_path;  // the look of a Word document
  std::filesystem::path stylesheet;     // the look of an EPUB
  // Notation, contents, author and pictures; pictures are found from the
  // manuscript's folder whatever `manuscript_folder` says.
  book_model::ReadOptions reading;
  // The manuscript's text, when it has been decoded already (from an encoding
  // other than UTF-8); read from `md_path` when unset. UTF-8. A Word document
  // (reading.format docx) is always read from `md_path`, as bytes.
  std::optional<std::string> text;
  // How the file at `md_path` is read when `text` is unset: a name that
  // foundation::decode_text takes, "auto" to find it. "utf-8" reads the bytes
  // as they are, a byte-order mark included.
  std::string encoding = "utf-8";
  // Leaves out of the Word document's docProps/app.xml what the template's
  // says of the template alone (its name, editing time, page and word counts).
  bool fresh_app_properties = true;
  // Publisher, date, ISBN, description, series and edition as the author gives
  // them: checked (book_model::checked_book_info) before the manuscript is
  // read, and the same in every format.
  book_model::BookInfo info;
  // The front cover, JPEG or PNG. An EPUB shows it first; a Word document for
  // Kindle goes without, the store taking its cover as an upload of its own:
  // a run without an EPUB neither reads nor checks it, and warns that it was
  // left out. Relative to the working directory.
  std::optional<std::filesystem::path> cover;
  // A last page (奥付) with the title, author and the information given.
  bool colophon = false;
  // The Kindle app's reading guidance in an EPUB too (a Word document has it
  // unless word_reading_guide is false): for an EPUB the author uploads to Kindle.
  bool reading_guide = false;
  // Every chapter of a Word document begins a new page.
  bool chapter_page = false;
  // The Kindle app's reading guidance in a Word document; false leaves it out
  // (the title page is followed by the contents, or the body).
  bool word_reading_guide = true;
};

// Marks of the manuscript that went into the book as the characters typed,
// because the switch that reads them was off:
//   ruby         ｜漢字《かんじ》 and 漢字《かんじ》: notation off
//   emphasis     《《強調》》: notation off
//   annotations  ［＃…］ notes: notation off
//   pictures     lines that are only ![説明](絵.png): images off
// each counted only where the switch on would have read it; any() when one is.
// A text in the Aozora format always reads notation; a Word document has none.
using MarksAsText = book_model::MarksAsText;

// The Japanese note on them, one line per switch, naming each kind with its
// count and the switch that reads it: 「ルビ 9 か所・傍点 2 か所を文字のまま出力
// しました（「ルビ・傍点・縦中横の記法を使う」で反映します）」, 「挿絵の行 3 か所を
// 文字のまま出力しました（「挿絵を入れる」で反映します）」. `for_command_line`
// names the switches as vertical_book's options (--notation, --images)
// instead. Empty when none.
std::vector<std::string> marks_as_text_notes(const MarksAsText& marks, bool for_command_line);

// What one published book reports. Texts are UTF-8.
struct WrittenBook {
  Format format = Format::docx;
  std::filesystem::path output_path;
  std::string title;
  std::optional<std::string> subtitle;
  // The author the book names: as given, from the text's own header, or none.
  std::optional<std::string> author;
  // The Word document's body paragraphs, or the EPUB's paragraphs and headings.
  std::size_t paragraphs = 0;
  std::size_t chars = 0;     // code points of their texts
  std::size_t pictures = 0;  // pictures shown, each time one is shown
  // Ruby and emphasis marks left as plain text because notation was off:
  // marks_as_text.ruby + marks_as_text.emphasis.
  std::size_t notation_marks_as_text = 0;
  // Every mark left as text, by kind (the same for every book of a run).
  MarksAsText marks_as_text;
  // What the reader could not take as the author meant (the same for every
  // book of a run).
  std::vector<book_model::Warning> warnings;
  // Editorial notes on the source edition (底本では…) left out of the text.
  std::size_t editorial_notes_left_out = 0;
  // The encoding the manuscript was read from ("Shift_JIS", "EUC-JP",
  // "UTF-16"); empty for UTF-8, and for a text the request brought.
  std::string encoding;
};

// A request's book, and the encoding its manuscript was read from as
// WrittenBook reports it.
struct RequestedBook {
  book_model::Book book;
  std::string encoding;
};

// The book of a request: its text (or the manuscript read whole in the
// request's encoding), read with the request's choices, pictures found from
// the manuscript's folder; a Word document's package read whole and its
// pictures taken from it. Throws Failure as book_model::read_manuscript,
// read_book and docx_reader::read_docx_book do, and DocumentError
// "原稿がテキストファイルではなく{binary_kind}です: {path}" for a text
// manuscript whose file is a Word document, a PDF, a picture … (binary_kind).
RequestedBook read_requested_book(const BookRequest& request);

// Whether the file at `path` is named as a Word document (.docx, in any case):
// the manuscript format it suggests when none is named.
bool is_word_document(const std::filesystem::path& path);

// What a file is, judged by its first bytes (a few KiB are enough), when it is
// no text at all but a kind an author may take for a manuscript by mistake:
// "Word 文書（.docx）", "EPUB", "ZIP 形式のファイル", "PDF", "画像（PNG）" (JPEG,
// GIF, WebP, TIFF, HEIC), "古い形式の Office 文書（Word の .doc など）",
// "リッチテキスト（.rtf）". Nothing for anything else.
std::optional<std::string> binary_kind(std::string_view first_bytes);

// How an EPUB of the request is written: its stylesheet, the Kindle guidance
// when asked for, and the manuscript's modification time. The preview writes
// the same book with these. Throws Failure (OSError) as
// book_model::manuscript_time.
epub_writer::EpubOptions epub_options(const BookRequest& request);

// Where a run can be watched or changed: for tests, and for the benchmark.
struct RunSeams {
  // Reads the book of a request; read_requested_book when empty. Called once
  // a run, whatever the number of formats.
  std::function<RequestedBook(const BookRequest&)> read;
  // The book a writer is about to write `Format` from: as read, with the
  // request's book information, colophon page and cover.
  std::function<void(Format, const book_model::Book&)> writing;
  // A book is complete in its hidden file.
  std::function<void(Format)> finished;
  // The n-th book of the run is published (n from 1), the others not yet:
  // runs while nothing else can publish or abandon a file.
  std::function<void(std::size_t)> between_publications;
};

// Publishes each of `formats` beside `named_after` under a free name
// (book.docx or book_2.docx …, book.epub …), never replacing a file: when a
// file appears at a chosen name during the run, the book takes the next free
// one. All or nothing: on failure no book of the run remains. Throws Failure:
// FileNotFoundError without the manuscript, without the template when a
// Word document is asked for, or without the cover when an EPUB is; ValueError for book information
// checked_book_info refuses; as book_model::load_cover for the cover of an
// EPUB; the failures of reading and of each writer. A cover the stores would
// find small is warned about before the reader's warnings.
std::vector<WrittenBook> publish_beside(const BookRequest& request,
                                        const std::vector<Format>& formats,
                                        const std::filesystem::path& named_after,
                                        const RunSeams& seams = {});

// Publishes the book of `request` in `format` at `output_path`, replacing a
// file there once the book is finished. Refuses an output path that is a
// folder, a file we may not write, or reaches the manuscript, the template,
// the stylesheet or the cover. Throws Failure as publish_beside, and SameFileError.
WrittenBook publish_to(const BookRequest& request, Format format,
                       const std::filesystem::path& output_path, const RunSeams& seams = {});

// The free name beside `named_after` for each of `formats`, in order: book.md
// gives book.docx and book.epub, each numbered apart when taken.
std::vector<OutputChoice> free_names_beside(const std::filesystem::path& named_after,
                                            const std::vector<Format>& formats);

}  // namespace publishing
