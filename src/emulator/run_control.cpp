// Run control: one call of runEmulator is one run of the assembled program,
// from the mode question to "Press <RET> to continue".
//
// The steps of a run are done by one of two loops:
//   - run mode goes to the run-mode loop (machine.h), traced when the trace
//     goes to a file; it tests no mode flag per instruction and returns only
//     when the run stops or a key is waiting; the Escape test is then made here;
//   - show mode and a trace to the console take the general step below, one
//     instruction at a time with the trace line, the picture and the
//     single-step wait.
//
// What a run chose at the mode question is its RunOptions; the display
// letters and the highlights are the show display's.
//
// Every file of a run (results, data, dump) is a local of the function that
// opens it, so whatever ends the program on the way (Q, an abandoned question,
// the end of the input, an input/output failure, a signal) unwinds through it
// and the results written so far are flushed and kept.

#include "emulator/run_control.h"

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_place.h"
#include "common/pending_signal.h"
#include "common/program_exit.h"
#include "common/text_files.h"
#include "common/text_format.h"
#include "console/console.h"
#include "console/file_prompts.h"
#include "emulator/program_io.h"
#include "emulator/run_options.h"
#include "emulator/show_display.h"
#include "emulator/trace.h"

namespace quambo {
namespace {

constexpr int kShowColumns = 76;  // the show screen's width
constexpr int kShowRows = 25;     // and height

// The end of the input at a question: a line end, and the program stops in order.
[[noreturn]] void stopAtEndOfInput(Console& console) {
  console.write('\n');
  console.flush();
  throw ProgramExit::orderlyStop();
}

// A key read at a question; the end of the input stops the program.
int readAnswerKey(Console& console) {
  const int key = console.readKey();
  if (key == kEndOfInput) stopAtEndOfInput(console);
  return key;
}

int upper(int c) {
  return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Reads keys until one of `letters` (upper case; either case accepted); returns it in upper case.
int readLetterKey(Console& console, std::string_view letters) {
  for (;;) {
    const int key = upper(readAnswerKey(console));
    if (letters.find(static_cast<char>(key)) != std::string_view::npos) return key;
  }
}

// The interrupt question, after Escape in show mode.
void handleInterrupt(Console& console, MachineState& state, RunOptions& run) {
  console.moveCursor(1, 1);
  console.clearToLineEnd();
  console.write("\aInterrupted - T(race mode, F(ast mode or Q(uit? \n");
  const int key = readLetterKey(console, "FQT");
  run.singleStep = key == 'T';
  if (key == 'Q') state.status = RunStatus::Halted;
  console.moveCursor(1, 1);
  console.clearToLineEnd();
}

// A NOP in show mode.
void askBreakPoint(Console& console, RunOptions& run) {
  console.moveCursor(1, 1);
  console.clearToLineEnd();
  console.write("\aBreak point - T(race mode or F(ast mode? \n");
  run.singleStep = readLetterKey(console, "FT") == 'T';
  console.moveCursor(1, 1);
  console.clearToLineEnd();
}

// A byte of the trace line and of the dump's second half: two hexadecimal
// digits, then two blanks.
void addHexByte(TextLine& line, std::uint8_t value) {
  line.add(hexByte(value));
  line.add("  ");
}

// Writes the line to the channel with its line end and empties it.
void writeLine(TextLine& line, OutputChannel& out) {
  out.write(line.view());
  out.endLine();
  line.clear();
}

}  // namespace

void writeTraceLine(OutputChannel& out, const MachineState& s, const DisplayMnemonics& names) {
  std::array<char, kTraceLineTemplate.size()> line{};
  kTraceLineTemplate.copy(line.data(), line.size());
  fillTraceLine(line.data(), s.currentOpcode, s, names[s.currentOpcode]);
  out.write(std::string_view(line.data(), line.size()));
  out.endLine();
}

void writeDump(const Memory& memory, OutputChannel& dump) {
  TextLine line;
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < 16; ++column) line.add(decimalField(memory[row * 16 + column]));
    writeLine(line, dump);
  }
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < 16; ++column) addHexByte(line, memory[row * 16 + column]);
    writeLine(line, dump);
  }
}

namespace {

// The memory after a stopped run, to the file chosen at the "Codefile" question.
void dumpMemory(EmulatorContext& context) {
  OutputFile dumpFile;
  OutputChannel dump{context.console, dumpFile};
  askOutputFile(context.prompts, dumpFile, "Codefile");
  writeDump(context.memory, dump);
  dumpFile.close();
}

// What an instruction reaches outside the machine during a run: the break
// point and the access marks belong to show mode.
class RunPorts final : public MachinePorts {
 public:
  RunPorts(ProgramIo& io, ShowDisplay& display, RunOptions& run)
      : io_(io), display_(display), run_(run) {}
  void inputOutput(MachineState& state) override { performInputOutput(io_, state); }
  void breakPoint() override {
    if (run_.showMode) askBreakPoint(io_.console, run_);
  }
  void cellAccessed(std::uint8_t address) override {
    if (run_.showMode) markAccessedCell(display_, address);
  }

 private:
  ProgramIo& io_;         // the program's input and output
  ShowDisplay& display_;  // the show-mode picture
  RunOptions& run_;       // show mode, and the single step the break point sets
};

// A data file that is also the results file (written in place under another
// name, or standard output's file) would be cut or written over while the run
// reads it: it is read whole first, so that the run reads the data as it was.
// (Results written as a new file leave the old one to be read.)
void readDataBeforeResults(InputFile& data, const OutputFile& results) {
  if (!data.isOpen() || data.descriptor() < 0 || !results.isOpen() || results.descriptor() < 0)
    return;
  const FilePlace place = placeOfDescriptor(data.descriptor());
  if (place.kind == FilePlace::Kind::Plain &&
      isSameFile(place, placeOfDescriptor(results.descriptor())))
    data.readAllAhead();
}

bool screenFitsShowMode(const Console& console) {
  return console.isScreen() && console.windowColumns() >= kShowColumns &&
         console.windowRows() >= kShowRows;
}

// The mode question, up to the first Q, R or S (returned in upper case). The
// display letters before it are applied as they come.
int readModeAnswer(Console& console, ShowDisplay& display) {
  for (;;) {
    const int c = console.readLineChar();
    if (c == kEndOfInput) stopAtEndOfInput(console);
    switch (upper(c)) {
      case 'C':
        display.codeDisplay = true;
        break;
      case 'B':
        display.codeDisplay = false;
        break;
      case 'H':
        display.hexDisplay = true;
        break;
      case 'D':
        display.hexDisplay = false;
        break;
      case 'Q':
      case 'R':
      case 'S':
        return upper(c);
      default:
        break;
    }
  }
}

// The mode question and the start of the run: the run's options, the
// display letters, the results and data files. Q ends the program. The state,
// the options and the display are fresh for every run: A, X, SP, PC and the
// flags 0, the status Running.
void askRunMode(EmulatorContext& context, RunOptions& run, ShowDisplay& display,
                OutputFile& resultsFile, InputFile& dataFile) {
  Console& console = context.console;
  console.clearScreen();
  int answer = 0;
  for (;;) {
    display.hexDisplay = true;
    display.codeDisplay = true;
    console.write("R(un or S(how mode?  H(ex or D(ecimal display?  C(ode or B(yte values?  Q(uit?");
    answer = readModeAnswer(console, display);
    console.write('\n');
    if (answer == 'Q') {
      console.flush();
      throw ProgramExit::orderlyStop();
    }
    if (answer == 'R' || screenFitsShowMode(console)) break;
    // Nothing is drawn on a window the picture does not fit; the question comes again.
    console.skipLine();
    console.write("Show mode needs a terminal of at least 76 columns and 25 rows\n");
  }
  run.showMode = answer == 'S';
  if (!run.showMode) {
    run.runTrace = context.options.trace;
    console.skipLine();
    askOutputFile(context.prompts, resultsFile, "RESULTS");
    askInputFile(context.prompts, dataFile, "DATA");
    readDataBeforeResults(dataFile, resultsFile);
    return;
  }
  console.write("T(race mode or F(ast mode? ");
  const int key = readLetterKey(console, "FT");
  console.skipLine();
  run.singleStep = key == 'T';
  context.prompts.inputIsConsole = true;
  askOutputFile(context.prompts, resultsFile, "RESULTS");
  console.clearScreen();
}

}  // namespace

// The report line of a stopped run: why it stopped and where.
std::string reportLine(const MachineState& state) {
  switch (state.status) {
    // The limits stop the run before the fetch: PC is on the instruction that would run next.
    case RunStatus::StepLimit:
      return "Step limit reached at " + std::to_string(state.programCounter);
    case RunStatus::OutputLimit:
      return "Output limit reached at " + std::to_string(state.programCounter);
    default:
      break;
  }
  const char* why = state.status == RunStatus::NoMoreData    ? "No more data"
                    : state.status == RunStatus::InvalidData ? "Invalid data"
                                                             : "Illegal opcode";
  // Every stopping instruction is one byte long: PC is one past its opcode.
  return std::string(why) + " at " +
         std::to_string(static_cast<std::uint8_t>(state.programCounter - 1));
}

void writeReportLine(const MachineState& state, OutputChannel& results) {
  results.write(reportLine(state));
  results.endLine();
}

namespace {

// The report and the trace line of the state at the stop, in run mode.
void writeRunModeReport(EmulatorContext& context, MachineState& state, OutputChannel& results) {
  context.console.clearToLineEnd();
  writeReportLine(state, results);
  // At a limit nothing was fetched yet: the trace line shows the byte at PC.
  if (state.status == RunStatus::StepLimit || state.status == RunStatus::OutputLimit)
    fetchInstruction(state, context.memory);
  writeTraceLine(results, state, context.names);
}

// The report of NoMoreData, InvalidData and IllegalOpcode, and in run mode the memory dump.
void reportTermination(EmulatorContext& context, MachineState& state, const RunOptions& run,
                       OutputChannel& results, ShowDisplay& display) {
  Console& console = context.console;
  if (run.showMode) {
    console.moveCursor(1, 2);
    console.clearToLineEnd();
    writeReportLine(state, results);
    refreshShowDisplay(display, state);
    drawShowScreen(display);
    return;
  }
  writeRunModeReport(context, state, results);
  // The results so far reach their file before the dump question, which may
  // name the same file and replace it.
  if (results.file.isOpen()) results.file.flush();
  console.write("Dumping current memory - \n");
  dumpMemory(context);
}

// One step of the traced run or of show mode.
void step(EmulatorContext& context, MachineState& state, RunOptions& run, OutputChannel& results,
          ShowDisplay& display, RunPorts& ports) {
  throwIfSignalled();
  checkStepLimit(state);
  if (state.status != RunStatus::Running) return;
  if (escapePressed(context.prompts)) {
    if (run.showMode) {
      handleInterrupt(context.console, state, run);
    } else {
      state.status = RunStatus::Halted;
    }
    return;
  }
  fetchInstruction(state, context.memory);
  if (run.runTrace) writeTraceLine(results, state, context.names);
  if (run.showMode) refreshShowDisplay(display, state);
  if (run.singleStep && readAnswerKey(context.console) == kKeyEscape) {
    handleInterrupt(context.console, state, run);
  }
  executeInstruction(state, context.memory, ports);
}

// The trace lines of the fast traced loop, into the results file.
struct ResultsFileTrace final : TraceOutput {
  OutputFile& file;
  explicit ResultsFileTrace(OutputFile& to) : file(to) {}
  void writeLines(std::string_view lines) override { file.write(lines); }
};

// The steps of a run until it stops: by the general step in show mode and
// for a trace to the console, otherwise by the fast loop, traced or not.
void runSteps(EmulatorContext& context, MachineState& state, RunOptions& run,
              OutputChannel& results, ShowDisplay& display, RunPorts& ports) {
  if (run.showMode || (run.runTrace && !results.file.isOpen())) {
    while (state.status == RunStatus::Running) step(context, state, run, results, display, ports);
    return;
  }
  ResultsFileTrace trace(results.file);
  while (state.status == RunStatus::Running) {
    if (run.runTrace) {
      runTracedUntilKeyOrStop(state, context.memory, ports, context.console, trace);
    } else {
      runUntilKeyOrStop(state, context.memory, ports, context.console);
    }
    if (state.status == RunStatus::Running && escapePressed(context.prompts)) {
      state.status = RunStatus::Halted;  // Escape in run mode: stop without a word
    }
  }
}

}  // namespace

int runBatch(EmulatorContext& context, const BatchRunFiles& files) {
  Console& console = context.console;
  MachineState state;  // a fresh run in run mode: registers, flags and PC 0
  state.stepsLeft = context.options.maxSteps;
  state.outputLeft = context.options.maxOutput;
  RunOptions run;
  run.runTrace = context.options.trace;
  context.prompts.inputIsConsole = false;
  OutputChannel results{console, files.results};
  ProgramIo io{console, context.prompts, files.data, results, run};
  ShowDisplay display{console, context.memory, context.names};
  RunPorts ports(io, display, run);

  readDataBeforeResults(files.data, files.results);
  runSteps(context, state, run, results, display, ports);
  if (files.endState != nullptr) *files.endState = state;
  if (state.status != RunStatus::Halted) {
    if (files.reportInResults) writeRunModeReport(context, state, results);
    // The results so far reach their file before the lines on the console (a
    // stream the two share shows them in order) and before the dump file is
    // made, which may have the same name and replace it.
    files.results.flush();
    // The reason on the console too, so that a script need not search the results.
    console.write("quambo: " + std::string(files.sourceName) + ": " + reportLine(state) + "\n");
    if (!files.dumpFileName.empty()) {
      OutputFile dumpFile;
      if (!dumpFile.create(files.dumpFileName)) failToOpen("dump", files.dumpFileName, errno);
      OutputChannel dump{console, dumpFile};
      writeDump(context.memory, dump);
      dumpFile.close();
      console.write("quambo: memory dumped to " + files.dumpFileName + "\n");
    }
  }
  files.data.close();
  files.results.close();
  switch (state.status) {
    case RunStatus::Halted:
      return kStatusSuccess;
    case RunStatus::StepLimit:
    case RunStatus::OutputLimit:
      return kStatusStepLimit;
    default:
      return kStatusRunReport;
  }
}

void runEmulator(EmulatorContext& context) {
  Console& console = context.console;
  MachineState state;
  RunOptions run;
  OutputFile resultsFile;
  InputFile dataFile;
  OutputChannel results{console, resultsFile};
  ProgramIo io{console, context.prompts, dataFile, results, run};
  ShowDisplay display{console, context.memory, context.names};
  RunPorts ports(io, display, run);

  try {
    askRunMode(context, run, display, resultsFile, dataFile);
    if (run.showMode) drawShowScreen(display);

    runSteps(context, state, run, results, display, ports);

    if (state.status != RunStatus::Halted) {
      reportTermination(context, state, run, results, display);
    }
  } catch (const ProgramExit& stop) {
    // An orderly stop on the way (an abandoned question, the end of the input)
    // closes the results checked, so that results that could not be written
    // are reported instead of lost without a word.
    if (stop.status == 0 && stop.signal == 0) resultsFile.close();
    throw;
  }
  if (!context.prompts.inputIsConsole) dataFile.close();
  resultsFile.close();

  console.moveCursor(1, 1);
  console.clearToLineEnd();
  console.write("Press <RET> to continue");
  if (!console.readLine()) stopAtEndOfInput(console);
}

}  // namespace quambo
