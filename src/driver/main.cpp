// QUAMBO: a one-pass macro assembler and an emulator for a small 8-bit machine.
#include <unistd.h>

#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/pending_signal.h"
#include "common/program_exit.h"
#include "console/terminal_console.h"
#include "driver/batch_console.h"
#include "driver/command_line.h"
#include "driver/main_sequence.h"
#include "exercise/check_command.h"

namespace {

void writeReport(const std::string& report) {
  const std::string line = report + "\n";
  std::size_t done = 0;
  // A terminating signal ends the program without it: standard error may be a
  // pipe that nobody reads.
  while (done < line.size() && quambo::pendingSignal == 0) {
    const ssize_t n = ::write(2, line.data() + done, line.size() - done);
    if (n <= 0) return;  // nowhere left to report to
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  quambo::ProgramExit stop;
  // An allocation that failed anywhere ends with a report and status 1, never
  // an abort; the report is written without taking memory.
  bool outOfMemory = false;
  {
    std::unique_ptr<quambo::Console> console;
    quambo::keepSignalHandlersUntilExit();  // the console lives as long as the process
    try {
      const quambo::CommandLine commandLine = quambo::readCommandLine(arguments);
      const bool batch =
          commandLine.options.batchRun || commandLine.request == quambo::Request::Check;
      console = batch ? quambo::makeBatchConsole() : quambo::makeTerminalConsole();
      stop.status = commandLine.request == quambo::Request::Check
                        ? quambo::runCheck(commandLine)
                        : quambo::runMainSequence(commandLine, *console);
    } catch (const quambo::ProgramExit& exit) {
      stop = exit;
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    }
    try {
      if (console) console->flush();
    } catch (const quambo::ProgramExit& exit) {
      if (stop.status == 0) stop = exit;
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    }
  }  // the console is gone: the terminal is restored
  if (outOfMemory) {
    constexpr std::string_view kReport = "quambo: out of memory\n";
    [[maybe_unused]] const ssize_t n = ::write(2, kReport.data(), kReport.size());
    return quambo::kStatusFailure;
  }
  if (!stop.report.empty()) writeReport(stop.report);
  // A stop for a caught signal ends the process as that signal would have; so
  // does a signal caught after the last safe point (the handlers stay).
  if (stop.signal == 0) stop.signal = quambo::pendingSignal;
  if (stop.signal != 0) quambo::raiseSignalAgain(stop.signal);
  return stop.status;
}
