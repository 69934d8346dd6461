#pragma once
// A terminating signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) is never acted on
// inside its handler: the handler only records it here, and the program acts on
// it at the next safe point by throwing a ProgramExit that carries the signal to
// main, where the files are closed, the terminal restored and the signal raised
// again with its default action.
//
// A handler that records anything also calls interruptRun, so that a run-mode
// loop that asks nobody about keys or signals while it runs (machine.cpp)
// looks at once.

#include <csignal>

namespace quambo {

// The one process-wide flag a signal handler may write; 0 while no signal is pending.
// It must be global: a signal handler can reach nothing else.
extern volatile std::sig_atomic_t pendingSignal;

// Throws the ProgramExit for a pending terminating signal; returns when none is pending.
void throwIfSignalled();

// For consoles that live until the process ends (main's): their destructors
// leave the signal handlers in place (the terminal is still restored), which
// saves a system call per signal. A signal that comes after that is still
// recorded in pendingSignal, for main to act on.
void keepSignalHandlersUntilExit();
bool signalHandlersKeptUntilExit();

// Safe in a signal handler: calls the function last given to setRunInterrupt,
// if any. A handler calls it after setting its flags.
void interruptRun();
// What interruptRun calls (nullptr for nothing): the run-mode loop's own way
// of being stopped before its next instruction. The function must be safe in
// a signal handler.
void setRunInterrupt(void (*interrupt)());

}  // namespace quambo
