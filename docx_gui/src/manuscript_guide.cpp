#include "docx_gui/manuscript_guide.hpp"

#include "docx_gui/screen_fit.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace docx_gui {

namespace {

constexpr int GUIDE_WIDTH = 560;
constexpr int GUIDE_HEIGHT = 600;

// A table of marks, each shown as typed (in a fixed-width face, so that the
// author can copy it) with what it becomes.
QString marks_table(const QList<std::pair<QString, QString>>& rows) {
  QString html = QStringLiteral("<table cellspacing='0' cellpadding='4' border='1'>");
  for (const auto& [mark, meaning] : rows) {
    html += QStringLiteral("<tr><td><code>%1</code></td><td>%2</td></tr>")
                .arg(mark.toHtmlEscaped(), meaning);
  }
  return html + QStringLiteral("</table>");
}

}  // namespace

QString manuscript_guide_html() {
  QString html = QStringLiteral(
      "<h2>原稿の書き方</h2>"
      "<p>原稿は、UTF-8 で保存したテキストファイル（.md / .txt）です。"
      "行の頭に付ける記号で、表題や見出しを示します。"
      "できた本は、原稿と同じフォルダー（「仕上げ」で選んだときは出力先フォルダー）に"
      "保存されます。</p>"
      "<h3>表題と見出し</h3>");
  html += marks_table({
      {QStringLiteral("# 書名"), QStringLiteral("最初の行：本の表題。<b>必ず書きます。</b>")},
      {QStringLiteral("### 副題"),
       QStringLiteral("表題のすぐ次の行：副題（なくてもかまいません）。")},
      {QStringLiteral("# 第一章"), QStringLiteral("章の見出し。章は新しいページから始まります。")},
      {QStringLiteral("## 一"), QStringLiteral("節の見出し。節も新しいページから始まります。")},
      {QStringLiteral("### 小見出し"), QStringLiteral("本文の中の小見出し。")},
      {QStringLiteral("---"),
       QStringLiteral("この記号だけの行は、空行（場面の区切り）になります。")},
      {QStringLiteral("**太字**"), QStringLiteral("太字。")},
  });
  html += QStringLiteral(
      "<p>本文の段落は、記号を付けずにそのまま書きます。行の頭の全角空白は取り除かれ、"
      "字下げはテンプレートが行います。</p>"
      "<p><b>著者名</b>は原稿には書かず、ウィンドウの「著者名」の欄に入れます。"
      "扉ページと本の情報に入ります（空欄なら入れません）。</p>"
      "<h3>ルビ・傍点・縦中横</h3>"
      "<p>「ルビ・傍点・縦中横の記法を使う」をオンにすると、次の記法が本のルビや傍点になります。"
      "オフのときは、書いたとおりの文字のまま残り、「結果」が ⚠ で始まってそのことを知らせます。"
      "「結果」の上の「記法を使って変換し直す」を押すと、オンにして本を作り直します。</p>");
  html += marks_table({
      {QStringLiteral("｜漢字《かんじ》"),
       QStringLiteral("｜から《の前までの文字に、《》の中の読みをルビとして振ります。")},
      {QStringLiteral("漢字《かんじ》"),
       QStringLiteral("｜がなければ、《の直前に続く漢字にルビを振ります。")},
      {QStringLiteral("《《傍点》》"),
       QStringLiteral("囲んだ文字の一字一字に傍点（ゴマ）を打ちます。")},
      {QStringLiteral("12月25日"),
       QStringLiteral("二桁までの半角数字や !? は、縦書きの中で横に並べます（縦中横）。")},
  });
  html += QStringLiteral(
      "<h3>挿絵</h3>"
      "<p>「挿絵を入れる」をオンにすると、次の形だけの行にその画像を置きます。"
      "オフのときは、書いたとおりの文字のまま残り、「結果」が ⚠ で知らせます。"
      "画像は原稿と同じフォルダー（またはその中のフォルダー）に置いてください。ほかの場所"
      "（/ や C:\\ から始まるパス、「..」でフォルダーの外へ出るパス、外を指すリンク）の画像は"
      "読みません。</p>");
  html += marks_table({
      {QStringLiteral("![説明](絵.png)"),
       QStringLiteral("画像ファイル（PNG・JPEG・GIF）を、原稿のフォルダーからの場所で指定します。"
                      "「説明」は、画像を見られない読者に読み上げられる文です。")},
  });
  html += QStringLiteral(
      "<h3>青空文庫のテキスト</h3>"
      "<p>青空文庫のテキストは、そのまま原稿に選べます。【テキスト中に現れる記号について】の"
      "説明、［＃…］の注記や「底本：」の行から青空文庫形式だと分かり、Shift_JIS の文字コードも"
      "自動で読み取ります。先頭の数行（空行まで）が題名・副題・著者名になり、"
      "［＃…］の注記やルビを読み取ります。</p>"
      "<h3>原稿の形式</h3>"
      "<p>原稿の形式は原稿から判断します。.docx は Word の原稿、「# 」で始まる原稿は"
      "見出し記号の原稿です。どちらとも分からない原稿にだけ、「原稿の形式」の選択を使います。"
      "「結果」に、どの形式で読んだかが書かれます。</p>"
      "<h3>Word の原稿</h3>"
      "<p>Word 文書（.docx）を原稿に選ぶと、表題・副題・見出しは Word のスタイル"
      "（表題、副題、見出し 1〜3）から読みます。「原稿の形式」の選択は使いません。"
      "テンプレートのスタイルを持つ Word 文書をウィンドウにドロップすると、"
      "テンプレートとして設定します。できた本は「原稿名_縦書き.docx」のように名付け、"
      "原稿の Word 文書と取り違えないようにします。</p>");
  return html;
}

QDialog* make_guide_dialog(QWidget& parent) {
  auto* dialog = new QDialog(&parent);  // Qt's parent owns every widget made here
  dialog->setWindowTitle(QStringLiteral("原稿の書き方"));
  dialog->setAccessibleName(QStringLiteral("原稿の書き方の案内"));
  // On a small screen it takes what there is, its text scrolling inside.
  fit_within_screen(*dialog, QSize(GUIDE_WIDTH, GUIDE_HEIGHT));
  auto* layout = new QVBoxLayout(dialog);
  auto* text = new QTextBrowser;
  text->setHtml(manuscript_guide_html());
  text->setAccessibleName(QStringLiteral("原稿の書き方"));
  text->setAccessibleDescription(QStringLiteral("原稿に使える記号と、それを読むスイッチの説明。"));
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  QPushButton* close = buttons->button(QDialogButtonBox::Close);
  close->setText(QStringLiteral("閉じる"));
  close->setAccessibleName(QStringLiteral("案内を閉じる"));
  close->setAccessibleDescription(QStringLiteral("原稿の書き方の案内を閉じます。"));
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::hide);
  layout->addWidget(buttons);
  return dialog;
}

}  // namespace docx_gui
