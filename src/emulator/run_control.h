#pragma once
// One run of the emulator: the mode question, a fresh machine state, the
// results and data files, the steps until something stops the program, the
// report and memory dump, and the final wait. Memory carries over from run to run.

#include "common/command_options.h"
#include "common/machine_memory.h"
#include "emulator/machine.h"

namespace quambo {

class Console;
struct FilePrompts;

// What every run works on; it outlives all runs.
struct EmulatorContext {
  Memory& memory;                  // the assembled program, changed in place by each run
  const DisplayMnemonics& names;   // opcode display names
  const CommandOptions& options;   // the command line's switches ("/T" becomes the run trace)
  Console& console;                // the screen and the keyboard
  FilePrompts& prompts;            // the file questions and where the program's input comes from
};

// One complete run. Returns after the final Enter; ends the program (by throwing a
// ProgramExit) at the Q answer or an abandoned file question.
void runEmulator(EmulatorContext& context);

}  // namespace quambo
