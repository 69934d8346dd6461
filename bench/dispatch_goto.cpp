// The computed-goto twin of the switch floor: one indirect jump at the end of
// every instruction instead of the switch's shared one, over the same
// instruction effects (FLOOR_INSTRUCTIONS).

#include "dispatch_floor.h"

namespace bench {

void runComputedGoto(FloorMachine& machine) {
  void* table[256];
  for (auto& entry : table) entry = &&stop;
#define FLOOR_ENTRY(name, code, effect) table[code] = &&op_##name;
  FLOOR_INSTRUCTIONS(FLOOR_ENTRY)
#undef FLOOR_ENTRY

  auto& memory = machine.memory;
  Byte a = 0, x = 0, sp = 0, pc = 0, operand = 0;
  bool zero = false, negative = false, carry = false, overflow = false;
  std::uint64_t count = 0;

#define DISPATCH()                  \
  do {                              \
    ++count;                        \
    operand = memory[wrap(pc + 1)]; \
    goto* table[memory[pc]];        \
  } while (false)

  DISPATCH();
#define FLOOR_LABEL(name, code, effect) \
  op_##name : {                         \
    effect;                             \
    DISPATCH();                         \
  }
  FLOOR_INSTRUCTIONS(FLOOR_LABEL)
#undef FLOOR_LABEL
#undef DISPATCH
stop:
  machine.accumulator = a;
  machine.indexRegister = x;
  machine.stackPointer = sp;
  machine.programCounter = wrap(pc + 1);
  machine.zeroFlag = zero;
  machine.negativeFlag = negative;
  machine.carryFlag = carry;
  machine.overflowFlag = overflow;
  machine.instructions = count;
}

}  // namespace bench
