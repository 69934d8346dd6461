/*
 * Holds the pending signal and the handler choice for the whole process; nothing here sets either
 * back.
 */
#include "common/pending_signal.h"

#include "common/program_exit.h"

namespace quambo {

std::atomic<int> pendingSignal{0};

namespace {
bool handlersKept = false;  // keepSignalHandlersUntilExit was called
}  // namespace

void throwIfSignalled() {
  // Read once: a handler may store another number between the test and the throw.
  const int signal = pendingSignal;
  if (signal != 0) throw ProgramExit::forSignal(signal);
}

void keepSignalHandlersUntilExit() {
  handlersKept = true;
}

bool signalHandlersKeptUntilExit() {
  return handlersKept;
}

}  // namespace quambo
