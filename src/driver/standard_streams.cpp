#include "driver/standard_streams.h"

#include <unistd.h>

#include <cerrno>

#include "common/pending_signal.h"
#include "common/program_exit.h"

namespace quambo {

void writeToStream(int descriptor, std::string_view text) {
  while (!text.empty()) {
    // Before every write, also after one a signal cut short: a stream nobody
    // reads would otherwise keep the program from ending.
    throwIfSignalled();
    const ssize_t n = ::write(descriptor, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failInputOutput(descriptor == kStandardError ? "standard error" : "standard output", "write",
                      errno);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace quambo
