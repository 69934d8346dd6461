#pragma once
// One run of the emulator: the mode question, a fresh machine state, the
// results and data files, the steps until something stops the program, the
// report and memory dump, and the final wait. Memory carries over from run to run.

#include <string>
#include <string_view>

#include "common/command_options.h"
#include "common/machine_memory.h"
#include "emulator/machine.h"

namespace quambo {

class Console;
class InputFile;
class OutputFile;
struct FilePrompts;
struct OutputChannel;

// What every run works on; it outlives all runs.
struct EmulatorContext {
  Memory& memory;                 // the assembled program, changed in place by each run
  const DisplayMnemonics& names;  // opcode display names
  const CommandOptions& options;  // the command line's switches ("/T" becomes the run trace)
  Console& console;               // the screen and the keyboard
  FilePrompts& prompts;           // the file questions and where the program's input comes from
};

// One complete run. Returns after the final Enter; ends the program (by throwing a
// ProgramExit) at the Q answer or an abandoned file question.
void runEmulator(EmulatorContext& context);

// The files of a batch run, named on the command line.
struct BatchRunFiles {
  InputFile& data;                   // the program's input, open (a file or standard input)
  OutputFile& results;               // the results, open (a file or standard output)
  const std::string& dumpFileName;   // the dump after a stop with a report; empty for none
  std::string_view sourceName;       // the source as typed, for the stop's line on the console
  bool reportInResults = true;       // a stop's report and trace line end the results; off, they
                                     // hold the program's output alone (a check compares it)
  MachineState* endState = nullptr;  // where the machine is copied when the run ends; or nowhere
};

// The batch run: one run in run mode with no question and no wait, the step
// and output limits from the options. After a stop with a report, the report
// and trace line go to the results (unless reportInResults is off), the report also to the console
// ("quambo: SOURCE: REPORT"), and the dump to its file (created then, replaced
// without a question). Closes the data and results. Returns the exit status:
// success after a halt, kStatusRunReport after a report, kStatusStepLimit at
// either limit.
int runBatch(EmulatorContext& context, const BatchRunFiles& files);

// The pieces of a run's results that the debugging session writes as a run
// does. The register line before an instruction and after a stop (79
// characters and a line end), from the state as fetched:
void writeTraceLine(OutputChannel& out, const MachineState& s, const DisplayMnemonics& names);
// the report line of a stop, why and where ("No more data at 53"), and its text alone:
void writeReportLine(const MachineState& state, OutputChannel& results);
std::string reportLine(const MachineState& state);
// the memory dump, 16 lines of decimal fields, then 16 of hexadecimal bytes.
void writeDump(const Memory& memory, OutputChannel& dump);

}  // namespace quambo
