#pragma once
// The machine: registers, flags and the options of one run, and the table of
// 3-character names by which opcodes are displayed.

#include <array>
#include <cstdint>

#include "common/machine_memory.h"

namespace quambo {

// Why a run stops; Running while it goes on.
enum class RunStatus : std::uint8_t { Running, Halted, NoMoreData, InvalidData, IllegalOpcode };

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
  std::uint8_t currentOperand = 0;  // the byte after it; meaningful for opcodes 28 to 73
  bool showMode = false;            // show mode (the full-screen picture) rather than run mode
  bool hexDisplay = true;           // show mode: numbers in hexadecimal rather than decimal
  bool codeDisplay = true;          // show mode: opcode cells show their mnemonics
  bool singleStep = false;          // show mode: wait for a key before every instruction
  bool runTrace = false;            // run mode: a trace line before every instruction
  RunStatus status = RunStatus::Running;  // why the run stops
  bool endOfData = false;           // the program's input has delivered Ctrl-Z
  std::uint8_t lastPcShown = 0;     // show mode: the PC highlighted by the last refresh
  std::uint8_t lastCellShown = 255; // show mode: the cell last highlighted as accessed
  std::uint8_t codeWalkStart = 0;   // show mode: where the code display starts decoding
};

// Display names indexed by byte value: the 74 opcodes, "MAC" for 83, "???" elsewhere.
using DisplayMnemonics = std::array<std::array<char, 3>, kMemorySize>;

void buildDisplayMnemonics(DisplayMnemonics& names);

}  // namespace quambo
