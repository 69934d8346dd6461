/*
 * Builds the reports for files that fail and throws them to end the run, with signal 0 as no
 * signal caused the stop.
 */
#include "common/program_exit.h"

#include <cstring>

namespace quambo {

void failInputOutput(const std::string& fileName, const char* action, int errorNumber) {
  // `action` is a bare verb: "write" with ENOSPC gives "cannot write 'out.txt': No space left on
  // device".
  throw ProgramExit{kIoFailureStatus,
                    std::string("quambo: input/output error: cannot ") + action + " '" + fileName +
                        "': " + std::strerror(errorNumber),
                    0};
}

void failToOpen(std::string_view what, const std::string& fileName, std::string_view reason) {
  throw ProgramExit{kStatusFailure,
                    "quambo: cannot open " + std::string(what) + " file '" + fileName +
                        "': " + std::string(reason),
                    0};
}

void failToOpen(std::string_view what, const std::string& fileName, int errorNumber) {
  // The view into strerror's text is copied into the report before the throw.
  failToOpen(what, fileName, std::strerror(errorNumber));
}

}  // namespace quambo
