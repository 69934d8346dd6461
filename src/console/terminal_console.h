#pragma once
// The real console: the process's standard input and output, a terminal or not.

#include <memory>

#include "console/console.h"

namespace quambo {

// The console of this process. On a terminal it enters raw mode at once; the
// terminal is restored when the console is destroyed and on every way out.
std::unique_ptr<Console> makeTerminalConsole();

// main's last step after a ProgramExit carrying a signal (the console already
// destroyed, or at least done with): restores the terminal, resets the signal to
// its default action and raises it again, so that the process ends as that
// signal ends it. Returns only if the signal did not end the process.
void raiseSignalAgain(int signal);

}  // namespace quambo
