#include "docx_gui/conversion_runner.hpp"

#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "book_model/manuscript.hpp"
#include "docx_gui/desktop.hpp"
#include "docx_gui/guarded.hpp"
#include "foundation/files.hpp"
#include "foundation/temporary_file.hpp"
#include "publishing/output_naming.hpp"

namespace docx_gui {

namespace fs = std::filesystem;
using foundation::Failure;
using publishing::Format;
using publishing::OutputChoice;
using publishing::WrittenBook;

namespace {

constexpr int POLL_INTERVAL_MS = 100;

// The entry's text without whitespace at either end, by the converter's own
// notion of whitespace (the ideographic space included).
QString trimmed(const QString& text) {
  const std::string utf8 = text.toStdString();
  const std::string_view inner = book_model::trim(utf8);
  return QString::fromUtf8(inner.data(), static_cast<qsizetype>(inner.size()));
}

bool asks_for(const std::vector<Format>& formats, Format format) {
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// Publishes the books from the manuscript itself, or from its text decoded
// in memory the way the rescue says. They are named after the manuscript, and
// its pictures are found from its folder, either way. The book the writers
// took is kept for the preview.
FinishedRun convert(const ConversionRunner::Job& job,
                    const ConversionRunner::Converter& converter) {
  const fs::path& md_path = job.request.md_path;
  publishing::BookRequest request = job.request;
  if (job.rescue) {
    request.text = rescued_manuscript(md_path, *job.rescue);
  }
  std::shared_ptr<const book_model::Book> written;
  publishing::RunSeams seams;
  seams.writing = [&written](Format, const book_model::Book& book) {
    if (!written) {  // every format of a run is written from the same book
      written = std::make_shared<const book_model::Book>(book);
    }
  };
  // Read before the books are published: once they are, nothing may fail the
  // run. A manuscript gone meanwhile is the run's to report, in its words.
  std::optional<epub_writer::EpubOptions> epub;
  try {
    epub = publishing::epub_options(request);
  } catch (const Failure&) {
  }
  FinishedRun run;
  run.books = converter(request, job.formats, job.named_after, seams);
  if (written && epub) {
    run.made = MadeBook{std::move(written), std::move(*epub), !asks_for(job.formats, Format::epub)};
  }
  return run;
}

// The rescue offered after `failure`; finding none is no failure of its own.
std::optional<Rescue> rescue_after(const ConversionRunner::Job& job,
                                   const foundation::Failure& failure) noexcept {
  if (job.rescue) {
    return std::nullopt;  // the copy failed too: offering it again would go round in circles
  }
  try {
    return find_rescue(job.request.md_path, failure);
  } catch (...) {
    return std::nullopt;
  }
}

bool is_folder(const fs::path& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

}  // namespace

ConversionRunner::ConversionRunner(QObject* parent, Converter converter)
    : QObject(parent),
      _converter(
          converter ? std::move(converter)
                    : [](const publishing::BookRequest& request, const std::vector<Format>& formats,
                         const fs::path& named_after, const publishing::RunSeams& seams) {
                        return publishing::publish_beside(request, formats, named_after, seams);
                      }) {}

std::optional<QString> ConversionRunner::start(const QString& template_text, const QString& md_text,
                                               const RunChoices& choices) {
  const QString template_trimmed = trimmed(template_text);
  const QString md_trimmed = trimmed(md_text);
  if (md_trimmed.isEmpty()) {
    return QStringLiteral("原稿ファイル（.md / .txt）を選んでください。");
  }
  if (template_trimmed.isEmpty() && asks_for(choices.formats, Format::docx)) {
    return QStringLiteral("テンプレート（.docx）を選んでください。");
  }
  const fs::path md_path = to_path(md_trimmed);
  if (!foundation::path_exists(md_path)) {
    // The place looked at, in full: the author may have typed it, or moved the file.
    return QStringLiteral("指定された原稿ファイルが見つかりません。\n\n") + md_trimmed;
  }
  Job job;
  job.request.md_path = md_path;
  job.request.template_path = to_path(template_trimmed);
  job.request.stylesheet = choices.stylesheet;
  job.request.reading = choices.reading;
  job.request.info = choices.info;
  if (choices.cover) {
    // A window has no working folder of the author's: the manuscript's serves.
    job.request.cover = md_path.parent_path() / *choices.cover;
  }
  job.request.colophon = choices.colophon;
  job.request.reading_guide = choices.reading_guide;
  job.request.chapter_page = choices.chapter_page;
  job.request.encoding = choices.encoding;
  job.request.word_reading_guide = choices.word_reading_guide;
  job.formats = choices.formats;
  if (!choices.output_folder.empty() && !is_folder(choices.output_folder)) {
    return QStringLiteral(
               "出力先フォルダーが見つかりません：%1\n\n「仕上げ」で出力先フォルダーを"
               "選び直すか、「原稿と同じフォルダーに出力する」を選んでください。")
        .arg(to_qstring(choices.output_folder));
  }
  job.named_after = publishing::books_named_after(
      md_path, choices.output_folder, choices.reading.format == book_model::ManuscriptFormat::docx);
  launch(std::move(job));
  return std::nullopt;
}

void ConversionRunner::start_rescue(Rescue rescue) {
  if (_pending || !_last_job) {
    throw Failure(foundation::kind::runtime, "読み直す原稿がありません。");
  }
  Job job = *_last_job;
  job.rescue = rescue;
  launch(std::move(job));
}

void ConversionRunner::launch(Job job) {
  const std::vector<OutputChoice> outputs =
      publishing::free_names_beside(job.named_after, job.formats);
  _chosen_outputs.clear();
  for (const OutputChoice& output : outputs) {
    _chosen_outputs.push_back(output.output_path);
  }
  _pending = true;
  _last_job = job;
  emit started(outputs);

  // The worker owns copies of the paths, the converter and a share of the
  // queue: it may outlive the window when the window is closed during a run.
  std::thread([job = std::move(job), converter = _converter, queue = _result_queue] {
    work(job, converter, *queue);
  }).detach();
  schedule_poll();
}

void ConversionRunner::work(const Job& job, const Converter& converter,
                            ResultQueue& queue) noexcept {
  try {
    try {
      queue.put(convert(job, converter));
    } catch (const foundation::Failure& failure) {
      queue.put(ConversionFailure{std::current_exception(), foundation::trace_text(failure),
                                  rescue_after(job, failure)});
    } catch (const std::exception& error) {
      queue.put(
          ConversionFailure{std::current_exception(), foundation::trace_text(error), std::nullopt});
    } catch (...) {
      queue.put(ConversionFailure{std::current_exception(), "UnknownError: 原因不明の失敗です\n",
                                  std::nullopt});
    }
  } catch (...) {
    // Not even the failure could be queued (memory is exhausted); nothing is left to do.
  }
}

void ConversionRunner::schedule_poll() {
  QTimer::singleShot(POLL_INTERVAL_MS, this, [this] { guarded([this] { _poll_result_queue(); }); });
}

void ConversionRunner::_poll_result_queue() {
  std::optional<ResultItem> item = _result_queue->try_take();
  if (!item) {
    schedule_poll();
    return;
  }
  _pending = false;
  _made_book.reset();  // a failed run has nothing to show; a success shows its own book
  if (auto* run = std::get_if<FinishedRun>(&*item)) {
    for (const WrittenBook& book : run->books) {
      if (std::find(_chosen_outputs.begin(), _chosen_outputs.end(), book.output_path) ==
          _chosen_outputs.end()) {
        emit placed_elsewhere(book.output_path);
      }
    }
    if (run->made) {
      _made_book = std::move(run->made);
    }
    emit succeeded(run->books);
  } else {
    const auto& failure = std::get<ConversionFailure>(*item);
    emit failed(failure.error, QString::fromStdString(failure.trace), failure.rescue);
  }
}

void end_program_mid_run() noexcept {
  foundation::abandon_temporary_files();
  std::cout.flush();
  std::cerr.flush();
  foundation::restore_console();
  std::_Exit(0);
}

}  // namespace docx_gui
