#pragma once

// One conversion at a time, without a widget: checks what the author entered,
// names the books beside the manuscript, writes them on a worker thread and
// reports the outcome on the GUI thread. The window only shows what it reports.

#include <QObject>
#include <QString>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "docx_gui/manuscript_rescue.hpp"
#include "docx_gui/result_queue.hpp"
#include "publishing/output_naming.hpp"
#include "publishing/publishing.hpp"

class ConversionRunnerTest;
class ConversionRunTest;

namespace docx_gui {

// The choices of a run beyond the window's two entries.
struct RunChoices {
  book_model::ReadOptions reading;  // notation, contents, author, pictures
  std::vector<publishing::Format> formats{publishing::Format::docx};
  std::filesystem::path stylesheet;  // the look of an EPUB
  book_model::BookInfo info;         // as typed; publishing checks it
  // The front cover of an EPUB; a relative path is taken from the
  // manuscript's folder.
  std::optional<std::filesystem::path> cover;
  bool colophon = false;           // a last page (奥付)
  bool reading_guide = false;      // the Kindle guidance in an EPUB too
  bool chapter_page = false;       // chapters of a Word document on a new page
  bool word_reading_guide = true;  // the Kindle guidance in a Word document
  // How the manuscript's file is read: "utf-8", or "auto" to find its encoding
  // (an Aozora Bunko text is Shift_JIS by definition).
  std::string encoding = "utf-8";
  // Where the books go; beside the manuscript when empty.
  std::filesystem::path output_folder;
};

class ConversionRunner : public QObject {
  Q_OBJECT

 public:
  // What the worker publishes the books of a run with, beside the manuscript
  // named last, passing on the seams it is given: publishing::publish_beside,
  // or a stand-in in tests.
  using Converter = std::function<std::vector<publishing::WrittenBook>(
      const publishing::BookRequest&, const std::vector<publishing::Format>&,
      const std::filesystem::path& named_after, const publishing::RunSeams&)>;

  explicit ConversionRunner(QObject* parent, Converter converter = {});

  // Checks the two entries' texts (trimmed) and starts a run, reported by
  // `started` before this returns. Returns the text of the "入力不足" box when an
  // input is missing (the template only when a Word document is asked for, the
  // output folder when one was chosen and is gone); nothing has started then.
  std::optional<QString> start(const QString& template_text, const QString& md_text,
                               const RunChoices& choices = {});

  // Converts the manuscript of the last run again, its text decoded in memory
  // the way `rescue` says; the books are named after the manuscript and its
  // pictures found from its folder, as by start(). Throws Failure (RuntimeError) while a
  // run is pending or before any run.
  void start_rescue(Rescue rescue);

  // True from the start of a run until its outcome has been reported.
  bool pending() const { return _pending; }

  // The book of the last run that succeeded in this session, once `succeeded`
  // was reported for it; nothing before, or when its converter did not pass
  // the book on.
  const std::optional<MadeBook>& made_book() const { return _made_book; }
  // The preview has nothing to show until the next success: another
  // manuscript was chosen.
  void forget_made_book() { _made_book.reset(); }

  // The paths of one run, fixed when it starts.
  struct Job {
    publishing::BookRequest request;  // its manuscript is the author's own file
    std::vector<publishing::Format> formats;
    std::optional<Rescue> rescue;       // convert the manuscript's text decoded this way
    std::filesystem::path named_after;  // publishing::books_named_after's path
  };
  // The worker's body: writes every book of the job beside the manuscript, never
  // replacing a file, all or none, and puts the outcome on `queue`; a failure
  // carries the rescue the manuscript allows, unless the run was one already.
  // Never throws.
  static void work(const Job& job, const Converter& converter, ResultQueue& queue) noexcept;

  void _poll_result_queue();

 signals:
  // The names the books will take, one per format; `renamed` where the plain
  // name is taken.
  void started(const std::vector<publishing::OutputChoice>& outputs);
  // A file appeared at a chosen name during the run; the book went to `output_path`.
  void placed_elsewhere(const std::filesystem::path& output_path);
  void succeeded(const std::vector<publishing::WrittenBook>& books);
  // `rescue`: how the manuscript could still be read, when its encoding failed.
  void failed(const std::exception_ptr& error, const QString& trace, std::optional<Rescue> rescue);

 private:
  friend class ::ConversionRunnerTest;
  friend class ::ConversionRunTest;

  void launch(Job job);
  void schedule_poll();

  Converter _converter;
  // Shared with the worker, which may outlive the window when it is closed mid-run.
  std::shared_ptr<ResultQueue> _result_queue = std::make_shared<ResultQueue>();
  std::vector<std::filesystem::path> _chosen_outputs;
  std::optional<Job> _last_job;
  std::optional<MadeBook> _made_book;
  bool _pending = false;
};

// Ends the program at once while a worker may still be converting: removes every
// file the worker has begun and stops it from publishing one, then exits with
// status 0 without running destructors the worker still relies on.
[[noreturn]] void end_program_mid_run() noexcept;

}  // namespace docx_gui
