#include "exercise/check_command.h"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/program_exit.h"
#include "common/text_files.h"
#include "driver/command_line.h"
#include "driver/diagnostics.h"
#include "driver/standard_streams.h"
#include "exercise/check.h"
#include "exercise/report.h"

namespace quambo {
namespace {

// The processors this process may run on.
unsigned processorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

// Calls work(i) for every i below `count` on up to `jobs` threads, this one
// among them; each thread takes the next index when it is done with one. A
// job that throws (a signal's ProgramExit, running out of memory) stops the
// others taking more, and the first such exception is thrown here once every
// thread has ended.
void forEachInParallel(std::size_t count, unsigned jobs,
                       const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  const auto worker = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        work(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failureLock);
        if (!failure) failure = std::current_exception();
        next = count;
        return;
      }
    }
  };
  std::vector<std::thread> threads;
  const std::size_t wanted = std::min<std::size_t>(jobs, count);
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones there do the work
    }
  }
  worker();
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

int runCheck(const CommandLine& commandLine) {
  const CheckRequest& request = commandLine.check;
  std::string text;
  if (!readWholeFile(request.exerciseName, text)) {
    writeToStream(kStandardError, "quambo: cannot read the exercise " + request.exerciseName +
                                      ": " + std::strerror(errno) + "\n");
    return kStatusUsage;
  }
  const ExerciseReading reading = readExercise(text, request.exerciseName);
  if (!reading.error.empty()) {
    writeToStream(kStandardError, reading.error + "\n");
    return kStatusUsage;
  }
  const Exercise& exercise = reading.exercise;
  if (request.starter) {
    writeToStream(kStandardOutput, exercise.starter);
    return kStatusSuccess;
  }

  const bool colour = diagnosticsInColour(commandLine.options.colour);
  std::vector<SourceCheck> checks(request.sources.size());
  std::vector<int> readErrors(checks.size(), 0);  // errno of a source not read; 0 for none
  forEachInParallel(checks.size(), request.jobs > 0 ? request.jobs : processorCount(),
                    [&](std::size_t i) {
                      const std::string& name = request.sources[i];
                      std::string source;
                      if (readWholeFile(name, source)) {
                        checks[i] = checkSource(exercise, name, source, colour);
                      } else {
                        readErrors[i] = errno;
                      }
                    });
  // strerror's text is made here, on one thread.
  for (std::size_t i = 0; i < checks.size(); ++i) {
    if (readErrors[i] == 0) continue;
    checks[i].sourceName = request.sources[i];
    checks[i].state = SourceState::NotRead;
    checks[i].problem = std::strerror(readErrors[i]);
  }

  // The messages in the order the sources were named, however many ran at once.
  std::string messages;
  for (const SourceCheck& check : checks) {
    if (check.state == SourceState::NotRead)
      messages += "quambo: cannot read " + check.sourceName + ": " + check.problem + "\n";
    messages += check.shownDiagnostics;
  }
  if (!messages.empty()) writeToStream(kStandardError, messages);
  writeToStream(kStandardOutput, checkReport(request.report, exercise, checks));
  return checkStatus(checks);
}

}  // namespace quambo
