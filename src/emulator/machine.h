#pragma once
// The machine: registers, flags and the options of one run, the table of
// 3-character names by which opcodes are displayed, and the fetch and execute
// of one instruction.

#include <array>
#include <cstdint>
#include <string_view>

#include "common/machine_memory.h"

namespace quambo {

class Console;

// Why a run stops; Running while it goes on.
enum class RunStatus : std::uint8_t {
  Running,
  Halted,
  NoMoreData,
  InvalidData,
  IllegalOpcode,
  StepLimit,  // the run's instruction budget is spent (a batch run's --max-steps)
};

// The budget of a run without a step limit: never spent (at a billion
// instructions a second it would last five centuries).
inline constexpr std::uint64_t kNoStepLimit = ~std::uint64_t{0};

// The state of one run of the emulator.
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
  bool showMode = false;            // show mode (the full-screen picture) rather than run mode
  bool hexDisplay = true;           // show mode: numbers in hexadecimal rather than decimal
  bool codeDisplay = true;          // show mode: opcode cells show their mnemonics
  bool singleStep = false;          // show mode: wait for a key before every instruction
  bool runTrace = false;            // run mode: a trace line before every instruction
  RunStatus status = RunStatus::Running;   // why the run stops
  bool endOfData = false;                  // the program's input has delivered Ctrl-Z
  std::uint8_t lastPcShown = 0;            // show mode: the PC highlighted by the last refresh
  std::uint8_t lastCellShown = 255;        // show mode: the cell last highlighted as accessed
  std::uint8_t codeWalkStart = 0;          // show mode: where the code display starts decoding
  std::uint64_t stepsLeft = kNoStepLimit;  // instructions the run may still perform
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
  // NOP in show mode: the break point question.
  virtual void breakPoint(MachineState& state) = 0;
  // The instruction has read or written the byte at `address`; called in show mode only.
  virtual void cellAccessed(MachineState& state, std::uint8_t address) = 0;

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

// Run mode without trace, as fast as the machine goes: fetches and executes
// until the status is no longer Running or a key is waiting at `keyboard`
// (left for the caller's Escape test, before the next instruction; the
// keyboard is looked at before every input or output, and every few hundred
// instructions or, while keyboard.interruptsRun(), when a signal handler calls
// interruptRun), or the step budget is spent (StepLimit, tested before every
// fetch). A pending terminating signal ends the program from here. Without a
// step limit the budget may be left uncounted.
void runUntilKeyOrStop(MachineState& state, Memory& memory, MachinePorts& ports, Console& keyboard);

// Where the traced run-mode loop writes its trace lines: whole lines, each
// ended by CR LF, handed over a block at a time.
class TraceOutput {
 public:
  virtual void writeLines(std::string_view lines) = 0;

 protected:
  ~TraceOutput() = default;
};

// runUntilKeyOrStop with the trace line of every instruction written to
// `trace` before the instruction runs: the traced run with its results in a
// file. Lines written before an input or output reach `trace` before the
// instruction runs, so the program's output follows its trace line.
void runTracedUntilKeyOrStop(MachineState& state, Memory& memory, MachinePorts& ports,
                             Console& keyboard, TraceOutput& trace);

}  // namespace quambo
