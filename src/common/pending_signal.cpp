/*
 * Carries a signal number and a stop hook between signal handlers and ordinary code, which turns
 * the number into an exception when it asks.
 */
#include "common/pending_signal.h"

#include <atomic>

#include "common/program_exit.h"

namespace quambo {

volatile std::sig_atomic_t pendingSignal = 0;

namespace {
bool handlersKept = false;  // keepSignalHandlersUntilExit was called
// Lock-free, so a handler may read it.
std::atomic<void (*)()> runInterrupt{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free);
}  // namespace

void throwIfSignalled() {
  const int signal = pendingSignal;
  if (signal != 0) throw ProgramExit::forSignal(signal);
}

void keepSignalHandlersUntilExit() {
  handlersKept = true;
}

bool signalHandlersKeptUntilExit() {
  return handlersKept;
}

void interruptRun() {
  // Loaded once, so the pointer tested is the one called even if setRunInterrupt stores nullptr in
  // between.
  if (void (*const interrupt)() = runInterrupt.load(std::memory_order_relaxed)) interrupt();
}

void setRunInterrupt(void (*interrupt)()) {
  runInterrupt.store(interrupt, std::memory_order_relaxed);
}

}  // namespace quambo
