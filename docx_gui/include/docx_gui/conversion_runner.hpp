#pragma once

// One conversion at a time, without a widget: checks what the author entered,
// names the output beside the manuscript, converts on a worker thread and
// reports the outcome on the GUI thread. The window only shows what it reports.

#include <QObject>
#include <QString>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "convert_to_vertical_docx/conversion.hpp"
#include "docx_gui/manuscript_rescue.hpp"
#include "docx_gui/result_queue.hpp"

class ConversionRunnerTest;
class ConversionRunTest;

namespace docx_gui {

class ConversionRunner : public QObject {
  Q_OBJECT

 public:
  // The conversion the worker runs: the engine's, or a stand-in in tests.
  using Converter = std::function<convert_to_vertical_docx::ConversionResult(
      const std::filesystem::path& template_path, const std::filesystem::path& md_path,
      const std::filesystem::path& output_path,
      const convert_to_vertical_docx::ConversionOptions& options)>;

  explicit ConversionRunner(QObject* parent, Converter converter = {});

  // Checks the two entries' texts (trimmed) and starts a run, reported by
  // `started` before this returns. Returns the text of the "入力不足" box when an
  // input is missing; nothing has started then.
  // `choices` are the options of the conversion (notation, contents, author).
  std::optional<QString> start(const QString& template_text, const QString& md_text,
                               const convert_to_vertical_docx::ConversionOptions& choices = {});

  // Converts the manuscript of the last run again, from a UTF-8 copy read the
  // way `rescue` says (the copy is removed afterwards); the output is named
  // after the manuscript, as by start(). Throws Failure (RuntimeError) while a
  // run is pending or before any run.
  void start_rescue(Rescue rescue);

  // True from the start of a run until its outcome has been reported.
  bool pending() const { return _pending; }

  // The paths of one run, fixed when it starts.
  struct Job {
    std::filesystem::path template_path;
    std::filesystem::path md_path;
    std::filesystem::path output_path;
    std::optional<Rescue> rescue;  // convert from a copy of the manuscript read this way
    convert_to_vertical_docx::ConversionOptions choices;
  };
  // The worker's body: converts, never replacing a file, and puts the outcome on
  // `queue`; a failure carries the rescue the manuscript allows, unless the run
  // was one already. Never throws.
  static void work(const Job& job, const Converter& converter, ResultQueue& queue) noexcept;

  void _poll_result_queue();

 signals:
  void started(const std::filesystem::path& output_path, bool renamed);
  // A file appeared at the chosen name during the run; the book went to `output_path`.
  void placed_elsewhere(const std::filesystem::path& output_path);
  void succeeded(const convert_to_vertical_docx::ConversionResult& result);
  // `rescue`: how the manuscript could still be read, when its encoding failed.
  void failed(const std::exception_ptr& error, const QString& trace, std::optional<Rescue> rescue);

 private:
  friend class ::ConversionRunnerTest;
  friend class ::ConversionRunTest;

  void launch(const std::filesystem::path& template_path, const std::filesystem::path& md_path,
              std::optional<Rescue> rescue,
              const convert_to_vertical_docx::ConversionOptions& choices);
  void schedule_poll();

  Converter _converter;
  // Shared with the worker, which may outlive the window when it is closed mid-run.
  std::shared_ptr<ResultQueue> _result_queue = std::make_shared<ResultQueue>();
  std::filesystem::path _chosen_output;
  std::optional<Job> _last_job;
  bool _pending = false;
};

// Ends the program at once while a worker may still be converting: removes every
// file the worker has begun and stops it from publishing one, then exits with
// status 0 without running destructors the worker still relies on.
[[noreturn]] void end_program_mid_run() noexcept;

}  // namespace docx_gui
