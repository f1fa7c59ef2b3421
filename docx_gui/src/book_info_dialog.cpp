/*
 * Shows a book's bibliographic details in a form and closes as accepted only once they pass the
 * book_model checks. The constructor fills the widgets from a BookInfo that it only reads; after
 * that the widgets hold the working copy, and info() builds a new BookInfo from them on each call.
 * accept() checks the result of info(), the same reading a caller gets afterwards. An absent value
 * shows as an empty field, and an empty field reads back as absent.
 */
#include "docx_gui/book_info_dialog.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <functional>
#include <string_view>

#include "book_model/book_info.hpp"
#include "book_model/manuscript.hpp"
#include "foundation/failure.hpp"

namespace docx_gui {

namespace {

// Far beyond any series, and few enough digits for a narrow box.
constexpr int MAX_VOLUME = 9999;
constexpr int DESCRIPTION_LINES = 4;
constexpr int MIN_WIDTH = 420;  // room for a description's line and a series' name

// Qt's parent owns every widget and layout made here.
template <class Widget, class... Arguments>
Widget* child(Arguments&&... arguments) {
  // Some widgets start with no parent and get one when a layout of the dialog takes them in, so
  // anything made here must be given a parent or added to a layout.
  return new Widget(std::forward<Arguments>(arguments)...);
}

// A control's name and explanation for screen readers, the explanation shown
// as its tooltip too.
void explain(QWidget* widget, const QString& name, const QString& description) {
  widget->setAccessibleName(name);
  widget->setAccessibleDescription(description);
  widget->setToolTip(description);
}

// Text that trims down to nothing counts as not given. The trimmed view points into the local
// utf8, so the result has to be a copy of its own.
std::optional<std::string> text_of(const QString& text) {
  const std::string utf8 = text.toStdString();
  const std::string_view inner = book_model::trim(utf8);
  if (inner.empty()) {
    return std::nullopt;
  }
  return std::string(inner);
}

QString qtext(const std::optional<std::string>& text) {
  return text ? QString::fromStdString(*text) : QString();
}

}  // namespace

BookInfoDialog::BookInfoDialog(QWidget* parent, const book_model::BookInfo& info)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("書誌情報"));
  setMinimumWidth(MIN_WIDTH);
  auto* outer = child<QVBoxLayout>(this);
  auto* form = child<QFormLayout>();
  outer->addLayout(form);

  publisher = child<QLineEdit>(qtext(info.publisher));
  explain(publisher, QStringLiteral("発行者"),
          QStringLiteral("本を出す人や出版社の名前。EPUB の情報と奥付に入ります。"));
  date = child<QLineEdit>(qtext(info.date));
  date->setPlaceholderText(QStringLiteral("2026-12-16"));
  explain(date, QStringLiteral("発行日"),
          QStringLiteral("本を出す日。年-月-日の形（例：2026-12-16）で書きます。"));
  isbn = child<QLineEdit>(qtext(info.isbn));
  isbn->setPlaceholderText(QStringLiteral("978-4-…"));
  explain(isbn, QStringLiteral("ISBN"),
          QStringLiteral("978 か 979 で始まる 13 桁の書籍コード。ハイフンは入れても入れなくても"
                         "構いません。最後の桁で打ち間違いを確かめます。"));
  description = child<QPlainTextEdit>(qtext(info.description));
  description->setTabChangesFocus(true);  // Tab moves on, as in the other fields
  // Room for the text lines plus the document margin and the frame, each counted at top and
  // bottom. With a line spacing of 18, a margin of 4 and a frame of 1 that is 72 + 8 + 2 = 82
  // pixels; longer text scrolls.
  description->setFixedHeight(description->fontMetrics().lineSpacing() * DESCRIPTION_LINES +
                              2 * static_cast<int>(description->document()->documentMargin()) +
                              description->frameWidth() * 2);
  explain(description, QStringLiteral("説明"),
          QStringLiteral("どんな本かを紹介する文。ストアの紹介欄に使われます。"));
  series = child<QLineEdit>(qtext(info.series));
  explain(series, QStringLiteral("シリーズ"),
          QStringLiteral("本が属するシリーズの名前。巻と一緒に使います。"));
  volume = child<QSpinBox>();
  // The range must come before the value: a spin box starts at 0 to 99 and clamps, so volume 150
  // set first would turn into 99.
  volume->setRange(0, MAX_VOLUME);
  volume->setSpecialValueText(QStringLiteral("なし"));  // 0 shows as none
  volume->setValue(info.volume.value_or(0));
  explain(volume, QStringLiteral("巻"),
          QStringLiteral("シリーズの何巻目か。「なし」なら入れません。"));
  edition = child<QLineEdit>(qtext(info.edition));
  edition->setPlaceholderText(QStringLiteral("初版"));
  explain(edition, QStringLiteral("版"), QStringLiteral("奥付に書く版（初版、第2版など）。"));

  form->addRow(QStringLiteral("発行者"), publisher);
  form->addRow(QStringLiteral("発行日"), date);
  form->addRow(QStringLiteral("ISBN"), isbn);
  form->addRow(QStringLiteral("説明"), description);
  form->addRow(QStringLiteral("シリーズ"), series);
  form->addRow(QStringLiteral("巻"), volume);
  form->addRow(QStringLiteral("版"), edition);

  problem = child<QLabel>();
  problem->setWordWrap(true);
  problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
  problem->setStyleSheet(QStringLiteral("color: #b00020"));
  // Hidden explicitly, so that showing the dialog doesn't reveal it and the layout keeps no space
  // for it until accept() has a message.
  problem->hide();
  outer->addWidget(problem);

  auto* buttons = child<QDialogButtonBox>();
  ok_button = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  cancel_button = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
  ok_button->setDefault(true);
  explain(ok_button, QStringLiteral("書誌情報を決める"),
          QStringLiteral("書いた書誌情報を確かめて、この原稿のフォルダー用に覚えます。"));
  explain(cancel_button, QStringLiteral("書誌情報の変更をやめる"),
          QStringLiteral("変更を捨てて画面を閉じます。"));
  connect(buttons, &QDialogButtonBox::accepted, this, &BookInfoDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &BookInfoDialog::reject);
  outer->addWidget(buttons);
}

// Reads the widgets as they stand and checks nothing, so before a successful accept() the result
// may hold a malformed date or ISBN.
book_model::BookInfo BookInfoDialog::info() const {
  book_model::BookInfo info;
  info.publisher = text_of(publisher->text());
  info.date = text_of(date->text());
  info.isbn = text_of(isbn->text());
  info.description = text_of(description->toPlainText());
  info.series = text_of(series->text());
  // 0 leaves the volume unset, so a book opened without one doesn't come back as volume 0.
  if (volume->value() > 0) {
    info.volume = volume->value();
  }
  info.edition = text_of(edition->text());
  return info;
}

void BookInfoDialog::accept() {
  const book_model::BookInfo typed = info();
  // Each field's own check first, so that the focus goes to the one to mend.
  const std::pair<std::function<void()>, QWidget*> checks[] = {
      {[&] {
         if (typed.date) {
           book_model::checked_date(*typed.date);
         }
       },
       date},
      {[&] {
         if (typed.isbn) {
           book_model::checked_isbn(*typed.isbn);
         }
       },
       isbn},
      {[&] { book_model::checked_book_info(typed); },
       typed.series ? static_cast<QWidget*>(volume) : series},
  };
  // The first failure ends the loop and leaves the dialog open with its message, so one problem
  // shows at a time. Only foundation::Failure is handled; other exceptions pass through.
  for (const auto& [check, field] : checks) {
    try {
      check();
    } catch (const foundation::Failure& failure) {
      problem->setText(QString::fromStdString(failure.message()));
      problem->show();
      field->setFocus();
      return;
    }
  }
  problem->hide();
  problem->clear();
  // The base call closes the dialog with the accepted result, so it must be reached only after
  // every check has passed.
  QDialog::accept();
}

}  // namespace docx_gui
