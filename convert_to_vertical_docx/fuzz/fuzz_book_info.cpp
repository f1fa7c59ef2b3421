// libFuzzer entry: see fuzz_entries.hpp.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  convert_to_vertical_docx::fuzz::check_book_information(bytes, VDOCX_KIT_TEMPLATE);
  return 0;
}
