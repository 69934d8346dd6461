#pragma once
// Standard input as the terminal console reads it: the keyboard of a terminal
// (its bytes decoded into keys), or a pipe or file (its bytes taken as they are).
//
// A signal handled by the Unix terminal (unix_terminal.h) interrupts every wait
// here; the wait then reports Signalled and the caller acts on the flags before
// it waits again. A read interrupted by a signal is retried.

#include <csignal>
#include <string>

#include "console/key_decoder.h"

namespace quambo {

class InputSource {
 public:
  static constexpr std::size_t kMostWaitingKeys = 1024;

  // `handledSignals` are blocked from the test of their flags until the wait
  // itself, so that a signal coming just before a wait still ends it.
  InputSource(bool terminal, const sigset_t& handledSignals)
      : terminal_(terminal), handledSignals_(handledSignals) {}

  bool isTerminal() const { return terminal_; }
  // Standard input has reached its end (or the terminal is gone).
  bool ended() const { return ended_; }

  enum class Wait {
    Ready,      // bytes (or the end) are there to read
    TimedOut,   // nothing came within the time
    Signalled,  // a signal came: its flag is set
  };
  // Waits for bytes on standard input, `milliseconds` at most (-1: no limit).
  Wait waitForInput(int milliseconds);

  // A terminal: reads every byte waiting, without waiting, into `keys`, until
  // kMostWaitingKeys keys wait there (a huge paste is read as it is used up).
  void readWaitingBytes(KeyQueue& keys);

  // A pipe: the next byte, waiting for it; kEndOfInput at the end. A wait ended
  // by a signal calls `onSignal()` (which may throw) and waits again.
  template <class OnSignal>
  int nextPipeByte(OnSignal&& onSignal) {
    while (pipePosition_ == pipeBytes_.size()) {
      if (ended_) return kEndOfInput;
      if (waitForInput(-1) == Wait::Signalled) {
        onSignal();
        continue;
      }
      readPipe();
    }
    return static_cast<unsigned char>(pipeBytes_[pipePosition_++]);
  }

 private:
  // One read from the terminal into `keys`; false when nothing could be read.
  bool readTerminalBytes(KeyQueue& keys);
  // One read from the pipe into pipeBytes_, which it replaces.
  void readPipe();

  bool terminal_;
  sigset_t handledSignals_;
  bool ended_ = false;            // standard input has reached its end
  std::string pipeBytes_;         // bytes read from a piped standard input
  std::size_t pipePosition_ = 0;  // next byte of pipeBytes_ to take
};

}  // namespace quambo
