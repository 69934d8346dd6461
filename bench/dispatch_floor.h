#pragma once
// The floor of the emulator's run mode: the loop program's instruction stream
// executed by the barest interpreters C++ allows, with the state in locals and
// nothing between two instructions but the dispatch. Only the opcodes of the
// loop program are decoded; any other byte stops the run like an illegal opcode.
//
// FLOOR_INSTRUCTIONS lists each decoded opcode with its effect, written once
// for both interpreters, over their locals: memory, a, x, sp, pc (at the
// opcode), operand (the byte after it), zero, negative, carry and overflow.

#include <array>
#include <cstdint>

namespace bench {

using Byte = std::uint8_t;

inline Byte wrap(int value) {
  return static_cast<Byte>(value);
}

// The flags of an addition a + b, b being 0 to 256 (an operand plus the carry).
inline Byte addWithFlags(int a, int b, bool& zero, bool& negative, bool& carry, bool& overflow) {
  const int sum = a + b;
  const Byte result = wrap(sum);
  carry = sum > 255;
  zero = result == 0;
  negative = result > 127;
  overflow = (a > 127 && b > 127 && result <= 127) || (a <= 127 && b <= 127 && result > 127);
  return result;
}

// The flags of a subtraction a - b; the carry is the borrow.
inline Byte subtractWithFlags(int a, int b, bool& zero, bool& negative, bool& carry,
                              bool& overflow) {
  carry = a < b;
  const Byte result = wrap(a + 256 - b);
  zero = result == 0;
  negative = result > 127;
  overflow = (a > 127 && b < 128 && result <= 127) || (a <= 127 && b >= 128 && result > 127);
  return result;
}

}  // namespace bench

// A := value; V cleared; Z and N from A.
#define FLOOR_LOAD(value) \
  a = (value);            \
  overflow = false;       \
  zero = a == 0;          \
  negative = a > 127
#define FLOOR_ADD(b) a = addWithFlags(a, (b), zero, negative, carry, overflow)
#define FLOOR_SUB(b) a = subtractWithFlags(a, (b), zero, negative, carry, overflow)
#define FLOOR_BRANCH(taken) pc = (taken) ? operand : wrap(pc + 2)

// X(name, code, effect): every opcode of the loop program but HLT, which stops.
#define FLOOR_INSTRUCTIONS(X)                                                                   \
  X(DEC, 5, a = wrap(a - 1); zero = a == 0; negative = a > 127; pc = wrap(pc + 1))              \
  X(SHL, 6, carry = (a & 0x80) != 0; FLOOR_LOAD(wrap(a << 1)); pc = wrap(pc + 1))               \
  X(SHR, 7, carry = (a & 0x01) != 0; FLOOR_LOAD(wrap(a >> 1)); pc = wrap(pc + 1))               \
  X(CMA, 3, FLOOR_LOAD(wrap(255 - a)); pc = wrap(pc + 1))                                       \
  X(TAX, 10, x = a; pc = wrap(pc + 1))                                                          \
  X(INX, 11, x = wrap(x + 1); zero = x == 0; negative = x > 127; pc = wrap(pc + 1))             \
  X(CLC, 13, carry = false; pc = wrap(pc + 1))                                                  \
  X(PSH, 16, sp = wrap(sp - 1); memory[sp] = a; pc = wrap(pc + 1))                              \
  X(POP, 17, FLOOR_LOAD(memory[sp]); sp = wrap(sp + 1); pc = wrap(pc + 1))                      \
  X(RET, 18, pc = memory[sp]; sp = wrap(sp + 1))                                                \
  X(LDA, 28, FLOOR_LOAD(memory[operand]); pc = wrap(pc + 2))                                    \
  X(LDX, 29, FLOOR_LOAD(memory[wrap(operand + x)]); pc = wrap(pc + 2))                          \
  X(LDI, 30, FLOOR_LOAD(operand); pc = wrap(pc + 2))                                            \
  X(LSI, 32, sp = operand; pc = wrap(pc + 2))                                                   \
  X(STA, 33, memory[operand] = a; pc = wrap(pc + 2))                                            \
  X(STX, 34, memory[wrap(operand + x)] = a; pc = wrap(pc + 2))                                  \
  X(ADX, 36, FLOOR_ADD(memory[wrap(operand + x)]); pc = wrap(pc + 2))                           \
  X(ADC, 38, FLOOR_ADD(memory[operand] + carry); pc = wrap(pc + 2))                             \
  X(SUB, 41, FLOOR_SUB(memory[operand]); pc = wrap(pc + 2))                                     \
  X(SBI, 43, FLOOR_SUB(operand); pc = wrap(pc + 2))                                             \
  X(CPI, 49, subtractWithFlags(a, operand, zero, negative, carry, overflow); pc = wrap(pc + 2)) \
  X(ANI, 52, FLOOR_LOAD(a& operand); pc = wrap(pc + 2))                                         \
  X(ORA, 53, FLOOR_LOAD(a | memory[operand]); pc = wrap(pc + 2))                                \
  X(BZE, 57, FLOOR_BRANCH(zero))                                                                \
  X(BNZ, 58, FLOOR_BRANCH(!zero))                                                               \
  X(BCC, 62, FLOOR_BRANCH(!carry))                                                              \
  X(BVS, 63, FLOOR_BRANCH(overflow))                                                            \
  X(BLT, 65, FLOOR_BRANCH(negative != overflow))                                                \
  X(JSR, 73, sp = wrap(sp - 1); memory[sp] = wrap(pc + 2); pc = operand)

namespace bench {

// The machine as the floors leave it.
struct FloorMachine {
  std::array<std::uint8_t, 256> memory{};  // the image, changed in place by the run
  std::uint8_t accumulator = 0;            // A
  std::uint8_t indexRegister = 0;          // X
  std::uint8_t stackPointer = 0;           // SP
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
