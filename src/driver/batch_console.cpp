#include "driver/batch_console.h"

#include <csignal>
#include <iterator>
#include <string>

#include "common/pending_signal.h"
#include "console/plain_console.h"
#include "console/unix_terminal.h"
#include "driver/standard_streams.h"

namespace quambo {
namespace {

// A terminating signal is only recorded; the run acts on it at its next safe
// point, so that the files are closed (and a new file never left half made)
// before the signal ends the process in main.
void onTerminatingSignal(int signal) {
  pendingSignal = signal;
}

class BatchConsole final : public PlainConsole {
 public:
  // The signals as on the terminal: the terminating ones caught (without
  // SA_RESTART, so that a read waiting for standard input returns at once),
  // SIGPIPE and SIGXFSZ ignored, so that a write to a closed pipe or past the
  // size limit fails and is reported. A signal ignored from the start stays
  // ignored.
  BatchConsole() {
    for (const int signal : kTerminatingSignals) install(signal, onTerminatingSignal);
    install(SIGPIPE, SIG_IGN);
    install(SIGXFSZ, SIG_IGN);
  }
  ~BatchConsole() override {
    if (signalHandlersKeptUntilExit()) return;
    for (int i = installedCount_ - 1; i >= 0; --i)
      ::sigaction(installed_[i].signal, &installed_[i].previous, nullptr);
  }
  BatchConsole(const BatchConsole&) = delete;
  BatchConsole& operator=(const BatchConsole&) = delete;

  // Written at once, as standard error is: a message reaches a terminal or
  // file shared with the results (2>&1) where it happens, never after them.
  // The messages of a batch run are few; the results have their own buffer.
  using Console::write;
  void write(std::string_view text) override { writeToStream(kStandardError, text); }

 private:
  void install(int signal, void (*handler)(int)) {
    if (installedCount_ == kMostHandlers) return;
    InstalledHandler& entry = installed_[installedCount_];
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // One call sets it and returns the disposition before, put back at once
    // for a signal that was ignored.
    if (::sigaction(signal, &action, &entry.previous) != 0) return;
    if (entry.previous.sa_handler == SIG_IGN) {
      if (handler != SIG_IGN) ::sigaction(signal, &entry.previous, nullptr);
      return;
    }
    entry.signal = signal;
    ++installedCount_;
  }

  struct InstalledHandler {
    int signal = 0;                // the signal
    struct sigaction previous {};  // its disposition before, put back by the destructor
  };
  static constexpr int kMostHandlers = kTerminatingSignalCount + 2;

  InstalledHandler installed_[kMostHandlers];  // the handlers installed here
  int installedCount_ = 0;                     // entries of installed_ in use
};

}  // namespace

std::unique_ptr<Console> makeBatchConsole() {
  return std::make_unique<BatchConsole>();
}

}  // namespace quambo
