// The computed-goto twin of the switch floor: one indirect jump at the end of
// every instruction instead of the switch's shared one. For reference only.

#include "dispatch_floor.h"

namespace bench {

void runComputedGoto(FloorMachine& machine) {
  void* const stopLabel = &&stop;
  void* table[256];
  for (auto& entry : table) entry = stopLabel;
  table[kLdi] = &&ldi;
  table[kLda] = &&lda;
  table[kSta] = &&sta;
  table[kAdd] = &&add;
  table[kDec] = &&dec;
  table[kBnz] = &&bnz;

  auto& memory = machine.memory;
  std::uint8_t a = 0;
  std::uint8_t pc = 0;
  std::uint8_t operand = 0;
  bool zero = false, negative = false, carry = false, overflow = false;
  std::uint64_t count = 0;

#define DISPATCH()                                       \
  do {                                                   \
    ++count;                                             \
    operand = memory[static_cast<std::uint8_t>(pc + 1)]; \
    goto* table[memory[pc]];                             \
  } while (false)

  DISPATCH();
ldi:
  a = operand;
  overflow = false;
  zero = a == 0;
  negative = a > 127;
  pc = static_cast<std::uint8_t>(pc + 2);
  DISPATCH();
lda:
  a = memory[operand];
  overflow = false;
  zero = a == 0;
  negative = a > 127;
  pc = static_cast<std::uint8_t>(pc + 2);
  DISPATCH();
sta:
  memory[operand] = a;
  pc = static_cast<std::uint8_t>(pc + 2);
  DISPATCH();
add : {
  const std::uint8_t b = memory[operand];
  const unsigned sum = unsigned{a} + unsigned{b};
  const auto result = static_cast<std::uint8_t>(sum);
  carry = sum > 255;
  zero = result == 0;
  negative = result > 127;
  overflow = ((a ^ result) & (b ^ result) & 0x80) != 0;
  a = result;
  pc = static_cast<std::uint8_t>(pc + 2);
  DISPATCH();
}
dec:
  a = static_cast<std::uint8_t>(a - 1);
  zero = a == 0;
  negative = a > 127;
  pc = static_cast<std::uint8_t>(pc + 1);
  DISPATCH();
bnz:
  pc = zero ? static_cast<std::uint8_t>(pc + 2) : operand;
  DISPATCH();
stop:
#undef DISPATCH
  machine.accumulator = a;
  machine.programCounter = static_cast<std::uint8_t>(pc + 1);
  machine.zeroFlag = zero;
  machine.negativeFlag = negative;
  machine.carryFlag = carry;
  machine.overflowFlag = overflow;
  machine.instructions = count;
}

}  // namespace bench
