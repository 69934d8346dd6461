/*
 * Turns a failed file operation into a ProgramExit with status 1; errno comes as an argument, so
 * building the message cannot change it.
 */
#include "common/program_exit.h"

#include <cstring>

namespace quambo {

void failInputOutput(const std::string& fileName, const char* action, int errorNumber) {
  throw ProgramExit{kIoFailureStatus,
                    std::string("quambo: input/output error: cannot ") + action + " '" + fileName +
                        "': " + std::strerror(errorNumber),
                    0};
}

}  // namespace quambo
