#pragma once
// quambo --check EXERCISE SOURCE...: the exercise read, every source checked
// (several at once, -j), the assembler's messages on standard error in the
// order the sources were named, and the report on standard output.

namespace quambo {

struct CommandLine;

// Runs the check the command line asks for and returns the exit status: 0
// when every test of every source passed, 5 when a test failed, 1 when a
// source did not assemble or could not be read, 2 for an exercise file that
// cannot be read or is not right. With --starter, writes the starter source
// on standard output instead.
int runCheck(const CommandLine& commandLine);

}  // namespace quambo
