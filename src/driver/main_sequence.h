#pragma once
// The phases of the program in their fixed order: the command line, the tables,
// the assembly, the end-of-assembly messages and the code file, then either the
// end or the emulator's runs without end.

#include <string>
#include <vector>

namespace quambo {

class Console;

// Runs the program with these arguments (the program name not included) on
// this console. It never returns: every end of the program, orderly or not, is
// a ProgramExit carried to the caller.
[[noreturn]] void runMainSequence(const std::vector<std::string>& arguments, Console& console);

}  // namespace quambo
