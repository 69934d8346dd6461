#pragma once
// The phases of the program in their fixed order: the command line, the tables,
// the assembly, the end-of-assembly messages and the code file, then either the
// end or the emulator's runs without end.

#include <string>
#include <vector>

namespace quambo {

class Console;

// Runs the program with these arguments (the program name not included) on
// this console. It returns when the program ends with its assembly (assembly
// only, errors in the source, a bad source file); every other end, orderly or
// not, is a ProgramExit carried to the caller. The commonest end of a script's
// run is a plain return because the first exception a process throws is slow.
void runMainSequence(const std::vector<std::string>& arguments, Console& console);

}  // namespace quambo
