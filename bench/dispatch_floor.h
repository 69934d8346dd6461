#pragma once
// The floor of the emulator's run mode: the loop program's instruction stream
// executed by the barest interpreters C++ allows, with the state in locals and
// nothing between two instructions but the dispatch. Only the opcodes of the
// loop program are decoded; any other byte stops the run like an illegal opcode.

#include <array>
#include <cstdint>

namespace bench {

inline constexpr std::uint8_t kHlt = 1;
inline constexpr std::uint8_t kDec = 5;
inline constexpr std::uint8_t kLda = 28;
inline constexpr std::uint8_t kLdi = 30;
inline constexpr std::uint8_t kSta = 33;
inline constexpr std::uint8_t kAdd = 35;
inline constexpr std::uint8_t kBnz = 58;

// The machine as the floors leave it.
struct FloorMachine {
  std::array<std::uint8_t, 256> memory{};  // the image, changed in place by the run
  std::uint8_t accumulator = 0;            // A
  std::uint8_t programCounter = 0;         // PC: one past the byte that stopped the run
  bool zeroFlag = false;                   // Z
  bool negativeFlag = false;               // N
  bool carryFlag = false;                  // C
  bool overflowFlag = false;               // V
  std::uint64_t instructions = 0;          // instructions executed, the stopping one included
};

// Both run from address 0 with registers and flags 0 until HLT or an
// undecoded byte.
void runSwitch(FloorMachine& machine);
void runComputedGoto(FloorMachine& machine);

}  // namespace bench
