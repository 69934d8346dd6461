// The real console: the process's standard input and output, put together from
// the shared screen writer and key decoding (screen_writer.h, key_decoder.h,
// line_input.h), the Unix terminal (unix_terminal.h: raw mode, signals, restore)
// and the input source (input_source.h: the keyboard or a pipe).
//
// Standard input a terminal: single keys arrive at once and unechoed; line input
// does its own echo and editing, and the escape sequences of extended keys are
// decoded. After a stop (SIGTSTP) and continue the window is reported as changed
// so that show mode redraws.
//
// keyPressed (see console.h for how often it is asked) makes no system call on
// its hot path: one test of the `attention` flag, one counter step and one test
// of the answer kept from the last look at the keys.
//   - standard input is put in O_ASYNC mode, so the kernel raises SIGIO when a
//     key arrives; its handler sets `attention`, and the next keyPressed reads
//     the waiting bytes.
//   - as a fallback (a terminal without O_ASYNC, a lost SIGIO), every
//     kPollInterval calls keyPressed polls standard input without waiting.
//   - on that same count it reads the clock and writes out the pending output
//     if the last flush is more than kAliveMilliseconds ago, so that a fast
//     show-mode run keeps a live picture without a write per character.
//
// Standard input not a terminal (a pipe or a file): keyPressed is always false,
// so the Escape test of a run never eats the piped answers; readKey takes the
// next byte (a line feed is Enter) and a line is read up to the next line feed,
// without echo.
//
// Standard output not a terminal: no escape sequence is ever written, only the
// text; the window is taken as 80 by 25.
#include "console/terminal_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "common/pending_signal.h"
#include "common/program_exit.h"
#include "common/text_files.h"
#include "console/input_source.h"
#include "console/key_decoder.h"
#include "console/line_input.h"
#include "console/screen_writer.h"
#include "console/unix_terminal.h"

namespace quambo {
namespace {

class TerminalConsole final : public Console {
 public:
  TerminalConsole()
      : screen_(terminal_.outputIsTerminal(), false),
        input_(terminal_.inputIsTerminal(), terminal_.handledSignals()),
        outputMayWait_(mayWaitForReader(1)) {
    readWindowSize();
    lastFlush_ = std::chrono::steady_clock::now();
  }

  ~TerminalConsole() override { flushQuietly(); }

  // Screen.
  void moveCursor(int column, int row) override { screen_.moveCursor(column, row); }
  void clearScreen() override { screen_.clearScreen(); }
  void clearToLineEnd() override { screen_.clearToLineEnd(); }
  void setTextColor(int colour) override { screen_.setTextColor(colour); }
  void setTextBackground(int colour) override { screen_.setTextBackground(colour); }
  // Pending output is written out at the next keyPressed, that is between two
  // emulated instructions, so a flush never leaves half a step on the screen;
  // only a far larger backlog is written at once.
  void write(std::string_view text) override {
    screen_.write(text);
    if (screen_.size() >= kBacklogSize) flush();
  }
  using Console::write;
  void flush() override {
    const std::string& output = screen_.bytes();  // first: it sends what was held back
    UnixTerminal::noteScreenEnd(screen_.endSequence());
    std::size_t done = 0;
    while (done < output.size()) {
      // A terminating signal is acted on before every write, also after one it
      // cut short: a pipe or terminal nobody reads is not waited for, and what
      // is left of the output is dropped (a plain file takes it all at once).
      if (pendingSignal != 0 && outputMayWait_) {
        screen_.clear();
        throwIfSignalled();
      }
      const ssize_t n = ::write(1, output.data() + done, output.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        waitForOutput();
        continue;
      }
      if (n < 0) {
        const int error = errno;
        screen_.clear();
        failInputOutput("standard output", "write", error);
      }
      done += static_cast<std::size_t>(n);
    }
    screen_.clear();
    lastFlush_ = std::chrono::steady_clock::now();
  }

  bool isScreen() const override { return screen_.isScreen(); }
  int windowColumns() const override { return screen_.columns(); }
  int windowRows() const override { return screen_.rows(); }
  bool takeWindowResized() override {
    if (signalFlags.attention) {
      serviceSignals();
      noteKeys();
    }
    const bool resized = resized_;
    resized_ = false;
    return resized;
  }

  // Keyboard.
  // The hot path: one flag test, one counter step and the answer kept from the
  // last time the keys were looked at; everything else is on the slow path.
  bool keyPressed() override {
    if (signalFlags.attention || (++pollCounter_ & (kPollInterval - 1)) == 0 ||
        screen_.size() >= kFlushSize) {
      return keyPressedSlowly();
    }
    return keyWaiting_;
  }

  int readKey() override {
    flush();
    if (lines_.inputEnded) return kEndOfInput;
    if (!input_.isTerminal()) {
      const int c = nextPipeByte();
      return c == '\n' ? kKeyEnter : c;
    }
    return nextTerminalKey();
  }

  std::optional<std::string> readLine() override {
    flush();
    return takeRestOfLine(lines_, [this](std::string& text) { return loadLine(text); });
  }
  int readLineChar() override {
    flush();
    return takeLineChar(lines_, [this](std::string& text) { return loadLine(text); });
  }
  void skipLine() override { dropRestOfLine(lines_); }

 private:
  static constexpr std::size_t kFlushSize = 1 << 16;    // output written out once this much waits
  static constexpr std::size_t kBacklogSize = 1 << 22;  // written at once, mid-step or not
  // keyPressed calls between polls (a power of 2); see console.h for the figure.
  static constexpr unsigned kPollInterval = 4096;
  static constexpr int kAliveMilliseconds = 40;  // longest a fast run's picture waits

  void readWindowSize() {
    const WindowSize size = terminal_.windowSize();
    screen_.setWindowSize(size.columns, size.rows);
  }

  // Acts on what the signal handlers recorded.
  void serviceSignals() {
    signalFlags.attention = 0;
    throwIfSignalled();
    if (signalFlags.stopAsked) {
      signalFlags.stopAsked = 0;
      flushQuietly();
      terminal_.stop();
      screen_.forgetColours();  // the colours were reset
      readWindowSize();
      resized_ = true;
    }
    if (signalFlags.continued) {
      signalFlags.continued = 0;
      terminal_.enterRawModeAgain();
      readWindowSize();
      resized_ = true;
    }
    if (signalFlags.windowChanged) {
      signalFlags.windowChanged = 0;
      readWindowSize();
      resized_ = true;
    }
    if (signalFlags.inputReady) {
      signalFlags.inputReady = 0;
      if (input_.isTerminal()) input_.readWaitingBytes(keys_);
    }
  }

  // keyPressed's work when a signal came, a poll is due or much output waits.
  bool keyPressedSlowly() {
    if (screen_.size() >= kFlushSize) flush();
    if (signalFlags.attention) serviceSignals();
    if ((pollCounter_ & (kPollInterval - 1)) == 0) pollNow();
    return noteKeys();
  }

  // Keeps the answer of keyPressed's hot path up to date with the keys.
  bool noteKeys() {
    keyWaiting_ = keys_.keyWaiting();
    return keyWaiting_;
  }

  // The cheap path's occasional work: waiting keys, and a live picture.
  void pollNow() {
    if (input_.isTerminal()) input_.readWaitingBytes(keys_);
    if (!screen_.bytes().empty() && std::chrono::steady_clock::now() - lastFlush_ >
                                        std::chrono::milliseconds(kAliveMilliseconds)) {
      flush();
    }
  }

  // Waits until standard output takes bytes again (it was left non-blocking by another program).
  void waitForOutput() {
    pollfd entry{1, POLLOUT, 0};
    while (::poll(&entry, 1, -1) < 0) {
      if (errno != EINTR) failInputOutput("standard output", "poll", errno);
      throwIfSignalled();
    }
  }

  // The next key from the terminal, waiting for it.
  int nextTerminalKey() {
    const int key = nextKey(
        keys_,
        [this](int milliseconds) {
          if (milliseconds < 0) flush();
          const InputSource::Wait wait = input_.waitForInput(milliseconds);
          if (wait == InputSource::Wait::TimedOut) return false;
          // A signal may have brought the keys in already (SIGIO).
          if (wait == InputSource::Wait::Signalled) serviceSignals();
          input_.readWaitingBytes(keys_);
          return true;
        },
        [this] { return input_.ended(); });
    noteKeys();
    return key;
  }

  // The next byte of a piped standard input; kEndOfInput at its end.
  int nextPipeByte() {
    return input_.nextPipeByte([this] {
      flush();
      serviceSignals();
    });
  }

  // One line of line input: edited and echoed on a terminal, taken as it is from a pipe.
  LineStep loadLine(std::string& text) {
    if (input_.isTerminal()) {
      const LineStep step = readTypedLine(
          text, ctrlZEndsInput, [this] { return nextTerminalKey(); },
          [this](std::string_view echo) { write(echo); });
      flush();
      return step;
    }
    LineEditor editor;
    LineStep step = LineStep::Going;
    while (step == LineStep::Going) step = takePipeByte(editor, nextPipeByte(), ctrlZEndsInput);
    text = std::move(editor.text);
    return step;
  }

  // The way out: what is left of the output is written, unless a terminating
  // signal ends the program and standard output may wait for its reader.
  void flushQuietly() {
    const std::string& output = screen_.bytes();  // first: it sends what was held back
    UnixTerminal::noteScreenEnd(screen_.endSequence());
    if (pendingSignal == 0 || !outputMayWait_) writeQuietly(1, output.data(), output.size());
    screen_.clear();
  }

  UnixTerminal terminal_;  // first: the terminal is set up before, and restored after, all else
  ScreenWriter screen_;    // the output not yet written, and the colours sent
  InputSource input_;      // standard input
  bool resized_ = false;   // a new window size (or a return from a stop) not yet taken
  std::chrono::steady_clock::time_point lastFlush_;  // when output was last written out
  unsigned pollCounter_ = 0;                         // keyPressed calls, for the occasional poll
  KeyQueue keys_;                                    // the terminal's keys being decoded and read
  bool keyWaiting_ = false;  // keys_ held a key (or part of one) when last looked at
  LineBuffer lines_;         // the line being handed out by line input
  bool outputMayWait_;       // standard output may wait for a reader (a pipe, a terminal)
};

}  // namespace

std::unique_ptr<Console> makeTerminalConsole() {
  return std::make_unique<TerminalConsole>();
}

}  // namespace quambo
