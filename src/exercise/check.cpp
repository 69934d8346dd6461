#include "exercise/check.h"

#include <algorithm>

#include "assembler/assembler.h"
#include "common/program_exit.h"
#include "common/text_files.h"
#include "common/utf8.h"
#include "console/file_prompts.h"
#include "console/plain_console.h"
#include "driver/diagnostics.h"
#include "emulator/run_control.h"

namespace quambo {
namespace {

// The console of a check's assembly and runs: what they write there (the
// stop's line of a batch run) is not wanted; the reports say it.
class SilentConsole final : public PlainConsole {
 public:
  using Console::write;
  void write(std::string_view) override {}
};

constexpr std::size_t kShownUnits = 64;   // characters of a line or of data shown at most
constexpr std::size_t kUnitsBefore = 24;  // of them, before the first difference of a long line

// A text cut into what is shown for each of its characters: a byte or a
// UTF-8 character, or its escape. `starts` holds each unit's first byte.
struct Units {
  std::vector<std::string> shown;   // what each unit shows
  std::vector<std::size_t> starts;  // where each unit starts in the bytes
};

Units unitsOf(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  Units units;
  std::size_t at = 0;  // where the next unit starts
  const auto add = [&](std::string shown, std::size_t length) {
    units.starts.push_back(at);
    units.shown.push_back(std::move(shown));
    at += length;
  };
  forEachCharacter(
      bytes, [&](std::string_view character) { add(std::string(character), character.size()); },
      [&](unsigned char c) {
        std::string shown;
        if (c == '\r') {
          shown = "\\r";
        } else if (c == '\n') {
          shown = "\\n";
        } else if (c == '\t') {
          shown = "\\t";
        } else if (c == '"' || c == '\\') {
          shown = {'\\', static_cast<char>(c)};
        } else if (c < 0x20 || c >= 0x7F) {
          shown = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
        } else {
          shown = std::string(1, static_cast<char>(c));
        }
        add(std::move(shown), 1);
      });
  return units;
}

// Units [from, to) in quotes, with "..." where the text goes on beyond them.
std::string quotedUnits(const Units& units, std::size_t from, std::size_t to) {
  std::string text = from > 0 ? "...\"" : "\"";
  for (std::size_t i = from; i < to && i < units.shown.size(); ++i) text += units.shown[i];
  text += '"';
  if (to < units.shown.size()) text += "...";
  return text;
}

// The columns a piece of shown text takes: one per character.
std::size_t widthOf(std::string_view shown) {
  std::size_t width = 0;
  for (const char c : shown)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  return width;
}

// The lines of a text as a test compares them. By lines: cut at CR LF, LF or
// CR, blanks and tabs at each line's end taken off, empty lines at the end
// dropped. Exact: cut after each LF, which stays with its line.
std::vector<std::string_view> comparedLines(std::string_view text, Comparison comparison) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  if (comparison == Comparison::Exact) {
    while (start < text.size()) {
      const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
      lines.push_back(text.substr(start, end - start));
      start = end;
    }
    return lines;
  }
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// "nothing: the output is empty", "nothing more: the results have 2 lines".
std::string nothingMore(std::size_t count, std::string_view what, std::string_view verb) {
  if (count == 0) return "nothing: the " + std::string(what) + " is empty";
  return "nothing more: the " + std::string(what) + " " + std::string(verb) + " " +
         std::to_string(count) + (count == 1 ? " line" : " lines");
}

// The results compared; when they differ, the block that shows the first
// differing line of each, with a caret under the first differing character.
void compareResults(std::string_view expected, std::string_view output, Comparison comparison,
                    std::vector<std::string>& differences) {
  if (comparison == Comparison::Exact
          ? expected == output
          : comparedLines(expected, comparison) == comparedLines(output, comparison))
    return;
  const std::vector<std::string_view> want = comparedLines(expected, comparison);
  const std::vector<std::string_view> got = comparedLines(output, comparison);
  std::size_t line = 0;
  while (line < want.size() && line < got.size() && want[line] == got[line]) ++line;
  if (line == want.size() || line == got.size()) {
    differences.push_back("results: line " + std::to_string(line + 1) + " differs:");
    differences.push_back(line < want.size()
                              ? "  expected " + quotedUnits(unitsOf(want[line]), 0, kShownUnits)
                              : "  expected " + nothingMore(want.size(), "results", "have"));
    differences.push_back(line < got.size()
                              ? "  came     " + quotedUnits(unitsOf(got[line]), 0, kShownUnits)
                              : "  came     " + nothingMore(got.size(), "output", "has"));
    return;
  }
  const Units a = unitsOf(want[line]);
  const Units b = unitsOf(got[line]);
  std::size_t unit = 0;  // the first unit that differs
  while (unit < a.shown.size() && unit < b.shown.size() && a.shown[unit] == b.shown[unit]) ++unit;
  // Equal units are equal bytes: the column counts the bytes before the first differing unit.
  const std::size_t byteColumn = (unit < b.starts.size() ? b.starts[unit] : got[line].size()) + 1;
  const std::size_t from = unit > kUnitsBefore + 8 ? unit - kUnitsBefore : 0;
  const std::size_t to = from + kShownUnits;
  differences.push_back("results: line " + std::to_string(line + 1) + ", column " +
                        std::to_string(byteColumn) + " differs:");
  const std::string shownA = quotedUnits(a, from, to);
  const std::string shownB = quotedUnits(b, from, to);
  differences.push_back("  expected " + shownA);
  differences.push_back("  came     " + shownB);
  // The caret stands under the first differing character of the output (or
  // just after its end, where the expected line goes on).
  std::size_t caret = std::string_view("  came     ").size() + (from > 0 ? 4 : 1);
  for (std::size_t i = from; i < unit; ++i) caret += widthOf(b.shown[i]);
  differences.push_back(std::string(caret, ' ') + "^");
}

bool stoppedAsExpected(RunStatus status, ExpectedStop stop) {
  switch (stop) {
    case ExpectedStop::Halt:
      return status == RunStatus::Halted;
    case ExpectedStop::NoMoreData:
      return status == RunStatus::NoMoreData;
    case ExpectedStop::InvalidData:
      return status == RunStatus::InvalidData;
    case ExpectedStop::IllegalOpcode:
      return status == RunStatus::IllegalOpcode;
    case ExpectedStop::StepLimit:
      return status == RunStatus::StepLimit;
  }
  return false;
}

void compareRegister(std::string_view name, const std::optional<std::uint8_t>& expected,
                     std::uint8_t value, std::vector<std::string>& differences) {
  if (expected && *expected != value)
    differences.push_back(std::string(name) + " is " + std::to_string(value) + "; expected " +
                          std::to_string(*expected));
}

// The data, as a failed visible test shows it.
std::string dataLine(const ExerciseTest& test) {
  if (!test.dataName.empty()) return "data: the file " + test.dataName;
  if (test.data.empty()) return "data: none";
  return "data: " + quotedUnits(unitsOf(test.data), 0, kShownUnits);
}

TestOutcome runTest(const Exercise& exercise, const ExerciseTest& test, const Memory& assembled,
                    const DisplayMnemonics& names, std::string_view sourceName) {
  Memory memory = assembled;
  CommandOptions options = exercise.options;
  options.batchRun = true;
  options.maxSteps = exercise.maxSteps;
  SilentConsole console;
  FilePrompts prompts{console};
  EmulatorContext context{memory, names, options, console, prompts};
  InputFile data;
  data.openInMemory(test.dataName.empty() ? "data" : test.dataName, test.data);
  OutputFile results;
  results.createInMemory("results");
  const std::string noDump;
  MachineState end;
  BatchRunFiles files{data, results, noDump, sourceName};
  files.reportInResults = false;
  files.endState = &end;
  runBatch(context, files);

  TestOutcome outcome;
  outcome.output = results.contents();
  if (end.status != RunStatus::Halted) outcome.stopReport = reportLine(end);
  std::vector<std::string>& differences = outcome.differences;
  if (test.results) compareResults(*test.results, outcome.output, test.comparison, differences);
  outcome.resultsDiffer = !differences.empty();
  if (!stoppedAsExpected(end.status, test.stop)) {
    differences.push_back((end.status == RunStatus::Halted
                               ? std::string("the run halted")
                               : "the run stopped with " + outcome.stopReport) +
                          "; expected " + std::string(expectedStopText(test.stop)));
  }
  compareRegister("A", test.accumulator, end.accumulator, differences);
  compareRegister("X", test.indexRegister, end.indexRegister, differences);
  compareRegister("SP", test.stackPointer, end.stackPointer, differences);
  for (const CellCheck& cell : test.cells) {
    if (memory[cell.address] != cell.value)
      differences.push_back("cell " + std::to_string(cell.address) + " holds " +
                            std::to_string(memory[cell.address]) + "; expected " +
                            std::to_string(cell.value));
  }
  outcome.passed = differences.empty();
  if (!outcome.passed) differences.insert(differences.begin(), dataLine(test));
  return outcome;
}

}  // namespace

std::size_t SourceCheck::passedCount() const {
  return static_cast<std::size_t>(
      std::count_if(tests.begin(), tests.end(), [](const TestOutcome& t) { return t.passed; }));
}

std::string visibleText(std::string_view bytes) {
  const Units units = unitsOf(bytes);
  std::string text;
  for (const std::string& shown : units.shown) text += shown;
  return text;
}

SourceCheck checkSource(const Exercise& exercise, std::string_view sourceName,
                        std::string_view sourceText, bool colour) {
  SourceCheck check;
  check.sourceName = sourceName;
  SilentConsole console;
  InputFile source;
  source.openInMemory(check.sourceName, sourceText);
  OutputFile listing;  // made as the assembly makes it, and dropped
  listing.createInMemory(check.sourceName + ".lst");
  Memory memory{};
  StandardErrorDiagnostics diagnostics(check.sourceName, console, colour);
  AssemblerInput input{source, listing, exercise.options, check.sourceName, memory};
  input.diagnostics = &diagnostics;
  const AssemblyResult result = assemble(input);
  check.diagnostics = diagnostics.text("", false);
  check.shownDiagnostics = colour ? diagnostics.text("", true) : check.diagnostics;
  if (result.fatal != FatalError::None || result.errorsFound) {
    check.state = SourceState::NotAssembled;
    return check;
  }
  check.state = SourceState::Checked;
  DisplayMnemonics names{};
  buildDisplayMnemonics(names);
  for (const ExerciseTest& test : exercise.tests)
    check.tests.push_back(runTest(exercise, test, memory, names, check.sourceName));
  return check;
}

int checkStatus(const std::vector<SourceCheck>& checks) {
  bool failed = false;
  for (const SourceCheck& check : checks) {
    if (check.state != SourceState::Checked) return kStatusFailure;
    failed = failed || !check.allPassed();
  }
  return failed ? kStatusTestFailed : kStatusSuccess;
}

}  // namespace quambo
