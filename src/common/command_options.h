#pragma once

#include <cstdint>
#include <string>

namespace quambo {

// A batch run's limits unless the command line says otherwise, and the value
// that stands for no limit ("--max-steps none", "--max-output none").
inline constexpr std::uint64_t kDefaultMaxSteps = 1'000'000'000;  // instructions
inline constexpr std::uint64_t kDefaultMaxOutput = 64u << 20;     // bytes of results: 64 MiB
inline constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

// When the diagnostics on standard error are coloured ("--color").
enum class ColourChoice : std::uint8_t {
  Auto,    // when standard error is a terminal, NO_COLOR is unset and TERM is not "dumb"
  Always,  // always, into a pipe or file too
  Never,   // never
};

// The switches and options of the command line, set once and read-only afterwards.
struct CommandOptions {
  bool quiet = false;             // "/Q": compiler-style message lines only
  bool assembleOnly = false;      // "/A": never start the emulator
  bool trace = false;             // "/T": a trace line before every run-mode instruction
  bool waitOnFailure = false;     // "/U": wait for Enter after a failed assembly
  bool mnemonicsReserved = true;  // cleared by "/R": labels may then be mnemonics
  bool warnings = true;           // cleared by "/W" ("-w"): no warnings on standard error
  bool batchRun = false;          // "--run": one run in run mode, no questions
  ColourChoice colour = ColourChoice::Auto;  // "--color": colour in the diagnostics
  std::string dataFileName;     // "--data": the program's input; empty or "-" for standard input
  std::string resultsFileName;  // "--results": empty or "-" for standard output
  std::string dumpFileName;     // "--dump": where the dump goes after a report; empty for nowhere
  std::uint64_t maxSteps = kDefaultMaxSteps;    // "--max-steps": a batch run's instructions
  std::uint64_t maxOutput = kDefaultMaxOutput;  // "--max-output": a batch run's bytes of results
};

}  // namespace quambo
