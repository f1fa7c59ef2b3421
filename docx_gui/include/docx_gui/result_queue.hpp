#pragma once

// The one object the worker thread and the window share: the worker puts the
// outcome of a conversion, the window takes it without waiting.

#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "docx_gui/manuscript_rescue.hpp"
#include "publishing/publishing.hpp"

namespace docx_gui {

struct ConversionFailure {
  std::exception_ptr error;
  std::string trace;             // taken where the failure was caught
  std::optional<Rescue> rescue;  // how the manuscript could still be read, if at all
};

// The books of a run, in the order of its formats, or why it failed.
using ResultItem = std::variant<std::vector<publishing::WrittenBook>, ConversionFailure>;

class ResultQueue {
 public:
  void put(ResultItem item) {
    const std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
  }

  // The oldest item, or nothing when the queue is empty. Never blocks for long.
  std::optional<ResultItem> try_take() {
    const std::lock_guard lock(mutex_);
    if (items_.empty()) {
      return std::nullopt;
    }
    ResultItem item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::deque<ResultItem> items_;
};

}  // namespace docx_gui
