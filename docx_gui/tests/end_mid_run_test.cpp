// Closing the window while a conversion runs ends the program at once; whatever
// the worker had begun to write is gone.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <future>

#include "docx_gui/conversion_runner.hpp"
#include "docx_gui/desktop.hpp"
#include "foundation/temporary_file.hpp"
#include "test_support.hpp"

using namespace docx_gui;
namespace fs = std::filesystem;

namespace {

// In the child process: a worker caught halfway, its book begun under a hidden
// name and never finished, when the program is ended.
[[noreturn]] void close_while_the_worker_writes(const fs::path& book) {
  int argc = 1;
  char name[] = "end_mid_run_test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  std::promise<void> writing;
  ConversionRunner runner(nullptr,
                          [&](const publishing::BookRequest&,
                              const std::vector<publishing::Format>&, const fs::path& named_after,
                              const publishing::RunSeams&) -> std::vector<publishing::WrittenBook> {
                            foundation::TemporaryFile partial = foundation::TemporaryFile::beside(
                                publishing::resolve_output_path(named_after).output_path);
                            test_support::write_bytes(partial.path(), "half a book");
                            writing.set_value();
                            std::promise<void>().get_future().wait();
                            return {};
                          });
  if (runner.start(to_qstring(test_support::kit_template()), to_qstring(book))) {
    std::_Exit(2);
  }
  writing.get_future().wait();
  end_program_mid_run();
}

TEST(EndMidRunDeathTest, EndsWithStatusZeroAndLeavesNoPartOfTheBook) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const test_support::DeathTestFolder temp;
  const fs::path book = temp / "book.md";
  test_support::write_bytes(book, "# 本\n");
  EXPECT_EXIT(close_while_the_worker_writes(book), testing::ExitedWithCode(0), "");
  EXPECT_EQ(test_support::folder_names(temp.path()), std::vector<std::string>{"book.md"});
}

}  // namespace
