// What the author is told to do about a failed conversion: each failure is
// made the way an author makes it, through a real run, and its advice read
// back. A table: cause, the message the run gives, the advice.

#include "publishing/failure_advice.hpp"

#if !defined(_WIN32)
#include <sys/resource.h>

#include <csignal>
#endif

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <new>
#include <regex>
#include <stdexcept>

#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/platform.hpp"
#include "publishing/publishing.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using foundation::display_path;
using foundation::Failure;
using publishing::BookRequest;
using publishing::Format;
using test_support::TempDir;
using test_support::write_bytes;

const std::string BOOK = "# 港の本\n\n# 第一章\n港の朝。\n";

// The sentences as the author reads them.
const std::string TITLE_MISSING =
    "原稿の 1 行目に「# 書名」の形で本の題名を書いてから、もう一度変換してください。";
const std::string TITLE_MISWRITTEN =
    "題名の行は、半角の「#」と空白一つのあとに書名を書きます。原稿の 1 行目を「# 書名」の形に直して"
    "から、もう一度変換してください。";
const std::string TITLE_BEHIND_BOM =
    "原稿の先頭に BOM（バイト順マーク）が付いています。テキストエディターで文字コードに「UTF-8」"
    "（BOM なし）を選んで保存し直してから、もう一度変換してください。";
const std::string MANUSCRIPT_EMPTY =
    "原稿ファイルが空です。1 行目に「# 書名」の形で本の題名を、その下に本文を書いて保存してから、"
    "もう一度変換してください。";
const std::string AOZORA_EMPTY =
    "原稿ファイルが空です。1 行目に作品名、2 "
    "行目に著者名を、空行をはさんで本文を書いて保存してから、"
    "もう一度変換してください。";
const std::string AOZORA_TITLE_MISSING =
    "青空文庫形式の原稿は、1 行目に作品名、2 行目に著者名を書きます。先頭の区切り線より前にその 2 "
    "行"
    "を書いてから、もう一度変換してください。";
const std::string NOT_UTF8 =
    "テキストエディターで原稿を開き、文字コード（エンコーディング）に「UTF-8」を選んで保存し直して"
    "から、もう一度変換してください。";
const std::string NOT_IN_NAMED_ENCODING =
    "原稿は指定した文字コードでは保存されていません。文字コードの指定を「auto」（自動）にするか、"
    "原稿を「UTF-8」で保存し直してから、もう一度変換してください。";
const std::string WORD_AS_TEXT =
    "Word 文書のまま変換するには、ファイル名の末尾を「.docx」に直してから選び直してください。"
    "テキストの原稿にするなら、Word の「名前を付けて保存」でファイルの種類に「書式なし (*.txt)」、"
    "文字コードに「UTF-8」を選んで保存し、そのファイルを選んでください。";
const std::string OLD_OFFICE_AS_TEXT =
    "Word で開き、「名前を付けて保存」でファイルの種類に「Word 文書 (*.docx)」を選んで保存して、"
    "その .docx を原稿に選んでください。";
const std::string PDF_AS_TEXT =
    "PDF は原稿として読めません。PDF の元になった文書（テキストファイルか Word 文書）を原稿に選んで"
    "ください。";
const std::string PICTURE_AS_TEXT =
    "画像は原稿として読めません。原稿にはテキストファイル（.txt / .md）を選び、挿絵は原稿の中に"
    "「![説明](画像ファイル)」の行で入れてください。";
const std::string RTF_AS_TEXT =
    "リッチテキストは原稿として読めません。テキストエディットなら「フォーマット」→「標準テキストに"
    "する」を選んでから保存し直し、そのファイルを原稿に選んでください。";
const std::string EPUB_AS_TEXT =
    "EPUB は出来上がった本の形式で、原稿としては読めません。元の原稿（テキストファイルか Word "
    "文書）"
    "を選んでください。";
const std::string ZIP_AS_TEXT =
    "圧縮ファイル（ZIP）は原稿として読めません。展開して、中のテキストファイルか Word 文書を原稿に"
    "選んでください。";
const std::string TEMPLATE_MISSING =
    "テンプレートには、キットの template フォルダーにある vertical_docx_template.docx（またはその"
    "写し）を選び直してから、もう一度変換してください。";
const std::string TEMPLATE_UNFIT =
    "このファイルはテンプレートとして使えません。キットの template フォルダーにある "
    "vertical_docx_template.docx か、その写しを手直ししたものをテンプレートに選んでください。";
const std::string NO_WRITE_PERMISSION =
    "保存先に書き込む許可がありません。原稿を書き込めるフォルダー（ドキュメントなど）に移してから、"
    "もう一度変換してください。";
const std::string NO_READ_PERMISSION =
    "このファイルを読む許可がありません。ファイルを自分のフォルダー（ドキュメントなど）に写して、"
    "写したほうを選んでください。";
const std::string FILE_TOO_LARGE_FOR_DISK =
    "保存先のディスクには、この大きさのファイルを保存できません。原稿を別のディスクのフォルダー"
    "（ドキュメントなど）に移してから、もう一度変換してください。";
const std::string FOLDER_GONE =
    "保存先のフォルダーが見つかりません。フォルダーの名前と場所を確かめてから、もう一度変換して"
    "ください。";
const std::string FOLDER_CHOSEN = "フォルダーではなく、ファイルを選んでください。";
const std::string MANUSCRIPT_MISSING = "原稿ファイルの名前と場所を確かめて、選び直してください。";
const std::string PICTURE_MISSING =
    "原稿に書いた挿絵のパスの場所（原稿のあるフォルダーから見た場所）に画像ファイルを置くか、"
    "原稿のパスを直してから、もう一度変換してください。";
const std::string PICTURE_IS_FOLDER =
    "挿絵のパスには、フォルダーではなく画像ファイルの名前まで書いてから、もう一度変換してください"
    "。";
const std::string PICTURE_UNREADABLE =
    "挿絵の画像を画像編集アプリで開き、PNG か JPEG として保存し直してから、もう一度変換して"
    "ください。";
const std::string PICTURE_TOO_LARGE =
    "挿絵の画像を画像編集アプリで小さくして（一辺 10000 ピクセル、20 MiB まで）、PNG か JPEG で"
    "保存し直してから、もう一度変換してください。";
const std::string WORD_TOO_LONG =
    "本を何巻かに分け、巻ごとに別の Word 文書として保存してから、一冊ずつ変換してください。"
    "一冊のまま作るなら、Word の「名前を付けて保存」でファイルの種類に「書式なし (*.txt)」、"
    "文字コードに「UTF-8」を選んで保存し、そのテキストファイルを原稿に選んでください（1 "
    "行目の書名と"
    "章の見出しは、行の頭に「# 」を付けて書き直します）。";
const std::string UNWRITABLE_CHARACTER =
    "原稿に、本には入れられない目に見えない文字（制御文字）があります。テキストエディターでその"
    "文字を消してから、もう一度変換してください。";

// Says how a Word document under another name is read as Word, on the
// command line and in the window.
const std::string WORD_NAMED_OTHERWISE =
    "原稿がテキストファイルではなく Word 文書（.docx）です。Word の原稿として変換するには、"
    "コマンドラインでは --from docx を付けてください（ウィンドウでは、ファイル名の末尾を"
    "「.docx」に直せば Word の原稿として読みます）: ";

// A folder with a manuscript, and the request and formats of one run over it.
struct Attempt {
  TempDir dir;
  fs::path md = dir / "book.md";
  BookRequest request;
  std::vector<Format> formats{Format::epub};

  Attempt() {
    request.md_path = md;
    request.template_path = test_support::kit_template();
    request.stylesheet = test_support::kit_stylesheet();
    request.reading.images = true;
    write_bytes(md, BOOK);
  }

  // The failure of publishing the manuscript's books beside it.
  Failure failure() const {
    return failure_of([&] { publishing::publish_beside(request, formats, md); });
  }

  static Failure failure_of(const std::function<void()>& work) {
    try {
      work();
    } catch (const Failure& failure) {
      return failure;
    }
    ADD_FAILURE() << "the run did not fail";
    return Failure("", "");
  }

  // A book of `manuscript` made by the converter itself, in `format`.
  std::string made_book(Format format) const {
    const fs::path source = dir / "source.md";
    write_bytes(source, BOOK);
    BookRequest made = request;
    made.md_path = source;
    const fs::path book = publishing::publish_beside(made, {format}, source).front().output_path;
    if (format == Format::docx) {
      test_support::expect_valid_docx(book);
    } else {
      test_support::keep_for_epubcheck(book);
    }
    return test_support::read_bytes(book);
  }
};

struct AdviceRow {
  const char* cause;
  std::function<void(Attempt&)> prepare;
  // The failure's message, "{md}" standing for the manuscript's path and
  // "{dir}" for its folder's; ending in "…" when it only begins so.
  std::string message;
  std::string advice;
};

std::string with_paths(std::string text, const Attempt& run) {
  for (const auto& [key, path] : {std::pair<std::string, fs::path>{"{md}", run.md},
                                  std::pair<std::string, fs::path>{"{dir}", run.dir.path()}}) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
      text.replace(at, key.size(), display_path(path));
    }
  }
  return text;
}

const std::string SEP = std::string(1, static_cast<char>(fs::path::preferred_separator));

const AdviceRow ROWS[] = {
    {"no title line", [](Attempt& run) { write_bytes(run.md, "港の朝。\n"); },
     "原稿の先頭に表題（# で始まる行）が見つかりません: '港の朝。'", TITLE_MISSING},
    {"a title without the space", [](Attempt& run) { write_bytes(run.md, "#港の本\n港の朝。\n"); },
     "原稿の先頭に表題（# で始まる行）が見つかりません: '#港の本'", TITLE_MISWRITTEN},
    {"a full-width hash", [](Attempt& run) { write_bytes(run.md, "  ＃ 港の本\n港の朝。\n"); },
     "原稿の先頭に表題（# で始まる行）が見つかりません: '  ＃ 港の本'", TITLE_MISWRITTEN},
    {"a byte-order mark before the title",
     [](Attempt& run) { write_bytes(run.md, "\xEF\xBB\xBF" + BOOK); },
     "原稿の先頭に表題（# で始まる行）が見つかりません: '\\ufeff# 港の本'", TITLE_BEHIND_BOM},
    {"empty file", [](Attempt& run) { write_bytes(run.md, ""); },
     "原稿の先頭に表題（# で始まる行）が見つかりません: '(EOF)'", MANUSCRIPT_EMPTY},
    {"blank lines only", [](Attempt& run) { write_bytes(run.md, "\n　\n \n"); },
     "原稿の先頭に表題（# で始まる行）が見つかりません: '(EOF)'", MANUSCRIPT_EMPTY},
    {"empty Aozora Bunko text",
     [](Attempt& run) {
       write_bytes(run.md, "");
       run.request.reading.format = book_model::ManuscriptFormat::aozora;
     },
     "青空文庫形式の原稿の先頭に題名の行が見つかりません: '(EOF)'", AOZORA_EMPTY},
    {"an Aozora Bunko text that begins with its ruler",
     [](Attempt& run) {
       write_bytes(run.md, std::string(50, '-') + "\n本文。\n");
       run.request.reading.format = book_model::ManuscriptFormat::aozora;
     },
     "青空文庫形式の原稿の先頭に題名の行が見つかりません: '" + std::string(50, '-') + "'",
     AOZORA_TITLE_MISSING},
    {"Shift_JIS read as UTF-8",
     [](Attempt& run) { write_bytes(run.md, "# \x8D\x60\x82\xCC\x96\x7B\n"); },
     "原稿を UTF-8 として読めません（3 バイト目の 0x8d）: {md}", NOT_UTF8},
    {"no encoding found",
     [](Attempt& run) {
       write_bytes(run.md, "# \x80\x80\n");
       run.request.encoding = "auto";
     },
     "原稿の文字コードが分かりません。…", NOT_UTF8},
    {"another encoding named",
     [](Attempt& run) {
       write_bytes(run.md, "# \x8D\x60\x82\xCC\x96\x7B\n");
       run.request.encoding = "euc-jp";
     },
     "原稿を EUC-JP として読めません（…", NOT_IN_NAMED_ENCODING},
    {"a Word document named .md",
     [](Attempt& run) { write_bytes(run.md, run.made_book(Format::docx)); },
     WORD_NAMED_OTHERWISE + "{md}", WORD_AS_TEXT},
    {"the kit's template as the manuscript",
     [](Attempt& run) {
       write_bytes(run.md, test_support::read_bytes(test_support::kit_template()));
       run.request.encoding = "auto";
     },
     WORD_NAMED_OTHERWISE + "{md}", WORD_AS_TEXT},
    {"a Word document with macros (.docm) read as text",
     [](Attempt& run) {
       fs::remove(run.md);
       run.md = run.dir / "book.docm";
       run.request.md_path = run.md;
       write_bytes(run.md, run.made_book(Format::docx));
     },
     WORD_NAMED_OTHERWISE + "{md}", WORD_AS_TEXT},
    {"an EPUB as the manuscript",
     [](Attempt& run) { write_bytes(run.md, run.made_book(Format::epub)); },
     "原稿がテキストファイルではなく EPUB です: {md}", EPUB_AS_TEXT},
    {"a ZIP archive",
     [](Attempt& run) {
       write_bytes(run.md,
                   test_support::handmade_zip({test_support::deflated_entry("book.md", BOOK)}));
     },
     "原稿がテキストファイルではなく ZIP 形式のファイルです: {md}", ZIP_AS_TEXT},
    {"a PDF",
     [](Attempt& run) {
       write_bytes(run.md, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n");
       run.request.encoding = "auto";
     },
     "原稿がテキストファイルではなく PDF です: {md}", PDF_AS_TEXT},
    {"a PNG picture", [](Attempt& run) { write_bytes(run.md, test_support::png_bytes(4, 4)); },
     "原稿がテキストファイルではなく画像（PNG）です: {md}", PICTURE_AS_TEXT},
    {"a JPEG picture in an Aozora Bunko run",
     [](Attempt& run) {
       write_bytes(run.md, test_support::jpeg_bytes(8, 8));
       run.request.reading.format = book_model::ManuscriptFormat::aozora;
     },
     "原稿がテキストファイルではなく画像（JPEG）です: {md}", PICTURE_AS_TEXT},
    {"a Word 97-2003 document",
     [](Attempt& run) {
       write_bytes(run.md,
                   std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
     },
     "原稿がテキストファイルではなく古い形式の Office 文書（Word の .doc など）です: {md}",
     OLD_OFFICE_AS_TEXT},
    {"rich text from TextEdit",
     [](Attempt& run) { write_bytes(run.md, "{\\rtf1\\ansi\\ansicpg932 # 港の本\\par}\n"); },
     "原稿がテキストファイルではなくリッチテキスト（.rtf）です: {md}", RTF_AS_TEXT},
    {"manuscript missing", [](Attempt& run) { fs::remove(run.md); }, "原稿が見つかりません: {md}",
     MANUSCRIPT_MISSING},
    {"a folder as the manuscript",
     [](Attempt& run) {
       fs::remove(run.md);
       fs::create_directory(run.md);
     },
     "原稿を読めません（フォルダーです）: {md}", FOLDER_CHOSEN},
    {"template missing",
     [](Attempt& run) {
       run.request.template_path = run.dir / "none.docx";
       run.formats = {Format::docx};
     },
     "テンプレートが見つかりません: {dir}" + SEP + "none.docx", TEMPLATE_MISSING},
    {"a Word document without the template's styles",
     [](Attempt& run) {
       test_support::write_package(
           run.dir / "letter.docx",
           test_support::docx_parts("<w:p/>" + std::string(test_support::SECTION),
                                    test_support::styles_xml({{"s1", "Normal"}})));
       run.request.template_path = run.dir / "letter.docx";
       run.formats = {Format::docx};
     },
     "テンプレートに段落スタイルがありません: …", TEMPLATE_UNFIT},
    {"a template without page settings",
     [](Attempt& run) {
       test_support::write_package(
           run.dir / "plain.docx",
           test_support::docx_parts("<w:p/>",
                                    test_support::styles_xml(test_support::converter_styles())));
       run.request.template_path = run.dir / "plain.docx";
       run.formats = {Format::docx};
     },
     "テンプレートに sectPr（ページ設定）がありません。", TEMPLATE_UNFIT},
    {"a text file as the template",
     [](Attempt& run) {
       write_bytes(run.dir / "notes.docx", "覚え書き\n");
       run.request.template_path = run.dir / "notes.docx";
       run.formats = {Format::docx, Format::epub};
     },
     "DOCX（ZIP）として読めません: {dir}" + SEP + "notes.docx（ZIP 形式ではありません）",
     TEMPLATE_UNFIT},
    {"an empty template",
     [](Attempt& run) {
       write_bytes(run.dir / "empty.docx", "");
       run.request.template_path = run.dir / "empty.docx";
       run.formats = {Format::docx};
     },
     "空のファイルは DOCX（ZIP）として読めません: {dir}" + SEP + "empty.docx", TEMPLATE_UNFIT},
    {"picture not found", [](Attempt& run) { write_bytes(run.md, BOOK + "![港](絵/港.png)\n"); },
     "挿絵が見つかりません: {dir}" + SEP + "絵/港.png", PICTURE_MISSING},
    {"a picture path naming a folder",
     [](Attempt& run) {
       fs::create_directory(run.dir / "絵");
       write_bytes(run.md, BOOK + "![港](絵)\n");
     },
     "挿絵を読めません（フォルダーです）: {dir}" + SEP + "絵", PICTURE_IS_FOLDER},
    {"a corrupt picture",
     [](Attempt& run) {
       write_bytes(run.dir / "港.png", test_support::png_bytes(4, 4).substr(0, 20));
       write_bytes(run.md, BOOK + "![港](港.png)\n");
     },
     "挿絵を読めません（画像のヘッダーが途中で切れています）: {dir}" + SEP + "港.png",
     PICTURE_UNREADABLE},
    {"a text saved as a picture",
     [](Attempt& run) {
       write_bytes(run.dir / "港.png", "港の絵\n");
       write_bytes(run.md, BOOK + "![港](港.png)\n");
     },
     "挿絵を読めません（PNG・JPEG・GIF のどの画像でもありません）: {dir}" + SEP + "港.png",
     PICTURE_UNREADABLE},
    {"a picture too large",
     [](Attempt& run) {
       write_bytes(run.dir / "港.png", test_support::png_bytes(10001, 1));
       write_bytes(run.md, BOOK + "![港](港.png)\n");
     },
     "挿絵を読めません（画像の画素数が多すぎます（…", PICTURE_TOO_LARGE},
    {"a Word manuscript too long for one reading",
     [](Attempt& run) {
       std::string body = "<w:p><w:r><w:t>港の本</w:t></w:r></w:p>";
       for (int i = 0; i < 2'000'000; ++i) {
         body += "<w:p/>";
       }
       fs::remove(run.md);
       run.md = run.dir / "book.docx";
       run.request.md_path = run.md;
       run.request.reading.format = book_model::ManuscriptFormat::docx;
       test_support::write_package(
           run.md, test_support::docx_parts(body + std::string(test_support::SECTION),
                                            test_support::styles_xml({{"a", "Normal"}})));
     },
     "Word 文書の本文の要素が多すぎます（上限 2000000）。…", WORD_TOO_LONG},
    {"a control character",
     [](Attempt& run) {
       write_bytes(run.md, BOOK + "制御\x01文字\n");
       run.formats = {Format::docx};
     },
     "原稿の 5 行目に、本に書けない文字（制御文字 U+0001）があります: '制御\\x01文字'",
     UNWRITABLE_CHARACTER},
    {"a control character in an Aozora Bunko text",
     [](Attempt& run) {
       write_bytes(run.md, "港の本\n港 太郎\n\n本文\x1b。\n");
       run.request.reading.format = book_model::ManuscriptFormat::aozora;
     },
     "原稿の 4 行目に、本に書けない文字（制御文字 U+001B）があります: '本文\\x1b。'",
     UNWRITABLE_CHARACTER},
};

// The failure's message as a row gives it; a row ending in "…" gives its beginning.
void expect_message(const Failure& failure, const std::string& message) {
  constexpr std::string_view MORE = "…";
  if (message.ends_with(MORE)) {
    EXPECT_TRUE(failure.message().starts_with(message.substr(0, message.size() - MORE.size())))
        << failure.message();
  } else {
    EXPECT_EQ(failure.message(), message);
  }
}

TEST(WhatToDo, EachFailureAnAuthorCausesGetsAdvice) {
  for (const AdviceRow& row : ROWS) {
    SCOPED_TRACE(row.cause);
    Attempt run;
    row.prepare(run);
    const Failure failure = run.failure();
    expect_message(failure, with_paths(row.message, run));
    EXPECT_EQ(publishing::what_to_do(failure), row.advice) << failure.message();
    // As any exception, the same.
    EXPECT_EQ(publishing::what_to_do(static_cast<const std::exception&>(failure)), row.advice);
  }
}

// A folder the author may not write in. Permission bits do not bind the
// superuser, nor exist on Windows.
TEST(WhatToDo, AFolderThatTakesNoFileAndAFileThatMayNotBeRead) {
  if (!test_support::permissions_bind()) {
    GTEST_SKIP() << "permission bits do not keep this process out";
  }
  Attempt run;
  fs::permissions(run.dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const Failure unwritable = run.failure();
  fs::permissions(run.dir.path(), fs::perms::owner_all);
  EXPECT_TRUE(unwritable.message().ends_with("（アクセスが許可されていません）"))
      << unwritable.message();
  EXPECT_EQ(publishing::what_to_do(unwritable), NO_WRITE_PERMISSION);

  fs::permissions(run.md, fs::perms::owner_write);
  const Failure unreadable = run.failure();
  fs::permissions(run.md, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(unreadable.message(),
            "ファイルを開けません: " + display_path(run.md) + "（アクセスが許可されていません）");
  EXPECT_EQ(publishing::what_to_do(unreadable), NO_READ_PERMISSION);
}

TEST(WhatToDo, AnOutputPathThroughAFile) {
  Attempt run;
  write_bytes(run.dir / "plain", "a file");
  const fs::path output = run.dir / "plain" / "book.epub";
  const Failure failure =
      Attempt::failure_of([&] { publishing::publish_to(run.request, Format::epub, output); });
  EXPECT_TRUE(failure.message().starts_with("ファイルを書き込めません: " + display_path(output)))
      << failure.message();
  EXPECT_EQ(publishing::what_to_do(failure), FOLDER_GONE);
}

#if !defined(_WIN32)
// A file-size limit makes every write past it fail as a disk too small for
// the book does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = SIG_DFL;
};

TEST(WhatToDo, ABookTooLargeForTheDisk) {
  Attempt run;
  Failure failure("", "");
  {
    const FileSizeLimit limit(1024);
    failure = run.failure();
  }
  EXPECT_TRUE(failure.message().ends_with("（ファイルが大きすぎて保存できません）"))
      << failure.message();
  EXPECT_EQ(publishing::what_to_do(failure), FILE_TOO_LARGE_FOR_DISK);
}
#endif

// Failures no change of the author's mends, and those whose message says what
// to do already, get no advice of their own.
TEST(WhatToDo, NothingWhereTheAuthorHasNothingToDoOrIsToldAlready) {
  Attempt run;
  write_bytes(run.dir / "text.docx", "覚え書き\n");
  run.md = run.dir / "text.docx";
  run.request.md_path = run.md;
  run.request.reading.format = book_model::ManuscriptFormat::docx;
  const Failure word_reader = run.failure();
  EXPECT_TRUE(
      word_reader.message().starts_with("Word 文書（.docx）ではありません。Word で開けるなら"))
      << word_reader.message();
  EXPECT_EQ(publishing::what_to_do(word_reader), std::nullopt);

  EXPECT_EQ(publishing::what_to_do(Failure("RuntimeError", "EPUB の更新日時が指定されていません")),
            std::nullopt);
  EXPECT_EQ(publishing::what_to_do(std::runtime_error("lost")), std::nullopt);
  EXPECT_EQ(
      publishing::what_to_do(std::bad_alloc()),
      "メモリーが足りません。ほかのアプリを閉じるか、原稿をいくつかに分けてから、もう一度変換して"
      "ください。");
}

struct KindRow {
  const char* what;
  std::string bytes;
  std::optional<std::string> kind;
};

TEST(BinaryKind, NamesWhatAFileIsFromItsFirstBytes) {
  const KindRow rows[] = {
      {"PDF", "%PDF-1.4\n", "PDF"},
      {"PNG", test_support::png_bytes(1, 1), "画像（PNG）"},
      {"JPEG", test_support::jpeg_bytes(8, 8), "画像（JPEG）"},
      {"GIF", "GIF89a\x01\x00\x01\x00", "画像（GIF）"},
      {"WebP", std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), "画像（WebP）"},
      {"TIFF", std::string("II*\0\x08\0\0\0", 8), "画像（TIFF）"},
      {"HEIC",
       std::string("\0\0\0\x18"
                   "ftypheic\0\0\0\0",
                   16),
       "画像（HEIC）"},
      {"OLE", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "古い形式の Office 文書（Word の .doc など）"},
      {"RTF", "{\\rtf1\\mac", "リッチテキスト（.rtf）"},
      {"empty ZIP", std::string("PK\x05\x06", 4) + std::string(18, '\0'), "ZIP 形式のファイル"},
      {"the kit's template", test_support::read_bytes(test_support::kit_template()),
       "Word 文書（.docx）"},
      // Texts, whatever they begin with.
      {"a title", "# 港の本\n", std::nullopt},
      {"nothing", "", std::nullopt},
      {"PK as letters", "PK戦の夜\n", std::nullopt},
      {"half a signature", "%PD", std::nullopt},
      {"UTF-16 with a byte-order mark", std::string("\xFF\xFE#\0 \0", 6), std::nullopt},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF# 題\n", std::nullopt},
  };
  for (const KindRow& row : rows) {
    EXPECT_EQ(publishing::binary_kind(row.bytes), row.kind) << row.what;
  }
}

// What the author reads of a failure: real failures, made as an author makes
// them, and the message the window shows for each.
struct AuthorRow {
  const char* cause;
  std::function<void(Attempt&)> prepare;
  std::string message;         // as raised, "{md}" and "{dir}" for the paths
  std::string author_message;  // as the author reads it
};

const AuthorRow AUTHOR_ROWS[] = {
    {"a first line indented with an ideographic space",
     [](Attempt& run) { write_bytes(run.md, "　港を出る\n本文。\n"); },
     "原稿の先頭に表題（# で始まる行）が見つかりません: '\\u3000港を出る'",
     "原稿の先頭に表題（# で始まる行）が見つかりません: 「〔全角空白〕港を出る」"},
    {"a tab after the hash", [](Attempt& run) { write_bytes(run.md, "#\t港の本\n"); },
     "原稿の先頭に表題（# で始まる行）が見つかりません: '#\\t港の本'",
     "原稿の先頭に表題（# で始まる行）が見つかりません: 「#〔タブ〕港の本」"},
    {"a byte-order mark", [](Attempt& run) { write_bytes(run.md, "\xEF\xBB\xBF" + BOOK); },
     "原稿の先頭に表題（# で始まる行）が見つかりません: '\\ufeff# 港の本'",
     "原稿の先頭に表題（# で始まる行）が見つかりません: 「〔BOM（バイト順マーク）〕# 港の本」"},
    {"blanks before a full-width hash", [](Attempt& run) { write_bytes(run.md, "  ＃ 港の本\n"); },
     "原稿の先頭に表題（# で始まる行）が見つかりません: '  ＃ 港の本'",
     "原稿の先頭に表題（# で始まる行）が見つかりません: 「〔半角空白〕〔半角空白〕＃ 港の本」"},
    {"a quote and a backslash in the line",
     [](Attempt& run) { write_bytes(run.md, "It's \\ 港\n"); },
     "原稿の先頭に表題（# で始まる行）が見つかりません: \"It's \\\\ 港\"",
     "原稿の先頭に表題（# で始まる行）が見つかりません: 「It's \\ 港」"},
    {"an empty manuscript", [](Attempt& run) { write_bytes(run.md, ""); },
     "原稿の先頭に表題（# で始まる行）が見つかりません: '(EOF)'",
     "原稿の先頭に表題（# で始まる行）が見つかりません（原稿の終わりまで何もありません）"},
    {"an empty Aozora Bunko text",
     [](Attempt& run) {
       write_bytes(run.md, "\n\n");
       run.request.reading.format = book_model::ManuscriptFormat::aozora;
     },
     "青空文庫形式の原稿の先頭に題名の行が見つかりません: '(EOF)'",
     "青空文庫形式の原稿の先頭に題名の行が見つかりません（原稿の終わりまで何もありません）"},
    {"a template without the colophon's style",
     [](Attempt& run) {
       test_support::write_package(
           run.dir / "old.docx",
           test_support::docx_parts(std::string(test_support::SECTION),
                                    test_support::styles_xml(test_support::converter_styles())));
       run.request.template_path = run.dir / "old.docx";
       run.request.colophon = true;
       run.formats = {Format::docx};
     },
     "テンプレートに段落スタイルがありません: Velnor Colophon",
     "テンプレートに奥付の段落スタイル（スタイル名「Velnor Colophon」）がありません"},
    {"a template without page settings",
     [](Attempt& run) {
       test_support::write_package(
           run.dir / "plain.docx",
           test_support::docx_parts("<w:p/>",
                                    test_support::styles_xml(test_support::converter_styles())));
       run.request.template_path = run.dir / "plain.docx";
       run.formats = {Format::docx};
     },
     "テンプレートに sectPr（ページ設定）がありません。", "テンプレートにページ設定がありません。"},
    {"a text file as the template",
     [](Attempt& run) {
       write_bytes(run.dir / "notes.docx", "覚え書き\n");
       run.request.template_path = run.dir / "notes.docx";
       run.formats = {Format::docx};
     },
     "DOCX（ZIP）として読めません: {dir}" + SEP + "notes.docx（ZIP 形式ではありません）",
     "DOCX（ZIP）として読めません: {dir}" + SEP + "notes.docx（ZIP 形式ではありません）"},
    {"a template missing",
     [](Attempt& run) {
       run.request.template_path = run.dir / "it's gone.docx";
       run.formats = {Format::docx};
     },
     "テンプレートが見つかりません: {dir}" + SEP + "it's gone.docx",
     "テンプレートが見つかりません: {dir}" + SEP + "it's gone.docx"},
    {"a template whose document is no XML",
     [](Attempt& run) {
       test_support::write_package(
           run.dir / "broken.docx",
           test_support::docx_parts("<w:p>",
                                    test_support::styles_xml(test_support::converter_styles())));
       run.request.template_path = run.dir / "broken.docx";
       run.formats = {Format::docx};
     },
     "XML として読めません: word/document.xml（行 …",
     "XML として読めません: word/document.xml（2 行目の書き方が正しくありません）"},
    {"Shift_JIS read as UTF-8",
     [](Attempt& run) { write_bytes(run.md, "# \x8D\x60\x82\xCC\x96\x7B\n"); },
     "原稿を UTF-8 として読めません（3 バイト目の 0x8d）: {md}",
     "原稿を UTF-8 として読めません（3 バイト目の 0x8d）: {md}"},
    {"a control character on a line",
     [](Attempt& run) { write_bytes(run.md, BOOK + "制御\x01文字\n"); },
     "原稿の 5 行目に、本に書けない文字（制御文字 U+0001）があります: '制御\\x01文字'",
     "原稿の 5 行目に、本に書けない文字（制御文字 U+0001）があります: "
     "「制御〔制御文字 U+0001〕文字」"},
    {"a control character on a long line",
     [](Attempt& run) {
       write_bytes(run.md, BOOK + std::string(30, 'a') + "\x01" + std::string(30, 'b') + "\n");
     },
     "原稿の 5 行目に、本に書けない文字（制御文字 U+0001）があります: '…" + std::string(20, 'a') +
         "\\x01" + std::string(20, 'b') + "…'",
     "原稿の 5 行目に、本に書けない文字（制御文字 U+0001）があります: 「…" + std::string(20, 'a') +
         "〔制御文字 U+0001〕" + std::string(20, 'b') + "…」"},
};

// No backslash escape, no text quoted in ASCII quotes, no English sentence.
// A Windows path holds backslashes of its own (C:\users\…): an escape is a
// backslash with the digits of a code.
void expect_for_an_author(const std::string& text) {
  EXPECT_FALSE(
      std::regex_search(text, std::regex(R"(\\(u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|t(?![A-Za-z])))")))
      << text;
  EXPECT_EQ(text.find(": '"), std::string::npos) << text;
  EXPECT_EQ(text.find(": \""), std::string::npos) << text;
  EXPECT_EQ(text.find("(EOF)"), std::string::npos) << text;
  for (const char* english : {"error", "Error", "archive", "tag", "mismatch", "expected", "CRC",
                              "libpng", "libjpeg", "Not a"}) {
    EXPECT_EQ(text.find(english), std::string::npos) << text;
  }
}

TEST(AuthorMessage, RealFailuresReadAsAnAuthorUnderstandsThem) {
  for (const AuthorRow& row : AUTHOR_ROWS) {
    SCOPED_TRACE(row.cause);
    Attempt run;
    row.prepare(run);
    const Failure failure = run.failure();
    expect_message(failure, with_paths(row.message, run));
    const std::string shown = publishing::author_message(failure);
    EXPECT_EQ(shown, with_paths(row.author_message, run));
    if (row.message.find("\\\\") == std::string::npos) {
      expect_for_an_author(shown);
    }
  }
}

TEST(AuthorMessage, EveryFailureWithAdviceReadsAsAnAuthorUnderstandsIt) {
  for (const AdviceRow& row : ROWS) {
    SCOPED_TRACE(row.cause);
    Attempt run;
    row.prepare(run);
    const Failure failure = run.failure();
    const std::string shown = publishing::author_message(failure);
    expect_for_an_author(shown);
    // Whatever it says, it names the files the message names.
    for (const fs::path& path : {run.md, run.dir.path()}) {
      if (failure.message().find(display_path(path)) != std::string::npos) {
        EXPECT_NE(shown.find(display_path(path)), std::string::npos) << shown;
      }
    }
  }
}

TEST(AuthorMessage, ADamagedPictureWithoutTheDecodersEnglish) {
  Attempt run;
  std::string png = test_support::png_bytes(64, 64);
  const std::size_t data = png.find("IDAT") + 4;
  ASSERT_LT(data, png.size());
  // A broken Deflate stream under a checksum that holds: only libpng sees it.
  const std::size_t length = (static_cast<unsigned char>(png[data - 8]) << 24) |
                             (static_cast<unsigned char>(png[data - 7]) << 16) |
                             (static_cast<unsigned char>(png[data - 6]) << 8) |
                             static_cast<unsigned char>(png[data - 5]);
  for (std::size_t at = data + 2; at < data + length; ++at) {
    png[at] = static_cast<char>(0xFF);
  }
  const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + data - 4),
                                  static_cast<uInt>(length + 4));
  for (int i = 0; i < 4; ++i) {
    png[data + length + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
  }
  write_bytes(run.dir / "港.png", png);
  write_bytes(run.md, BOOK + "![港](港.png)\n");
  const Failure failure = run.failure();
  // The decoders' own words, English: libpng's, or on Windows its imaging component's.
  EXPECT_NE(failure.message().find(foundation::current_platform() == foundation::Platform::windows
                                       ? "Windows Imaging Component"
                                       : "libpng: "),
            std::string::npos)
      << failure.message();
  const std::string shown = publishing::author_message(failure);
  EXPECT_EQ(shown,
            "挿絵を読めません（PNG の画像データが壊れています。画像ソフトで開けるか確かめ、"
            "保存し直してください）: " +
                display_path(run.dir / "港.png"));
  expect_for_an_author(shown);
}

TEST(AuthorMessage, OtherExceptionsInJapanese) {
  EXPECT_EQ(publishing::author_message(std::bad_alloc()), "メモリーが足りません");
  EXPECT_EQ(publishing::author_message(std::runtime_error("stoi: no conversion")),
            "思いがけないエラーで変換できませんでした");
  EXPECT_EQ(publishing::author_message(std::runtime_error("港の本を書けません")),
            "港の本を書けません");
  const std::filesystem::filesystem_error file_error(
      "filesystem error: cannot copy", fs::path(u8"港.md"),
      std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(publishing::author_message(file_error),
            "ファイルを扱えません: 港.md（アクセスが許可されていません）");
  // Nothing to reword: the message itself, not what() with its kind.
  EXPECT_EQ(publishing::author_message(Failure("OSError", "原稿が見つかりません: 港.md")),
            "原稿が見つかりません: 港.md");
  EXPECT_EQ(publishing::author_message(
                Failure("OSError", "ファイルを開けません: 港.md（エラー番号 71: Protocol error）")),
            "ファイルを開けません: 港.md（エラー番号 71）");
}

}  // namespace
