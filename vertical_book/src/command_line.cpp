#include <CLI/CLI.hpp>
#include <ostream>

#include "book_model/book_info.hpp"
#include "foundation/failure.hpp"
#include "foundation/text_encoding.hpp"
#include "vertical_book/batch.hpp"

namespace vertical_book {

namespace fs = std::filesystem;

namespace {

// The arguments are UTF-8 on every platform (on Windows main() makes them so
// from the wide command line); the path turns them back into native names.
fs::path path_from_utf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

constexpr const char* FOOTER =
    "Without -o each book goes beside its manuscript: book.md gives book.docx, or\n"
    "book_2.docx, book_3.docx ... when that name is taken (book.epub likewise);\n"
    "no file is replaced, and with --format both a manuscript gets both books or\n"
    "neither. With -o the book replaces the file at OUT, but only once it is\n"
    "finished. A failing book is reported and the others are still converted.\n"
    "\n"
    "Exit status: 0 every book converted, 1 some book failed, 2 the command line\n"
    "was refused (nothing converted). Put a manuscript whose name begins with '-'\n"
    "after '--'.";

constexpr const char* BOOK_INFORMATION =
    "Book information (the EPUB's metadata, the Word document's properties, the colophon)";

}  // namespace

std::variant<Plan, int> parse_command_line(const std::vector<std::string>& arguments,
                                           const Defaults& defaults, std::ostream& out,
                                           std::ostream& err) {
  CLI::App app(
      "Converts Japanese manuscripts into vertical books: Word documents (DOCX) and "
      "EPUB 3.",
      "vertical_book");
  // "/" begins paths, not options, on every platform.
  app.allow_windows_style_options(false);
  app.footer(FOOTER);
  app.set_version_flag("--version", "vertical_book " VDOCX_VERSION);

  std::string template_text;
  std::string stylesheet_text;
  std::string format = "docx";
  std::string output_text;
  std::vector<std::string> manuscript_texts;
  bool notation = false;
  bool table_of_contents = false;
  bool images = false;
  std::string from;
  int upright_digits = 2;
  std::string author;
  std::string encoding = "auto";
  CLI::Option* template_option =
      app.add_option("--template", template_text,
                     "the template document (default: the kit's template/"
                     "vertical_docx_template.docx)")
          ->type_name("T");
  app.add_option("--format", format, "the books to write: docx, epub or both (default: docx)")
      ->type_name("F")
      ->check(CLI::IsMember({"docx", "epub", "both"}));
  CLI::Option* stylesheet_option =
      app.add_option("--stylesheet", stylesheet_text,
                     "the EPUB's stylesheet (default: the kit's template/vertical_book.css)")
          ->type_name("CSS");
  app.add_flag("--notation", notation,
               "read ruby |漢字《かんじ》, emphasis dots 《《強調》》 and upright digits");
  app.add_option("--from", from,
                 "how the manuscripts are written: md (\"# title\" heading marks), aozora "
                 "(the Aozora Bunko annotations: title and author on the first lines, "
                 "［＃…］ notes; notation always read) or docx (a Word document: its "
                 "headings, ruby, emphasis marks and pictures) (default: docx for a .docx "
                 "manuscript, else md)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"md", "aozora", "docx"}));
  app.add_option("--upright-digits", upright_digits,
                 "with notation, a number of at most N digits standing alone is set upright "
                 "(1-4, default: 2)")
      ->type_name("N")
      ->check(CLI::Range(1, 4));
  app.add_flag("--toc", table_of_contents,
               "add a page of contents after the reading guide: chapters and sections");
  app.add_flag("--images", images,
               "place the picture of every line that is only ![description](path)");
  CLI::Option* author_option =
      app.add_option("--author", author, "the author, on the title page and in the metadata")
          ->type_name("NAME");
  app.add_option("--encoding", encoding,
                 "the manuscripts' encoding (default: auto, which takes a byte-order mark's "
                 "word, else UTF-8, EUC-JP or Shift_JIS, whichever reads the whole file); "
                 "utf-16 needs a byte-order mark")
      ->type_name("NAME")
      ->check(CLI::IsMember(foundation::encoding_names(), CLI::ignore_case));
  std::string cover_text;
  CLI::Option* cover_option =
      app.add_option("--cover", cover_text,
                     "the EPUB's front cover, JPEG or PNG (the stores advise 1600x2560); a Word "
                     "document goes without, its store taking the cover as an upload of its own")
          ->type_name("IMAGE");
  bool reading_guide = false;
  CLI::Option* reading_guide_option = app.add_flag(
      "--reading-guide", reading_guide,
      "put the reading guide for the Kindle app into the EPUB too, for an EPUB uploaded "
      "to Kindle (the Word document has it unless --no-reading-guide)");
  bool no_reading_guide = false;
  CLI::Option* no_reading_guide_option =
      app.add_flag("--no-reading-guide", no_reading_guide,
                   "leave the reading guide for the Kindle app out of the Word document");
  bool colophon = false;
  app.add_flag("--colophon", colophon,
               "add a last page (奥付) with the title, author and the book information given");
  bool chapter_page = false;
  app.add_flag("--chapter-page", chapter_page,
               "start every chapter of the Word document on a new page, as in a book read page "
               "by page");
  // Checked once parsed, before any manuscript is read.
  book_model::BookInfo info;
  struct TextOption {
    const char* name;
    std::optional<std::string>* value;
    const char* description;
    const char* type;
  };
  for (const TextOption& option : {
           TextOption{"--publisher", &info.publisher, "the publisher", "TEXT"},
           TextOption{"--date", &info.date, "the date of publication, a real day (2026-12-16)",
                      "YYYY-MM-DD"},
           TextOption{"--isbn", &info.isbn,
                      "the ISBN-13, hyphens allowed; refused unless its check digit is right",
                      "ISBN"},
           TextOption{"--description", &info.description, "what the book is about, for the stores",
                      "TEXT"},
           TextOption{"--series", &info.series, "the series the book belongs to", "NAME"},
       }) {
    app.add_option(option.name, *option.value, option.description)
        ->type_name(option.type)
        ->group(BOOK_INFORMATION);
  }
  app.add_option("--volume", info.volume,
                 "the book's number in its series (1 or more; with --series)")
      ->type_name("N")
      ->group(BOOK_INFORMATION);
  app.add_option("--edition", info.edition, "the edition as the colophon names it: 初版, 第2版")
      ->type_name("TEXT")
      ->group(BOOK_INFORMATION);
  CLI::Option* output_option =
      app.add_option("-o,--output", output_text,
                     "write the book to OUT instead (only with one manuscript)")
          ->type_name("OUT");
  app.add_option("MANUSCRIPT", manuscript_texts,
                 "the manuscripts (.md / .txt / .docx), one book each")
      ->type_name("")
      ->required();

  try {
    // CLI11 takes the arguments last first.
    app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
  } catch (const CLI::ParseError& error) {
    // CLI11 numbers its usage errors from 100; one status says "refused".
    return app.exit(error, out, err) == 0 ? ALL_CONVERTED : USAGE_ERROR;
  }
  if (output_option->count() > 0 && manuscript_texts.size() != 1) {
    err << "-o OUT takes exactly one MANUSCRIPT; " << manuscript_texts.size() << " were given\n"
        << "Run with --help for more information.\n";
    return USAGE_ERROR;
  }
  // One asks for the guide, the other leaves it out: together they say
  // nothing clear about what the author wants.
  if (reading_guide_option->count() > 0 && no_reading_guide_option->count() > 0) {
    err << "--reading-guide（EPUB にも読み方の案内を入れる）と --no-reading-guide（Word "
           "文書から読み方の案内を除く）は一緒に指定できません。どちらか一方だけを指定して"
           "ください。\n"
        << "Run with --help for more information.\n";
    return USAGE_ERROR;
  }
  const std::vector<publishing::Format> formats = *publishing::formats_named(format);
  if (output_option->count() > 0 && formats.size() != 1) {
    err << "-o OUT names one book; --format " << format << " writes " << formats.size() << '\n'
        << "Run with --help for more information.\n";
    return USAGE_ERROR;
  }

  // Checked before any manuscript is read: a mistyped ISBN would be in every book.
  try {
    info = book_model::checked_book_info(std::move(info));
  } catch (const foundation::Failure& failure) {
    err << failure.message() << '\n' << "Run with --help for more information.\n";
    return USAGE_ERROR;
  }

  Plan plan;
  plan.info = std::move(info);
  if (cover_option->count() > 0) {
    plan.cover = path_from_utf8(cover_text);
  }
  plan.colophon = colophon;
  plan.reading_guide = reading_guide;
  plan.word_reading_guide = !no_reading_guide;
  plan.chapter_page = chapter_page;
  plan.template_path =
      template_option->count() > 0 ? path_from_utf8(template_text) : defaults.template_path;
  plan.stylesheet_path =
      stylesheet_option->count() > 0 ? path_from_utf8(stylesheet_text) : defaults.stylesheet_path;
  plan.formats = formats;
  for (const std::string& text : manuscript_texts) {
    plan.manuscripts.push_back(path_from_utf8(text));
  }
  if (output_option->count() > 0) {
    plan.output_path = path_from_utf8(output_text);
  }
  plan.reading.format = from == "aozora" ? book_model::ManuscriptFormat::aozora
                        : from == "docx" ? book_model::ManuscriptFormat::docx
                                         : book_model::ManuscriptFormat::heading_marks;
  plan.format_named = !from.empty();
  plan.reading.notation = notation;
  plan.reading.upright_digits = upright_digits;
  plan.reading.table_of_contents = table_of_contents;
  plan.reading.images = images;
  plan.encoding = encoding;
  if (author_option->count() > 0 && !author.empty()) {
    plan.reading.author = author;
  }
  return plan;
}

}  // namespace vertical_book
