#pragma once

namespace quambo {

// The switches of the command line, set once and read-only afterwards.
struct CommandOptions {
  bool quiet = false;              // "/Q": compiler-style message lines only
  bool assembleOnly = false;       // "/A", "-A": never start the emulator
  bool trace = false;              // "/T": a trace line before every run-mode instruction
  bool waitOnFailure = false;      // "/U": wait for Enter after a failed assembly
  bool mnemonicsReserved = true;   // cleared by "/R": labels may then be mnemonics
};

}  // namespace quambo
