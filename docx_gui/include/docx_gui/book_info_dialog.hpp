#pragma once

// The 「書誌情報」 dialog: publisher, date, ISBN, description, series, volume
// and edition of the book, checked as the converter checks them before the
// dialog closes, so that a run never fails on what was typed here.

#include <QDialog>
#include <QString>

#include "book_model/book.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace docx_gui {

class BookInfoDialog : public QDialog {
  Q_OBJECT

 public:
  // Shows `info` as given (texts as typed, no volume as 0).
  BookInfoDialog(QWidget* parent, const book_model::BookInfo& info);

  // The fields as they stand: each text trimmed, empty ones unset, a volume of
  // 0 unset. Not checked.
  book_model::BookInfo info() const;

  // Closes the dialog accepted when book_model::checked_book_info takes the
  // fields; otherwise says why below them, puts the focus on the field to
  // mend, and stays open.
  void accept() override;

  QLineEdit* publisher;
  QLineEdit* date;  // YYYY-MM-DD
  QLineEdit* isbn;
  QPlainTextEdit* description;
  QLineEdit* series;
  QSpinBox* volume;  // 0: none
  QLineEdit* edition;
  QLabel* problem;  // why the fields were refused; hidden while nothing is wrong
  QPushButton* ok_button;
  QPushButton* cancel_button;
};

}  // namespace docx_gui
