#include "publishing/failure_advice.hpp"

#include <cerrno>
#include <initializer_list>
#include <new>
#include <string_view>

#include "book_model/picture.hpp"
#include "foundation/system_message.hpp"

namespace publishing {

namespace kind = foundation::kind;
using foundation::Failure;

namespace {

// The advice, one sentence or two each. They speak of the window's and the
// kit's names (ドキュメント, template フォルダー) and of nothing only the command
// line has, so that they read right wherever a failure is shown.

constexpr std::string_view TITLE_MISSING =
    "原稿の 1 行目に「# 書名」の形で本の題名を書いてから、もう一度変換してください。";
constexpr std::string_view TITLE_MISWRITTEN =
    "題名の行は、半角の「#」と空白一つのあとに書名を書きます。原稿の 1 行目を「# 書名」の形に直して"
    "から、もう一度変換してください。";
constexpr std::string_view TITLE_BEHIND_BOM =
    "原稿の先頭に BOM（バイト順マーク）が付いています。テキストエディターで文字コードに「UTF-8」"
    "（BOM なし）を選んで保存し直してから、もう一度変換してください。";
constexpr std::string_view MANUSCRIPT_EMPTY =
    "原稿ファイルが空です。1 行目に「# 書名」の形で本の題名を、その下に本文を書いて保存してから、"
    "もう一度変換してください。";
constexpr std::string_view AOZORA_EMPTY =
    "原稿ファイルが空です。1 行目に作品名、2 "
    "行目に著者名を、空行をはさんで本文を書いて保存してから、"
    "もう一度変換してください。";
constexpr std::string_view AOZORA_TITLE_MISSING =
    "青空文庫形式の原稿は、1 行目に作品名、2 行目に著者名を書きます。先頭の区切り線より前にその 2 "
    "行"
    "を書いてから、もう一度変換してください。";
constexpr std::string_view NOT_UTF8 =
    "テキストエディターで原稿を開き、文字コード（エンコーディング）に「UTF-8」を選んで保存し直して"
    "から、もう一度変換してください。";
constexpr std::string_view NOT_IN_NAMED_ENCODING =
    "原稿は指定した文字コードでは保存されていません。文字コードの指定を「auto」（自動）にするか、"
    "原稿を「UTF-8」で保存し直してから、もう一度変換してください。";

constexpr std::string_view WORD_AS_TEXT =
    "Word 文書のまま変換するには、ファイル名の末尾を「.docx」に直してから選び直してください。"
    "テキストの原稿にするなら、Word の「名前を付けて保存」でファイルの種類に「書式なし (*.txt)」、"
    "文字コードに「UTF-8」を選んで保存し、そのファイルを選んでください。";
constexpr std::string_view WORD_TOO_LONG =
    "本を何巻かに分け、巻ごとに別の Word 文書として保存してから、一冊ずつ変換してください。"
    "一冊のまま作るなら、Word の「名前を付けて保存」でファイルの種類に「書式なし (*.txt)」、"
    "文字コードに「UTF-8」を選んで保存し、そのテキストファイルを原稿に選んでください（1 行目の書名と"
    "章の見出しは、行の頭に「# 」を付けて書き直します）。";
constexpr std::string_view OLD_OFFICE_AS_TEXT =
    "Word で開き、「名前を付けて保存」でファイルの種類に「Word 文書 (*.docx)」を選んで保存して、"
    "その .docx を原稿に選んでください。";
constexpr std::string_view PDF_AS_TEXT =
    "PDF は原稿として読めません。PDF の元になった文書（テキストファイルか Word 文書）を原稿に選んで"
    "ください。";
constexpr std::string_view PICTURE_AS_TEXT =
    "画像は原稿として読めません。原稿にはテキストファイル（.txt / .md）を選び、挿絵は原稿の中に"
    "「![説明](画像ファイル)」の行で入れてください。";
constexpr std::string_view RTF_AS_TEXT =
    "リッチテキストは原稿として読めません。テキストエディットなら「フォーマット」→「標準テキストに"
    "する」を選んでから保存し直し、そのファイルを原稿に選んでください。";
constexpr std::string_view EPUB_AS_TEXT =
    "EPUB は出来上がった本の形式で、原稿としては読めません。元の原稿（テキストファイルか Word "
    "文書）"
    "を選んでください。";
constexpr std::string_view ZIP_AS_TEXT =
    "圧縮ファイル（ZIP）は原稿として読めません。展開して、中のテキストファイルか Word 文書を原稿に"
    "選んでください。";

constexpr std::string_view TEMPLATE_MISSING =
    "テンプレートには、キットの template フォルダーにある vertical_docx_template.docx（またはその"
    "写し）を選び直してから、もう一度変換してください。";
constexpr std::string_view TEMPLATE_UNFIT =
    "このファイルはテンプレートとして使えません。キットの template フォルダーにある "
    "vertical_docx_template.docx か、その写しを手直ししたものをテンプレートに選んでください。";

constexpr std::string_view NO_WRITE_PERMISSION =
    "保存先に書き込む許可がありません。原稿を書き込めるフォルダー（ドキュメントなど）に移してから、"
    "もう一度変換してください。";
constexpr std::string_view READ_ONLY_PLACE =
    "読み取り専用の場所（CD・DVD や書き込みの禁じられた共有フォルダーなど）には保存できません。"
    "原稿を書き込めるフォルダー（ドキュメントなど）に移してから、もう一度変換してください。";
constexpr std::string_view DISK_FULL =
    "保存先のディスクに空きが足りません。要らないファイルを削除して空きを作るか、原稿を空きのある"
    "ディスクに移してから、もう一度変換してください。";
constexpr std::string_view FILE_TOO_LARGE_FOR_DISK =
    "保存先のディスクには、この大きさのファイルを保存できません。原稿を別のディスクのフォルダー"
    "（ドキュメントなど）に移してから、もう一度変換してください。";
constexpr std::string_view FOLDER_GONE =
    "保存先のフォルダーが見つかりません。フォルダーの名前と場所を確かめてから、もう一度変換して"
    "ください。";
constexpr std::string_view NAME_TOO_LONG =
    "ファイル名かフォルダーの階層が長すぎます。原稿のファイル名を短くするか、浅いフォルダー"
    "（ドキュメントなど）に移してから、もう一度変換してください。";
constexpr std::string_view BOOK_OPEN_ELSEWHERE =
    "保存先の本をほかのアプリ（Word や Kindle Previewer など）が開いています。そのアプリで本を"
    "閉じてから、もう一度変換してください。";
constexpr std::string_view NO_READ_PERMISSION =
    "このファイルを読む許可がありません。ファイルを自分のフォルダー（ドキュメントなど）に写して、"
    "写したほうを選んでください。";
constexpr std::string_view FILE_OPEN_ELSEWHERE =
    "このファイルをほかのアプリが開いています。そのアプリで閉じてから、もう一度変換してください。";
constexpr std::string_view FOLDER_CHOSEN = "フォルダーではなく、ファイルを選んでください。";
constexpr std::string_view SPECIAL_FILE_CHOSEN =
    "名前付きパイプ（FIFO）や装置のような特殊なファイルは読めません。ふつうのファイルを選ぶか、"
    "原稿に書いたパスを直してから、もう一度変換してください。";
constexpr std::string_view OUTPUT_IS_FOLDER =
    "出力先には、フォルダーではなくファイルの名前を指定してください。";
constexpr std::string_view OUTPUT_IS_INPUT =
    "出力先には、原稿やテンプレートとは別のファイル名を指定してください。";
constexpr std::string_view MANUSCRIPT_MISSING =
    "原稿ファイルの名前と場所を確かめて、選び直してください。";

constexpr std::string_view PICTURE_MISSING =
    "原稿に書いた挿絵のパスの場所（原稿のあるフォルダーから見た場所）に画像ファイルを置くか、"
    "原稿のパスを直してから、もう一度変換してください。";
constexpr std::string_view PICTURE_IS_FOLDER =
    "挿絵のパスには、フォルダーではなく画像ファイルの名前まで書いてから、もう一度変換してください"
    "。";
constexpr std::string_view PICTURE_PATH_EMPTY =
    "挿絵の指定に画像ファイルのパスを書いてから、もう一度変換してください。";
constexpr std::string_view PICTURE_UNREADABLE =
    "挿絵の画像を画像編集アプリで開き、PNG か JPEG として保存し直してから、もう一度変換して"
    "ください。";
constexpr std::string_view PICTURES_TOO_MANY =
    "挿絵の数を減らすか、それぞれの画像を小さくしてから、もう一度変換してください。";
constexpr std::string_view UNWRITABLE_CHARACTER =
    "原稿に、本には入れられない目に見えない文字（制御文字）があります。テキストエディターでその"
    "文字を消してから、もう一度変換してください。";
constexpr std::string_view OUT_OF_MEMORY =
    "メモリーが足りません。ほかのアプリを閉じるか、原稿をいくつかに分けてから、もう一度変換して"
    "ください。";

// The advice for a picture over the limits, which it names.
std::string picture_too_large() {
  return "挿絵の画像を画像編集アプリで小さくして（一辺 " +
         std::to_string(book_model::MAX_PICTURE_SIDE) + " ピクセル、" +
         std::to_string(book_model::MAX_PICTURE_BYTES >> 20) +
         " MiB まで）、PNG か JPEG で保存し直してから、もう一度変換してください。";
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The first line of the manuscript as the title's message quotes it (see
// book_model::quoted_literal), without its quotes and leading blanks.
std::string_view quoted_line(std::string_view message, std::string_view beginning) {
  std::string_view quoted = message.substr(beginning.size());
  if (quoted.size() >= 2) {
    quoted = quoted.substr(1, quoted.size() - 2);
  }
  for (;;) {
    if (quoted.starts_with(" ")) {
      quoted.remove_prefix(1);
    } else if (quoted.starts_with("\\t")) {
      quoted.remove_prefix(2);
    } else if (quoted.starts_with("　")) {
      quoted.remove_prefix(std::string_view("　").size());
    } else {
      return quoted;
    }
  }
}

std::optional<std::string> title_advice(const Failure& failure) {
  constexpr std::string_view MARKS = "原稿の先頭に表題（# で始まる行）が見つかりません: ";
  constexpr std::string_view AOZORA = "青空文庫形式の原稿の先頭に題名の行が見つかりません: ";
  constexpr std::string_view END = "'(EOF)'";
  const std::string& message = failure.message();
  if (message.starts_with(AOZORA)) {
    return std::string(message.ends_with(END) ? AOZORA_EMPTY : AOZORA_TITLE_MISSING);
  }
  if (!message.starts_with(MARKS)) {
    return std::nullopt;
  }
  if (message.size() == MARKS.size() + END.size() && message.ends_with(END)) {
    return std::string(MANUSCRIPT_EMPTY);
  }
  const std::string_view line = quoted_line(message, MARKS);
  // A byte-order mark is no printable character: the quote shows its escape.
  if (line.starts_with("\\ufeff") || line.starts_with("\\uFEFF")) {
    return std::string(TITLE_BEHIND_BOM);
  }
  // "#書名", "＃ 書名": a title line meant, written another way.
  if (line.starts_with("#") || line.starts_with("＃")) {
    return std::string(TITLE_MISWRITTEN);
  }
  return std::string(TITLE_MISSING);
}

std::optional<std::string> decoding_advice(const Failure& failure) {
  const std::string& message = failure.message();
  if (message.starts_with("原稿を UTF-8 として読めません") ||
      message.starts_with("原稿の文字コードが分かりません")) {
    return std::string(NOT_UTF8);
  }
  if (message.starts_with("原稿を ")) {
    return std::string(NOT_IN_NAMED_ENCODING);
  }
  return std::nullopt;
}

// An advice chosen by how a message begins.
struct ForMessage {
  std::string_view beginning;
  std::string_view advice;
};

// By the kind binary_kind names; any other archive is a ZIP.
constexpr ForMessage BINARY_KINDS[] = {
    {"Word 文書", WORD_AS_TEXT},
    {"古い形式の Office 文書", OLD_OFFICE_AS_TEXT},
    {"PDF", PDF_AS_TEXT},
    {"画像", PICTURE_AS_TEXT},
    {"リッチテキスト", RTF_AS_TEXT},
    {"EPUB", EPUB_AS_TEXT},
};

// The advice for a manuscript that is no text (see binary_kind).
std::optional<std::string> binary_advice(const Failure& failure) {
  constexpr std::string_view BEGINNING = "原稿がテキストファイルではなく";
  const std::string& message = failure.message();
  if (!message.starts_with(BEGINNING)) {
    return std::nullopt;
  }
  std::string_view named = std::string_view(message).substr(BEGINNING.size());
  if (named.starts_with(" ")) {
    named.remove_prefix(1);
  }
  for (const ForMessage& row : BINARY_KINDS) {
    if (named.starts_with(row.beginning)) {
      return std::string(row.advice);
    }
  }
  return std::string(ZIP_AS_TEXT);
}

std::optional<std::string> template_advice(const Failure& failure) {
  const std::string& message = failure.message();
  if (failure.kind() == kind::file_not_found &&
      message.starts_with("テンプレートが見つかりません")) {
    return std::string(TEMPLATE_MISSING);
  }
  // A Word manuscript's package is described as "Word 文書" and its reader
  // says what to do itself; every other package read as a document is the
  // template.
  if (contains(message, ": Word 文書")) {
    return std::nullopt;
  }
  for (const std::string_view beginning : {
           "テンプレートに",  // no paragraph style of ours, no sectPr, no styles part
           "DOCX（ZIP）として読めません",
           "空のファイルは DOCX（ZIP）として読めません",
           "DOCX 文書ではありません",
           "Word 文書（.docx）ではありません（本文の種類",
           "word/document.xml ",
           "word/styles.xml ",
       }) {
    if (message.starts_with(beginning)) {
      return std::string(TEMPLATE_UNFIT);
    }
  }
  return std::nullopt;
}

// True when `message` ends with the system's reason for one of `errors`, as
// foundation words it ("…（ディスクの空きが足りません）").
bool for_reason(std::string_view message, std::initializer_list<int> errors) {
  for (const int error : errors) {
    if (message.ends_with("（" + foundation::system_message(error) + "）")) {
      return true;
    }
  }
  return false;
}

// Where the file system says no quota is left, a full disk to the author.
#if defined(EDQUOT)
constexpr int QUOTA_EXCEEDED = EDQUOT;
#else
constexpr int QUOTA_EXCEEDED = ENOSPC;
#endif

// Failures with one advice whatever the system's reason.
constexpr ForMessage PATH_FAILURES[] = {
    {"挿絵が見つかりません", PICTURE_MISSING},
    {"挿絵を読めません（フォルダーです）", PICTURE_IS_FOLDER},
    {"挿絵の合計が大きすぎます", PICTURES_TOO_MANY},
    {"ファイルではなくフォルダーです", FOLDER_CHOSEN},
    {"出力先がフォルダーです", OUTPUT_IS_FOLDER},
};

struct ForReasons {
  std::initializer_list<int> errors;
  std::string_view advice;
};

// Saving a book: its hidden file is created and written, then renamed to its
// place (see foundation::TemporaryFile).
constexpr std::string_view SAVING[] = {"ファイルを書き込めません", "ファイルを移せません",
                                       "ファイルを置き換えられません", "一時ファイルを作れません"};
const ForReasons SAVING_REASONS[] = {
    {{EBUSY}, BOOK_OPEN_ELSEWHERE},     {{EACCES, EPERM}, NO_WRITE_PERMISSION},
    {{EROFS}, READ_ONLY_PLACE},         {{ENOSPC, QUOTA_EXCEEDED}, DISK_FULL},
    {{EFBIG}, FILE_TOO_LARGE_FOR_DISK}, {{ENOENT, ENOTDIR}, FOLDER_GONE},
    {{ENAMETOOLONG}, NAME_TOO_LONG},
};
constexpr std::string_view READING[] = {"ファイルを開けません", "ファイルを読み込めません"};
const ForReasons READING_REASONS[] = {
    {{EACCES, EPERM}, NO_READ_PERMISSION},
    {{EBUSY}, FILE_OPEN_ELSEWHERE},
    {{ENAMETOOLONG}, NAME_TOO_LONG},
};

template <std::size_t N>
bool begins_with_any(std::string_view message, const std::string_view (&beginnings)[N]) {
  for (const std::string_view beginning : beginnings) {
    if (message.starts_with(beginning)) {
      return true;
    }
  }
  return false;
}

template <std::size_t N>
std::optional<std::string> advice_for_reason(std::string_view message,
                                             const ForReasons (&table)[N]) {
  for (const ForReasons& row : table) {
    if (for_reason(message, row.errors)) {
      return std::string(row.advice);
    }
  }
  return std::nullopt;
}

std::optional<std::string> file_system_advice(const Failure& failure) {
  const std::string& message = failure.message();
  if (message.starts_with("挿絵のファイルが大きすぎます")) {
    return picture_too_large();
  }
  for (const ForMessage& row : PATH_FAILURES) {
    if (message.starts_with(row.beginning)) {
      return std::string(row.advice);
    }
  }
  // What foundation::read_file refuses, for any role: "原稿を読めません（…）".
  if (contains(message, "を読めません（フォルダーです）: ")) {
    return std::string(FOLDER_CHOSEN);
  }
  if (contains(message, "を読めません（特殊なファイルです）: ")) {
    return std::string(SPECIAL_FILE_CHOSEN);
  }
  if (begins_with_any(message, SAVING)) {
    if (contains(message, "（ほかのプログラムが開いています）")) {
      return std::string(BOOK_OPEN_ELSEWHERE);
    }
    return advice_for_reason(message, SAVING_REASONS);
  }
  if (begins_with_any(message, READING)) {
    return advice_for_reason(message, READING_REASONS);
  }
  return std::nullopt;
}

std::optional<std::string> picture_advice(const Failure& failure) {
  const std::string& message = failure.message();
  if (message.starts_with("挿絵を読めません")) {
    return contains(message, "画素数が多すぎます") ? picture_too_large()
                                                   : std::string(PICTURE_UNREADABLE);
  }
  if (message.starts_with("挿絵のパスが空です")) {
    return std::string(PICTURE_PATH_EMPTY);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> what_to_do(const Failure& failure) {
  const std::string& message = failure.message();
  const std::string& kind = failure.kind();
  if (kind == kind::runtime) {
    if (std::optional<std::string> advice = title_advice(failure)) {
      return advice;
    }
  }
  if (kind == kind::decode) {
    return decoding_advice(failure);
  }
  if (kind == kind::document) {
    if (std::optional<std::string> advice = binary_advice(failure)) {
      return advice;
    }
  }
  if (kind == kind::file_not_found && message.starts_with("原稿が見つかりません")) {
    return std::string(MANUSCRIPT_MISSING);
  }
  if (kind == kind::same_file) {
    return std::string(OUTPUT_IS_INPUT);
  }
  if (kind == kind::file_system) {
    if (std::optional<std::string> advice = file_system_advice(failure)) {
      return advice;
    }
  }
  if (message.starts_with("Word 文書に書けない文字が含まれています") ||
      message.starts_with("EPUB に書けない文字が含まれています") ||
      (message.starts_with("原稿の ") && contains(message, "行目に、本に書けない文字"))) {
    return std::string(UNWRITABLE_CHARACTER);
  }
  if (std::optional<std::string> advice = picture_advice(failure)) {
    return advice;
  }
  if (message.starts_with("Word 文書の本文の要素が多すぎます")) {
    return std::string(WORD_TOO_LONG);
  }
  return template_advice(failure);
}

std::optional<std::string> what_to_do(const std::exception& error) {
  if (const auto* failure = dynamic_cast<const Failure*>(&error)) {
    return what_to_do(*failure);
  }
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
    return std::string(OUT_OF_MEMORY);
  }
  return std::nullopt;
}

}  // namespace publishing
