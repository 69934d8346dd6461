#include "driver/main_sequence.h"

#include <memory>

#include "assembler/assembler.h"
#include "common/program_exit.h"
#include "console/console.h"
#include "console/file_prompts.h"
#include "driver/code_file.h"
#include "driver/command_line.h"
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

}  // namespace

void runMainSequence(const std::vector<std::string>& arguments, Console& console) {
  FilePrompts prompts{console};
  startFilePrompts(prompts);
  auto state = std::make_unique<ProgramState>();
  ProgramFiles& files = state->files;
  const CommandOptions& options = state->options;

  parseCommandLine(arguments, state->options, files, console);
  buildDisplayMnemonics(state->displayMnemonics);
  const AssemblyResult result = assemble(AssemblerInput{files.sourceFile, files.listingFile,
                                                        options, files.sourceName, state->memory});
  if (result.fatal != FatalError::None) {
    files.listingFile.close();
    console.write("Bad source file\n");
    return;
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
    return;
  }
  if (options.assembleOnly) return;

  EmulatorContext context{state->memory, state->displayMnemonics, options, console, prompts};
  for (;;) runEmulator(context);
}

}  // namespace quambo
