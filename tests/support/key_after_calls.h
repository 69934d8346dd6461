#pragma once
// A keyboard for the run loop's tests: no screen, nothing written, and a key
// that shows as waiting from a given call of keyPressed on.

#include <string_view>

#include "console/plain_console.h"

namespace quambo::testing {

class KeyAfterCalls final : public PlainConsole {
 public:
  explicit KeyAfterCalls(int calls) : callsLeft_(calls) {}
  using Console::write;
  void write(std::string_view) override {}
  bool keyPressed() override { return --callsLeft_ < 0; }

 private:
  int callsLeft_;  // keyPressed calls that still see no key
};

}  // namespace quambo::testing
