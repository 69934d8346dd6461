// The page's way into the program: what main is for the command-line tool.
// The page calls quambo_run to run the program in its terminal widget (a
// session: the assembly, then the runs until Q) and quambo_script to run it as
// a script would, with no terminal and no input (an assembly with /A, a batch
// run with --run), the console's text kept for the page. Both run the same
// main sequence as the command-line tool, with the same arguments and the same
// exit status; a batch run has the tool's batch console.
#include <emscripten.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/program_exit.h"
#include "console/console.h"
#include "console/plain_console.h"
#include "core/page_console.h"
#include "core/page_script.h"
#include "driver/batch_console.h"
#include "driver/command_line.h"
#include "driver/main_sequence.h"

namespace quambo {
namespace {

// Bytes taken from the page in one wait or breather at most; the page keeps the rest.
constexpr int kInputChunk = 4096;

}  // namespace
}  // namespace quambo

// The page's side of the host: Module.page, set up by the page before a run.
EM_JS(void, page_show, (const char* bytes, int length),
      { Module.page.show(HEAPU8.slice(bytes, bytes + length)); });
EM_ASYNC_JS(int, page_wait_for_bytes, (char* buffer, int capacity, int milliseconds), {
  const bytes = await Module.page.waitForBytes(milliseconds, capacity);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});
EM_ASYNC_JS(int, page_breathe, (char* buffer, int capacity), {
  const bytes = await Module.page.breathe(capacity);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});
EM_JS(int, page_stop_asked, (), { return Module.page.stopAsked() ? 1 : 0; });
EM_JS(int, page_columns, (), { return Module.page.columns(); });
EM_JS(int, page_rows, (), { return Module.page.rows(); });

namespace quambo {
namespace {

class BrowserHost final : public PageHost {
 public:
  void show(std::string_view bytes) override {
    page_show(bytes.data(), static_cast<int>(bytes.size()));
  }
  void waitForBytes(std::string& bytes, int milliseconds) override {
    char chunk[kInputChunk];
    const int n = page_wait_for_bytes(chunk, kInputChunk, milliseconds);
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  void breathe(std::string& bytes) override {
    char chunk[kInputChunk];
    const int n = page_breathe(chunk, kInputChunk);
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  double milliseconds() override { return emscripten_get_now(); }
  bool stopAsked() override { return page_stop_asked() != 0; }
  int columns() override { return page_columns(); }
  int rows() override { return page_rows(); }
};

// The console of an assembly for the page: no screen and no input (as the
// command-line tool with its input at its end); the text written is kept.
class KeptOutputConsole final : public PlainConsole {
 public:
  using Console::write;
  void write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

std::vector<std::string> splitArguments(const char* joined) {
  std::vector<std::string> arguments;
  std::string_view rest(joined);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    arguments.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return arguments;
}

// The command line as the tool reads it. The page reads the diagnostics on
// standard error itself and shows no terminal there, so they come without
// colour unless asked for.
CommandLine pageCommandLine(const std::vector<std::string>& arguments) {
  CommandLine commandLine = readCommandLine(arguments);
  if (commandLine.options.colour == ColourChoice::Auto)
    commandLine.options.colour = ColourChoice::Never;
  return commandLine;
}

// main's sequence on this console: the exit status, and the report of a failure.
int runOn(const CommandLine& commandLine, Console& console, std::string& report,
          AssemblyKept* kept = nullptr) {
  ProgramExit stop;
  try {
    stop.status = runMainSequence(commandLine, console, kept);
  } catch (const ProgramExit& exit) {
    stop = exit;
  }
  try {
    console.flush();
  } catch (const ProgramExit& exit) {
    if (stop.status == 0) stop = exit;
  }
  report = stop.report;
  return stop.status;
}

std::string keptOutput;  // what the last assembly wrote, for the page to take

}  // namespace

int runScript(const std::vector<std::string>& arguments, AssemblyKept* kept) {
  const CommandLine commandLine = pageCommandLine(arguments);
  std::string report;
  int status = 0;
  if (commandLine.options.batchRun) {
    const std::unique_ptr<Console> console = makeBatchConsole();
    status = runOn(commandLine, *console, report, kept);
    keptOutput.clear();
  } else {
    KeptOutputConsole console;
    status = runOn(commandLine, console, report, kept);
    keptOutput = console.text();
  }
  if (!report.empty()) keptOutput += report + "\n";
  return status;
}

}  // namespace quambo

extern "C" {

// Runs the program in the page's terminal; the arguments are separated by line ends.
EMSCRIPTEN_KEEPALIVE int quambo_run(const char* arguments) {
  quambo::BrowserHost host;
  std::string report;
  int status = 0;
  {
    quambo::PageConsole console(host);
    status =
        quambo::runOn(quambo::pageCommandLine(quambo::splitArguments(arguments)), console, report);
  }
  if (!report.empty()) host.show(report + "\r\n");
  return status;
}

// Runs `quambo ARGUMENTS` with no terminal and no input; the console's text (the
// report of a failure last) is kept for quambo_output.
EMSCRIPTEN_KEEPALIVE int quambo_script(const char* arguments) {
  return quambo::runScript(quambo::splitArguments(arguments), nullptr);
}

EMSCRIPTEN_KEEPALIVE const char* quambo_output() {
  return quambo::keptOutput.c_str();
}

}  // extern "C"
