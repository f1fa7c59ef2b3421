#pragma once

#include <exception>
#include <iostream>

#include "foundation/failure.hpp"

namespace docx_gui {

// Runs a window action so that no exception reaches Qt's event loop: a failure
// is written to the error stream as trace text, and the window carries on.
template <class Action>
void guarded(Action&& action) noexcept {
  try {
    action();
  } catch (const std::exception& error) {
    std::cerr << foundation::trace_text(error) << std::flush;
  } catch (...) {
    std::cerr << "UnknownError: 原因不明の失敗です\n" << std::flush;
  }
}

}  // namespace docx_gui
