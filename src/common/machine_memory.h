#pragma once
// The 256 bytes of the machine, filled once by the assembler and then run, in
// place, by every emulator run in turn.

#include <array>
#include <cstdint>

namespace quambo {

inline constexpr int kMemorySize = 256;
using Memory = std::array<std::uint8_t, kMemorySize>;

}  // namespace quambo
