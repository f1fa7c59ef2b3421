// Packs the readable parts under a folder into a DOCX package, deterministically:
// entries sorted by name ([Content_Types].xml sorts first), Deflate, one fixed
// timestamp. Usage: pack_docx SOURCE_FOLDER OUTPUT.docx

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <vector>

#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/zip_archive.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t DEFLATE = 8;
constexpr std::uint8_t UNIX = 3;
constexpr std::uint32_t REGULAR_FILE_644 = 0100644u << 16;

// 2026-01-01 00:00 as local time, so the DOS timestamp is the same in any zone.
std::time_t fixed_timestamp() {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 1;
  when.tm_isdst = -1;
  return std::mktime(&when);
}

std::vector<std::string> part_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) {
      names.push_back(fs::relative(item.path(), folder).generic_string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pack_docx SOURCE_FOLDER OUTPUT.docx\n";
    return 2;
  }
  try {
    const fs::path folder = argv[1];
    foundation::ZipWriter writer;
    for (const std::string& name : part_names(folder)) {
      foundation::ZipEntry header;
      header.name = name;
      header.compression = DEFLATE;
      header.mtime = fixed_timestamp();
      header.opsys = UNIX;
      header.attributes = REGULAR_FILE_644;
      writer.add(header, foundation::read_file(folder / name, foundation::MAX_PART_BYTES));
    }
    foundation::write_file(argv[2], writer.finish());
    return 0;
  } catch (const std::exception& error) {
    std::cerr << foundation::trace_text(error);
    return 1;
  }
}
