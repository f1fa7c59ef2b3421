#include "docx_gui/conversion_runner.hpp"

#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "convert_to_vertical_docx/manuscript.hpp"
#include "document_layer/files.hpp"
#include "document_layer/temporary_file.hpp"
#include "docx_gui/desktop.hpp"
#include "docx_gui/guarded.hpp"
#include "docx_gui/output_naming.hpp"

namespace docx_gui {

namespace fs = std::filesystem;
using convert_to_vertical_docx::ConversionOptions;
using convert_to_vertical_docx::ConversionResult;

namespace {

constexpr int POLL_INTERVAL_MS = 100;

ConversionResult convert_with_engine(const fs::path& template_path, const fs::path& md_path,
                                     const fs::path& output_path,
                                     const ConversionOptions& options) {
  return convert_to_vertical_docx::convert_book_to_docx(template_path, md_path, output_path,
                                                        options);
}

// The entry's text without whitespace at either end, by the converter's own
// notion of whitespace (the ideographic space included).
QString trimmed(const QString& text) {
  const std::string utf8 = text.toStdString();
  const std::string_view inner = convert_to_vertical_docx::trim(utf8);
  return QString::fromUtf8(inner.data(), static_cast<qsizetype>(inner.size()));
}

}  // namespace

ConversionRunner::ConversionRunner(QObject* parent, Converter converter)
    : QObject(parent), _converter(converter ? std::move(converter) : convert_with_engine) {}

std::optional<QString> ConversionRunner::start(const QString& template_text,
                                               const QString& md_text) {
  const QString template_trimmed = trimmed(template_text);
  const QString md_trimmed = trimmed(md_text);
  if (md_trimmed.isEmpty()) {
    return QStringLiteral("原稿ファイル（.md / .txt）を選んでください。");
  }
  if (template_trimmed.isEmpty()) {
    return QStringLiteral("テンプレート（.docx）を選んでください。");
  }
  const fs::path md_path = to_path(md_trimmed);
  if (!document_layer::path_exists(md_path)) {
    return QStringLiteral("指定された原稿ファイルが見つかりません。");
  }
  const OutputChoice output = resolve_output_path(md_path);
  _chosen_output = output.output_path;
  _pending = true;
  emit started(output.output_path, output.renamed);

  // The worker owns copies of the paths, the converter and a share of the
  // queue: it may outlive the window when the window is closed during a run.
  Job job{to_path(template_trimmed), md_path, output.output_path};
  std::thread([job = std::move(job), converter = _converter, queue = _result_queue] {
    work(job, converter, *queue);
  }).detach();
  schedule_poll();
  return std::nullopt;
}

void ConversionRunner::work(const Job& job, const Converter& converter,
                            ResultQueue& queue) noexcept {
  try {
    try {
      ConversionOptions options;
      // Another program may create a file at the chosen name while the book is
      // made; the book then takes the next free name instead of replacing it.
      options.next_free_name = [md_path = job.md_path] {
        return resolve_output_path(md_path).output_path;
      };
      queue.put(converter(job.template_path, job.md_path, job.output_path, options));
    } catch (const std::exception& error) {
      queue.put(ConversionFailure{std::current_exception(), document_layer::trace_text(error)});
    } catch (...) {
      queue.put(ConversionFailure{std::current_exception(), "UnknownError: 原因不明の失敗です\n"});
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
  if (const auto* result = std::get_if<ConversionResult>(&*item)) {
    if (result->output_path != _chosen_output) {
      emit placed_elsewhere(result->output_path);
    }
    emit succeeded(*result);
  } else {
    const auto& failure = std::get<ConversionFailure>(*item);
    emit failed(failure.error, QString::fromStdString(failure.trace));
  }
}

void end_program_mid_run() noexcept {
  document_layer::abandon_temporary_files();
  std::cout.flush();
  std::cerr.flush();
  document_layer::restore_console();
  std::_Exit(0);
}

}  // namespace docx_gui
