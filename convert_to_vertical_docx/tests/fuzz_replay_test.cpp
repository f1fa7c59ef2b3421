// Replays the fuzz seeds and every input a fuzzer has found, so that a fixed
// finding stays fixed in every build, the sanitizer build included.

#include <gtest/gtest.h>

#include <functional>

#include "fuzz_entries.hpp"
#include "test_support.hpp"

using namespace test_support;
namespace fuzz = convert_to_vertical_docx::fuzz;

namespace {

const fs::path FUZZ_DIR = VDOCX_FUZZ_DIR;

void replay(const std::string& target, const std::function<void(std::string_view)>& entry) {
  int replayed = 0;
  for (const char* kind : {"corpus", "regressions"}) {
    for (const auto& file : fs::directory_iterator(FUZZ_DIR / kind / target)) {
      if (!file.is_regular_file() || file.path().filename().string().starts_with(".")) {
        continue;
      }
      SCOPED_TRACE(file.path());
      EXPECT_NO_THROW(entry(read_bytes(file.path())));
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0);
}

TEST(FuzzReplay, Manuscripts) {
  replay("manuscript",
         [](std::string_view bytes) { fuzz::convert_manuscript(bytes, kit_template()); });
}

TEST(FuzzReplay, Templates) {
  replay("template", fuzz::convert_with_template);
}

TEST(FuzzReplay, CleanUp) {
  replay("cleanup", fuzz::clean_up_package);
}

TEST(FuzzReplay, Pictures) {
  replay("picture", fuzz::read_picture);
}

TEST(FuzzReplay, Annotations) {
  replay("annotations",
         [](std::string_view bytes) { fuzz::write_annotated_text(bytes, kit_template()); });
}

TEST(FuzzReplay, WordManuscripts) {
  replay("docx_reader",
         [](std::string_view bytes) { fuzz::read_word_manuscript(bytes, kit_template()); });
}

TEST(FuzzReplay, Stylesheets) {
  replay("stylesheet", fuzz::write_with_stylesheet);
}

TEST(FuzzReplay, BookInformation) {
  replay("book_info",
         [](std::string_view bytes) { fuzz::check_book_information(bytes, kit_template()); });
}

TEST(FuzzReplay, TextDecoding) {
  replay("text_decoding", fuzz::decode_any_text);
}

}  // namespace
