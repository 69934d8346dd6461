#pragma once
// The phases of the program in their fixed order: the command line, the tables,
// the assembly, the end-of-assembly messages and the code file, then either the
// end or the emulator's runs without end.

#include "common/line_table.h"
#include "common/machine_memory.h"

namespace quambo {

class Console;
struct CommandLine;

// What an assembly leaves for a caller that goes on with it in-process (the
// page's debugging session): the memory as assembled and where each byte came from.
struct AssemblyKept {
  Memory memory{};     // the assembled memory, before any run
  LineTable places{};  // the statement that placed each byte
};

// Runs the program for this command line (an assembly requested) on this
// console. It returns the exit status when the program ends with its assembly
// (assembly only, errors in the source, a bad source file) or with a batch
// run; every other end, orderly or not, is a ProgramExit carried to the
// caller. The commonest end of a script's run is a plain return because the
// first exception a process throws is slow. With `kept`, the assembled memory
// and its line table are copied there once the assembly is done.
int runMainSequence(const CommandLine& commandLine, Console& console, AssemblyKept* kept = nullptr);

}  // namespace quambo
