// The instruction set. Every opcode is written once, in performInstruction,
// a template over the "environment" that the instruction reaches outside the
// machine (input and output, the break point, the access mark). Two
// environments use it:
//
//   - PortEnvironment forwards to MachinePorts; executeInstruction uses it for
//     show mode, the traced run and the tests.
//   - FastEnvironment is the run-mode loop's: the registers live in a local
//     record that the compiler keeps in machine registers (nothing takes its
//     address once everything is inlined, and a byte store into memory
//     cannot alias it), show-mode work compiles away, and the input and
//     output instructions, which are rare and slow anyway, copy the state
//     back, run out of line and reload it.
//
// So runUntilKeyOrStop is a plain switch-dispatch loop. It makes no call
// between two instructions: a call would force the registers out to memory.
// The keyboard (for the caller's Escape test) and the pending-signal flag are
// looked at every few hundred instructions, a microsecond or so apart, and
// before every input or output instruction, so a key typed while the program
// runs is still never taken as its input.

#include "emulator/machine.h"

#include <array>
#include <string_view>

#include "common/flags.h"
#include "common/instruction_set.h"
#include "common/pending_signal.h"
#include "console/console.h"

namespace quambo {

void buildDisplayMnemonics(DisplayMnemonics& names) {
  for (auto& entry : names) entry = {'?', '?', '?'};
  for (const InstructionRow& row : kInstructions)
    names[row.code] = {row.name[0], row.name[1], row.name[2]};
  names[kMacCode] = {kMacName[0], kMacName[1], kMacName[2]};
}

namespace {

// The switch below names every instruction by its mnemonic.
consteval std::uint8_t op(std::string_view name) {
  return opcodeOf(name);
}

// The switch lists the input and output instructions by name, INI to OTA;
// they must be the table's input and output rows, every one of them.
consteval bool ioCasesMatchTheTable() {
  constexpr std::array<std::string_view, 9> cases = {"INI", "INH", "INB", "INA", "OTI",
                                                     "OTC", "OTH", "OTB", "OTA"};
  int rows = 0;
  for (const InstructionRow& row : kInstructions) rows += row.operand == OperandKind::InputOutput;
  for (const std::string_view name : cases)
    if (!isInputOutputOpcode(opcodeOf(name))) return false;
  return rows == static_cast<int>(cases.size());
}
static_assert(ioCasesMatchTheTable());

constexpr std::uint8_t wrap(int value) {
  return static_cast<std::uint8_t>(value);
}

// a + b with every flag; b is 0 to 256 (operand plus carry for ADC, ACX, ACI).
template <class State>
inline std::uint8_t addWithFlags(State& s, int a, int b) {
  const int sum = a + b;
  const std::uint8_t result = wrap(sum);
  s.carryFlag = sum > 255;
  setZeroNegative(s, result);
  s.overflowFlag = (a > 127 && b > 127 && result <= 127) || (a <= 127 && b <= 127 && result > 127);
  return result;
}

// a - b with every flag; C is the borrow (set when a < b). b is 0 to 256
// (operand plus carry for SBC, SCX, SCI).
template <class State>
inline std::uint8_t subtractWithFlags(State& s, int a, int b) {
  s.carryFlag = a < b;
  const std::uint8_t result = wrap(a + 256 - b);
  setZeroNegative(s, result);
  s.overflowFlag = (a > 127 && b < 128 && result <= 127) || (a <= 127 && b >= 128 && result > 127);
  return result;
}

// A two-byte opcode with PC at the operand: the operand, and PC past it.
template <class State>
inline std::uint8_t takeOperand(State& s, const Memory& m) {
  const std::uint8_t operand = m[s.programCounter];
  s.programCounter = wrap(s.programCounter + 1);
  return operand;
}

template <class State>
inline void branch(State& s, const Memory& m, bool taken) {
  s.programCounter = taken ? m[s.programCounter] : wrap(s.programCounter + 1);
}

// The memory accesses of an instruction, with their access marks in show mode.
// (Plain functions forced inline rather than lambdas: so the compiler keeps
// the run-mode registers in machine registers.)
template <class State, class Environment>
[[gnu::always_inline]] inline std::uint8_t readCell(State& s, const Memory& m, Environment& env,
                                                    std::uint8_t address) {
  const std::uint8_t value = m[address];
  if (s.showMode) env.cellAccessed(s, address);
  return value;
}

// M of a direct instruction.
template <class State, class Environment>
[[gnu::always_inline]] inline std::uint8_t direct(State& s, const Memory& m, Environment& env) {
  return readCell(s, m, env, takeOperand(s, m));
}

// M of an indexed instruction.
template <class State, class Environment>
[[gnu::always_inline]] inline std::uint8_t indexed(State& s, const Memory& m, Environment& env) {
  return readCell(s, m, env, wrap(takeOperand(s, m) + s.indexRegister));
}

template <class State, class Environment>
[[gnu::always_inline]] inline void storeAccumulator(State& s, Memory& m, Environment& env,
                                                    std::uint8_t address) {
  m[address] = s.accumulator;
  if (s.showMode) env.cellAccessed(s, address);
}

template <class State, class Environment>
[[gnu::always_inline]] inline void push(State& s, Memory& m, Environment& env, std::uint8_t value) {
  s.stackPointer = wrap(s.stackPointer - 1);
  m[s.stackPointer] = value;
  if (s.showMode) env.cellAccessed(s, s.stackPointer);
}

// The effect of the opcode in currentOpcode, PC already past the opcode byte.
// A byte that is no opcode stops the run.
template <class State, class Environment>
[[gnu::always_inline]] inline void performInstruction(State& s, Memory& m, Environment& env) {
  switch (s.currentOpcode) {
    case op("NOP"):
      if (s.showMode) env.breakPoint(s);
      break;
    case op("HLT"):
      s.status = RunStatus::Halted;
      break;
    case op("CLA"):
      s.accumulator = 0;
      break;
    case op("CMA"):
      loadAccumulator(s, wrap(255 - s.accumulator));
      break;
    case op("INC"):
      s.accumulator = wrap(s.accumulator + 1);
      setZeroNegative(s, s.accumulator);
      break;
    case op("DEC"):
      s.accumulator = wrap(s.accumulator - 1);
      setZeroNegative(s, s.accumulator);
      break;
    case op("SHL"):
      s.carryFlag = (s.accumulator & 0x80) != 0;
      loadAccumulator(s, wrap(s.accumulator << 1));
      break;
    case op("SHR"):
      s.carryFlag = (s.accumulator & 0x01) != 0;
      loadAccumulator(s, wrap(s.accumulator >> 1));
      break;
    case op("ASR"):
      s.carryFlag = (s.accumulator & 0x01) != 0;
      loadAccumulator(s, wrap((s.accumulator >> 1) | (s.accumulator & 0x80)));
      break;
    case op("CLX"):
      s.indexRegister = 0;
      break;
    case op("TAX"):
      s.indexRegister = s.accumulator;
      break;
    case op("INX"):
      s.indexRegister = wrap(s.indexRegister + 1);
      setZeroNegative(s, s.indexRegister);
      break;
    case op("DEX"):
      s.indexRegister = wrap(s.indexRegister - 1);
      setZeroNegative(s, s.indexRegister);
      break;
    case op("CLC"):
      s.carryFlag = false;
      break;
    case op("CMC"):
      s.carryFlag = !s.carryFlag;
      break;
    case op("CLV"):
      s.overflowFlag = false;
      break;
    case op("PSH"):
      push(s, m, env, s.accumulator);
      break;
    case op("POP"): {
      loadAccumulator(s, readCell(s, m, env, s.stackPointer));
      s.stackPointer = wrap(s.stackPointer + 1);
      break;
    }
    case op("RET"):
      s.programCounter = m[s.stackPointer];
      s.stackPointer = wrap(s.stackPointer + 1);
      break;
    case op("INI"):
    case op("INH"):
    case op("INB"):
    case op("INA"):
    case op("OTI"):
    case op("OTC"):
    case op("OTH"):
    case op("OTB"):
    case op("OTA"):
      env.inputOutput(s);
      break;
    case op("LDA"):
      loadAccumulator(s, direct(s, m, env));
      break;
    case op("LDX"):
      loadAccumulator(s, indexed(s, m, env));
      break;
    case op("LDI"):
      loadAccumulator(s, takeOperand(s, m));
      break;
    case op("LSP"):
      s.stackPointer = m[takeOperand(s, m)];
      break;
    case op("LSI"):
      s.stackPointer = takeOperand(s, m);
      break;
    case op("STA"):
      storeAccumulator(s, m, env, takeOperand(s, m));
      break;
    case op("STX"):
      storeAccumulator(s, m, env, wrap(takeOperand(s, m) + s.indexRegister));
      break;
    case op("ADD"):
      s.accumulator = addWithFlags(s, s.accumulator, direct(s, m, env));
      break;
    case op("ADX"):
      s.accumulator = addWithFlags(s, s.accumulator, indexed(s, m, env));
      break;
    case op("ADI"):
      s.accumulator = addWithFlags(s, s.accumulator, takeOperand(s, m));
      break;
    case op("ADC"):
      s.accumulator = addWithFlags(s, s.accumulator, direct(s, m, env) + s.carryFlag);
      break;
    case op("ACX"):
      s.accumulator = addWithFlags(s, s.accumulator, indexed(s, m, env) + s.carryFlag);
      break;
    case op("ACI"):
      s.accumulator = addWithFlags(s, s.accumulator, takeOperand(s, m) + s.carryFlag);
      break;
    case op("SUB"):
      s.accumulator = subtractWithFlags(s, s.accumulator, direct(s, m, env));
      break;
    case op("SBX"):
      s.accumulator = subtractWithFlags(s, s.accumulator, indexed(s, m, env));
      break;
    case op("SBI"):
      s.accumulator = subtractWithFlags(s, s.accumulator, takeOperand(s, m));
      break;
    case op("SBC"):
      s.accumulator = subtractWithFlags(s, s.accumulator, direct(s, m, env) + s.carryFlag);
      break;
    case op("SCX"):
      s.accumulator = subtractWithFlags(s, s.accumulator, indexed(s, m, env) + s.carryFlag);
      break;
    case op("SCI"):
      s.accumulator = subtractWithFlags(s, s.accumulator, takeOperand(s, m) + s.carryFlag);
      break;
    case op("CMP"):
      subtractWithFlags(s, s.accumulator, direct(s, m, env));
      break;
    case op("CPX"):
      subtractWithFlags(s, s.accumulator, indexed(s, m, env));
      break;
    case op("CPI"):
      subtractWithFlags(s, s.accumulator, takeOperand(s, m));
      break;
    case op("ANA"):
      loadAccumulator(s, s.accumulator & direct(s, m, env));
      break;
    case op("ANX"):
      loadAccumulator(s, s.accumulator & indexed(s, m, env));
      break;
    case op("ANI"):
      loadAccumulator(s, s.accumulator & takeOperand(s, m));
      break;
    case op("ORA"):
      loadAccumulator(s, s.accumulator | direct(s, m, env));
      break;
    case op("ORX"):
      loadAccumulator(s, s.accumulator | indexed(s, m, env));
      break;
    case op("ORI"):
      loadAccumulator(s, s.accumulator | takeOperand(s, m));
      break;
    case op("BRN"):
      branch(s, m, true);
      break;
    case op("BZE"):
      branch(s, m, s.zeroFlag);
      break;
    case op("BNZ"):
      branch(s, m, !s.zeroFlag);
      break;
    case op("BNG"):
      branch(s, m, s.negativeFlag);
      break;
    case op("BPZ"):
      branch(s, m, !s.negativeFlag);
      break;
    case op("BCS"):
      branch(s, m, s.carryFlag);
      break;
    case op("BCC"):
      branch(s, m, !s.carryFlag);
      break;
    case op("BVS"):
      branch(s, m, s.overflowFlag);
      break;
    case op("BVC"):
      branch(s, m, !s.overflowFlag);
      break;
    case op("BLT"):
      branch(s, m, s.negativeFlag != s.overflowFlag);
      break;
    case op("BGE"):
      branch(s, m, s.negativeFlag == s.overflowFlag);
      break;
    case op("BLE"):
      branch(s, m, s.zeroFlag || s.negativeFlag != s.overflowFlag);
      break;
    case op("BGT"):
      branch(s, m, !s.zeroFlag && s.negativeFlag == s.overflowFlag);
      break;
    case op("JLT"):
      branch(s, m, s.carryFlag);
      break;
    case op("JGE"):
      branch(s, m, !s.carryFlag);
      break;
    case op("JLE"):
      branch(s, m, s.carryFlag || s.zeroFlag);
      break;
    case op("JGT"):
      branch(s, m, !s.carryFlag && !s.zeroFlag);
      break;
    case op("JSR"): {
      // The target is read before the push, which may overwrite it.
      const std::uint8_t target = m[s.programCounter];
      push(s, m, env, wrap(s.programCounter + 1));
      s.programCounter = target;
      break;
    }
    default:  // a byte past the table: no opcode
      s.status = RunStatus::IllegalOpcode;
      break;
  }
}

struct PortEnvironment {
  MachinePorts& ports;  // where the instruction reaches outside the machine
  void inputOutput(MachineState& s) { ports.inputOutput(s); }
  void breakPoint(MachineState& s) { ports.breakPoint(s); }
  void cellAccessed(MachineState& s, std::uint8_t address) { ports.cellAccessed(s, address); }
};

// The registers of the run-mode loop: what an instruction works on, in
// plain fields the compiler keeps in machine registers. Run mode has no
// break point and no access marks, and says so at compile time.
struct FastRegisters {
  static constexpr bool showMode = false;  // run mode
  std::uint8_t accumulator;                // A
  std::uint8_t indexRegister;              // X
  std::uint8_t stackPointer;               // SP
  std::uint8_t programCounter;             // PC
  bool zeroFlag;                           // Z
  bool negativeFlag;                       // N
  bool carryFlag;                          // C
  bool overflowFlag;                       // V
  std::uint8_t currentOpcode;              // the opcode being executed
  RunStatus status;                        // Running until the run stops
};

[[gnu::always_inline]] inline void copyRegisters(const MachineState& from, FastRegisters& to) {
  to.accumulator = from.accumulator;
  to.indexRegister = from.indexRegister;
  to.stackPointer = from.stackPointer;
  to.programCounter = from.programCounter;
  to.zeroFlag = from.zeroFlag;
  to.negativeFlag = from.negativeFlag;
  to.carryFlag = from.carryFlag;
  to.overflowFlag = from.overflowFlag;
  to.currentOpcode = from.currentOpcode;
  to.status = from.status;
}

// The caller's state is brought up to date around an input or output and when
// the run stops: then the instruction is a one-byte one with PC just past it,
// so the fetched opcode and operand are the bytes around PC. (Kept out of the
// loop, they leave it a register to spare. When the loop is left for a waiting
// key they mean nothing: the next step fetches again.)
[[gnu::always_inline]] inline void copyRegisters(const FastRegisters& from, const Memory& memory,
                                                 MachineState& to) {
  to.accumulator = from.accumulator;
  to.indexRegister = from.indexRegister;
  to.stackPointer = from.stackPointer;
  to.programCounter = from.programCounter;
  to.zeroFlag = from.zeroFlag;
  to.negativeFlag = from.negativeFlag;
  to.carryFlag = from.carryFlag;
  to.overflowFlag = from.overflowFlag;
  to.currentOpcode = memory[wrap(from.programCounter - 1)];
  to.currentOperand = memory[from.programCounter];
  to.status = from.status;
}

// Instructions run between two looks at the keyboard and the signal flag: a
// microsecond or so, far below what a user can notice.
constexpr int kInstructionsPerKeyTest = 256;

// The input and output instructions work on the caller's state, brought up to
// date. Before one of them the keyboard is looked at once more: a key typed
// while the program ran belongs to the caller's Escape test, not to the
// program's input.
struct FastEnvironment {
  MachineState& shared;     // the caller's state, current only around an input or output
  const Memory& memory;     // the machine's memory
  MachinePorts& ports;      // the program's input and output
  Console& keyboard;        // where a waiting key is seen
  bool keyWaiting = false;  // an instruction was put back because a key was waiting

  [[gnu::always_inline]] void inputOutput(FastRegisters& registers) {
    if (keyboard.keyPressed()) {
      // Put the instruction back and leave the loop (the status is restored there).
      registers.programCounter = wrap(registers.programCounter - 1);
      registers.status = RunStatus::Halted;
      keyWaiting = true;
      return;
    }
    copyRegisters(registers, memory, shared);
    ports.inputOutput(shared);
    copyRegisters(shared, registers);
  }
  void breakPoint(FastRegisters&) {}
  void cellAccessed(FastRegisters&, std::uint8_t) {}
};

}  // namespace

void fetchInstruction(MachineState& state, const Memory& memory) {
  state.currentOpcode = memory[state.programCounter];
  state.currentOperand = memory[wrap(state.programCounter + 1)];
}

void executeInstruction(MachineState& state, Memory& memory, MachinePorts& ports) {
  state.programCounter = wrap(state.programCounter + 1);
  if (state.status != RunStatus::Running) return;
  --state.stepsLeft;
  PortEnvironment environment{ports};
  performInstruction(state, memory, environment);
}

void runUntilKeyOrStop(MachineState& state, Memory& memory, MachinePorts& ports,
                       Console& keyboard) {
  FastRegisters registers;
  copyRegisters(state, registers);
  FastEnvironment environment{state, memory, ports, keyboard};
  // The inner loop makes no call but for input and output, so the registers
  // stay in machine registers; the keyboard is looked at between batches.
  // The step budget is settled once a batch, and a budget too small for a
  // whole batch is spent by the general step, so the batch loop is the same
  // with a step limit as without one.
  while (registers.status == RunStatus::Running && !keyboard.keyPressed()) {
    if (pendingSignal != 0) [[unlikely]] {
      copyRegisters(registers, memory, state);
      throwIfSignalled();
    }
    if (state.stepsLeft < kInstructionsPerKeyTest) [[unlikely]] {
      copyRegisters(registers, memory, state);
      for (;;) {
        checkStepLimit(state);
        if (state.status != RunStatus::Running) return;
        fetchInstruction(state, memory);
        executeInstruction(state, memory, ports);
      }
    }
    int count = 0;
    for (; count < kInstructionsPerKeyTest && registers.status == RunStatus::Running; ++count) {
      registers.currentOpcode = memory[registers.programCounter];
      registers.programCounter = wrap(registers.programCounter + 1);
      performInstruction(registers, memory, environment);
    }
    // count is the instructions performed, but for one put back for a waiting key.
    if (environment.keyWaiting) {
      state.stepsLeft -= static_cast<std::uint64_t>(count - 1);
      registers.status = RunStatus::Running;
      break;
    }
    state.stepsLeft -= static_cast<std::uint64_t>(count);
  }
  copyRegisters(registers, memory, state);
}

}  // namespace quambo
