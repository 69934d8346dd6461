#pragma once
// Show mode: the whole memory as a 16 by 16 grid, the instruction at the
// program counter and the last accessed cell highlighted, and the register line.
// The screen is drawn whole only when a run starts and after a termination
// report; each step rewrites only the cells that changed and the register line.

#include <array>
#include <cstdint>

#include "common/machine_memory.h"
#include "emulator/machine.h"

namespace quambo {

class Console;

// How one memory cell is shown on the screen at the moment.
struct ShownCell {
  bool codeForm = false;     // the cell shows a mnemonic rather than the byte's value
  bool highlighted = false;  // the cell is in the highlight colours
};

// What the display draws from and on, and how it shows the run.
struct ShowDisplay {
  Console& console;                                 // the screen
  const Memory& memory;                             // the machine's memory, as it is now
  const DisplayMnemonics& names;                    // opcode display names
  bool hexDisplay = true;                           // numbers in hexadecimal rather than decimal
  bool codeDisplay = true;                          // opcode cells show their mnemonics
  std::uint8_t lastPcShown = 0;                     // the PC highlighted by the last refresh
  std::uint8_t lastCellShown = 255;                 // the cell last highlighted as accessed
  std::uint8_t codeWalkStart = 0;                   // where the code display starts decoding
  std::array<ShownCell, kMemorySize> shownCells{};  // each grid cell as last drawn, for a redraw
  std::array<char, 76> registerLineShown{};         // the register line as last written
  bool registerLineKnown =
      false;  // row 5 still shows registerLineShown, nothing else written there
};

// Draws rows 6 to 25: header, memory grid, code walk and legend.
void drawShowScreen(ShowDisplay& display);
// Moves the instruction highlight to the program counter and rewrites the register
// line; after the window changed size, first draws the whole picture again.
void refreshShowDisplay(ShowDisplay& display, const MachineState& state);
// Moves the access highlight to the cell at `address`.
void markAccessedCell(ShowDisplay& display, std::uint8_t address);

// The pieces the operations above are made of.
// Draws the cells of the instruction whose opcode is at `address`.
void drawInstructionCells(ShowDisplay& display, std::uint8_t address, bool highlighted);
// Rewrites row 5: the instruction at the program counter, the registers and the flags.
void writeRegisterLine(ShowDisplay& display, const MachineState& state);
// Writes at the cursor " (", the accumulator's eight bits, its signed value in 5 columns, ") ".
void writeAccumulatorBits(Console& console, const MachineState& state);
// Writes at the cursor two blanks and the byte's two hexadecimal digits.
void writeHexCell(Console& console, std::uint8_t byte);

}  // namespace quambo
