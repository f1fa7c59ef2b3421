#pragma once

// The short guide to writing a manuscript that the window's 「？」 button and
// F1 open: the marks the reader knows and the switches that change how they
// are read, in the window's own language.

#include <QString>

class QDialog;
class QWidget;

namespace docx_gui {

// The guide as rich text (Qt's HTML subset).
QString manuscript_guide_html();

// A window of its own beside `parent`, showing the guide; not modal, so that
// the author can keep it open while writing or converting. `parent` owns it.
QDialog* make_guide_dialog(QWidget& parent);

}  // namespace docx_gui
