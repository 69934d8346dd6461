#pragma once
// The check of one source against an exercise: the source is assembled in
// memory, as the main sequence assembles it, and every test is a batch run
// of run control's runBatch on a copy of the assembled memory, its data and
// results in memory. Nothing is written to a file; the assembler's messages
// are kept as the text standard error would show.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/machine.h"
#include "exercise/exercise.h"

namespace quambo {

// What came of one test.
struct TestOutcome {
  bool passed = false;
  std::string output;      // what the program wrote (the results less the stop's report)
  std::string stopReport;  // why and where the run stopped ("No more data at 5"); "" after a halt
  // What differs from what the test expects, one line of text each, for a
  // failed test: the data first, then every difference (the results' first
  // differing line as a block of three lines, a register, a cell, the stop).
  std::vector<std::string> differences;
  bool resultsDiffer = false;  // the results were compared and differ
};

// How far a source got.
enum class SourceState : std::uint8_t {
  Checked,       // assembled, and every test was run
  NotAssembled,  // the assembly found an error (or the source was unusable): no test run
  NotRead,       // the source could not be read: no test run
};

struct SourceCheck {
  std::string sourceName;                    // as typed, or as the page names it
  SourceState state = SourceState::NotRead;  // how far it got
  std::string problem;      // NotRead: the system's reason ("No such file or directory")
  std::string diagnostics;  // the assembler's messages as standard error shows them, uncoloured
  std::string shownDiagnostics;    // the same, coloured when asked for, for standard error
  std::vector<TestOutcome> tests;  // Checked: one per test of the exercise, in its order

  std::size_t passedCount() const;
  bool allPassed() const { return state == SourceState::Checked && passedCount() == tests.size(); }
};

// Assembles `sourceText` with the exercise's switches and runs every test on
// it. `colour`: shownDiagnostics with the compilers' colours.
SourceCheck checkSource(const Exercise& exercise, std::string_view sourceName,
                        std::string_view sourceText, bool colour = false);

// The exit status of a check of these sources: 1 when one of them was not
// read or did not assemble, otherwise 5 when a test failed, otherwise 0.
int checkStatus(const std::vector<SourceCheck>& checks);

// Escapes a piece of results or data so that it reads on one line: \r, \n,
// \t, \" and \\, \xNN for another control byte or one that is no part of a
// UTF-8 character; a character of several bytes is kept.
std::string visibleText(std::string_view bytes);

}  // namespace quambo
