#pragma once
// The questions that choose a run's files: where the emulated program's input
// comes from and where its results (or a memory dump) go. Also the Escape test
// by which a running program is interrupted.
//
// An abandon answer ("?" first, or "/" alone with nothing but blanks after
// it), and the end of the input at a question, end the program as an orderly
// stop (a ProgramExit with status 0).

#include <string_view>

namespace quambo {

class Console;
class InputFile;
class OutputFile;

struct FilePrompts {
  Console& console;            // where the questions are asked
  bool inputIsConsole = true;  // the emulated program reads the keyboard, not a data file
};

// Start-up: input from the console, and Ctrl-Z ends console line input.
void startFilePrompts(FilePrompts& prompts);

// Asks for the input file. Returns with `file` open for reading and inputIsConsole
// false, or, for an empty answer, with `file` untouched and inputIsConsole true.
void askInputFile(FilePrompts& prompts, InputFile& file, std::string_view promptWord);

// Asks for an output file. Returns true with `file` created (a named file, or "PRN"
// for "*"), or false when the console was chosen with an empty answer.
bool askOutputFile(FilePrompts& prompts, OutputFile& file, std::string_view promptWord);

// True when a key is waiting and it is Escape; any other waiting key is consumed and lost.
bool escapePressed(FilePrompts& prompts);

}  // namespace quambo
