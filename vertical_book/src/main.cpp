// The batch converter: vertical_book [--format F] [--template T] [--notation] [-o OUT]
// MANUSCRIPT... Its work is in batch.hpp; here it meets the process.

#include <exception>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "convert_to_vertical_docx/kit.hpp"
#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/platform.hpp"
#include "vertical_book/batch.hpp"

namespace {

int run(int argc, char** argv) {
  // First, while this is the only thread: every thread started later must
  // leave an interrupt to the watcher this sets up.
  foundation::remove_temporary_files_on_interrupt();
  foundation::prepare_console();
  const auto& kit = convert_to_vertical_docx::running_kit();
  // CLI11 reads narrow strings; UTF-8 keeps Windows' wide names intact.
  std::vector<std::string> arguments;
  for (const auto& argument : foundation::program_arguments(argc, argv)) {
    arguments.push_back(foundation::display_path(argument));
  }
  const auto parsed = vertical_book::parse_command_line(
      arguments, {kit.DEFAULT_TEMPLATE_PATH, kit.DEFAULT_STYLESHEET_PATH}, std::cout, std::cerr);
  if (const int* status = std::get_if<int>(&parsed)) {
    return *status;
  }
  const vertical_book::Console console{std::cout, std::cerr,
                                       foundation::error_stream_is_terminal()};
  return vertical_book::run_batch(std::get<vertical_book::Plan>(parsed), console);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << foundation::trace_text(error) << std::flush;
  } catch (...) {
    std::cout.flush();
    std::cerr << "UnknownError: 原因不明の失敗です\n" << std::flush;
  }
  return vertical_book::SOME_FAILED;
}
