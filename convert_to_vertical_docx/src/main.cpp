// The command-line converter: convert_to_vertical_docx [template.docx] [book.md] [output.docx]
// Every argument is a path, taken verbatim; missing ones come from the kit.

#include <exception>
#include <filesystem>
#include <iostream>
#include <vector>

#include "convert_to_vertical_docx/conversion.hpp"
#include "convert_to_vertical_docx/kit.hpp"
#include "foundation/files.hpp"
#include "foundation/platform.hpp"

namespace {

namespace fs = std::filesystem;
using namespace convert_to_vertical_docx;
using foundation::display_path;
using foundation::trace_text;

struct Job {
  fs::path template_path;
  fs::path md_path;
  fs::path output_path;
};

Job job_from(const std::vector<fs::path>& arguments, const KitPaths& kit) {
  const auto argument_or = [&](std::size_t index, const fs::path& fallback) {
    return index < arguments.size() ? arguments[index] : fallback;
  };
  return Job{argument_or(0, kit.DEFAULT_TEMPLATE_PATH), argument_or(1, kit.DEFAULT_BOOK_MD_PATH),
             argument_or(2, kit.DEFAULT_OUTPUT_PATH)};
}

void print_report(const ConversionResult& result) {
  std::cout << "Title: " << result.title << '\n'
            << "Subtitle: " << result.subtitle.value_or("None") << '\n'
            << "Saved vertical DOCX: " << display_path(result.output_path) << '\n'
            << "paragraphs: " << result.paragraphs << " / chars: " << result.chars << '\n'
            << "All tasks completed successfully!\n";
}

int run(int argc, char** argv) {
  foundation::prepare_console();
  const KitPaths& kit = running_kit();
  const Job job = job_from(foundation::program_arguments(argc, argv), kit);
  std::cout << "Loading template..." << std::endl;
  print_report(convert_book_to_docx(job.template_path, job.md_path, job.output_path));
  std::cout.flush();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << trace_text(error) << std::flush;
  } catch (...) {
    std::cout.flush();
    std::cerr << "UnknownError: 原因不明の失敗です\n" << std::flush;
  }
  return 1;
}
