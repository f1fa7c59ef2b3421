// Whole packages the engine wrote before it read the template once and cleaned
// the package in memory: the same manuscripts and options must still give
// exactly these entries, and on the platforms we build the golden files on,
// exactly these bytes.

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "convert_to_vertical_docx/conversion.hpp"
#include "test_support.hpp"

using namespace convert_to_vertical_docx;
using namespace test_support;

namespace {

std::string crc_text(std::string_view bytes) {
  const auto crc =
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc));
  return text;
}

// The manifest of a package as the golden files give it: the whole file's
// size and CRC-32, then each entry's name, method, date and time, size and
// CRC-32 of its content.
std::vector<std::string> manifest(const fs::path& docx, bool with_file) {
  std::vector<std::string> lines;
  const std::string bytes = read_bytes(docx);
  if (with_file) {
    lines.push_back("file " + std::to_string(bytes.size()) + " " + crc_text(bytes));
  }
  const Parts parts = read_package(docx);
  const std::vector<LocalHeader> headers = local_headers(bytes);
  EXPECT_EQ(parts.size(), headers.size());
  for (std::size_t i = 0; i < parts.size() && i < headers.size(); ++i) {
    const LocalHeader& header = headers[i];
    char when[32];
    std::snprintf(when, sizeof when, "%04u-%02u-%02uT%02u:%02u:%02u", 1980 + (header.dos_date >> 9),
                  (header.dos_date >> 5) & 0xF, header.dos_date & 0x1F, header.dos_time >> 11,
                  (header.dos_time >> 5) & 0x3F, (header.dos_time & 0x1F) * 2);
    lines.push_back(header.name + " " + std::to_string(header.method) + " " + when + " " +
                    std::to_string(parts[i].second.size()) + " " + crc_text(parts[i].second));
  }
  return lines;
}

std::vector<std::string> golden_manifest(const fs::path& path, bool with_file) {
  std::istringstream text(read_bytes(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    if (!line.starts_with("#") && (with_file || !line.starts_with("file "))) {
      lines.push_back(line);
    }
  }
  return lines;
}

TEST(PackageIdentity, TheEngineWritesWhatItWroteBefore) {
  const fs::path golden = fs::path(VDOCX_GOLDEN_DIR);
  const fs::path sample =
      golden.parent_path().parent_path().parent_path() / "examples" / "sample" / "book.md";
  struct Case {
    const char* name;
    fs::path manuscript;
    ConversionOptions options;
  };
  ConversionOptions every_option;
  every_option.notation = true;
  every_option.table_of_contents = true;
  every_option.author = "港 太郎";
  every_option.images = true;
  const Case cases[] = {
      {"sample", sample, {}},
      {"every_mark", golden / "every_mark.md", {}},
      {"picture", golden / "picture.md", {}},
      {"every_option", golden / "picture.md", every_option},
  };
  // The books carry their manuscript's time.
  using namespace std::chrono;
  const sys_seconds manuscript_time = sys_days{2026y / 1 / 2} + 3h + 4min + 5s;
  // The golden bytes were made with the zlib of the Linux build.
#if defined(__linux__)
  const bool with_file = true;
#else
  const bool with_file = false;
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const fs::path manuscript = temp / "book.md";
    fs::copy_file(c.manuscript, manuscript);
    if (fs::exists(golden / "pictures")) {
      fs::copy(golden / "pictures", temp / "pictures");
    }
    fs::last_write_time(manuscript, file_clock::from_sys(manuscript_time));
    convert_book_to_docx(kit_template(), manuscript, temp / "out.docx", c.options);
    EXPECT_EQ(manifest(temp / "out.docx", with_file),
              golden_manifest(golden / (std::string(c.name) + ".package.txt"), with_file));
    expect_valid_docx(temp / "out.docx");
  }
}

}  // namespace
