#include "driver/batch_console.h"

#include <string>

#include "driver/standard_streams.h"

namespace quambo {
namespace {

class BatchConsole final : public Console {
 public:
  ~BatchConsole() override {
    // Unwinding after another failure: a report would only repeat it.
    try {
      flush();
    } catch (...) {  // NOLINT(bugprone-empty-catch): nothing is left to report to
    }
  }

  // Plain text: nothing is drawn.
  void moveCursor(int, int) override {}
  void clearScreen() override {}
  void clearToLineEnd() override {}
  void setTextColor(int) override {}
  void setTextBackground(int) override {}
  void write(std::string_view text) override {
    pending_.append(text);
    if (pending_.size() >= kFlushSize) flush();
  }
  void flush() override {
    const std::string text = std::move(pending_);
    pending_.clear();
    writeToStream(kStandardError, text);
  }

  bool isScreen() const override { return false; }
  int windowColumns() const override { return 80; }
  int windowRows() const override { return 25; }

  // No keyboard: no key is ever waiting, and a wait ends at once as at the end of the input.
  bool keyPressed() override { return false; }
  int readKey() override { return kEndOfInput; }
  std::optional<std::string> readLine() override { return std::nullopt; }
  int readLineChar() override { return kEndOfInput; }
  void skipLine() override {}

 private:
  static constexpr std::size_t kFlushSize = 1 << 12;
  std::string pending_;  // text not yet written
};

}  // namespace

std::unique_ptr<Console> makeBatchConsole() {
  return std::make_unique<BatchConsole>();
}

}  // namespace quambo
