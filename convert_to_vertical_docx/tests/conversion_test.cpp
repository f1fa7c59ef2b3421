#include "convert_to_vertical_docx/conversion.hpp"
#include "foundation/failure.hpp"

#include <gtest/gtest.h>

#include "foundation/utf8.hpp"
#include "test_support.hpp"

using namespace convert_to_vertical_docx;
using foundation::Failure;
using foundation::trace_text;
using namespace test_support;

namespace {

// 2026-12-01T09:30:00Z.
const fs::file_time_type MANUSCRIPT_TIME = std::chrono::file_clock::from_sys(
    std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2026} / 12 / 1}} +
    std::chrono::seconds{9 * 3600 + 30 * 60});

const std::string SELFTEST_MANUSCRIPT = "# テスト\n\n本文です。\n\n## 章\n\n二つ目の段落。\n";

// Each output paragraph as "Style name|text", or "BREAK" for a page-break paragraph.
using Outline = std::vector<std::string>;

const Outline TITLE_AND_GUIDANCE_AFTER_TITLE = {
    "BREAK",
    "非表示見出し４|※注意",
    "Normal|本書は、スマートフォンで読むことを想定しています。",
    "Normal|そのため、読者の皆様が読みやすいように「改行」「改ページ」を多めに設定しております。",
    "Normal|あらかじめご了承ください。",
    "Normal|",
    "非表示見出し４|読みやすさUP！連続スクロール機能",
    "Normal|①メニュー右上の＜Aa＞ボタンを押す\n②＜レイアウト＞＜連続スクロール＞をON",
    "Normal|",
    "Normal|画面をタップして設定画面を消すと、縦に連続スクロールが可能となります。",
};

Outline outline_of(const fs::path& docx) {
  const std::string styles = read_part(docx, "word/styles.xml");
  Outline outline;
  for (const BodyParagraph& paragraph : body_paragraphs(read_part(docx, "word/document.xml"))) {
    const std::string name = style_name(styles, paragraph.style_id);
    if (paragraph.page_break) {
      EXPECT_EQ(name, "Normal");
      EXPECT_EQ(paragraph.text, "");
      outline.push_back("BREAK");
    } else {
      outline.push_back(name + "|" + paragraph.text);
    }
  }
  return outline;
}

// The paragraphs after the title page and the guidance block.
Outline body_outline(const fs::path& docx, bool with_subtitle = false) {
  Outline all = outline_of(docx);
  const std::size_t front = 1 + (with_subtitle ? 1 : 0) + TITLE_AND_GUIDANCE_AFTER_TITLE.size();
  EXPECT_GE(all.size(), front);
  return Outline(all.begin() + static_cast<long>(std::min(front, all.size())), all.end());
}

// Every conversion here must leave its template and manuscript as they were.
ConversionResult convert_unchanging(const fs::path& template_path, const fs::path& md_path,
                                    const fs::path& output_path) {
  const UnchangedFiles inputs({template_path, md_path});
  ConversionResult result = convert_book_to_docx(template_path, md_path, output_path);
  expect_valid_docx(output_path);
  return result;
}

class ConversionTest : public ::testing::Test {
 protected:
  ConversionTest() {
    write_package(
        template_path(),
        docx_parts("<w:p><w:r><w:t>見本</w:t></w:r></w:p><w:p><w:pPr><w:sectPr/></w:pPr></w:p>"
                   "<w:tbl/>" +
                       std::string(SECTION) + "<w:p><w:r><w:t>後ろ</w:t></w:r></w:p>",
                   styles_xml(converter_styles())));
  }
  fs::path template_path() const { return dir_ / "template.docx"; }
  // The book takes its time from the manuscript: one fixed time for all of them.
  fs::path manuscript(const std::string& text, const std::string& name = "book.md") {
    write_bytes(dir_ / name, text);
    fs::last_write_time(dir_ / name, MANUSCRIPT_TIME);
    return dir_ / name;
  }
  ConversionResult convert(const std::string& text, const std::string& output = "out.docx") {
    return convert_unchanging(template_path(), manuscript(text), dir_ / output);
  }
  // The failure of a conversion as "Kind: message".
  std::string failure_of(const std::function<void()>& action) {
    try {
      action();
    } catch (const Failure& failure) {
      return failure.what();
    }
    ADD_FAILURE() << "no failure";
    return {};
  }
  TempDir dir_;
};

}  // namespace

TEST_F(ConversionTest, SelfTestManuscriptWithTheKitTemplate) {
  const fs::path output = dir_ / "t.docx";
  const ConversionResult result =
      convert_unchanging(kit_template(), manuscript(SELFTEST_MANUSCRIPT, "t.md"), output);

  Outline expected = {"Velnor Title|『テスト』"};
  expected.insert(expected.end(), TITLE_AND_GUIDANCE_AFTER_TITLE.begin(),
                  TITLE_AND_GUIDANCE_AFTER_TITLE.end());
  expected.insert(expected.end(), {"Velnor Body|本文です。", "BREAK", "Velnor Section|章",
                                   "Velnor Body|二つ目の段落。"});
  EXPECT_EQ(outline_of(output), expected);

  std::size_t chars = 0;
  for (const std::string& item : expected) {
    const auto bar = item.find('|');
    chars += bar == std::string::npos ? 0 : foundation::utf8::length(item.substr(bar + 1));
  }
  EXPECT_EQ(result.title, "テスト");
  EXPECT_EQ(result.subtitle, std::nullopt);
  EXPECT_EQ(result.paragraphs, 15u);
  EXPECT_EQ(result.chars, chars);
  EXPECT_EQ(result.output_path, output);
  EXPECT_GT(fs::file_size(output), 5000u);
  EXPECT_EQ(body_children(read_part(output, "word/document.xml")).back(), "sectPr");
}

TEST_F(ConversionTest, TemplateContentIsReplacedAndOneSectionStaysLast) {
  convert("# 題\n本文");
  const std::string xml = read_part(dir_ / "out.docx", "word/document.xml");
  const auto children = body_children(xml);
  EXPECT_EQ(children.size(), 13u);
  EXPECT_EQ(children.back(), "sectPr");
  EXPECT_EQ(xml.find("見本"), std::string::npos);
  EXPECT_EQ(xml.find("後ろ"), std::string::npos);
  EXPECT_EQ(xml.find("<w:tbl"), std::string::npos);
  EXPECT_NE(xml.find("tbRl"), std::string::npos);
}

TEST_F(ConversionTest, TitleAndSubtitle) {
  struct Case {
    const char* name;
    std::string manuscript;
    std::string title;
    std::optional<std::string> subtitle;
    Outline front;
  };
  const Case cases[] = {
      {"title only", "# 題名", "題名", std::nullopt, {"Velnor Title|『題名』"}},
      {"blank lines before both",
       "\n\u3000\n#  題名 \n\n\n### 副題\n",
       "題名",
       "副題",
       {"Velnor Title|『題名』", "Velnor Subtitle|副題"}},
      {"bracketed title kept", "# 『題名", "『題名", std::nullopt, {"Velnor Title|『題名"}},
      {"bold in the title",
       "# **強い**題",
       "**強い**題",
       std::nullopt,
       {"Velnor Title|『強い題』"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConversionResult result = convert(c.manuscript);
    EXPECT_EQ(result.title, c.title);
    EXPECT_EQ(result.subtitle, c.subtitle);
    Outline all = outline_of(dir_ / "out.docx");
    EXPECT_EQ(Outline(all.begin(), all.begin() + static_cast<long>(c.front.size())), c.front);
    EXPECT_EQ(all.size(), c.front.size() + TITLE_AND_GUIDANCE_AFTER_TITLE.size());
    EXPECT_EQ(result.paragraphs, all.size());
  }
}

TEST_F(ConversionTest, BodyLinesFollowTheirMarks) {
  const std::pair<std::string, Outline> cases[] = {
      {"本文\n### 後の小見出し", {"Velnor Body|本文", "Velnor Sub|後の小見出し"}},
      {"# 一章\n## 一節\n本文",
       {"Velnor Chapter|一章", "BREAK", "Velnor Section|一節", "Velnor Body|本文"}},
      {"本文\n# 二章", {"Velnor Body|本文", "Velnor Chapter|二章", "BREAK"}},
      {"## 節から", {"BREAK", "Velnor Section|節から"}},
      {"---\n### 小\n# 章", {"Velnor Body|", "Velnor Sub|小", "Velnor Chapter|章", "BREAK"}},
      {"---\n- 項目\n-項目\n-\n#### 四つ\n***",
       {"Velnor Body|", "Velnor Body|項目", "Velnor Body|-項目", "Velnor Body|-",
        "Velnor Body|#### 四つ", "Velnor Body|"}},
      {"#題\n#\u3000題\n＃ 全角\n－ 全角\n* 星\n1. 数\n> 引用",
       {"Velnor Body|#題", "Velnor Body|#\u3000題", "Velnor Body|＃ 全角", "Velnor Body|－ 全角",
        "Velnor Body|* 星", "Velnor Body|1. 数", "Velnor Body|> 引用"}},
      {"\u3000\u3000字下げ\n\u3000\u3000\n\t本文 ", {"Velnor Body|字下げ", "Velnor Body|本文"}},
      {"前 **太字** 後", {"Velnor Body|前 太字 後"}},
  };
  for (const auto& [body, expected] : cases) {
    SCOPED_TRACE(body);
    convert("# 題\n" + body);
    EXPECT_EQ(body_outline(dir_ / "out.docx"), expected);
  }
}

TEST_F(ConversionTest, MissingTitleFailsShowingTheLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "'(EOF)'"},
      {"\n \u3000\n\n", "'(EOF)'"},
      {"## 章\n", "'## 章'"},
      {"#題", "'#題'"},
      {"#\u3000題", "'#\\u3000題'"},
      {"  本文 ", "'  本文 '"},
      {"\xEF\xBB\xBF# 題", "'\\ufeff# 題'"},
  };
  for (const auto& [text, shown] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(failure_of([&] { convert(text); }),
              "RuntimeError: 原稿の先頭に表題（# で始まる行）が見つかりません: " + shown);
  }
}

TEST_F(ConversionTest, SameInputsGiveSameBytesWhateverTheLineEnds) {
  const std::string text = "# 題\n### 副\n\n# 章\n本文**太**\n## 節\n- 項目\n";
  convert(text, "lf.docx");
  convert(text, "lf-again.docx");
  std::string crlf;
  for (char c : text) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  convert(crlf, "crlf.docx");
  EXPECT_EQ(read_bytes(dir_ / "lf.docx"), read_bytes(dir_ / "lf-again.docx"));
  EXPECT_EQ(read_bytes(dir_ / "lf.docx"), read_bytes(dir_ / "crlf.docx"));
}

TEST_F(ConversionTest, MissingInputsFailBeforeAnythingIsWritten) {
  const fs::path output = dir_ / "out.docx";
  EXPECT_EQ(failure_of([&] { convert_unchanging(dir_ / "none.docx", manuscript("# 題"), output); }),
            "FileNotFoundError: テンプレートが見つかりません: " + (dir_ / "none.docx").string());
  EXPECT_EQ(failure_of([&] { convert_unchanging(template_path(), dir_ / "none.md", output); }),
            "FileNotFoundError: 原稿が見つかりません: " + (dir_ / "none.md").string());
  EXPECT_FALSE(fs::exists(output));
}

TEST_F(ConversionTest, OutputReachingAnInputIsRefusedAndTheInputKept) {
  const fs::path md = manuscript("# 題\n本文");
  const std::string template_bytes = read_bytes(template_path());
  const bool linked = create_symlink_if_possible(template_path(), dir_ / "template-link.docx");
  fs::create_hard_link(md, dir_ / "book-hard.md");
  fs::create_directory(dir_ / "sub");
  std::vector<std::pair<fs::path, const char*>> cases = {
      {template_path(), "テンプレート"},
      {dir_.path() / "sub" / ".." / "template.docx", "テンプレート"},
      {md, "原稿"},
      {dir_ / "book-hard.md", "原稿"},
  };
  if (linked) {
    cases.emplace_back(dir_ / "template-link.docx", "テンプレート");
  }
  for (const auto& [output, which] : cases) {
    SCOPED_TRACE(output);
    const std::string message =
        failure_of([&] { convert_unchanging(template_path(), md, output); });
    EXPECT_TRUE(message.starts_with(std::string("SameFileError: 出力先が") + which)) << message;
    EXPECT_EQ(read_bytes(template_path()), template_bytes);
    EXPECT_EQ(read_bytes(md), "# 題\n本文");
  }
  EXPECT_EQ(failure_of([&] { convert_unchanging(template_path(), md, dir_ / "sub"); }),
            "OSError: 出力先がフォルダーです: " + (dir_ / "sub").string());
  if (!linked) {
    GTEST_SKIP() << NO_SYMLINKS;
  }
}

TEST_F(ConversionTest, FailuresAfterTheChecksKeepTheirMessagesAndWriteNothing) {
  const std::string without_sub_styles = styles_xml(
      {{"s1", "Normal"}, {"s2", "Velnor Title"}, {"s4", "非表示見出し４"}, {"s8", "Velnor Body"}});
  write_package(template_path(), docx_parts(std::string(SECTION), without_sub_styles));

  EXPECT_NO_THROW(convert("# 題\n本文"));
  const std::string earlier = read_bytes(dir_ / "out.docx");
  EXPECT_EQ(failure_of([&] { convert("# 題\n本文\n### 小見出し"); }),
            "DocumentError: テンプレートに段落スタイルがありません: Velnor Sub");
  EXPECT_EQ(failure_of([&] { convert("# 題\n制御\x01文字"); }),
            "DocumentError: Word 文書に書けない文字が含まれています: U+0001");
  EXPECT_TRUE(failure_of([&] { convert("# 題\n\xff"); }).starts_with("UnicodeDecodeError: "));
  EXPECT_EQ(read_bytes(dir_ / "out.docx"), earlier);

  fs::create_directory(dir_ / "folder.md");
  const std::string message =
      failure_of([&] { convert_unchanging(template_path(), dir_ / "folder.md", dir_ / "f.docx"); });
  EXPECT_TRUE(message.starts_with("OSError: ")) << message;
  EXPECT_FALSE(fs::exists(dir_ / "f.docx"));

  write_package(template_path(), docx_parts("<w:p/>", without_sub_styles));
  EXPECT_EQ(failure_of([&] { convert("# 題"); }),
            "RuntimeError: テンプレートに sectPr（ページ設定）がありません。");
  EXPECT_EQ(read_bytes(dir_ / "out.docx"), earlier);
}

TEST_F(ConversionTest, AnExistingOutputIsReplaced) {
  convert("# 一回目\n" + std::string(200, 'x'));
  const ConversionResult second = convert("# 二回目");
  EXPECT_EQ(second.title, "二回目");
  EXPECT_EQ(outline_of(dir_ / "out.docx").front(), "Velnor Title|『二回目』");
}

TEST(TraceText, EndsWithKindAndMessage) {
  const Failure failure(foundation::kind::runtime, "原因");
  const std::string trace = trace_text(failure);
  EXPECT_TRUE(trace.ends_with("\nRuntimeError: 原因\n")) << trace;
  EXPECT_NE(trace.find("conversion_test.cpp"), std::string::npos);
  EXPECT_EQ(trace_text(std::runtime_error("x")), "Error: x\n");
}
