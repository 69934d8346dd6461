#pragma once
// The emulated program's input and output: numbers in three bases and single
// characters read from the keyboard or a data file, and the five output forms
// written to the results. In show mode the input questions are shown on row 2
// and the output labels on row 3 of the screen.

#include <cstdint>
#include <string_view>

#include "common/text_files.h"
#include "console/console.h"
#include "emulator/machine.h"
#include "emulator/run_options.h"

namespace quambo {

struct FilePrompts;

// Where a run's results (or a memory dump) go: the file while it is open,
// otherwise the console. Line ends are CR LF in a file and "\n" on the console.
struct OutputChannel {
  Console& console;  // the console, used while the file is not open
  OutputFile& file;  // the chosen file; open unless the console was chosen

  void write(std::string_view text) {
    if (file.isOpen()) {
      file.write(text);
    } else {
      console.write(text);
    }
  }
  void endLine() {
    if (file.isOpen()) {
      file.endLine();
    } else {
      console.write('\n');
    }
  }
};

// What the input and output instructions work with during one run.
struct ProgramIo {
  Console& console;           // the keyboard, its echo and the show-mode labels
  FilePrompts& prompts;       // inputIsConsole: the keyboard rather than the data file
  InputFile& dataFile;        // the data file, read when input is not the keyboard
  OutputChannel& results;     // where the program's output goes
  const RunOptions& options;  // show mode (questions and labels) and the run trace
  int inaCharacter = 0;       // the character INA delivered last in this run; 0 before the first
  bool endOfData = false;     // the program's input has delivered Ctrl-Z in this run
};

// The next character of the program's input, into `character`. Once Ctrl-Z
// has been delivered the run stops with NoMoreData and `character` keeps its
// value; a Ctrl-Z (typed, in the file, or the end of the input) sets endOfData;
// an Escape halts the run.
void readDataChar(ProgramIo& io, MachineState& state, int& character);

// The characters a number may read within its input instruction's step; each
// further one takes a step of the run's budget (see readNumber).
inline constexpr std::uint64_t kCharactersPerInputStep = 256;

// INI, INH, INB: reads a number in base 10, 16 or 2 into A.
void readNumber(ProgramIo& io, MachineState& state, int base);

// Performs the input or output instruction in state.currentOpcode (INI to OTA).
void performInputOutput(ProgramIo& io, MachineState& state);

}  // namespace quambo
