#pragma once

// The one object the worker thread and the window share: the worker puts the
// outcome of a conversion, the window takes it without waiting.

#include <deque>
#include <exception>
#include <memory>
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

// The book a run made, as its EPUB shows it: what the preview shows.
struct MadeBook {
  std::shared_ptr<const book_model::Book> book;
  epub_writer::EpubOptions epub;  // as publishing wrote, or would write, its EPUB
  bool word_only = false;         // the run wrote the Word document alone
};

struct FinishedRun {
  std::vector<publishing::WrittenBook> books;  // in the order of the run's formats
  std::optional<MadeBook> made;  // nothing when the converter did not say (a stand-in)
};

// The books of a run, or why it failed.
using ResultItem = std::variant<FinishedRun, ConversionFailure>;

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
