#pragma once
// The machine: its registers, flags, status and step budget, the table of
// 3-character names by which opcodes are displayed, the fetch and execute of
// one instruction, and the run-mode loop.

#include <array>
#include <cstdint>

#include "common/machine_memory.h"

namespace quambo {

class Console;
class TraceOutput;

// Why a run stops; Running while it goes on.
enum class RunStatus : std::uint8_t {
  Running,
  Halted,
  NoMoreData,
  InvalidData,
  IllegalOpcode,
  StepLimit,    // the run's instruction budget is spent (a batch run's --max-steps)
  OutputLimit,  // the next write would pass the results' budget (a batch run's --max-output)
};

// The budget of a run without a step limit: never spent (at a billion
// instructions a second it would last five centuries).
inline constexpr std::uint64_t kNoStepLimit = ~std::uint64_t{0};
// The results' budget of a run without an output limit: never spent either.
inline constexpr std::uint64_t kNoOutputLimit = ~std::uint64_t{0};

// The machine during one run.
struct MachineState {
  std::uint8_t accumulator = 0;     // A
  std::uint8_t indexRegister = 0;   // X
  std::uint8_t stackPointer = 0;    // SP: address of the last byte pushed; the stack grows down
  std::uint8_t programCounter = 0;  // PC: address of the next opcode to fetch
  bool zeroFlag = false;            // Z
  bool negativeFlag = false;        // N
  bool carryFlag = false;           // C: carry out of an addition, borrow of a subtraction
  bool overflowFlag = false;        // V: signed overflow
  std::uint8_t currentOpcode = 0;   // the byte fetched at PC for the step in progress
  std::uint8_t currentOperand = 0;  // the byte after it; meaningful for two-byte opcodes
  RunStatus status = RunStatus::Running;   // why the run stops
  std::uint64_t stepsLeft = kNoStepLimit;  // instructions the run may still perform
  // Bytes the results may still take: the run-mode loop's trace lines and the
  // output instructions' text. A write that would not fit stops the run before
  // its instruction, with OutputLimit.
  std::uint64_t outputLeft = kNoOutputLimit;
};

// Display names indexed by byte value: the opcodes, "MAC" for the MAC directive's
// code, "???" elsewhere.
using DisplayMnemonics = std::array<std::array<char, 3>, kMemorySize>;

void buildDisplayMnemonics(DisplayMnemonics& names);

// What an instruction reaches outside the machine. Instruction tests put a
// recording fake here; a run puts the program's input and output, the break
// point question and the show display behind it.
class MachinePorts {
 public:
  // Performs the input or output instruction in state.currentOpcode (INI to OTA).
  virtual void inputOutput(MachineState& state) = 0;
  // NOP: the break point (a show-mode run asks its question).
  virtual void breakPoint() = 0;
  // The instruction has read or written the byte at `address` (show mode marks it).
  virtual void cellAccessed(std::uint8_t address) = 0;
  // The instruction has written the byte at `address`, which held `before`
  // (the debugging session keeps it to step back); otherwise an access.
  virtual void cellWritten(std::uint8_t address, std::uint8_t /*before*/) { cellAccessed(address); }

 protected:
  ~MachinePorts() = default;
};

// The step limit, tested before every fetch: once the budget is spent, the
// run stops with StepLimit (PC still on the instruction that would run next).
inline void checkStepLimit(MachineState& state) {
  if (state.stepsLeft == 0 && state.status == RunStatus::Running)
    state.status = RunStatus::StepLimit;
}

// currentOpcode := the byte at PC, currentOperand := the byte after it; PC unchanged.
void fetchInstruction(MachineState& state, const Memory& memory);

// Performs currentOpcode: PC moves past the opcode first; nothing more happens
// when the run has already stopped; a byte that is no opcode stops the run.
// An instruction performed takes one step of the budget.
void executeInstruction(MachineState& state, Memory& memory, MachinePorts& ports);

// Instructions the run-mode loop performs between two looks at the keyboard
// and the pending signal: a microsecond or less, far below what a user notices.
inline constexpr int kInstructionsPerBatch = 1024;

// Run mode without trace, as fast as the machine goes: fetches and executes
// until the status is no longer Running (StepLimit once the budget is spent,
// tested before every fetch; OutputLimit when an output would not fit) or a key is waiting at
// `keyboard`, which is left for the caller's Escape test before the next instruction. The keyboard
// (keyPressedInRun) and the pending signal are looked at before every batch of
// kInstructionsPerBatch instructions and before every input or output, so a
// key typed while the program runs is never taken as its input. A pending
// terminating signal ends the program from here.
void runUntilKeyOrStop(MachineState& state, Memory& memory, MachinePorts& ports, Console& keyboard);

// runUntilKeyOrStop with the trace line of every instruction written to
// `trace` before the instruction runs: the traced run with its results in a
// file. A trace line takes its bytes from outputLeft; once the next one would
// not fit, the run stops with OutputLimit before that instruction. Lines written before an input or
// output reach `trace` before the instruction runs, so the program's output follows its trace line.
void runTracedUntilKeyOrStop(MachineState& state, Memory& memory, MachinePorts& ports,
                             Console& keyboard, TraceOutput& trace);

}  // namespace quambo
