#pragma once
// The phases of the program in their fixed order: the command line, the tables,
// the assembly, the end-of-assembly messages and the code file, then either the
// end or the emulator's runs without end.

namespace quambo {

class Console;
struct CommandLine;

// Runs the program for this command line (an assembly requested) on this
// console. It returns the exit status when the program ends with its assembly
// (assembly only, errors in the source, a bad source file) or with a batch
// run; every other end, orderly or not, is a ProgramExit carried to the
// caller. The commonest end of a script's run is a plain return because the
// first exception a process throws is slow.
int runMainSequence(const CommandLine& commandLine, Console& console);

}  // namespace quambo
