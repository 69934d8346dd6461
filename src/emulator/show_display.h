#pragma once
// Show mode: the whole memory as a 16 by 16 grid, the instruction at the
// program counter and the last accessed cell highlighted, and the register line.
// The screen is drawn whole only when a run starts and after a termination
// report; each step rewrites only the cells that changed and the register line.

#include <cstdint>

#include "common/machine_memory.h"
#include "emulator/machine.h"

namespace quambo {

class Console;

// What the display draws from and on.
struct ShowDisplay {
  Console& console;                  // the screen
  const Memory& memory;              // the machine's memory, as it is now
  const DisplayMnemonics& names;     // opcode display names
};

// Draws rows 6 to 25: header, memory grid, code walk and legend.
void drawShowScreen(ShowDisplay& display, MachineState& state);
// Moves the instruction highlight to the program counter and rewrites the register line.
void refreshShowDisplay(ShowDisplay& display, MachineState& state);
// Moves the access highlight to the cell at `address`; nothing unless in show mode.
void markAccessedCell(ShowDisplay& display, MachineState& state, std::uint8_t address);

}  // namespace quambo
