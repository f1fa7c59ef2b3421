#include "foundation/system_message.hpp"

#include <cerrno>
#include <iterator>
#include <string_view>

namespace foundation {

namespace {

struct Reason {
  int error;
  std::string_view text;
};

// The reasons an author meets when a book cannot be read or saved. A table,
// not a switch: some of the names are one number on some systems (EAGAIN and
// EWOULDBLOCK, ENOTSUP and EOPNOTSUPP), and the first row of a number wins.
constexpr Reason REASONS[] = {
    {EACCES, "アクセスが許可されていません"},
    {EPERM, "この操作は許可されていません"},
    {EROFS, "読み取り専用の場所です"},
    {ENOSPC, "ディスクの空きが足りません"},
#if defined(EDQUOT)
    {EDQUOT, "ディスクの使用量が上限に達しています"},
#endif
    {EFBIG, "ファイルが大きすぎて保存できません"},
    {ENOENT, "ファイルまたはフォルダーがありません"},
    {EEXIST, "同じ名前のファイルがすでにあります"},
    {EISDIR, "ファイルではなくフォルダーです"},
    {ENOTDIR, "パスの途中にフォルダーではないものがあります"},
    {ENOTEMPTY, "フォルダーが空ではありません"},
    {ENAMETOOLONG, "ファイル名かパスが長すぎます"},
    {ELOOP, "シンボリックリンクが循環しています"},
    {EMFILE, "開いているファイルが多すぎます"},
    {ENFILE, "システム全体で開いているファイルが多すぎます"},
    {EBUSY, "ほかのプログラムが使用中です"},
    {ETXTBSY, "ほかのプログラムが使用中です"},
    {EXDEV, "別のドライブへは移せません"},
    {EIO, "ディスクの読み書きに失敗しました"},
    {ENOMEM, "メモリーが足りません"},
    {EAGAIN, "一時的に使えません"},
    {EWOULDBLOCK, "一時的に使えません"},  // another number where the C library says so (MinGW)
    {EINTR, "中断されました"},
    {EINVAL, "ファイル名などの指定が正しくありません"},
    {ENOTSUP, "この場所ではこの操作ができません"},
    {EOPNOTSUPP, "この場所ではこの操作ができません"},
    {ENOSYS, "この場所ではこの操作ができません"},
    {ETIMEDOUT, "接続が時間切れになりました"},
#if defined(ESTALE)
    {ESTALE, "ネットワーク上のファイルが見えなくなりました"},
#endif
};

}  // namespace

std::string system_message(int error) {
  for (const Reason& reason : REASONS) {
    if (reason.error == error) {
      return std::string(reason.text);
    }
  }
  // The system's own words, English in the C locale: the number tells the
  // author's helper exactly what happened.
  return "エラー番号 " + std::to_string(error) + ": " + std::generic_category().message(error);
}

std::string system_message(const std::error_code& error) {
  if (error.category() == std::generic_category()) {
    return system_message(error.value());
  }
  if (error.category() == std::system_category()) {
#if defined(_WIN32)
    return windows_error_message(static_cast<unsigned long>(error.value()));
#else
    return system_message(error.value());
#endif
  }
  return error.message();
}

}  // namespace foundation
