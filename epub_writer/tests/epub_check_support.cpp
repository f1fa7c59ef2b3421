#include <gtest/gtest.h>

#include <map>

#include "epub_reader.hpp"

namespace epub_test {

void keep_for_epubcheck(const fs::path& epub) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string stem = test != nullptr
                               ? std::string(test->test_suite_name()) + "." + test->name()
                               : "outside-a-test";
  // Parameterised names hold slashes.
  std::string name;
  for (const char c : stem) {
    name += c == '/' ? '_' : c;
  }
  static std::map<std::string, int> kept;
  const fs::path folder(VDOCX_EPUBCHECK_BOOKS);
  fs::create_directories(folder);
  // Books are byte for byte reproducible, and many tests write the same one:
  // each is checked once.
  const std::string bytes = test_support::read_bytes(epub);
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.file_size() == bytes.size() && test_support::read_bytes(entry.path()) == bytes) {
      return;
    }
  }
  const fs::path copy = folder / (name + "." + std::to_string(++kept[name]) + ".epub");
  fs::copy_file(epub, copy, fs::copy_options::overwrite_existing);
}

}  // namespace epub_test
