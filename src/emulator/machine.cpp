// The instruction set and the run-mode loop. Every opcode is written once, in
// performInstruction, a template over the "environment" that the instruction
// reaches outside the machine (input and output, the break point, the access
// mark). Two environments use it:
//
//   - PortEnvironment forwards to MachinePorts; executeInstruction, the
//     general step of show mode, of a trace to the console and of the tests,
//     uses it.
//   - FastEnvironment is the run-mode loop's: it has no break point and no
//     access marks, so that work compiles away; the input and output
//     instructions, rare and slow anyway, leave the loop for the general step.
//
// The run-mode loop runs in batches. A batch (runThreaded) is a threaded loop:
// a handler per opcode, each one performInstruction with its opcode a
// constant (so its switch folds to the one case), ending in its own indirect
// jump to the next opcode's handler through a table of labels. Every handler
// first counts the batch down; only the handlers of instructions that can stop
// the run test the status. A batch works on a local copy of the caller's
// MachineState, which the compiler keeps in machine registers and copies back
// whole when the batch ends, so a field added to the record needs no word
// here. Between batches, and before every input or output, the loop (runFast)
// asks the keyboard and tests the pending signal, as Lua's interpreter tests
// its hook: the one place where a key, a signal or the page's breather stops
// the run. The traced loop is the same loop with one more piece in every
// handler, which fills the trace line of its instruction, from the state as
// fetched, before the instruction runs.

#include "emulator/machine.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "common/flags.h"
#include "common/instruction_set.h"
#include "common/pending_signal.h"
#include "console/console.h"
#include "emulator/trace.h"

namespace quambo {

namespace {

// The display names for every byte value, made once while compiling; the
// trace line of the fast loop reads them directly.
constexpr DisplayMnemonics displayNames() {
  DisplayMnemonics names{};
  for (auto& entry : names) entry = {'?', '?', '?'};
  for (const InstructionRow& row : kInstructions)
    names[row.code] = {row.name[0], row.name[1], row.name[2]};
  names[kMacCode] = {kMacName[0], kMacName[1], kMacName[2]};
  return names;
}
constexpr DisplayMnemonics kDisplayNames = displayNames();

}  // namespace

void buildDisplayMnemonics(DisplayMnemonics& names) {
  names = kDisplayNames;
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
std::uint8_t addWithFlags(MachineState& s, int a, int b) {
  const int sum = a + b;
  const std::uint8_t result = wrap(sum);
  s.carryFlag = sum > 255;
  setZeroNegative(s, result);
  // Both terms of one sign and the sum of the other. (b = 256 counts as of
  // a's sign: a sum that equals a, so never.)
  s.overflowFlag = ((a ^ result) & (b ^ result) & 0x80) != 0;
  return result;
}

// a - b with every flag; C is the borrow (set when a < b). b is 0 to 256
// (operand plus carry for SBC, SCX, SCI).
std::uint8_t subtractWithFlags(MachineState& s, int a, int b) {
  s.carryFlag = a < b;
  const std::uint8_t result = wrap(a + 256 - b);
  setZeroNegative(s, result);
  // Terms of different signs and a difference of b's sign. (b = 256: a
  // difference that equals a, so never.)
  s.overflowFlag = ((a ^ b) & (a ^ result) & 0x80) != 0;
  return result;
}

// A two-byte opcode with PC at the operand: the operand, and PC past it.
std::uint8_t takeOperand(MachineState& s, const Memory& m) {
  const std::uint8_t operand = m[s.programCounter];
  s.programCounter = wrap(s.programCounter + 1);
  return operand;
}

void branch(MachineState& s, const Memory& m, bool taken) {
  s.programCounter = taken ? m[s.programCounter] : wrap(s.programCounter + 1);
}

// The memory accesses of an instruction, each with its access mark.
template <class Environment>
std::uint8_t readCell(const Memory& m, Environment& env, std::uint8_t address) {
  const std::uint8_t value = m[address];
  env.cellAccessed(address);
  return value;
}

// M of a direct instruction.
template <class Environment>
std::uint8_t direct(MachineState& s, const Memory& m, Environment& env) {
  return readCell(m, env, takeOperand(s, m));
}

// M of an indexed instruction.
template <class Environment>
std::uint8_t indexed(MachineState& s, const Memory& m, Environment& env) {
  return readCell(m, env, wrap(takeOperand(s, m) + s.indexRegister));
}

template <class Environment>
void writeCell(Memory& m, Environment& env, std::uint8_t address, std::uint8_t value) {
  const std::uint8_t before = m[address];
  m[address] = value;
  env.cellWritten(address, before);
}

template <class Environment>
void storeAccumulator(MachineState& s, Memory& m, Environment& env, std::uint8_t address) {
  writeCell(m, env, address, s.accumulator);
}

template <class Environment>
void push(MachineState& s, Memory& m, Environment& env, std::uint8_t value) {
  s.stackPointer = wrap(s.stackPointer - 1);
  writeCell(m, env, s.stackPointer, value);
}

// The effect of `opcode`, PC already past the opcode byte. A byte that is no
// opcode stops the run.
// Forced inline: without it the run-mode loop runs at 70% of its speed.
template <class Environment>
[[gnu::always_inline]] inline void performInstruction(MachineState& s, Memory& m, Environment& env,
                                                      std::uint8_t opcode) {
  switch (opcode) {
    case op("NOP"):
      env.breakPoint();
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
      loadAccumulator(s, readCell(m, env, s.stackPointer));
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

// Forwards to the ports.
struct PortEnvironment {
  MachinePorts& ports;  // where the instruction reaches outside the machine
  void inputOutput(MachineState& s) { ports.inputOutput(s); }
  void breakPoint() { ports.breakPoint(); }
  void cellAccessed(std::uint8_t address) { ports.cellAccessed(address); }
  void cellWritten(std::uint8_t address, std::uint8_t before) {
    ports.cellWritten(address, before);
  }
};

// Run mode: no break point, no access marks, and no input or output: the
// loop leaves a batch for those (see runThreaded).
struct FastEnvironment {
  void inputOutput(MachineState&) {}
  void breakPoint() {}
  void cellAccessed(std::uint8_t) {}
  void cellWritten(std::uint8_t, std::uint8_t) {}
};

void fetchInto(MachineState& state, const Memory& memory) {
  state.currentOpcode = memory[state.programCounter];
  state.currentOperand = memory[wrap(state.programCounter + 1)];
}

// The instructions a batch performs that can end a run: HLT and the bytes
// that are no opcode. (The inputs, which can too, leave the batch.) Every
// other kind only moves registers, flags, memory and PC; a test runs random
// programs of every opcode in the loop and in the general step and compares.
constexpr bool mayStopTheRun(std::uint8_t code) {
  return !isValidOpcode(code) || operandKind(code) == OperandKind::Stop;
}

// Every opcode, 0 to 73, each given a handler in runThreaded.
// clang-format off
#define QUAMBO_EACH_OPCODE(X)                                                                \
  X(0)  X(1)  X(2)  X(3)  X(4)  X(5)  X(6)  X(7)  X(8)  X(9)  X(10) X(11) X(12) X(13) X(14) \
  X(15) X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) \
  X(30) X(31) X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(40) X(41) X(42) X(43) X(44) \
  X(45) X(46) X(47) X(48) X(49) X(50) X(51) X(52) X(53) X(54) X(55) X(56) X(57) X(58) X(59) \
  X(60) X(61) X(62) X(63) X(64) X(65) X(66) X(67) X(68) X(69) X(70) X(71) X(72) X(73)
// clang-format on

// The list is the table's codes in order, every one: a new opcode without a
// handler does not compile.
#define QUAMBO_LIST_CODE(code) code,
constexpr std::array<int, kOpcodeCount> kHandledCodes = {QUAMBO_EACH_OPCODE(QUAMBO_LIST_CODE)};
#undef QUAMBO_LIST_CODE
consteval bool everyOpcodeHandledInOrder() {
  for (int i = 0; i < kOpcodeCount; ++i)
    if (kHandledCodes[static_cast<std::size_t>(i)] != i) return false;
  return true;
}
static_assert(everyOpcodeHandledInOrder());

// Labels as values and computed goto are GNU extensions, in both compilers the
// project builds with; this function alone uses them. cppcheck reads neither:
// it is shown null pointers and a plain jump instead.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#ifdef __CPPCHECK__
#define QUAMBO_LABEL(name) nullptr
#define QUAMBO_JUMP(target) \
  do {                      \
    (void)(target);         \
    goto done;              \
  } while (false)
#else
#define QUAMBO_LABEL(name) &&name
#define QUAMBO_JUMP(target) goto*(target)  // NOLINT(bugprone-macro-parentheses): a statement
#endif

// One batch: performs at most `count` instructions from PC (1 to
// kInstructionsPerBatch, no more than the steps left), until the run stops or
// an input or output comes, which is left undone for the general step. The
// instructions performed leave the step budget. Traced, the trace line of each
// instruction goes to `traceLine`, which moves on past it.
template <bool Traced>
void runThreaded(MachineState& state, Memory& memory, std::uint32_t count, char*& traceLine) {
  // A local copy, which the compiler keeps in machine registers: a byte stored
  // into the caller's record could be any byte of memory.
  MachineState s = state;
  FastEnvironment environment;
  // Every handler takes one from `left` as it starts and ends the batch
  // instead once it reaches 0, so the handler of the instruction past the
  // batch's last is the one that finds 0, and leaves it untouched.
  std::uint32_t left = count + 1;
  [[maybe_unused]] char* line = traceLine;

#define QUAMBO_HANDLER_ENTRY(code) QUAMBO_LABEL(opcode##code),
#define QUAMBO_NO_OPCODE_4 \
  QUAMBO_LABEL(noOpcode), QUAMBO_LABEL(noOpcode), QUAMBO_LABEL(noOpcode), QUAMBO_LABEL(noOpcode),
#define QUAMBO_NO_OPCODE_16 \
  QUAMBO_NO_OPCODE_4 QUAMBO_NO_OPCODE_4 QUAMBO_NO_OPCODE_4 QUAMBO_NO_OPCODE_4
  // A byte value picks its handler.
  // clang-format off
  static void* const handlers[] = {
      QUAMBO_EACH_OPCODE(QUAMBO_HANDLER_ENTRY)  // 0 to 73, then 182 bytes that are no opcode:
      QUAMBO_NO_OPCODE_16 QUAMBO_NO_OPCODE_16 QUAMBO_NO_OPCODE_16 QUAMBO_NO_OPCODE_16
      QUAMBO_NO_OPCODE_16 QUAMBO_NO_OPCODE_16 QUAMBO_NO_OPCODE_16 QUAMBO_NO_OPCODE_16
      QUAMBO_NO_OPCODE_16 QUAMBO_NO_OPCODE_16 QUAMBO_NO_OPCODE_16 QUAMBO_NO_OPCODE_4
      QUAMBO_LABEL(noOpcode), QUAMBO_LABEL(noOpcode),
  };
  // clang-format on
  static_assert(sizeof handlers / sizeof handlers[0] == kMemorySize);
#undef QUAMBO_NO_OPCODE_16
#undef QUAMBO_NO_OPCODE_4
#undef QUAMBO_HANDLER_ENTRY

  // The two pieces every handler is made of: the count (which, tested at the
  // start of the handler rather than before the jump, leaves each handler its
  // own jump), and the jump to the next handler.
#define QUAMBO_COUNT()          \
  do {                          \
    if (--left == 0) goto done; \
  } while (false)
#define QUAMBO_NEXT() QUAMBO_JUMP(handlers[memory[s.programCounter]])
  // Traced, the line of the instruction about to run.
#define QUAMBO_TRACE(code)                                   \
  do {                                                       \
    if constexpr (Traced) {                                  \
      fillTraceLine(line, (code), s, kDisplayNames[(code)]); \
      line += TraceBlock::kLineSize;                         \
    }                                                        \
  } while (false)

  // An instruction that may stop the run is fetched into the record first, so
  // that the caller finds the stopping instruction there.
#define QUAMBO_HANDLER(code)                                    \
  opcode##code : {                                              \
    constexpr auto kCode = static_cast<std::uint8_t>(code);     \
    QUAMBO_COUNT();                                             \
    if constexpr (isInputOutputOpcode(kCode)) {                 \
      goto done;                                                \
    } else {                                                    \
      QUAMBO_TRACE(kCode);                                      \
      if constexpr (mayStopTheRun(kCode)) fetchInto(s, memory); \
      s.programCounter = wrap(s.programCounter + 1);            \
      performInstruction(s, memory, environment, kCode);        \
      if constexpr (mayStopTheRun(kCode)) {                     \
        if (s.status != RunStatus::Running) goto stopped;       \
      }                                                         \
      QUAMBO_NEXT();                                            \
    }                                                           \
  }

  QUAMBO_NEXT();

  QUAMBO_EACH_OPCODE(QUAMBO_HANDLER)

noOpcode:
  QUAMBO_COUNT();
  fetchInto(s, memory);
  QUAMBO_TRACE(s.currentOpcode);
  s.programCounter = wrap(s.programCounter + 1);
  performInstruction(s, memory, environment, s.currentOpcode);
  // (the status is IllegalOpcode now)
stopped:
  --left;  // the stopping instruction was performed: it takes its step like the rest
done:
  // Every handler dispatched took one from `left`; all but the last were performed.
  s.stepsLeft -= count - left;
  state = s;
  if constexpr (Traced) traceLine = line;
#undef QUAMBO_HANDLER
#undef QUAMBO_TRACE
#undef QUAMBO_NEXT
#undef QUAMBO_COUNT
}

#undef QUAMBO_JUMP
#undef QUAMBO_LABEL
#pragma GCC diagnostic pop

}  // namespace

void fetchInstruction(MachineState& state, const Memory& memory) {
  fetchInto(state, memory);
}

void executeInstruction(MachineState& state, Memory& memory, MachinePorts& ports) {
  state.programCounter = wrap(state.programCounter + 1);
  if (state.status != RunStatus::Running) return;
  --state.stepsLeft;
  PortEnvironment environment{ports};
  performInstruction(state, memory, environment, state.currentOpcode);
}

namespace {

// The run-mode loop, traced or not: before every batch and every input or
// output it asks the keyboard and tests the pending signal; an input or output
// is the general step on the caller's record.
template <bool Traced>
void runFast(MachineState& state, Memory& memory, MachinePorts& ports, Console& keyboard,
             TraceBlock* trace) {
  char* line = nullptr;  // traced: where the next trace line goes
  if constexpr (Traced) line = trace->begin();
  while (state.status == RunStatus::Running) {
    if (keyboard.keyPressedInRun()) break;
    throwIfSignalled();
    if (state.stepsLeft == 0) {
      state.status = RunStatus::StepLimit;
      break;
    }
    // Traced, every instruction writes one line: the batch runs only as many as fit.
    std::uint64_t fit = state.stepsLeft;
    if constexpr (Traced) {
      fit = std::min(fit, state.outputLeft / TraceBlock::kLineSize);
      if (fit == 0) {
        state.status = RunStatus::OutputLimit;
        break;
      }
    }
    if (isInputOutputOpcode(memory[state.programCounter])) {
      fetchInstruction(state, memory);
      if constexpr (Traced) {  // the lines so far, and this one, before the program's output
        fillTraceLine(line, state.currentOpcode, state, kDisplayNames[state.currentOpcode]);
        trace->handOver(line + TraceBlock::kLineSize);
        line = trace->begin();
        state.outputLeft -= TraceBlock::kLineSize;
      }
      executeInstruction(state, memory, ports);
    } else {
      const auto count =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(fit, kInstructionsPerBatch));
      const std::uint64_t stepsBefore = state.stepsLeft;
      runThreaded<Traced>(state, memory, count, line);
      if constexpr (Traced) {
        state.outputLeft -= (stepsBefore - state.stepsLeft) * TraceBlock::kLineSize;
        line = trace->handOverWhole(line);
      }
    }
  }
  if constexpr (Traced) trace->handOver(line);
}

}  // namespace

void runUntilKeyOrStop(MachineState& state, Memory& memory, MachinePorts& ports,
                       Console& keyboard) {
  runFast<false>(state, memory, ports, keyboard, nullptr);
}

void runTracedUntilKeyOrStop(MachineState& state, Memory& memory, MachinePorts& ports,
                             Console& keyboard, TraceOutput& trace) {
  TraceBlock block(trace);
  runFast<true>(state, memory, ports, keyboard, &block);
}

#undef QUAMBO_EACH_OPCODE

}  // namespace quambo
