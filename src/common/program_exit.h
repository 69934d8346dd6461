#pragma once
// The one way to stop the program from deep inside: throw a ProgramExit and let
// it travel to main, so that every open file is flushed and closed on the way
// and the terminal is restored before the process ends.

#include <string>
#include <string_view>

namespace quambo {

// The exit statuses, one per kind of end.
inline constexpr int kStatusSuccess = 0;     // help, a clean end, Q, an abandon answer, a halt
inline constexpr int kStatusFailure = 1;     // errors in the source, a file that cannot be used
inline constexpr int kStatusUsage = 2;       // a command line that cannot be taken
inline constexpr int kStatusRunReport = 3;   // a batch run stopped with a report
inline constexpr int kStatusStepLimit = 4;   // a batch run stopped by its step or output limit
inline constexpr int kStatusTestFailed = 5;  // a check: a test of an exercise failed
inline constexpr int kIoFailureStatus = kStatusFailure;  // an unexpected input/output failure

struct ProgramExit {
  int status = kStatusSuccess;  // the process's exit status
  std::string report;           // written to standard error before exiting; empty for none
  int signal = 0;  // a caught signal to re-raise once everything is restored; 0 for none

  // The orderly stop: the user quit or abandoned, or the input ended at a question.
  static ProgramExit orderlyStop() { return ProgramExit{}; }
  // A stop whose message has already been written, ending with `exitStatus`.
  static ProgramExit withStatus(int exitStatus) { return ProgramExit{exitStatus, "", 0}; }
  // The stop for a caught terminating signal.
  static ProgramExit forSignal(int caught) { return ProgramExit{128 + caught, "", caught}; }
};

// Stops the program after a failed read, write or close of `fileName`, naming
// the system's reason taken from `errorNumber` (an errno value).
[[noreturn]] void failInputOutput(const std::string& fileName, const char* action, int errorNumber);

// Stops the program because the `what` file (data, results, dump) named
// `fileName` cannot be opened: a report naming it and `reason`, status 1.
[[noreturn]] void failToOpen(std::string_view what, const std::string& fileName,
                             std::string_view reason);
// The same with the system's reason taken from `errorNumber` (an errno value).
[[noreturn]] void failToOpen(std::string_view what, const std::string& fileName, int errorNumber);

}  // namespace quambo
