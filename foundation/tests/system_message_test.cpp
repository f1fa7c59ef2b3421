// The operating system's reasons in the author's language, whatever locale the
// program runs in, and the failures that carry them.

#if defined(_WIN32)
// clang-format off
#include <windows.h>
// clang-format on
#endif

#include "foundation/system_message.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>

#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/platform.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using foundation::display_path;
using foundation::Failure;
using foundation::system_message;
using test_support::TempDir;
using test_support::write_bytes;

bool has_latin_letter(const std::string& text) {
  for (const char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      return true;
    }
  }
  return false;
}

struct ReasonRow {
  int error;
  const char* text;
};

// The reasons a book is not read or saved, as the author reads them.
const ReasonRow REASONS[] = {
    {EACCES, "アクセスが許可されていません"},
    {EPERM, "この操作は許可されていません"},
    {EROFS, "読み取り専用の場所です"},
    {ENOSPC, "ディスクの空きが足りません"},
    {ENOENT, "ファイルまたはフォルダーがありません"},
    {EEXIST, "同じ名前のファイルがすでにあります"},
    {EISDIR, "ファイルではなくフォルダーです"},
    {ENOTDIR, "パスの途中にフォルダーではないものがあります"},
    {EMFILE, "開いているファイルが多すぎます"},
    {EBUSY, "ほかのプログラムが使用中です"},
    {ENAMETOOLONG, "ファイル名かパスが長すぎます"},
    {EIO, "ディスクの読み書きに失敗しました"},
    {EXDEV, "別のドライブへは移せません"},
    {EFBIG, "ファイルが大きすぎて保存できません"},
#if defined(EDQUOT)
    {EDQUOT, "ディスクの使用量が上限に達しています"},
#endif
};

TEST(SystemMessage, CommonReasonsAreWordedInJapaneseWhateverTheLocale) {
  for (const ReasonRow& row : REASONS) {
    SCOPED_TRACE(row.error);
    EXPECT_EQ(system_message(row.error), row.text);
    EXPECT_EQ(system_message(std::error_code(row.error, std::generic_category())), row.text);
#if !defined(_WIN32)
    // Outside Windows the system's own codes are errno values too.
    EXPECT_EQ(system_message(std::error_code(row.error, std::system_category())), row.text);
#endif
  }
  // Names that are one number on some systems give one text.
  EXPECT_EQ(system_message(EAGAIN), system_message(EWOULDBLOCK));
  EXPECT_EQ(system_message(ENOTSUP), system_message(EOPNOTSUPP));
  EXPECT_FALSE(has_latin_letter(system_message(EAGAIN)));
  EXPECT_FALSE(has_latin_letter(system_message(ENOTSUP)));
}

TEST(SystemMessage, AnyOtherReasonKeepsTheSystemsWordsBehindItsNumber) {
  const std::string text = system_message(EPROTO);
  EXPECT_TRUE(text.starts_with("エラー番号 " + std::to_string(EPROTO) + ": ")) << text;
  EXPECT_TRUE(text.ends_with(std::generic_category().message(EPROTO))) << text;
  // An error of no operating system's speaks for itself.
  const std::error_code future = std::make_error_code(std::future_errc::no_state);
  EXPECT_EQ(system_message(future), future.message());
}

#if defined(_WIN32)
TEST(WindowsErrorMessage, ReasonsWithAnErrnoCounterpartReadAlike) {
  EXPECT_EQ(foundation::windows_error_message(ERROR_ACCESS_DENIED), system_message(EACCES));
  EXPECT_EQ(foundation::windows_error_message(ERROR_WRITE_PROTECT), system_message(EROFS));
  EXPECT_EQ(foundation::windows_error_message(ERROR_DISK_FULL), system_message(ENOSPC));
  EXPECT_EQ(foundation::windows_error_message(ERROR_PATH_NOT_FOUND), system_message(ENOENT));
  EXPECT_EQ(foundation::windows_error_message(ERROR_SHARING_VIOLATION), system_message(EBUSY));
  EXPECT_EQ(system_message(std::error_code(ERROR_ACCESS_DENIED, std::system_category())),
            system_message(EACCES));
  // Another reason in the system's words, as UTF-8, behind its number.
  const std::string other = foundation::windows_error_message(ERROR_INVALID_FUNCTION);
  EXPECT_TRUE(other.starts_with("エラー番号 1")) << other;
}
#endif

TEST(SystemMessage, FileFailuresGiveTheReasonInJapanese) {
  TempDir dir;
  try {
    foundation::read_file(dir / "none.md", 1024);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message(), "ファイルを開けません: " + display_path(dir / "none.md") +
                                     "（ファイルまたはフォルダーがありません）");
  }
  // A path through a file: a folder that cannot be.
  write_bytes(dir / "plain", "a file");
  try {
    foundation::write_file(dir / "plain" / "book.docx", "bytes");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    const std::string reason = foundation::current_platform() == foundation::Platform::windows
                                   ? system_message(ENOENT)  // Windows: ERROR_PATH_NOT_FOUND
                                   : system_message(ENOTDIR);
    EXPECT_EQ(failure.message(),
              "ファイルを書き込めません: " + display_path(dir / "plain" / "book.docx") + "（" +
                  reason + "）");
  }
}

}  // namespace
