// Placeholder: the emulator's run control replaces this file.
#include "emulator/run_control.h"

#include "common/program_exit.h"

namespace quambo {

void runEmulator(EmulatorContext&) { throw ProgramExit{0, "", 0}; }

}  // namespace quambo
