#pragma once

// Sizes for windows that must fit small screens at high scale factors (1280 ×
// 800 at 200 % leaves 640 × 400): a dialog too big for the screen would hide
// its buttons beyond the screen's edge.

#include <QSize>

class QWidget;

namespace docx_gui {

// Room kept beside a window for its frame and title bar, which the window
// system adds and which is not known before the window is shown.
inline constexpr int FRAME_ALLOWANCE_WIDTH = 16;
inline constexpr int FRAME_ALLOWANCE_HEIGHT = 48;

// The free area (without task bars and menu bars) of the screen `window` is on,
// less the frame's allowance, in device-independent pixels; `fallback` where
// no screen is known.
QSize room_on_screen(const QWidget& window, const QSize& fallback);

// Gives `window` the size `wanted`, or less where its screen has less room,
// and a maximum size of that room: its content scrolls inside instead.
void fit_within_screen(QWidget& window, const QSize& wanted);

}  // namespace docx_gui
