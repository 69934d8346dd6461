// The instruction set. Every opcode is written once, in performInstruction,
// a template over the "environment" that the instruction reaches outside the
// machine (input and output, the break point, the access mark). Two
// environments use it:
//
//   - PortEnvironment forwards to MachinePorts; executeInstruction uses it for
//     show mode, the traced run and the tests.
//   - FastEnvironment is the run-mode loop's: it has no break point and no
//     access marks, so that work compiles away, and the input and output
//     instructions, which are rare and slow anyway, run out of line.
//
// runUntilKeyOrStop is a threaded loop: a handler per opcode, each one
// performInstruction with its opcode a constant (so its switch folds to the one
// case), ending in its own indirect jump to the next opcode's handler through a
// table of labels. Only the handlers of instructions that can stop the run
// test the status. The loop works on a local copy of the caller's whole
// MachineState, which the compiler keeps in machine registers (nothing takes
// its address once everything is inlined, and a byte store into memory cannot
// alias it), and natively on a copy of the memory on its stack (addressed
// from the stack pointer, so it takes no register); the caller's record and
// memory are brought up to date by copying them back whole, around an input
// or output and when the loop is left, so a field added to MachineState needs
// no word here. The keyboard (for the caller's Escape test) and the
// pending-signal flag are looked at before every input or output
// instruction, so a key typed while the program runs is never taken as its
// input, and between those either every few hundred instructions, a
// microsecond or so apart (the count of a batch), or whenever a signal
// handler says so (see Pacing): a run without a step limit on a console that
// hears of its keys by a signal counts nothing, and one with a limit counts
// only the steps left, performing its inputs and outputs without leaving the
// threaded part.

#include "emulator/machine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <string_view>
#include <vector>

#include "common/flags.h"
#include "common/instruction_set.h"
#include "common/pending_signal.h"
#include "console/console.h"
#include "emulator/trace_line.h"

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
template <class State>
[[gnu::always_inline]] inline std::uint8_t addWithFlags(State& s, int a, int b) {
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
template <class State>
[[gnu::always_inline]] inline std::uint8_t subtractWithFlags(State& s, int a, int b) {
  s.carryFlag = a < b;
  const std::uint8_t result = wrap(a + 256 - b);
  setZeroNegative(s, result);
  // Terms of different signs and a difference of b's sign. (b = 256: a
  // difference that equals a, so never.)
  s.overflowFlag = ((a ^ b) & (a ^ result) & 0x80) != 0;
  return result;
}

// A two-byte opcode with PC at the operand: the operand, and PC past it.
template <class State>
[[gnu::always_inline]] inline std::uint8_t takeOperand(State& s, const Memory& m) {
  const std::uint8_t operand = m[s.programCounter];
  s.programCounter = wrap(s.programCounter + 1);
  return operand;
}

template <class State>
[[gnu::always_inline]] inline void branch(State& s, const Memory& m, bool taken) {
  s.programCounter = taken ? m[s.programCounter] : wrap(s.programCounter + 1);
}

// The memory accesses of an instruction, with their access marks in show mode.
// (Plain functions forced inline rather than lambdas: so the compiler keeps
// the run-mode registers in machine registers.)
template <class State, class Environment>
[[gnu::always_inline]] inline std::uint8_t readCell(State& s, const Memory& m, Environment& env,
                                                    std::uint8_t address) {
  const std::uint8_t value = m[address];
  env.cellAccessed(s, address);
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
  env.cellAccessed(s, address);
}

template <class State, class Environment>
[[gnu::always_inline]] inline void push(State& s, Memory& m, Environment& env, std::uint8_t value) {
  s.stackPointer = wrap(s.stackPointer - 1);
  m[s.stackPointer] = value;
  env.cellAccessed(s, s.stackPointer);
}

// The effect of `opcode`, PC already past the opcode byte. A byte that is no
// opcode stops the run.
template <class State, class Environment>
[[gnu::always_inline]] inline void performInstruction(State& s, Memory& m, Environment& env,
                                                      std::uint8_t opcode) {
  switch (opcode) {
    case op("NOP"):
      env.breakPoint(s);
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

// The break point and the access marks belong to show mode.
struct PortEnvironment {
  MachinePorts& ports;  // where the instruction reaches outside the machine
  void inputOutput(MachineState& s) { ports.inputOutput(s); }
  void breakPoint(MachineState& s) {
    if (s.showMode) ports.breakPoint(s);
  }
  void cellAccessed(MachineState& s, std::uint8_t address) {
    if (s.showMode) ports.cellAccessed(s, address);
  }
};

// Run mode: no break point, no access marks, and no input or output: the
// loop leaves its threaded part for those (see runUntilKeyOrStop).
struct FastEnvironment {
  void inputOutput(MachineState&) {}
  void breakPoint(MachineState&) {}
  void cellAccessed(MachineState&, std::uint8_t) {}
};

[[gnu::always_inline]] inline void fetchInto(MachineState& state, const Memory& memory) {
  state.currentOpcode = memory[state.programCounter];
  state.currentOperand = memory[wrap(state.programCounter + 1)];
}

// The instructions after which the run-mode loop looks at the status: those
// whose kind can end a run (HLT; an input that meets the end of the data or
// bad data) and bytes that are no opcode. Every other kind only moves
// registers, flags, memory and PC; a test runs random programs of every
// opcode in both loops and compares.
constexpr bool mayStopTheRun(std::uint8_t code) {
  const OperandKind kind = operandKind(code);
  return !isValidOpcode(code) || kind == OperandKind::Stop || kind == OperandKind::InputOutput;
}

// Instructions between two looks at the keyboard and the signal flag: a
// microsecond or so, far below what a user can notice.
constexpr int kInstructionsPerKeyTest = 256;

// Every opcode, 0 to 73, each given a handler in runUntilKeyOrStop.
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

// Why the threaded part of the run-mode loop returns.
enum class FastExit : std::uint8_t {
  Left,         // the run stopped, a key is waiting, or the step budget is spent
  InputOutput,  // the instruction at PC is an input or output, to be performed outside
  Repace,       // the console's answer to interruptsRun changed: the other pacing from here
};

// How the untraced loop learns when to look at the keyboard and the signals:
//   - Counted: every kInstructionsPerKeyTest instructions, by the count of the
//     batch below. Always right; the traced loop, a run with a step limit and
//     a console that does not interrupt the run (Console::interruptsRun) take it.
//   - Signalled: when told. The loop dispatches through a table that a signal
//     handler may write (by interruptRun, after setting its flags): every
//     entry is pointed at the loop's look at the keyboard, so the next
//     dispatch goes there, whatever the opcode. The loop then puts the table
//     back before it looks, so a signal that comes while it looks points the
//     table away again, or has set its flags before they are looked at. No
//     instruction is counted.
//   - Limited: signalled, and counting the exact steps left of a run with a
//     step limit. Its table is its own, on its stack (addressed from the stack
//     pointer, so it takes no register), filled once as it starts; it
//     performs the input and output instructions itself, so it is not left
//     (and its table not filled again) for them.
enum class Pacing : std::uint8_t { Counted, Signalled, Limited };

// The signalled loop's dispatch table, and where interruptRun points its
// entries (the loop's look, set when the loop is first entered). Global: a
// signal handler writes them.
std::atomic<void*> signalledDispatch[kMemorySize];
std::atomic<void*> signalledLook{nullptr};
// The table interruptRun points away: the global one, or the limited loop's
// own while it runs.
std::atomic<std::atomic<void*>*> signalledTable{signalledDispatch};
static_assert(std::atomic<std::atomic<void*>*>::is_always_lock_free);
// Set by divertSignalledLoop, cleared by the loop before it puts the table back:
// the table may be pointed away (also before the loop's first entry, when it is
// still to be filled).
volatile std::sig_atomic_t signalledDiverted = 1;
static_assert(std::atomic<void*>::is_always_lock_free);

// interruptRun's work while the signalled loop may run: safe in a handler.
void divertSignalledLoop() {
  signalledDiverted = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  void* const look = signalledLook.load(std::memory_order_relaxed);
  if (look == nullptr) return;
  std::atomic<void*>* const table = signalledTable.load(std::memory_order_relaxed);
  for (std::size_t code = 0; code < kMemorySize; ++code)
    table[code].store(look, std::memory_order_relaxed);
}

// While the limited loop runs, interruptRun points its own table away; when
// it is left, by any way, the global table is pointed at again, and taken as
// pointed away (a signal may have written it with the limited loop's look).
struct OwnTableInUse {
  explicit OwnTableInUse(std::atomic<void*>* table) {
    signalledTable.store(table, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  ~OwnTableInUse() {
    signalledTable.store(signalledDispatch, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    signalledDiverted = 1;
  }
  OwnTableInUse(const OwnTableInUse&) = delete;
  OwnTableInUse& operator=(const OwnTableInUse&) = delete;
};
struct NoOwnTable {};

// The batch of the run-mode loop, kept across the input and output
// instructions performed outside the threaded part. Every handler takes one
// from `left` as it starts and goes to the batch's end instead once it
// reaches 0: a batch of n instructions starts with n + 1, so that the handler
// of the (n+1)th is the one that finds 0.
struct Batch {
  std::uint32_t left = 1;   // instructions still due in this batch, and one
  std::uint32_t start = 1;  // `left` when the instructions were last settled
  bool repace = false;      // the signalled loop may take over when the console allows it
};

// The trace lines of the traced loop, made in place in a block that holds
// nothing but whole lines: it is filled with copies of the template once, so
// a line is only its fields. Between batches, once it holds kHandOverLines
// lines, those are handed on and the rest moved to the front; whatever it
// holds is handed on when the loop is left. kHandOverLines lines are a whole
// number of pages, so the writes start and end on page boundaries of the
// file, which the system copies about a third faster than ragged ones.
class TraceBlock {
 public:
  static constexpr std::size_t kLineSize = kTraceLineTemplate.size() + 2;  // and CR LF
  static constexpr std::size_t kPageSize = 4096;
  static constexpr std::size_t kHandOverLines = kPageSize;  // 81 pages of 81-byte lines
  static_assert(kHandOverLines * kLineSize % kPageSize == 0);

  explicit TraceBlock(TraceOutput& output)
      : output_(output), lines_((kHandOverLines + kInstructionsPerKeyTest + 1) * kLineSize) {
    for (std::size_t at = 0; at < lines_.size(); at += kLineSize) {
      kTraceLineTemplate.copy(&lines_[at], kTraceLineTemplate.size());
      lines_[at + kLineSize - 2] = '\r';
      lines_[at + kLineSize - 1] = '\n';
    }
  }
  char* begin() { return lines_.data(); }
  // Between batches: hands on kHandOverLines lines once there are so many,
  // and tells where the next line goes. A batch and one more line always fit.
  char* handOverWhole(char* end) {
    char* const handed = lines_.data() + kHandOverLines * kLineSize;
    if (end < handed) return end;
    output_.writeLines({lines_.data(), kHandOverLines * kLineSize});
    std::copy(handed, end, lines_.data());
    return lines_.data() + (end - handed);
  }
  // Hands on the lines before `end`.
  void handOver(const char* end) {
    if (end != lines_.data())
      output_.writeLines({lines_.data(), static_cast<std::size_t>(end - lines_.data())});
  }

 private:
  TraceOutput& output_;
  std::vector<char> lines_;
};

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
    goto batchDone;         \
  } while (false)
#else
#define QUAMBO_LABEL(name) &&name
#define QUAMBO_JUMP(target) goto*(target)  // NOLINT(bugprone-macro-parentheses): a statement
#endif

// The threaded part of runUntilKeyOrStop: from the dispatch of the instruction
// at PC until the run stops, a key is waiting, the budget is spent or an
// input or output comes. The step budget is settled once a batch, and a
// batch never runs past it, so a step limit costs nothing beyond the count.
// The traced loop writes each instruction's trace line, from the state as
// fetched, before the instruction runs. The signalled loop neither counts nor
// settles: it runs only without a step limit. The limited loop counts the
// steps left themselves and stops at the dispatch of the one past the
// budget; it goes on through the inputs and outputs, which it hands to the
// general step on the caller's record (brought up to date first, so that an
// exception from the step leaves it right).
template <bool Traced, Pacing kPacing>
FastExit runThreaded(MachineState& state, Memory& callerMemory, MachinePorts& ports,
                     Console& keyboard, Batch& batch, TraceBlock* trace) {
  constexpr bool kCounted = kPacing == Pacing::Counted;
  constexpr bool kLimited = kPacing == Pacing::Limited;
  static_assert(kCounted || !Traced);
  // The instructions change nothing but the registers, the flags, PC and
  // memory, so the rest of the local record stays as it came. Natively the
  // memory is copied too: on the stack it needs no register of its own. (In
  // WebAssembly a copy on the stack is memory like any other, and the loop
  // ran slower with it.)
  MachineState s = state;
#ifdef __wasm__
  constexpr bool kCopyMemory = false;
  Memory& memory = callerMemory;
#else
  constexpr bool kCopyMemory = true;
  Memory memory = callerMemory;
#endif
  // The local record and memory handed back to the caller's: before anything
  // that may throw or that reads the caller's record, and when the loop ends.
  const auto handBack = [&] {
    state = s;
    if constexpr (kCopyMemory) callerMemory = memory;
  };
  FastEnvironment environment;
  FastExit exit = FastExit::Left;
  // Counted: the batch's; limited: the steps left, and one.
  std::conditional_t<kLimited, std::uint64_t, std::uint32_t> left;
  if constexpr (kLimited) {
    left = s.stepsLeft + 1;
  } else {
    left = batch.left;
  }
  char* line = nullptr;  // traced: where the next trace line goes
  if constexpr (Traced) line = trace->begin();
#define QUAMBO_TRACE(code)                                   \
  do {                                                       \
    if constexpr (Traced) {                                  \
      fillTraceLine(line, (code), s, kDisplayNames[(code)]); \
      line += TraceBlock::kLineSize;                         \
    }                                                        \
  } while (false)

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
  // The limited loop's table, filled at its first look (below); the look is
  // known before the table is, so that a signal never points it elsewhere.
  std::conditional_t<kLimited, std::array<std::atomic<void*>, kMemorySize>, NoOwnTable> ownTable;
  if constexpr (kLimited) signalledLook.store(QUAMBO_LABEL(batchDone), std::memory_order_relaxed);
  [[maybe_unused]] const std::conditional_t<kLimited, OwnTableInUse, NoOwnTable> ownTableInUse{[&] {
    if constexpr (kLimited) {
      return OwnTableInUse(ownTable.data());
    } else {
      return NoOwnTable{};
    }
  }()};
#undef QUAMBO_NO_OPCODE_16
#undef QUAMBO_NO_OPCODE_4
#undef QUAMBO_HANDLER_ENTRY

  // The jump to the next handler. The signalled loop's table holds the
  // handlers, or its look wherever a handler pointed it.
  // (The limited loop reads its table as plain words, which the jump takes
  // straight from memory; an atomic load would take a register first.)
#define QUAMBO_NEXT_ON_OWN_TABLE() \
  QUAMBO_JUMP(*reinterpret_cast<void* const volatile*>(&ownTable[memory[s.programCounter]]))
#define QUAMBO_NEXT()                                                                           \
  do {                                                                                          \
    if constexpr (kCounted) {                                                                   \
      QUAMBO_JUMP(handlers[memory[s.programCounter]]);                                          \
    } else if constexpr (kLimited) {                                                            \
      QUAMBO_NEXT_ON_OWN_TABLE();                                                               \
    } else {                                                                                    \
      QUAMBO_JUMP(signalledDispatch[memory[s.programCounter]].load(std::memory_order_relaxed)); \
    }                                                                                           \
  } while (false)

  // The count, at the start of every handler: the instruction just
  // dispatched is the one past the batch's end, still untouched, when `left`
  // comes to 0. (Where the count is tested before the jump instead, both
  // compilers merge every handler's jump into one.)
#define QUAMBO_COUNT()               \
  do {                               \
    if constexpr (kCounted) {        \
      if (--left == 0) [[unlikely]]  \
        goto batchDone;              \
    } else if constexpr (kLimited) { \
      if (--left == 0) [[unlikely]]  \
        goto stepLimitReached;       \
    }                                \
  } while (false)

  // Each handler: an instruction that may stop the run is fetched into the
  // record first, so that the caller finds the stopping instruction there; an
  // input or output is left for the caller, or put back when a key is
  // waiting (it belongs to the caller's Escape test, not to the program's
  // input).
#define QUAMBO_HANDLER(code)                                              \
  opcode##code : {                                                        \
    constexpr auto kCode = static_cast<std::uint8_t>(code);               \
    QUAMBO_COUNT();                                                       \
    if constexpr (isInputOutputOpcode(kCode) && kLimited) {               \
      s.stepsLeft = left; /* this one still to come */                    \
      handBack();         /* nothing local lives across the calls */      \
      if (keyboard.keyPressedInRun()) {                                   \
        s = state;                                                        \
        goto leave;                                                       \
      }                                                                   \
      fetchInstruction(state, callerMemory);                              \
      executeInstruction(state, callerMemory, ports);                     \
      const bool goOn = /* and here, with no output waiting */            \
          state.status == RunStatus::Running && keyboard.interruptsRun(); \
      s = state;                                                          \
      if constexpr (kCopyMemory) memory = callerMemory;                   \
      if (!goOn) {                                                        \
        if (s.status == RunStatus::Running) exit = FastExit::Repace;      \
        goto leave;                                                       \
      }                                                                   \
      left = s.stepsLeft + 1;                                             \
      QUAMBO_NEXT_ON_OWN_TABLE();                                         \
    } else if constexpr (isInputOutputOpcode(kCode)) {                    \
      if constexpr (kCounted) {                                           \
        ++s.stepsLeft; /* the general step takes its own */               \
      }                                                                   \
      if (!keyboard.keyPressedInRun()) exit = FastExit::InputOutput;      \
      goto settle;                                                        \
    } else {                                                              \
      QUAMBO_TRACE(kCode);                                                \
      if constexpr (mayStopTheRun(kCode)) fetchInto(s, memory);           \
      s.programCounter = wrap(s.programCounter + 1);                      \
      performInstruction(s, memory, environment, kCode);                  \
      if constexpr (mayStopTheRun(kCode)) {                               \
        if (s.status != RunStatus::Running) goto settle;                  \
      }                                                                   \
      QUAMBO_NEXT();                                                      \
    }                                                                     \
  }

  if constexpr (!kCounted) {
    setRunInterrupt(divertSignalledLoop);
    if constexpr (kLimited) goto batchDone;  // which fills the table
    signalledLook.store(QUAMBO_LABEL(batchDone), std::memory_order_relaxed);
    if (signalledDiverted != 0) goto batchDone;
  }
  QUAMBO_NEXT();

stepLimitReached:  // the limited loop's, before the instruction just dispatched
  __attribute__((unused));
  if constexpr (kLimited) {
    s.stepsLeft = 0;
    s.status = RunStatus::StepLimit;
    if (pendingSignal != 0) [[unlikely]] {
      handBack();
      throwIfSignalled();
    }
    goto leave;
  }
batchDone:
  if constexpr (kLimited) {
    s.stepsLeft = left - 1;
    state = s;  // nothing local lives across the calls below
  }
  if constexpr (!kCounted) {
    // The table back first, then the look: see Pacing.
    signalledDiverted = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    for (std::size_t code = 0; code < kMemorySize; ++code) {
      if constexpr (kLimited) {
        ownTable[code].store(handlers[code], std::memory_order_relaxed);
      } else {
        signalledDispatch[code].store(handlers[code], std::memory_order_relaxed);
      }
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const bool keyPressed = keyboard.keyPressedInRun();
    if constexpr (kLimited) s = state;
    if (keyPressed) goto leave;
    if (pendingSignal != 0) [[unlikely]] {
      handBack();
      throwIfSignalled();
    }
    const bool interrupts = keyboard.interruptsRun();
    if constexpr (kLimited) s = state;
    if (!interrupts) {
      exit = FastExit::Repace;
      goto leave;
    }
    QUAMBO_NEXT();
  }
  s.stepsLeft -= batch.start - 1;
  if constexpr (Traced) {
    handBack();  // should a write fail, the program ends from here
    line = trace->handOverWhole(line);
  }
  if (keyboard.keyPressedInRun()) goto leave;
  if (pendingSignal != 0) [[unlikely]] {
    handBack();
    throwIfSignalled();
  }
  if (s.stepsLeft == 0) [[unlikely]] {
    s.status = RunStatus::StepLimit;
    goto leave;
  }
  batch.start = 1 + (s.stepsLeft < kInstructionsPerKeyTest
                         ? static_cast<std::uint32_t>(s.stepsLeft)
                         : static_cast<std::uint32_t>(kInstructionsPerKeyTest));
  left = batch.start;
  if (batch.repace && keyboard.interruptsRun()) {
    exit = FastExit::Repace;  // with the next batch set up
    goto leave;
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

settle:  // the instructions performed so far leave the budget
  if constexpr (kCounted) {
    s.stepsLeft -= batch.start - left;
    batch.start = left;
  } else if constexpr (kLimited) {
    s.stepsLeft = left - 1;
  }
leave:
  if constexpr (kLimited) {
    batch.left = batch.start = 1;  // the counted loop settles nothing as it starts
  } else {
    batch.left = left;
  }
  handBack();
  if constexpr (Traced) trace->handOver(line);
  return exit;
#undef QUAMBO_HANDLER
#undef QUAMBO_COUNT
#undef QUAMBO_NEXT
#undef QUAMBO_NEXT_ON_OWN_TABLE
#undef QUAMBO_TRACE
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

// The run-mode loop, traced or not. An input or output is the general step,
// on the caller's record, and takes its place in the batch.
// Without a trace and a step limit the run is signalled whenever the console
// allows it, and counted in between (see Pacing).
template <bool Traced>
void runFast(MachineState& state, Memory& memory, MachinePorts& ports, Console& keyboard,
             TraceBlock* trace) {
  if (state.status != RunStatus::Running) return;
  Batch batch;
  batch.repace = !Traced;
  for (;;) {
    const FastExit exit =
        !batch.repace || !keyboard.interruptsRun()
            ? runThreaded<Traced, Pacing::Counted>(state, memory, ports, keyboard, batch, trace)
        : state.stepsLeft == kNoStepLimit
            ? runThreaded<false, Pacing::Signalled>(state, memory, ports, keyboard, batch, trace)
            : runThreaded<false, Pacing::Limited>(state, memory, ports, keyboard, batch, trace);
    if (exit == FastExit::Left) return;
    if (exit == FastExit::Repace) continue;
    fetchInstruction(state, memory);
    if constexpr (Traced) {
      char* line = trace->begin();
      fillTraceLine(line, state.currentOpcode, state, kDisplayNames[state.currentOpcode]);
      trace->handOver(line + TraceBlock::kLineSize);
    }
    executeInstruction(state, memory, ports);
    if (state.status != RunStatus::Running) return;
  }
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
