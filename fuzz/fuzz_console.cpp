// libFuzzer target: see tests/support/fuzz_entries.h for what the bytes mean.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quambo::testing::decodeConsoleBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
