#pragma once

// The preview window the main window opened, for the programs that drive it.

#include <QApplication>
#include <QWidget>

#include "book_preview/preview_window.hpp"

namespace docx_gui_test {

// The preview on screen, or none.
inline book_preview::PreviewWindow* open_preview() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<book_preview::PreviewWindow*>(widget);
        window != nullptr && window->isVisible()) {
      return window;
    }
  }
  return nullptr;
}

}  // namespace docx_gui_test
