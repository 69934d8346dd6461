#pragma once
// How one run of the emulator goes: chosen at the mode question, or by the
// command line for a batch run.

namespace quambo {

struct RunOptions {
  bool showMode = false;    // show mode (the full-screen picture) rather than run mode
  bool singleStep = false;  // show mode: wait for a key before every instruction
  bool runTrace = false;    // run mode: a trace line before every instruction
};

}  // namespace quambo
