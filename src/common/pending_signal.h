#pragma once
// A terminating signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) is never acted on
// inside its handler: the handler only records it here, and the program acts on
// it at the next safe point by throwing a ProgramExit that carries the signal to
// main, where the files are closed, the terminal restored and the signal raised
// again with its default action.

#include <atomic>

namespace quambo {

// The one process-wide flag a signal handler may write; 0 while no signal is pending.
// It must be global: a signal handler can reach nothing else. An atomic that
// is always lock-free, so that the handler may write it and the threads of a
// check (--check) may read it.
extern std::atomic<int> pendingSignal;
static_assert(std::atomic<int>::is_always_lock_free);

// Throws the ProgramExit for a pending terminating signal; returns when none is pending.
void throwIfSignalled();

// For consoles that live until the process ends (main's): their destructors
// leave the signal handlers in place (the terminal is still restored), which
// saves a system call per signal. A signal that comes after that is still
// recorded in pendingSignal, for main to act on.
void keepSignalHandlersUntilExit();
bool signalHandlersKeptUntilExit();

}  // namespace quambo
