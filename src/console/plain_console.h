#pragma once
// A console with no screen and no keyboard: nothing is drawn, no key is ever
// waiting, and every read finds the end of the input at once. The batch run's
// console, the page's assembly console and the tests' keyboards start from it
// and say only where the text goes (and, for a test, when a key shows).

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace quambo {

class PlainConsole : public Console {
 public:
  void moveCursor(int, int) override {}
  void clearScreen() override {}
  void clearToLineEnd() override {}
  void setTextColor(int) override {}
  void setTextBackground(int) override {}
  using Console::write;
  void flush() override {}

  bool isScreen() const override { return false; }
  int windowColumns() const override { return 80; }
  int windowRows() const override { return 25; }

  bool keyPressed() override { return false; }
  int readKey() override { return kEndOfInput; }
  std::optional<std::string> readLine() override { return std::nullopt; }
  int readLineChar() override { return kEndOfInput; }
  void skipLine() override {}
};

}  // namespace quambo
