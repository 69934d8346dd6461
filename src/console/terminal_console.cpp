// The real console: the process's standard input and output.
//
// Standard input a terminal. The terminal is put in raw mode once, at start-up,
// so that single keys arrive at once and unechoed; line input does its own echo
// and editing (line_input.h) and the escape sequences of extended keys are
// decoded by key_decoder.h. The settings found at start-up are put back on every
// way out: the console's destructor, an exit through atexit, a caught signal
// (raiseSignalAgain), and around a stop (SIGTSTP), after which raw mode is
// entered again and the window reported as changed so that show mode redraws.
//
// Signals. Handlers never draw and never touch the terminal: they only set the
// flags below. Terminating signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are
// recorded in pendingSignal, and the console throws the ProgramExit carrying
// the signal at its next safe point (throwIfSignalled). The handlers are
// installed without SA_RESTART, so a blocking read or poll returns at once with
// EINTR and the flags are acted on there. A stop (SIGTSTP) is carried out the
// same way, at the console's next call: every emulated instruction asks
// keyPressed, and every wait for a key ends at the signal. Ctrl-Z typed at the
// keyboard is a key here (it ends the console input), so only a stop sent by
// another program (kill -TSTP) stops this one.
//
// keyPressed is asked before every emulated instruction, hundreds of millions of
// times a second, so it makes no system call of its own. It costs one test of
// the `attention` flag, one counter step and one test of the key queue:
//   - standard input is put in O_ASYNC mode (F_SETOWN to this process), so the
//     kernel raises SIGIO when a key arrives; its handler sets `attention`, and
//     the next keyPressed reads the waiting bytes. An Escape is seen at the very
//     next instruction.
//   - as a fallback (a terminal without O_ASYNC, a lost SIGIO), every
//     kPollInterval calls keyPressed polls standard input without waiting.
//   - on that same count it reads the clock and writes out the pending output
//     if the last flush is more than kAliveMilliseconds ago, so that a fast
//     show-mode run keeps a live picture without a write per character.
//
// Standard input not a terminal (a pipe or a file): keyPressed is always false,
// so the per-step Escape test never eats the piped answers; readKey takes the
// next byte (a line feed is Enter) and a line is read up to the next line feed,
// without echo.
//
// Standard output not a terminal: no escape sequence is ever written, only the
// text; the window is taken as 80 by 25.
#include "console/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <string>

#include "common/pending_signal.h"
#include "common/program_exit.h"
#include "console/key_decoder.h"
#include "console/line_input.h"

namespace quambo {
namespace {

// What the terminal looked like at start-up, and what must be undone. This is
// process-wide state, not part of the console object, because it must be
// restored from places that cannot reach the object: an atexit function, and
// main's last step before a caught signal is raised again, when the console may
// already be gone.
struct TerminalRestore {
  bool rawMode = false;          // raw mode is on: `saved` must be put back
  termios saved{};               // standard input's terminal settings at start-up
  bool asyncInput = false;       // O_ASYNC was set on standard input: `savedFlags` must be put back
  int savedFlags = 0;            // standard input's file status flags at start-up
  bool escapesWritten = false;   // colours or positions were sent: reset them on the way out
  bool atExitInstalled = false;  // restoreTerminal is registered with atexit
};
TerminalRestore terminalRestore;

// The flags the signal handlers set; nothing else is done inside a handler.
// They must be global: a signal handler can reach nothing else.
struct SignalFlags {
  volatile std::sig_atomic_t attention = 0;      // some flag below (or pendingSignal) was set
  volatile std::sig_atomic_t inputReady = 0;     // SIGIO: bytes may wait on standard input
  volatile std::sig_atomic_t windowChanged = 0;  // SIGWINCH: the window has a new size
  volatile std::sig_atomic_t stopAsked = 0;      // SIGTSTP: stop the program (after restoring)
  volatile std::sig_atomic_t continued = 0;      // SIGCONT: the program runs again after a stop
};
SignalFlags signalFlags;

void onTerminatingSignal(int signal) {
  pendingSignal = signal;
  signalFlags.attention = 1;
}
void onInputReady(int) {
  signalFlags.inputReady = 1;
  signalFlags.attention = 1;
}
void onWindowChanged(int) {
  signalFlags.windowChanged = 1;
  signalFlags.attention = 1;
}
void onStopAsked(int) {
  signalFlags.stopAsked = 1;
  signalFlags.attention = 1;
}
void onContinued(int) {
  signalFlags.continued = 1;
  signalFlags.attention = 1;
}

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Writes all of `text` to a descriptor, ignoring failures: for the way out only.
void writeQuietly(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Puts the terminal back as it was found; safe to call any number of times.
void restoreTerminal() {
  const int savedErrno = errno;
  if (terminalRestore.escapesWritten) {
    writeQuietly(1, "\x1b[0m\x1b[?25h");  // normal colours, cursor visible
    terminalRestore.escapesWritten = false;
  }
  if (terminalRestore.rawMode) {
    ::tcsetattr(0, TCSADRAIN, &terminalRestore.saved);
    terminalRestore.rawMode = false;
  }
  if (terminalRestore.asyncInput) {
    ::fcntl(0, F_SETFL, terminalRestore.savedFlags);
    terminalRestore.asyncInput = false;
  }
  errno = savedErrno;
}

void restoreTerminalAtExit() {
  restoreTerminal();
}

// Raw mode: every key at once, unechoed, with Ctrl-C still ending the program.
void enterRawMode() {
  termios raw = terminalRestore.saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT);  // a break condition is no Ctrl-C
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL);   // Enter arrives as CR (13), not as a line feed
  raw.c_iflag &= ~static_cast<tcflag_t>(INPCK);   // no parity checking of input
  raw.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);  // keep the eighth bit of every byte
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON);  // Ctrl-S and Ctrl-Q are keys; output never freezes
  raw.c_cflag |= CS8;                           // eight-bit characters
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // keys are not echoed: line input echoes itself
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // no line assembly: each key is read at once
  raw.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);  // Ctrl-V and Ctrl-O are keys
  // ISIG stays on (Ctrl-C and Ctrl-\ end the program), but Ctrl-Z is a key: it
  // ends the console input instead of stopping the program.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;   // a read returns as soon as one byte is there
  raw.c_cc[VTIME] = 0;  // with no timer
  // OPOST stays on, so that a line end "\n" is shown as CR LF.
  if (::tcsetattr(0, TCSANOW, &raw) == 0) terminalRestore.rawMode = true;
}

// Asks the kernel for SIGIO whenever input arrives on the terminal.
void enableAsyncInput() {
  const int flags = ::fcntl(0, F_GETFL);
  if (flags < 0) return;
  terminalRestore.savedFlags = flags;
  if (::fcntl(0, F_SETOWN, ::getpid()) != 0) return;
  if (::fcntl(0, F_SETFL, flags | O_ASYNC) == 0) terminalRestore.asyncInput = true;
}

// The foreground colours 0 to 15 of the PC palette as ANSI colour numbers: the
// PC's order is black, blue, green, cyan, red, magenta, brown, grey; ANSI's is
// black, red, green, yellow, blue, magenta, cyan, white.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class TerminalConsole final : public Console {
 public:
  TerminalConsole() {
    sigemptyset(&handledSignals_);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGIO}) {
      sigaddset(&handledSignals_, signal);
    }
    inputIsTerminal_ = ::isatty(0) == 1;
    screen_ = ::isatty(1) == 1;
    installHandler(SIGPIPE, SIG_IGN);  // a closed output is reported as a failed write
    for (const int signal : kTerminatingSignals) installHandler(signal, onTerminatingSignal, true);
    if (screen_) {
      installHandler(SIGWINCH, onWindowChanged);
      readWindowSize();
    }
    if (inputIsTerminal_ && !terminalRestore.rawMode &&
        ::tcgetattr(0, &terminalRestore.saved) == 0) {
      if (!terminalRestore.atExitInstalled) {
        std::atexit(restoreTerminalAtExit);
        terminalRestore.atExitInstalled = true;
      }
      installHandler(SIGTSTP, onStopAsked);
      installHandler(SIGCONT, onContinued);
      installHandler(SIGIO, onInputReady);
      enterRawMode();
      enableAsyncInput();
    }
    lastFlush_ = std::chrono::steady_clock::now();
  }

  ~TerminalConsole() override {
    flushQuietly();
    restoreTerminal();
    for (int i = installedCount_ - 1; i >= 0; --i) {
      ::sigaction(installed_[i].signal, &installed_[i].previous, nullptr);
    }
  }

  // Screen.
  void moveCursor(int column, int row) override {
    if (!screen_ || column < 1 || column > columns_ || row < 1 || row > rows_) return;
    writeEscape("\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H');
  }
  void clearScreen() override { writeEscape("\x1b[2J\x1b[H"); }
  void clearToLineEnd() override { writeEscape("\x1b[K"); }
  void setTextColor(int colour) override {
    colour &= 15;
    if (colour == foreground_) return;
    foreground_ = colour;
    const int base = colour < 8 ? 30 : 90;
    writeEscape("\x1b[" + std::to_string(base + kAnsiColour[colour & 7]) + 'm');
  }
  void setTextBackground(int colour) override {
    colour &= 7;
    if (colour == background_) return;
    background_ = colour;
    writeEscape("\x1b[" + std::to_string(40 + kAnsiColour[colour]) + 'm');
  }
  // Pending output is written out at the next keyPressed, that is between two
  // emulated instructions, so a flush never leaves half a step on the screen;
  // only a far larger backlog is written at once.
  void write(std::string_view text) override {
    output_.append(text);
    if (output_.size() >= kBacklogSize) flush();
  }
  using Console::write;
  void flush() override {
    std::size_t done = 0;
    while (done < output_.size()) {
      const ssize_t n = ::write(1, output_.data() + done, output_.size() - done);
      if (n < 0 && errno == EINTR) {
        if (pendingSignal != 0) output_.clear();
        throwIfSignalled();
        continue;
      }
      if (n < 0 && errno == EAGAIN) {
        waitForOutput();
        continue;
      }
      if (n < 0) {
        const int error = errno;
        output_.clear();
        failInputOutput("standard output", "write", error);
      }
      done += static_cast<std::size_t>(n);
    }
    output_.clear();
    lastFlush_ = std::chrono::steady_clock::now();
  }

  bool isScreen() const override { return screen_; }
  int windowColumns() const override { return columns_; }
  int windowRows() const override { return rows_; }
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
        output_.size() >= kFlushSize) [[unlikely]] {
      return keyPressedSlowly();
    }
    return keyWaiting_;
  }

  int readKey() override {
    flush();
    if (lines_.inputEnded) return kEndOfInput;
    if (!inputIsTerminal_) {
      const int c = nextPipeByte();
      return c == '\n' ? kKeyEnter : c;
    }
    return nextKey();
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
  static constexpr unsigned kPollInterval = 4096;  // keyPressed calls between polls (a power of 2)
  static constexpr int kAliveMilliseconds = 40;    // longest a fast run's picture waits

  struct InstalledHandler {
    int signal = 0;                // the signal
    struct sigaction previous {};  // its disposition before, put back by the destructor
  };

  void installHandler(int signal, void (*handler)(int), bool keepIgnored = false) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking read returns with EINTR
    InstalledHandler& entry = installed_[installedCount_];
    if (::sigaction(signal, nullptr, &entry.previous) != 0) return;
    // A signal ignored from the start (a program started in the background) stays ignored.
    if (keepIgnored && entry.previous.sa_handler == SIG_IGN) return;
    if (::sigaction(signal, &action, nullptr) != 0) return;
    entry.signal = signal;
    ++installedCount_;
  }

  void writeEscape(std::string_view sequence) {
    if (!screen_) return;
    terminalRestore.escapesWritten = true;
    write(sequence);
  }

  void readWindowSize() {
    winsize size{};
    if (screen_ && ::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      columns_ = size.ws_col;
      rows_ = size.ws_row;
    } else {
      columns_ = 80;
      rows_ = 25;
    }
  }

  // Acts on what the signal handlers recorded.
  void serviceSignals() {
    signalFlags.attention = 0;
    throwIfSignalled();
    if (signalFlags.stopAsked) {
      signalFlags.stopAsked = 0;
      stopProgram();
    }
    if (signalFlags.continued) {
      signalFlags.continued = 0;
      if (terminalRestore.rawMode) enterRawMode();  // the shell may have changed the settings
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
      if (inputIsTerminal_) readWaitingBytes();
    }
  }

  // SIGTSTP: the terminal as it was, stop; on continuing, raw mode again.
  void stopProgram() {
    flushQuietly();
    restoreTerminal();
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &standard, &ours);
    ::raise(SIGTSTP);  // the program stops here until SIGCONT
    ::sigaction(SIGTSTP, &ours, nullptr);
    foreground_ = -1;  // the colours were reset
    background_ = -1;
    enterRawMode();
    enableAsyncInput();
    readWindowSize();
    resized_ = true;
  }

  [[gnu::noinline]] bool keyPressedSlowly() {
    if (output_.size() >= kFlushSize) flush();
    if (signalFlags.attention) serviceSignals();
    if ((pollCounter_ & (kPollInterval - 1)) == 0) pollNow();
    return noteKeys();
  }

  // Keeps the answer of keyPressed's hot path up to date with the keys.
  bool noteKeys() {
    keyWaiting_ = !keys_.empty() || keySequencePending(decoder_);
    return keyWaiting_;
  }

  // The cheap path's occasional work: waiting keys, and a live picture.
  void pollNow() {
    if (inputIsTerminal_) readWaitingBytes();
    if (!output_.empty() && std::chrono::steady_clock::now() - lastFlush_ >
                                std::chrono::milliseconds(kAliveMilliseconds)) {
      flush();
    }
  }

  // Waits until standard input has bytes (or its end); false after `milliseconds`
  // (-1: no limit). The handled signals are blocked from the test of their flags
  // until ppoll unblocks them for the wait itself, so a signal that comes just
  // before the wait still ends it. A signal ends the wait (true) once acted on:
  // a SIGIO may have brought the keys in already.
  bool waitForInput(int milliseconds = -1) {
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &handledSignals_, &previous);
    int n = -1;
    int error = EINTR;
    if (!signalFlags.attention) {
      pollfd entry{0, POLLIN, 0};
      const timespec limit{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
      n = ::ppoll(&entry, 1, milliseconds < 0 ? nullptr : &limit, &previous);
      error = errno;
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (n > 0) return true;
    if (n == 0) return false;
    if (error != EINTR) failInputOutput("standard input", "poll", error);
    serviceSignals();
    return true;
  }

  // Waits until standard output takes bytes again (it was left non-blocking by another program).
  void waitForOutput() {
    pollfd entry{1, POLLOUT, 0};
    while (::poll(&entry, 1, -1) < 0) {
      if (errno != EINTR) failInputOutput("standard output", "poll", errno);
      throwIfSignalled();
    }
  }

  // Reads whatever bytes wait on the terminal, without waiting, into the decoder.
  void readWaitingBytes() {
    pollfd entry{0, POLLIN, 0};
    while (!inputEnded_ && ::poll(&entry, 1, 0) > 0) {
      if (!readTerminalBytes()) return;
    }
  }

  // One read from the terminal, its bytes decoded; false when nothing could be read.
  bool readTerminalBytes() {
    char bytes[256];
    const ssize_t n = ::read(0, bytes, sizeof bytes);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        decodeKeyByte(decoder_, static_cast<unsigned char>(bytes[i]), keys_);
      }
      return true;
    }
    if (n == 0 || errno == EIO) {
      inputEnded_ = true;  // the terminal is gone
    } else if (errno != EINTR && errno != EAGAIN) {
      failInputOutput("standard input", "read", errno);
    }
    return false;
  }

  // The next key from the terminal, waiting for it.
  int nextKey() {
    for (;;) {
      if (!keys_.empty()) {
        const int key = keys_.front();
        keys_.pop_front();
        noteKeys();
        return key;
      }
      const bool pending = keySequencePending(decoder_);
      if (inputEnded_) {
        if (!pending) return kEndOfInput;
        decodeKeyTimeout(decoder_, keys_);
        continue;
      }
      // After an Escape (alone, or the start of an extended key's sequence) the
      // rest of a sequence comes at once: wait only briefly for it.
      if (!pending) flush();
      if (!waitForInput(pending ? kEscapeWaitMilliseconds : -1)) {
        decodeKeyTimeout(decoder_, keys_);
        continue;
      }
      readWaitingBytes();
    }
  }

  // The next byte of a piped standard input; kEndOfInput at its end.
  int nextPipeByte() {
    while (pipePosition_ == pipeBytes_.size()) {
      if (inputEnded_) return kEndOfInput;
      flush();
      waitForInput();
      pollfd entry{0, POLLIN, 0};
      if (::poll(&entry, 1, 0) == 0) continue;  // a signal ended the wait: wait again
      pipeBytes_.resize(4096);
      const ssize_t n = ::read(0, pipeBytes_.data(), pipeBytes_.size());
      if (n < 0 && errno == EINTR) {
        pipeBytes_.clear();
        pipePosition_ = 0;
        serviceSignals();
        continue;
      }
      if (n < 0 && errno == EAGAIN) {
        pipeBytes_.clear();
        pipePosition_ = 0;
        continue;
      }
      if (n < 0) failInputOutput("standard input", "read", errno);
      pipeBytes_.resize(static_cast<std::size_t>(n));
      pipePosition_ = 0;
      if (n == 0) inputEnded_ = true;
    }
    return static_cast<unsigned char>(pipeBytes_[pipePosition_++]);
  }

  // One line of line input: edited and echoed on a terminal, taken as it is from a pipe.
  LineStep loadLine(std::string& text) {
    LineEditor editor;
    LineStep step = LineStep::Going;
    if (inputIsTerminal_) {
      std::string echo;
      while (step == LineStep::Going) {
        step = editLine(editor, nextKey(), ctrlZEndsInput, echo);
        write(echo);
        echo.clear();
      }
      flush();
    } else {
      while (step == LineStep::Going) step = takePipeByte(editor, nextPipeByte(), ctrlZEndsInput);
    }
    text = std::move(editor.text);
    return step;
  }

  void flushQuietly() {
    writeQuietly(1, output_);
    output_.clear();
  }

  sigset_t handledSignals_;       // the signals whose handlers set flags
  bool inputIsTerminal_ = false;  // standard input is a terminal (raw mode, keys, echo)
  bool screen_ = false;           // standard output is a terminal (escape sequences)
  int columns_ = 80;              // window width
  int rows_ = 25;                 // window height
  bool resized_ = false;          // a new window size (or a return from a stop) not yet taken
  int foreground_ = -1;           // the text colour last sent; -1 for the terminal's own
  int background_ = -1;           // the background colour last sent; -1 for the terminal's own
  std::string output_;            // text and escape sequences not yet written
  std::chrono::steady_clock::time_point lastFlush_;  // when output was last written out
  unsigned pollCounter_ = 0;                         // keyPressed calls, for the occasional poll
  KeyDecoder decoder_;                               // the terminal's key sequences being decoded
  std::deque<int> keys_;                             // decoded keys not yet read
  bool keyWaiting_ = false;         // keys_ or decoder_ held a key when last looked at
  bool inputEnded_ = false;         // standard input has reached its end
  std::string pipeBytes_;           // bytes read from a piped standard input
  std::size_t pipePosition_ = 0;    // next byte of pipeBytes_ to take
  LineBuffer lines_;                // the line being handed out by line input
  InstalledHandler installed_[12];  // the signal handlers this console installed
  int installedCount_ = 0;          // entries of installed_ in use
};

}  // namespace

std::unique_ptr<Console> makeTerminalConsole() {
  return std::make_unique<TerminalConsole>();
}

void raiseSignalAgain(int signal) {
  restoreTerminal();
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal);
}

}  // namespace quambo
