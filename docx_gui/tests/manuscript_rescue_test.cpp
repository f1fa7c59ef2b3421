// Reading manuscripts saved in other encodings or behind a byte-order mark:
// which rescue a failure of the engine allows, the text each rescue reads and
// the copy that is converted instead of the author's file.

#include "docx_gui/manuscript_rescue.hpp"

#include <gtest/gtest.h>

#include "convert_to_vertical_docx/conversion.hpp"
#include "encoded_manuscripts.hpp"
#include "test_support.hpp"

using namespace docx_gui;
using namespace docx_gui_test;
using foundation::Failure;
namespace kind = foundation::kind;
namespace fs = std::filesystem;

namespace {

struct FailedConversion {
  std::string name;
  std::string bytes;
  std::optional<Rescue> expected;
};

// The engine's own failure for a manuscript holding `bytes`.
Failure failure_of(const fs::path& md_path, const fs::path& template_path) {
  const test_support::TempDir out;
  try {
    convert_to_vertical_docx::convert_book_to_docx(template_path, md_path, out / "book.docx");
  } catch (const Failure& failure) {
    return failure;
  }
  ADD_FAILURE() << "the conversion did not fail";
  return Failure(kind::runtime, "");
}

}  // namespace

TEST(RescueTest, ReadsEachEncodingIntoTheSameText) {
  const struct {
    std::string name;
    std::string bytes;
    Rescue rescue;
  } cases[] = {
      {"Shift_JIS", SHIFT_JIS, Rescue::shift_jis},
      {"EUC-JP", EUC_JP, Rescue::euc_jp},
      {"UTF-16LE", UTF16LE, Rescue::utf16},
      {"UTF-16BE", UTF16BE, Rescue::utf16},
      {"UTF-8 with BOM", UTF8_BOM, Rescue::strip_bom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rescued_text(c.bytes, c.rescue), UTF8_TEXT);
  }
}

TEST(RescueTest, ShiftJisIsReadAsWindowsWritesIt) {
  // 0x5C is the backslash and 0x7E the tilde in code page 932, not ¥ and ‾.
  EXPECT_EQ(rescued_text("\x5c\x7e\xb1\n", Rescue::shift_jis), "\\~ｱ\n");
}

TEST(RescueTest, RefusesBytesThatDoNotReadCleanly) {
  const struct {
    std::string name;
    std::string bytes;
    Rescue rescue;
  } cases[] = {
      {"Latin-1 as Shift_JIS", LATIN1, Rescue::shift_jis},
      {"Latin-1 as EUC-JP", LATIN1, Rescue::euc_jp},
      {"Shift_JIS as EUC-JP", SHIFT_JIS, Rescue::euc_jp},
      {"a lead byte cut off at the end", "# \x93", Rescue::shift_jis},
      {"a NUL byte", std::string("# a\0b\n", 6), Rescue::shift_jis},
      {"an escape character", "# a\x1b[0m\n", Rescue::euc_jp},
      {"UTF-16 without a byte-order mark", UTF16LE.substr(2), Rescue::utf16},
      {"UTF-16 with an odd byte at the end", UTF16LE + "x", Rescue::utf16},
      {"UTF-16 with a lone surrogate", std::string("\xff\xfe\x00\xd8#\0", 6), Rescue::utf16},
      {"no byte-order mark to remove", UTF8_TEXT, Rescue::strip_bom},
      {"invalid UTF-8 behind the mark", "\xef\xbb\xbf# \x93\n", Rescue::strip_bom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rescued_text(c.bytes, c.rescue), std::nullopt);
  }
}

TEST(RescueTest, OffersWhatTheEnginesFailureAllows) {
  const FailedConversion cases[] = {
      {"Shift_JIS", SHIFT_JIS, Rescue::shift_jis},
      {"EUC-JP", EUC_JP, Rescue::euc_jp},
      {"UTF-16LE", UTF16LE, Rescue::utf16},
      {"UTF-16BE", UTF16BE, Rescue::utf16},
      {"UTF-8 with BOM", UTF8_BOM, Rescue::strip_bom},
      {"a blank first line behind the mark", "\xef\xbb\xbf\n# 日本\n", Rescue::strip_bom},
      {"Latin-1 reads in no encoding", LATIN1, std::nullopt},
      {"a mark before a text without title", "\xef\xbb\xbf本文だけ\n", std::nullopt},
      {"UTF-8 without title", "本文だけ\n", std::nullopt},
  };
  const test_support::TempDir temp;
  for (const FailedConversion& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path book = temp / "book.md";
    test_support::write_bytes(book, c.bytes);
    EXPECT_EQ(find_rescue(book, failure_of(book, test_support::kit_template())), c.expected);
  }
}

TEST(RescueTest, OffersNothingWhenTheFailureIsNotTheManuscripts) {
  const test_support::TempDir temp;
  const fs::path book = temp / "book.md";
  test_support::write_bytes(book, UTF8_BOM);
  EXPECT_EQ(find_rescue(book, failure_of(book, temp / "missing.docx")), std::nullopt);
  // A template part that is not UTF-8 fails with the same kind as a manuscript.
  test_support::write_bytes(book, UTF8_TEXT);
  EXPECT_EQ(find_rescue(book, Failure(kind::decode, "word/document.xml を UTF-8 として読めません")),
            std::nullopt);
  // A template without page settings fails with the same kind as a missing title.
  test_support::write_bytes(book, UTF8_BOM);
  EXPECT_EQ(find_rescue(book, Failure(kind::runtime, "テンプレートに sectPr がありません。")),
            std::nullopt);
}

TEST(RescueTest, DecodesTheTextInMemoryAndNeverTouchesTheOriginal) {
  const test_support::TempDir temp;
  const fs::path book = temp / "本.md";
  test_support::write_bytes(book, SHIFT_JIS);
  const test_support::UnchangedFiles original({book});
  EXPECT_EQ(rescued_manuscript(book, Rescue::shift_jis), UTF8_TEXT);
  EXPECT_EQ(test_support::folder_names(temp.path()), std::vector<std::string>{"本.md"});

  try {
    (void)rescued_manuscript(book, Rescue::utf16);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), kind::decode);
    EXPECT_NE(failure.message().find("UTF-16 として読めません"), std::string::npos);
  }
}

TEST(RescueTest, NamesTheEncodingInEveryText) {
  const struct {
    Rescue rescue;
    std::string button;
    std::string explanation_start;
  } cases[] = {
      {Rescue::shift_jis, "Shift_JIS として読み込んで変換",
       "この原稿は Shift_JIS で保存されているようです。"},
      {Rescue::euc_jp, "EUC-JP として読み込んで変換",
       "この原稿は EUC-JP で保存されているようです。"},
      {Rescue::utf16, "UTF-16 として読み込んで変換",
       "この原稿は UTF-16 で保存されているようです。"},
      {Rescue::strip_bom, "先頭の BOM を除いて変換", "この原稿は先頭に BOM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    EXPECT_EQ(rescue_button_label(c.rescue), c.button);
    EXPECT_TRUE(rescue_explanation(c.rescue).starts_with(c.explanation_start));
    EXPECT_NE(rescue_log_line(c.rescue).find("原稿ファイルは変更しません"), std::string::npos);
  }
}
