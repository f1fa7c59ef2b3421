/*
 * Caps a window at its screen's available area less a frame allowance, judging a child window by
 * the screen of its parent's top-level window.
 */
#include "docx_gui/screen_fit.hpp"

#include <QScreen>
#include <QWidget>

namespace docx_gui {

QSize room_on_screen(const QWidget& window, const QSize& fallback) {
  const QWidget* placed =
      window.parentWidget() != nullptr ? window.parentWidget()->window() : &window;
  const QScreen* screen = placed->screen();
  if (screen == nullptr) {
    // With no screen, the fallback becomes the room, so fit_within_screen() leaves the wanted size
    // whole.
    return fallback;
  }
  return screen->availableGeometry().size() - QSize(FRAME_ALLOWANCE_WIDTH, FRAME_ALLOWANCE_HEIGHT);
}

void fit_within_screen(QWidget& window, const QSize& wanted) {
  const QSize room = room_on_screen(window, wanted);
  window.setMaximumSize(room);
  window.resize(wanted.boundedTo(room));
}

}  // namespace docx_gui
