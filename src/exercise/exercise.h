#pragma once
// An exercise: what the student is asked (title, statement, starter source)
// and the tests a source must pass, read from one TOML file
// (docs/exercises.md describes it). Every key is checked for its type and
// range, and a key that is not one of ours is an error, so that a teacher's
// typo never passes without a word.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_options.h"

namespace quambo {

// How a test's run must end ("status").
enum class ExpectedStop : std::uint8_t {
  Halt,           // "halt": HLT, or Escape in the data
  NoMoreData,     // "no-more-data"
  InvalidData,    // "invalid-data"
  IllegalOpcode,  // "illegal-opcode"
  StepLimit,      // "step-limit": the exercise's max_steps spent
};

// How a test's results are compared with the program's output ("compare").
enum class Comparison : std::uint8_t {
  Lines,  // line by line: the kind of line end, blanks at line ends and empty last lines ignored
  Exact,  // byte for byte
};

// A cell that must hold a value when the run ends ("memory = { 32 = 7 }").
struct CellCheck {
  std::uint8_t address = 0;  // the cell
  std::uint8_t value = 0;    // what it must hold
};

// One [[test]]: a batch run with its data, and what must come of it.
struct ExerciseTest {
  std::string name;                         // as the reports show it; unique in the exercise
  std::string data;                         // the data file's bytes
  std::string dataName;                     // the data file's name as written, or empty for "data"
  std::optional<std::string> results;       // the program's output; not compared when absent
  ExpectedStop stop = ExpectedStop::Halt;   // how the run must end
  std::optional<std::uint8_t> accumulator;  // "a" at the end
  std::optional<std::uint8_t> indexRegister;  // "x" at the end
  std::optional<std::uint8_t> stackPointer;   // "sp" at the end
  std::vector<CellCheck> cells;               // "memory", by address
  Comparison comparison = Comparison::Lines;  // "compare"
  bool hidden = false;                        // the reports show only whether it passed
};

inline constexpr std::uint64_t kExerciseDefaultSteps = 1'000'000;  // max_steps when absent

struct Exercise {
  std::string title;       // one line
  std::string statement;   // Markdown, for the page
  std::string starter;     // the source a student starts from; may be empty
  std::string switches;    // as written ("/Q /R")
  CommandOptions options;  // the switches taken, for every assembly and run of the check
  std::uint64_t maxSteps = kExerciseDefaultSteps;  // each test's step limit
  std::vector<ExerciseTest> tests;                 // in the file's order; at least one
};

// An exercise read, or why it cannot be: "sum.toml:LINE:COL: error: MESSAGE".
struct ExerciseReading {
  Exercise exercise;  // meaningful when `error` is empty
  std::string error;  // the one error found first; empty when the file is fine
};

// Reads the exercise in `text`; `name` is the file's name as typed, for the
// errors, and a data_file is read relative to the folder that name is in.
ExerciseReading readExercise(std::string_view text, std::string_view name);

// The name of a stop as the file writes it ("no-more-data"), and as a
// report says what was expected ("No more data", "a halt").
std::string_view expectedStopName(ExpectedStop stop);
std::string_view expectedStopText(ExpectedStop stop);

}  // namespace quambo
