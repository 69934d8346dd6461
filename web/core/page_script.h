#pragma once
// A run of the program as a script makes it on the page: no terminal, no
// input, the console's text kept for quambo_output.

#include <string>
#include <vector>

#include "driver/main_sequence.h"

namespace quambo {

// Runs `quambo ARGUMENTS` (the program name not included) and returns its exit
// status; the console's text, the report of a failure last, is kept for
// quambo_output. With `kept`, the assembly's memory and line table go there.
// A command line that asks for no assembly (the usage line, the help) ends
// with its ProgramExit, as readCommandLine does.
int runScript(const std::vector<std::string>& arguments, AssemblyKept* kept);

}  // namespace quambo
