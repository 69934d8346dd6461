#include "console/unix_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/pending_signal.h"
#include "console/screen_writer.h"
#include "console/terminal_console.h"

namespace quambo {

SignalFlags signalFlags;

namespace {

// What the terminal looked like at start-up, and what must be undone. This is
// process-wide state, not part of the console object, because it must be
// restored from places that cannot reach the object: an atexit function, and
// main's last step before a caught signal is raised again, when the console may
// already be gone.
struct TerminalRestore {
  bool rawMode = false;     // raw mode is on: `saved` must be put back
  termios saved{};          // standard input's terminal settings at start-up
  bool asyncInput = false;  // O_ASYNC was set on standard input: `savedFlags` must be put back
  int savedFlags = 0;       // standard input's file status flags at start-up
  char screenEnd[UnixTerminal::kLongestScreenEnd] = {};  // what leaves the screen normal
  std::size_t screenEndSize = 0;                         // bytes of screenEnd; 0 for none
  bool atExitInstalled = false;  // restoreTerminal is registered with atexit
};
TerminalRestore terminalRestore;

void onTerminatingSignal(int signal) {
  pendingSignal = signal;
  signalFlags.attention = 1;
}
// A fault: restore and end by the signal here, since no safe point comes.
// Everything restoreTerminal calls may be called in a handler (write, tcsetattr,
// fcntl); the handler runs with SA_RESETHAND | SA_NODEFER, so the signal raised
// again ends the program by its default action.
void onFaultSignal(int signal) {
  restoreTerminal();
  ::raise(signal);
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

}  // namespace

void writeQuietly(int fd, const char* text, std::size_t size) {
  // With a terminating signal pending, a write that a signal interrupts or
  // cuts short is the last: the terminal may be one nobody reads.
  while (size > 0) {
    const ssize_t n = ::write(fd, text, size);
    if (n < 0 && errno == EINTR && pendingSignal == 0) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
    if (size > 0 && pendingSignal != 0) return;
  }
}

void restoreTerminal() {
  const int savedErrno = errno;
  // SIGIO first: it would cut short the write below, which gives up at a cut
  // while a terminating signal is pending, and leave the screen as it was.
  if (terminalRestore.asyncInput) {
    ::fcntl(0, F_SETFL, terminalRestore.savedFlags);
    terminalRestore.asyncInput = false;
  }
  if (terminalRestore.screenEndSize > 0) {
    writeQuietly(1, terminalRestore.screenEnd, terminalRestore.screenEndSize);
    terminalRestore.screenEndSize = 0;
  }
  if (terminalRestore.rawMode) {
    ::tcsetattr(0, TCSADRAIN, &terminalRestore.saved);
    terminalRestore.rawMode = false;
  }
  errno = savedErrno;
}

UnixTerminal::UnixTerminal() {
  sigemptyset(&handledSignals_);
  for (const int signal : kTerminatingSignals) sigaddset(&handledSignals_, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&handledSignals_, signal);
  for (const int signal : {SIGTSTP, SIGCONT, SIGWINCH, SIGIO}) sigaddset(&handledSignals_, signal);
  inputIsTerminal_ = ::isatty(0) == 1;
  outputIsTerminal_ = ::isatty(1) == 1;
  installHandler(SIGPIPE, SIG_IGN);  // a closed output is reported as a failed write
  installHandler(SIGXFSZ, SIG_IGN);  // a write past the file-size limit fails with EFBIG
  for (const int signal : kTerminatingSignals) {
    installHandler(signal, onTerminatingSignal, 0, true);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    installHandler(signal, onTerminatingSignal, 0, true);
  }
  // With neither end a terminal a fault leaves nothing to put back.
  if (inputIsTerminal_ || outputIsTerminal_) {
    for (const int signal : kFaultSignals) {
      installHandler(signal, onFaultSignal, SA_RESETHAND | SA_NODEFER, true, true);
    }
  }
  if (outputIsTerminal_) installHandler(SIGWINCH, onWindowChanged);
  if (inputIsTerminal_ && !terminalRestore.rawMode && ::tcgetattr(0, &terminalRestore.saved) == 0) {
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
}

UnixTerminal::~UnixTerminal() {
  restoreTerminal();
  if (signalHandlersKeptUntilExit()) return;
  for (int i = installedCount_ - 1; i >= 0; --i) {
    ::sigaction(installed_[i].signal, &installed_[i].previous, nullptr);
  }
}

WindowSize UnixTerminal::windowSize() const {
  winsize size{};
  if (outputIsTerminal_ && ::ioctl(1, TIOCGWINSZ, &size) == 0) return {size.ws_col, size.ws_row};
  return {};
}

void UnixTerminal::noteScreenEnd(std::string_view sequence) {
  if (sequence.size() > kLongestScreenEnd) sequence = kNormalScreenEnd;
  // Emptied first, so that a fault in the middle never writes half a sequence.
  terminalRestore.screenEndSize = 0;
  sequence.copy(terminalRestore.screenEnd, sequence.size());
  terminalRestore.screenEndSize = sequence.size();
}

void UnixTerminal::stop() {
  restoreTerminal();
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  struct sigaction ours {};
  ::sigaction(SIGTSTP, &standard, &ours);
  ::raise(SIGTSTP);  // the program stops here until SIGCONT
  ::sigaction(SIGTSTP, &ours, nullptr);
  enterRawMode();
  enableAsyncInput();
}

void UnixTerminal::enterRawModeAgain() {
  if (terminalRestore.rawMode) enterRawMode();
}

bool UnixTerminal::installHandler(int signal, void (*handler)(int), int flags, bool keepIgnored,
                                  bool onlyOverDefault) {
  // kMostHandlers counts every handler the constructor installs; one more is refused.
  if (installedCount_ >= kMostHandlers) return false;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;  // never SA_RESTART: a blocking read returns with EINTR
  InstalledHandler& entry = installed_[installedCount_];
  // One call sets the handler and returns the disposition before, which is
  // put back at once where it must stay: a signal ignored from the start (a
  // program started in the background) stays ignored, and a fault handler
  // goes only where the default was.
  if (::sigaction(signal, &action, &entry.previous) != 0) return false;
  if ((keepIgnored && entry.previous.sa_handler == SIG_IGN) ||
      (onlyOverDefault && entry.previous.sa_handler != SIG_DFL)) {
    ::sigaction(signal, &entry.previous, nullptr);
    return false;
  }
  entry.signal = signal;
  ++installedCount_;
  return true;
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
