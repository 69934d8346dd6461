#include "driver/main_sequence.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "assembler/assembler.h"
#include "common/program_exit.h"
#include "common/text_files.h"
#include "console/console.h"
#include "console/file_prompts.h"
#include "driver/code_file.h"
#include "driver/command_line.h"
#include "driver/diagnostics.h"
#include "emulator/machine.h"
#include "emulator/run_control.h"

namespace quambo {
namespace {

// Everything the program run keeps from start to end.
struct ProgramState {
  CommandOptions options;               // the switches
  ProgramFiles files;                   // source, listing and code file names
  Memory memory{};                      // the machine's memory
  DisplayMnemonics displayMnemonics{};  // the emulator's opcode names
};

// A copy of standard input or output (kept apart from the stream itself, so that
// closing it checks the writes and leaves the stream open).
int copyOfStream(int descriptor, std::string_view what, const char* name) {
  const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) failToOpen(what, name, errno);
  return copy;
}

// True when both are one plain file.
bool isSamePlainFile(const struct stat& one, const struct stat& other) {
  return S_ISREG(one.st_mode) && one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// True when both names lead to one plain file.
bool isSamePlainFile(const std::string& first, const std::string& second) {
  struct stat one {};
  struct stat other {};
  return ::stat(first.c_str(), &one) == 0 && ::stat(second.c_str(), &other) == 0 &&
         isSamePlainFile(one, other);
}

// A results or dump file named on the command line is replaced without a
// question: one that is another file of this run (the source, the listing or
// the code file), under any name, is refused.
void refuseAFileOfTheRun(std::string_view what, const std::string& fileName,
                         const ProgramFiles& files) {
  if (fileName.empty()) return;
  if (isSameFile(fileName, files.sourceIdentity))
    failToOpen(what, fileName, "the file is the source being assembled");
  if (files.listingFileName != kListingToStandardOutput &&
      isSamePlainFile(fileName, files.listingFileName))
    failToOpen(what, fileName, "the file is the listing");
  if (isSamePlainFile(fileName, files.codeFileName))
    failToOpen(what, fileName, "the file is the code file");
}

// The dump is made after the results are written, and would replace them if
// it were the same file: the same name, another name of the same plain file,
// or the plain file standard output goes to. A device (/dev/null) loses
// nothing and may be both.
void refuseADumpOverTheResults(const CommandOptions& options) {
  const std::string& dump = options.dumpFileName;
  const std::string& results = options.resultsFileName;
  if (dump.empty()) return;
  const bool toStandardOutput = results.empty() || results == "-";
  struct stat resultsInfo {};
  struct stat dumpInfo {};
  const bool resultsThere =
      toStandardOutput ? ::fstat(1, &resultsInfo) == 0 : ::stat(results.c_str(), &resultsInfo) == 0;
  const bool same =
      resultsThere ? ::stat(dump.c_str(), &dumpInfo) == 0 && isSamePlainFile(resultsInfo, dumpInfo)
                   : !toStandardOutput && dump == results;  // one new file
  if (same) failToOpen("dump", dump, "the file is the results file");
}

// The batch run: the data file is opened first (nothing is made when it cannot
// be), then the results file is made, replacing any file of that name.
int batchRun(EmulatorContext& context, const ProgramFiles& files) {
  const CommandOptions& options = context.options;
  InputFile data;
  if (options.dataFileName.empty() || options.dataFileName == "-") {
    data.attach(copyOfStream(0, "data", "standard input"), "standard input");
  } else if (!data.open(options.dataFileName)) {
    failToOpen("data", options.dataFileName, errno);
  }
  if (options.resultsFileName != "-")
    refuseAFileOfTheRun("results", options.resultsFileName, files);
  refuseAFileOfTheRun("dump", options.dumpFileName, files);
  refuseADumpOverTheResults(options);
  OutputFile results;
  if (options.resultsFileName.empty() || options.resultsFileName == "-") {
    results.attach(copyOfStream(1, "results", "standard output"), "standard output");
  } else if (!results.create(options.resultsFileName)) {
    failToOpen("results", options.resultsFileName, errno);
  }
  return runBatch(context, BatchRunFiles{data, results, options.dumpFileName, files.sourceName});
}

}  // namespace

int runMainSequence(const CommandLine& commandLine, Console& console, AssemblyKept* kept) {
  FilePrompts prompts{console};
  startFilePrompts(prompts);
  auto state = std::make_unique<ProgramState>();
  ProgramFiles& files = state->files;
  const CommandOptions& options = state->options;

  state->options = commandLine.options;
  openProgramFiles(commandLine, files, console);
  buildDisplayMnemonics(state->displayMnemonics);
  StandardErrorDiagnostics diagnostics(files.sourceName, console,
                                       diagnosticsInColour(options.colour));
  AssemblerInput input{files.sourceFile, files.listingFile, options, files.sourceName,
                       state->memory};
  input.diagnostics = &diagnostics;
  if (kept != nullptr) input.lineTable = &kept->places;
  const AssemblyResult result = assemble(input);
  if (kept != nullptr) kept->memory = state->memory;
  diagnostics.finish(files.listingFileName);
  if (result.fatal != FatalError::None) {
    files.listingFile.close();
    console.write("Bad source file\n");
    return kStatusFailure;
  }

  if (options.assembleOnly && !result.errorsFound) {
    files.listingFile.writeLine("Assembled correctly");
    files.listingFile.flush();  // a listing that cannot be written is reported before success is
    console.write("Assembled correctly\n");
  }
  files.listingFile.close();
  files.sourceFile.close();
  writeCodeFile(files.codeFileName, state->memory, files.sourceIdentity, console);

  if (result.errorsFound) {
    if (!options.quiet) console.write("Errors in assembler source code\n");
    if (options.waitOnFailure) {
      console.write("Assembly failed - Any key to continue\n");
      // At the end of the input the wait ends too, with a line end like every question.
      if (!console.readLine()) console.write("\n");
    }
    return kStatusFailure;
  }
  if (options.assembleOnly) return kStatusSuccess;

  EmulatorContext context{state->memory, state->displayMnemonics, options, console, prompts};
  if (options.batchRun) return batchRun(context, files);
  for (;;) runEmulator(context);
}

}  // namespace quambo
