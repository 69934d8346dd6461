#include "common/pending_signal.h"

#include "common/program_exit.h"

namespace quambo {

volatile std::sig_atomic_t pendingSignal = 0;

void throwIfSignalled() {
  const int signal = pendingSignal;
  if (signal != 0) throw ProgramExit::forSignal(signal);
}

}  // namespace quambo
