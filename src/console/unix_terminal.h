#pragma once
// The Unix terminal under the terminal console: its settings saved once at
// start-up and restored on every way out, raw mode, and the signals.
//
// Signals. Handlers never draw and never touch the terminal: they only set the
// flags of `signalFlags`. Terminating signals are recorded in pendingSignal, and
// the console throws the ProgramExit carrying the signal at its next safe point
// (throwIfSignalled). The handlers are installed without SA_RESTART, so a
// blocking read or poll returns at once with EINTR and the flags are acted on
// there. A stop (SIGTSTP) is carried out the same way, at the console's next
// call. Ctrl-Z typed at the keyboard is a key here (it ends the console input),
// so only a stop sent by another program (kill -TSTP) stops this one.
//
// The settings found at start-up are put back on every way out: the console's
// destructor, an exit through atexit, a caught signal (raiseSignalAgain), and
// around a stop, after which raw mode is entered again.

#include <csignal>
#include <cstddef>
#include <iterator>
#include <string_view>

namespace quambo {

// The flags the signal handlers set; nothing else is done inside a handler.
// They must be global: a signal handler can reach nothing else.
struct SignalFlags {
  volatile std::sig_atomic_t attention = 0;      // some flag below (or pendingSignal) was set
  volatile std::sig_atomic_t inputReady = 0;     // SIGIO: bytes may wait on standard input
  volatile std::sig_atomic_t windowChanged = 0;  // SIGWINCH: the window has a new size
  volatile std::sig_atomic_t stopAsked = 0;      // SIGTSTP: stop the program (after restoring)
  volatile std::sig_atomic_t continued = 0;      // SIGCONT: the program runs again after a stop
};
extern SignalFlags signalFlags;

struct WindowSize {
  int columns = 0;  // 0 when unknown
  int rows = 0;
};

// The signals whose default action ends the program and that can wait for the
// program's next safe point: caught, so that the files are closed and the
// terminal restored first (the real-time signals, whose default also ends the
// program, are caught with them). SIGPIPE and SIGXFSZ are ignored instead, so
// that a write to a closed pipe or past the file-size limit fails and is reported.
inline constexpr int kTerminatingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT,
                                              SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM,
                                              SIGPROF, SIGXCPU, SIGSTKFLT, SIGPWR};
inline constexpr int kTerminatingSignalCount = static_cast<int>(std::size(kTerminatingSignals));
// The signals of a fault (or sent as one): the program cannot go on to a safe
// point, so the handler restores the terminal itself and ends the program by
// the signal at once. Caught only where nobody else (a sanitizer) handles them.
inline constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
inline constexpr int kFaultSignalCount = static_cast<int>(std::size(kFaultSignals));
// Room for every real-time signal the system has.
inline constexpr int kMostRealTimeSignals = 64;

class UnixTerminal {
 public:
  // Looks at standard input and output, installs the signal handlers and, when
  // standard input is a terminal, saves its settings and enters raw mode.
  UnixTerminal();
  // Restores the terminal and puts back the signal dispositions found.
  ~UnixTerminal();
  UnixTerminal(const UnixTerminal&) = delete;
  UnixTerminal& operator=(const UnixTerminal&) = delete;

  bool inputIsTerminal() const { return inputIsTerminal_; }
  bool outputIsTerminal() const { return outputIsTerminal_; }
  // The signals whose handlers set flags: blocked around a test of the flags.
  const sigset_t& handledSignals() const { return handledSignals_; }
  // The window's size as the terminal reports it.
  WindowSize windowSize() const;

  // The bytes that leave the screen as the next program expects it (normal
  // colours, the cursor shown and below a picture), written on every way out
  // and before a stop; set before each write of the screen's bytes. At most
  // kLongestScreenEnd bytes; empty for none.
  static void noteScreenEnd(std::string_view sequence);
  static constexpr std::size_t kLongestScreenEnd = 32;
  // SIGTSTP: the terminal as it was found, the program stopped until SIGCONT,
  // then raw mode again.
  void stop();
  // SIGCONT without a stop of our own: the shell may have changed the settings.
  void enterRawModeAgain();

 private:
  // True when the handler is installed.
  bool installHandler(int signal, void (*handler)(int), int flags = 0, bool keepIgnored = false,
                      bool onlyOverDefault = false);

  struct InstalledHandler {
    int signal = 0;                // the signal
    struct sigaction previous {};  // its disposition before, put back by the destructor
  };

  bool inputIsTerminal_ = false;   // standard input is a terminal (raw mode, keys, echo)
  bool outputIsTerminal_ = false;  // standard output is a terminal (escape sequences)
  sigset_t handledSignals_{};      // the signals whose handlers set flags
  // Every handler the constructor installs: SIGPIPE, SIGXFSZ, the terminating,
  // real-time and fault signals, SIGWINCH, SIGTSTP, SIGCONT and SIGIO.
  static constexpr int kMostHandlers =
      6 + kTerminatingSignalCount + kMostRealTimeSignals + kFaultSignalCount;
  InstalledHandler installed_[kMostHandlers];  // the signal handlers installed here
  int installedCount_ = 0;                     // entries of installed_ in use
};

// Puts the terminal back as it was found; safe to call any number of times,
// from anywhere, the console gone or not.
void restoreTerminal();

// Writes all of `text` to a descriptor, ignoring failures: for the way out
// only. With a terminating signal pending it gives up at a write that a signal
// interrupts or cuts short.
void writeQuietly(int fd, const char* text, std::size_t size);

}  // namespace quambo
