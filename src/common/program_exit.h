#pragma once
// The one way to stop the program from deep inside: throw a ProgramExit and let
// it travel to main, so that every open file is flushed and closed on the way
// and the terminal is restored before the process ends.

#include <string>

namespace quambo {

struct ProgramExit {
  int status = 0;      // exit status: 0 for every orderly stop
  std::string report;  // written to standard error before exiting; empty for none
  int signal = 0;      // a caught signal to re-raise once everything is restored; 0 for none
};

// Status of an unexpected input/output failure.
inline constexpr int kIoFailureStatus = 1;

// Stops the program after a failed read, write or close of `fileName`, naming
// the system's reason taken from `errorNumber` (an errno value).
[[noreturn]] void failInputOutput(const std::string& fileName, const char* action,
                                  int errorNumber);

}  // namespace quambo
