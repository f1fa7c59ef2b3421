// libFuzzer entry: see fuzz_entries.hpp.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  convert_to_vertical_docx::fuzz::decode_any_text(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
