#pragma once
// A keyboard for the run loop's tests: no screen, nothing written, and a key
// that shows as waiting from a given call of keyPressed on; with `interrupts`,
// one that says a signal would announce it (Console::interruptsRun), as a
// batch run's console does.

#include <string_view>

#include "console/plain_console.h"

namespace quambo::testing {

class KeyAfterCalls final : public PlainConsole {
 public:
  explicit KeyAfterCalls(int calls, bool interrupts = false)
      : callsLeft_(calls), interrupts_(interrupts) {}
  using Console::write;
  void write(std::string_view) override {}
  bool keyPressed() override { return --callsLeft_ < 0; }
  bool interruptsRun() override { return interrupts_; }

 private:
  int callsLeft_;    // keyPressed calls that still see no key
  bool interrupts_;  // the run is told of keys and signals by a signal handler
};

}  // namespace quambo::testing
