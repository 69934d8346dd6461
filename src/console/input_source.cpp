/*
 * Waits on and reads descriptor 0. Terminal bytes go straight into a KeyQueue, while pipe bytes
 * fill a buffer that nextPipeByte empties before asking for more; both paths record the end of
 * input in ended_.
 */
#include "console/input_source.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "common/program_exit.h"
#include "console/unix_terminal.h"

namespace quambo {

InputSource::Wait InputSource::waitForInput(int milliseconds) {
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &handledSignals_, &previous);
  int n = -1;
  // Stays EINTR when a flag is already set, so the wait is skipped and reported as Signalled.
  int error = EINTR;
  if (!signalFlags.attention) {
    pollfd entry{0, POLLIN, 0};
    const timespec limit{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    // The old mask applies only during the wait: a signal arriving after the flag test stays
    // pending until here, then ends it with EINTR.
    n = ::ppoll(&entry, 1, milliseconds < 0 ? nullptr : &limit, &previous);
    error = errno;
  }
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (n > 0) return Wait::Ready;
  if (n == 0) return Wait::TimedOut;
  if (error != EINTR) failInputOutput("standard input", "poll", error);
  return Wait::Signalled;
}

void InputSource::readWaitingBytes(KeyQueue& keys) {
  pollfd entry{0, POLLIN, 0};
  // Tested before each read, so a last read of up to 256 bytes can pass the limit.
  while (!ended_ && keys.size() < kMostWaitingKeys && ::poll(&entry, 1, 0) > 0) {
    if (!readTerminalBytes(keys)) return;
  }
}

bool InputSource::readTerminalBytes(KeyQueue& keys) {
  char bytes[256];
  const ssize_t n = ::read(0, bytes, sizeof bytes);
  if (n > 0) {
    keys.feed(std::string_view(bytes, static_cast<std::size_t>(n)));
    return true;
  }
  if (n == 0 || errno == EIO) {
    ended_ = true;  // the terminal is gone
  } else if (errno != EINTR && errno != EAGAIN) {
    failInputOutput("standard input", "read", errno);
  }
  return false;
}

void InputSource::readPipe() {
  pipeBytes_.resize(4096);
  pipePosition_ = 0;
  ssize_t n = -1;
  do {
    n = ::read(0, pipeBytes_.data(), pipeBytes_.size());
  } while (n < 0 && errno == EINTR && signalFlags.attention == 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
    pipeBytes_.clear();  // a signal to act on first, or nothing there after all
    return;
  }
  if (n < 0) failInputOutput("standard input", "read", errno);
  // At the end this empties the buffer, so nextPipeByte loops again and finds ended_ set.
  pipeBytes_.resize(static_cast<std::size_t>(n));
  if (n == 0) ended_ = true;
}

}  // namespace quambo
