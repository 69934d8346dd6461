// First, plain version of the terminal console: text only, no raw mode and no
// escape sequences. The full terminal replaces it.
#include "console/terminal_console.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/pending_signal.h"
#include "common/program_exit.h"

namespace quambo {
namespace {

class PlainConsole final : public Console {
 public:
  ~PlainConsole() override { flushQuietly(); }
  void moveCursor(int, int) override {}
  void clearScreen() override {}
  void clearToLineEnd() override {}
  void setTextColor(int) override {}
  void setTextBackground(int) override {}
  void write(std::string_view text) override {
    output_.append(text);
    if (output_.size() > (1 << 16)) flush();
  }
  void flush() override {
    std::size_t done = 0;
    while (done < output_.size()) {
      const ssize_t n = ::write(1, output_.data() + done, output_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int error = errno;
        output_.clear();
        failInputOutput("standard output", "write", error);
      }
      done += static_cast<std::size_t>(n);
    }
    output_.clear();
  }
  bool isScreen() const override { return false; }
  int windowColumns() const override { return 80; }
  int windowRows() const override { return 25; }
  bool keyPressed() override { return false; }
  int readKey() override {
    flush();
    const int c = nextByte();
    return c == '\n' ? kKeyEnter : c;
  }
  std::optional<std::string> readLine() override {
    flush();
    if (!lineLoaded_ && !loadLine()) return std::nullopt;
    std::string rest = line_.substr(linePosition_);
    lineLoaded_ = false;
    return rest;
  }
  int readLineChar() override {
    flush();
    if (!lineLoaded_ && !loadLine()) return kEndOfInput;
    if (linePosition_ < line_.size()) return static_cast<unsigned char>(line_[linePosition_++]);
    lineLoaded_ = false;
    return '\n';
  }
  void skipLine() override { lineLoaded_ = false; }

 private:
  int nextByte() {
    unsigned char c = 0;
    for (;;) {
      const ssize_t n = ::read(0, &c, 1);
      if (n == 1) return c;
      if (n < 0 && errno == EINTR) {
        throwIfSignalled();
        continue;
      }
      return kEndOfInput;
    }
  }
  bool loadLine() {
    line_.clear();
    linePosition_ = 0;
    int c = nextByte();
    if (c == kEndOfInput) return false;
    while (c != kEndOfInput && c != '\n') {
      line_.push_back(static_cast<char>(c));
      c = nextByte();
    }
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    lineLoaded_ = true;
    return true;
  }
  void flushQuietly() {
    if (!output_.empty()) {
      [[maybe_unused]] const ssize_t n = ::write(1, output_.data(), output_.size());
    }
  }

  std::string output_;             // text not yet written
  std::string line_;               // the current input line, without its line end
  std::size_t linePosition_ = 0;   // next character of line_ to deliver
  bool lineLoaded_ = false;        // line_ holds a line not fully taken
};

}  // namespace

std::unique_ptr<Console> makeTerminalConsole() { return std::make_unique<PlainConsole>(); }

}  // namespace quambo
