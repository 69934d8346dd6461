#pragma once

#include <cstdint>
#include <string>

namespace quambo {

// The switches and options of the command line, set once and read-only afterwards.
struct CommandOptions {
  bool quiet = false;             // "/Q": compiler-style message lines only
  bool assembleOnly = false;      // "/A": never start the emulator
  bool trace = false;             // "/T": a trace line before every run-mode instruction
  bool waitOnFailure = false;     // "/U": wait for Enter after a failed assembly
  bool mnemonicsReserved = true;  // cleared by "/R": labels may then be mnemonics
  bool batchRun = false;          // "--run": one run in run mode, no questions
  std::string dataFileName;       // "--data": the program's input; empty or "-" for standard input
  std::string resultsFileName;    // "--results": empty or "-" for standard output
  std::string dumpFileName;       // "--dump": where the dump goes after a report; empty for nowhere
  std::uint64_t maxSteps = 0;     // "--max-steps": instructions the run may perform; 0 for no limit
};

}  // namespace quambo
