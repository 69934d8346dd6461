#pragma once
// The flag rules shared by every instruction that sets Z and N, for any record
// with the machine's register and flag fields (the emulator's state, which the
// general step and the run-mode loop's local copy both are).

#include <cstdint>

namespace quambo {

// Bit 7, the sign of the byte read as a signed number.
constexpr bool isNegativeByte(std::uint8_t value) {
  return value >= 128;
}

// Z := value is 0; N := bit 7 of value.
template <class Registers>
constexpr void setZeroNegative(Registers& registers, std::uint8_t value) {
  registers.zeroFlag = value == 0;
  registers.negativeFlag = isNegativeByte(value);
}

// A := value, V := false, Z and N from A: the loads, the logic, POP and the
// input instructions.
template <class Registers>
constexpr void loadAccumulator(Registers& registers, std::uint8_t value) {
  registers.accumulator = value;
  registers.overflowFlag = false;
  setZeroNegative(registers, value);
}

}  // namespace quambo
