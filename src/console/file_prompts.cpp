// Placeholder: the file questions replace this file.
#include "console/file_prompts.h"

#include "common/program_exit.h"
#include "console/console.h"

namespace quambo {

void startFilePrompts(FilePrompts& prompts) {
  prompts.inputIsConsole = true;
  prompts.console.ctrlZEndsInput = true;
}
void askInputFile(FilePrompts&, InputFile&, std::string_view) { throw ProgramExit{0, "", 0}; }
bool askOutputFile(FilePrompts&, OutputFile&, std::string_view) { throw ProgramExit{0, "", 0}; }
bool escapePressed(FilePrompts&) { return false; }

}  // namespace quambo
