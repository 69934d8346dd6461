// The exercise file (every key, its defaults, each error at its line and
// column), the check of a source against it (the comparisons, the stop, the
// registers and cells, a source that does not assemble) and what the reports
// keep of a hidden test: nothing but its name and whether it passed.

#include "exercise/exercise.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/program_exit.h"
#include "exercise/check.h"
#include "exercise/report.h"
#include "support/run_binary.h"

namespace quambo {
namespace {

// The expectation is not fatal: when the text has an error the failure is recorded and the test
// goes on with whatever exercise came back. A text that should fail therefore goes to readExercise
// directly. The folder part of the name matters as well, since a data_file is looked up beside the
// exercise.
Exercise read(const std::string& text, const std::string& name = "sum.toml") {
  ExerciseReading reading = readExercise(text, name);
  EXPECT_EQ("", reading.error);
  return reading.exercise;
}

TEST(ExerciseFile, EveryKeyIsTaken) {
  const std::string folder = testing::makeTemporaryFolder();
  // The CR LF is there to show that a data file's bytes arrive unchanged, with no line end
  // converted.
  testing::writeFile(folder + "/in1.dat", "5\r\n");
  // The values sit at the edges of what is accepted: a switch written with a dash in lower case,
  // the largest max_steps, registers and cells at 0 and 255, and cells written out of order. The
  // second test gives only its name, so everything else in it is a default.
  const Exercise e = read(R"(title = "The sum"
statement = """
Add them.
"""
starter = """
        HLT
        END
"""
switches = "/Q -r /W /C"
max_steps = 1000000000000000000

[[test]]
name = "every key"
data_file = "in1.dat"
results = " 7"
status = "no-more-data"
a = 7
x = 0
sp = 255
memory = { 32 = 7, 0 = 255, 9 = 1 }
compare = "exact"
hidden = true

[[test]]
name = "defaults"
)",
                          folder + "/sum.toml");
  EXPECT_EQ("The sum", e.title);
  // TOML drops the line end right after the opening quotes and keeps the one before the closing
  // quotes, so the text starts at its first word and ends in a newline.
  EXPECT_EQ("Add them.\n", e.statement);
  EXPECT_EQ("        HLT\n        END\n", e.starter);
  EXPECT_TRUE(e.options.quiet);
  // Set by the "-r" of the switches; without it the value is true, as the smallest exercise below
  // shows.
  EXPECT_FALSE(e.options.mnemonicsReserved);
  EXPECT_FALSE(e.options.warnings);
  EXPECT_FALSE(e.options.trace);
  EXPECT_EQ(1'000'000'000'000'000'000u, e.maxSteps);
  ASSERT_EQ(2u, e.tests.size());
  const ExerciseTest& t = e.tests[0];
  EXPECT_EQ("every key", t.name);
  EXPECT_EQ("5\r\n", t.data);
  EXPECT_EQ("in1.dat", t.dataName);
  // Each fallback given to value_or differs from the value expected, so a key that was lost cannot
  // pass for one that was read. For x, whose value is 0, the fallback is 1.
  EXPECT_EQ(" 7", t.results.value_or("none"));
  EXPECT_EQ(ExpectedStop::NoMoreData, t.stop);
  EXPECT_EQ(7, t.accumulator.value_or(0));
  EXPECT_EQ(0, t.indexRegister.value_or(1));
  EXPECT_EQ(255, t.stackPointer.value_or(0));
  // Fatal, because the cells are indexed next. The order is by number, not by text: as text, "32"
  // would come before "9".
  ASSERT_EQ(3u, t.cells.size());  // in the order of their addresses
  EXPECT_EQ(0, t.cells[0].address);
  EXPECT_EQ(255, t.cells[0].value);
  EXPECT_EQ(9, t.cells[1].address);
  EXPECT_EQ(32, t.cells[2].address);
  EXPECT_EQ(7, t.cells[2].value);
  EXPECT_EQ(Comparison::Exact, t.comparison);
  EXPECT_TRUE(t.hidden);

  const ExerciseTest& d = e.tests[1];
  EXPECT_EQ("", d.data);
  EXPECT_EQ("", d.dataName);
  // No results key leaves the value unset, which is not the same as results = "", an expected
  // output that is empty.
  EXPECT_FALSE(d.results);
  EXPECT_EQ(ExpectedStop::Halt, d.stop);
  EXPECT_FALSE(d.accumulator || d.indexRegister || d.stackPointer);
  EXPECT_TRUE(d.cells.empty());
  EXPECT_EQ(Comparison::Lines, d.comparison);
  EXPECT_FALSE(d.hidden);

  // The least that reads without an error: a title and one test with a name.
  const Exercise least = read("title = \"t\"\n[[test]]\nname = \"n\"\n");
  EXPECT_EQ("", least.statement);
  EXPECT_EQ("", least.starter);
  EXPECT_EQ(kExerciseDefaultSteps, least.maxSteps);
  EXPECT_TRUE(least.options.mnemonicsReserved);
  // Each status word is read into its enumerator and turned back into a word, so a name missing or
  // swapped in either direction shows up here.
  for (const char* stop : {"halt", "no-more-data", "invalid-data", "illegal-opcode", "step-limit"})
    EXPECT_EQ(stop, expectedStopName(read("title = \"t\"\n[[test]]\nname = \"n\"\nstatus = \"" +
                                          std::string(stop) + "\"\n")
                                         .tests[0]
                                         .stop));
}

TEST(ExerciseFile, EachErrorIsReportedAtItsLineAndColumn) {
  const std::string head = "title = \"t\"\n[[test]]\nname = \"n\"\n";  // the test on line 2
  struct Case {
    std::string text;
    std::string error;  // after "sum.toml:"
  };
  // The place reported depends on the fault. An unknown key is reported at the key and a bad value
  // at the value: in "a = 256" the value starts at column 5. Something absent is reported at 1:1
  // for the exercise, or at the [[test]] header for a test. A bad cell address is itself a key, so
  // "memory = { 256 = 1 }" gives column 12, while the value in "memory = { 32 = 300 }" gives
  // column 17. A similar known key is suggested when there is one; 'weight' has none.
  const std::vector<Case> cases = {
      {"title = \"t\n",
       "1:11: error: Error while parsing string: unescaped control characters "
       "other than TAB (U+0009) are explicitly prohibited"},
      {"title = \"t\"\ntitle = \"u\"\n",
       "2:9: error: Error while parsing key-value pair: cannot "
       "redefine existing string 'title'"},
      {"tilte = \"t\"\n", "1:1: error: unknown key 'tilte'; did you mean 'title'?"},
      {head + "nmae = \"m\"\n",
       "4:1: error: unknown key 'nmae' in a [[test]]; did you mean 'name'?"},
      {head + "memroy = {}\n",
       "4:1: error: unknown key 'memroy' in a [[test]]; did you mean 'memory'?"},
      {head + "weight = 2\n", "4:1: error: unknown key 'weight' in a [[test]]"},
      {"[[test]]\nname = \"n\"\n", "1:1: error: the exercise needs a title: title = \"...\""},
      {"title = \"\"\n[[test]]\nname = \"n\"\n",
       "1:1: error: the exercise needs a title: title = \"...\""},
      {"title = 3\n", "1:9: error: 'title' must be a string, not an integer"},
      {"title = \"a\\tb\"\n[[test]]\nname = \"n\"\n",
       "1:9: error: the title is one line, with no control character"},
      {"title = \"t\"\n", "1:1: error: the exercise has no test; add one with [[test]]"},
      {"title = \"t\"\ntest = [1]\n", "2:8: error: 'test' must be tables, each written [[test]]"},
      {"title = \"t\"\n[test]\nname = \"n\"\n",
       "2:1: error: 'test' must be tables, each written [[test]]"},
      {"title = \"t\"\nstatement = 1.5\n",
       "2:13: error: 'statement' must be a string, not a number with a fraction"},
      {"title = \"t\"\nstarter = [\"x\"]\n",
       "2:11: error: 'starter' must be a string, not an array"},
      {"title = \"t\"\nmax_steps = 0\n", "2:13: error: 'max_steps' must be from 1 to 10^18, not 0"},
      {"title = \"t\"\nmax_steps = 1000000000000000001\n",
       "2:13: error: 'max_steps' must be from 1 to 10^18, not 1000000000000000001"},
      {"title = \"t\"\nmax_steps = \"many\"\n",
       "2:13: error: 'max_steps' must be an integer, not a string"},
      {"title = \"t\"\nswitches = \"/Q /T\"\n",
       "2:12: error: switches: '/T' cannot be used: trace lines are not the program's output"},
      {"title = \"t\"\nswitches = \"/A\"\n",
       "2:12: error: switches: '/A' cannot be used: every test runs the program"},
      {"title = \"t\"\nswitches = \"/U\"\n",
       "2:12: error: switches: '/U' cannot be used: a check waits for no key"},
      {"title = \"t\"\nswitches = \"/X\"\n",
       "2:12: error: switches: '/X' is not a switch of an exercise (/Q, /R, /W, /C)"},
      {"title = \"t\"\nswitches = \"/QR\"\n",
       "2:12: error: switches: '/QR' is not a switch; write them as \"/Q /R\""},
      {"title = \"t\"\n[[test]]\ndata = \"1\"\n",
       "2:1: error: a test needs a name: name = \"...\""},
      {"title = \"t\"\n[[test]]\nname = \"\"\n", "2:1: error: a test needs a name: name = \"...\""},
      {"title = \"t\"\n[[test]]\nname = \"a\\nb\"\n",
       "3:8: error: a test's name is one line, with no control character"},
      {head + "[[test]]\nname = \"n\"\n",
       "5:8: error: the test name 'n' is taken already, on line 3"},
      {head + "data = 3\n", "4:8: error: 'data' must be a string, not an integer"},
      {head + "data = \"1\"\ndata_file = \"in.dat\"\n",
       "5:13: error: a test takes 'data' or 'data_file', not both"},
      {head + "data_file = \"missing.dat\"\n",
       "4:13: error: cannot read the data file 'missing.dat': No such file or directory"},
      {head + "data_file = \"\"\n", "4:13: error: cannot read the data file '': the name is empty"},
      {head + "results = true\n", "4:11: error: 'results' must be a string, not true or false"},
      {head + "status = \"halted\"\n",
       "4:10: error: 'status' must be halt, no-more-data, invalid-data, illegal-opcode or "
       "step-limit, not 'halted'"},
      {head + "a = 256\n", "4:5: error: 'a' must be from 0 to 255, not 256"},
      {head + "x = -1\n", "4:5: error: 'x' must be from 0 to 255, not -1"},
      {head + "sp = \"255\"\n", "4:6: error: 'sp' must be an integer, not a string"},
      {head + "memory = 7\n",
       "4:10: error: 'memory' must be a table of cells, such as { 32 = 7 }, not an integer"},
      {head + "memory = { 256 = 1 }\n",
       "4:12: error: memory: '256' is not an address; write a cell from 0 to 255 in decimal"},
      {head + "memory = { 0x20 = 1 }\n",
       "4:12: error: memory: '0x20' is not an address; write a cell from 0 to 255 in decimal"},
      {head + "memory = { 32 = 300 }\n", "4:17: error: 'memory.32' must be from 0 to 255, not 300"},
      {head + "compare = \"bytes\"\n",
       "4:11: error: 'compare' must be lines or exact, not 'bytes'"},
      {head + "hidden = \"yes\"\n", "4:10: error: 'hidden' must be true or false, not a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The file name in front of each message is the name passed in, so the cases leave it out.
    EXPECT_EQ("sum.toml:" + c.error, readExercise(c.text, "sum.toml").error);
  }
}

// A source that reads two numbers and writes their sum.
constexpr const char* kSum = " INI\n STA FIRST\n INI\n ADD FIRST\n OTC\n HLT\nFIRST DS 1\n END\n";

// The exercise text must read without an error; a mistake in it shows as a failure in read, not as
// a strange result of the check.
SourceCheck checkOne(const std::string& exerciseText, const std::string& source) {
  return checkSource(read(exerciseText), "prog.asm", source);
}

TEST(Check, ResultsAreComparedByLinesOrByEveryByte) {
  // The program writes " 1", CR LF, " 2", two blanks, LF: its lines compared.
  const std::string source =
      " LDI 1\n OTC\n LDI 13\n OTA\n LDI 10\n OTA\n LDI 2\n OTC\n LDI ' '\n OTA\n OTA\n"
      " LDI 10\n OTA\n HLT\n END\n";
  struct Case {
    // Written with its quotes in a raw string, so that the TOML reader, not the C++ compiler,
    // turns \r, \n and \t into characters.
    std::string results;                   // the TOML text of the results
    std::string compare;                   // "lines" or "exact"
    std::vector<std::string> differences;  // after the data line; empty when it passes
  };
  // By lines, CR LF, LF and a lone CR each end a line, and blanks at a line's end and empty lines
  // at the end of the text do not count. By every byte, all of these count, and the line ends are
  // shown as escapes. The caret stands under the column that differs: 11 characters of label and
  // an opening quote come first, so column 2 has 13 blanks before its caret. When one side has run
  // out of lines there is no column and no caret.
  const std::vector<Case> cases = {
      {R"(" 1\n 2")", "lines", {}},
      {R"(" 1\r\n 2\r\n\r\n")", "lines", {}},
      {R"(" 1  \n 2\t\n")", "lines", {}},
      {R"(" 1\r 2")", "lines", {}},
      {R"(" 1\n 3")",
       "lines",
       {"results: line 2, column 2 differs:", "  expected \" 3\"", "  came     \" 2\"",
        "             ^"}},
      {R"(" 1\n 2\n 3")",
       "lines",
       {"results: line 3 differs:", "  expected \" 3\"",
        "  came     nothing more: the output has 2 lines"}},
      {R"(" 1")",
       "lines",
       {"results: line 2 differs:", "  expected nothing more: the results have 1 line",
        "  came     \" 2\""}},
      {R"(" 1\n 2 x")",
       "lines",
       {"results: line 2, column 3 differs:", "  expected \" 2 x\"", "  came     \" 2\"",
        "              ^"}},
      {R"(" 1\r\n 2  \n")", "exact", {}},
      {R"(" 1\n 2  \n")",
       "exact",
       {"results: line 1, column 3 differs:", "  expected \" 1\\n\"", "  came     \" 1\\r\\n\"",
        "              ^"}},
      {R"(" 1\r\n 2\n")",
       "exact",
       {"results: line 2, column 3 differs:", "  expected \" 2\\n\"", "  came     \" 2  \\n\"",
        "              ^"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.results + " " + c.compare);
    const SourceCheck check =
        checkOne("title = \"t\"\n[[test]]\nname = \"n\"\nresults = " + c.results +
                     "\ncompare = \"" + c.compare + "\"\n",
                 source);
    // Fatal, because a source that did not assemble has no test outcome to index below.
    ASSERT_EQ(SourceState::Checked, check.state);
    const TestOutcome& outcome = check.tests[0];
    // The output is kept byte for byte whichever comparison is chosen; the blanks and line ends
    // are only passed over while comparing.
    EXPECT_EQ(" 1\r\n 2  \n", outcome.output);
    EXPECT_EQ(c.differences.empty(), outcome.passed);
    std::vector<std::string> differences = outcome.differences;
    // A failed test lists its data before its differences, here "none" as no data is given. A
    // passed test lists nothing at all, not even the data.
    if (!differences.empty()) {
      EXPECT_EQ("data: none", differences.front());
      differences.erase(differences.begin());
    }
    EXPECT_EQ(c.differences, differences);
  }
}

TEST(Check, ALongLineShowsItsDifferenceWithWhatIsAroundIt) {
  std::string digits;  // 150 characters, the 70th different
  for (int i = 0; i < 150; ++i) digits += static_cast<char>('0' + i % 10);
  std::string written = digits;
  // Index 69 is column 70, where the digits have a 9.
  written[69] = 'x';
  // The program writes its data back, character by character, until it ends.
  const SourceCheck check =
      checkOne("title = \"t\"\n[[test]]\nname = \"n\"\nstatus = \"no-more-data\"\ndata = \"" +
                   written + "\"\nresults = \"" + digits + "\"\n",
               "L INA\n OTA\n BRN L\n END\n");
  const std::vector<std::string>& d = check.tests[0].differences;
  // The five are the data, the heading, the expected line, the line that came and the caret.
  ASSERT_EQ(5u, d.size());
  // The data is cut after its first 64 characters, so the x at column 70 is not in this line.
  EXPECT_EQ("data: \"" + written.substr(0, 64) + "\"...", d[0]);
  EXPECT_EQ("results: line 1, column 70 differs:", d[1]);
  // The window is 64 characters from index 45, that is columns 46 to 109: 24 characters before the
  // difference and 39 after it. Dots mark the text left out on both sides.
  EXPECT_EQ("  expected ...\"" + digits.substr(45, 64) + "\"...", d[2]);
  EXPECT_EQ("  came     ...\"" + written.substr(45, 64) + "\"...", d[3]);
  // The blanks are the 11 of the label, 4 for the dots and the opening quote, and the 24
  // characters of the window before the difference.
  EXPECT_EQ(std::string(11 + 4 + 24, ' ') + "^", d[4]);
}

TEST(Check, ControlCharactersAndBrokenCharactersAreShownEscaped) {
  // The bytes c3 a9 form a whole UTF-8 character and stay as they are. The second c3 is followed
  // by "(", which cannot continue it, so that one byte is escaped and the "(" is kept. A byte ff
  // is never valid UTF-8.
  EXPECT_EQ("a\\x01\\x7f\\\"\\\\\\t\\r\\n\xc3\xa9\\xc3(\\xff",
            visibleText("a\x01\x7f\"\\\t\r\n\xc3\xa9\xc3(\xff"));
}

TEST(Check, TheStopTheRegistersAndTheCellsAreCompared) {
  const std::string source = " LDI 5\n TAX\n STA 200\n INI\n HLT\n END\n";  // stops at INI, no data
  // LDI and STA take two cells each and TAX one, so INI is at 5, the address in the stop report. A
  // held 5 before INI and is expected to be 0 once the data has run out. Cell 0 is the program's
  // first byte: cells of the code can be compared like those the program writes.
  const SourceCheck fine = checkOne(
      "title = \"t\"\n[[test]]\nname = \"n\"\nstatus = \"no-more-data\"\na = 0\nx = 5\nsp = 0\n"
      "memory = { 200 = 5, 0 = 30 }\nresults = \"\"\n",
      source);
  EXPECT_TRUE(fine.tests[0].passed) << ::testing::PrintToString(fine.tests[0].differences);
  EXPECT_EQ("No more data at 5", fine.tests[0].stopReport);

  // With data to read, INI puts 7 in A and the program halts, so every expectation fails but one:
  // cell 201, which nothing wrote, does hold 255 and is not listed. The order is the data, the
  // stop, the registers, then the cells.
  const SourceCheck wrong = checkOne(
      "title = \"t\"\n[[test]]\nname = \"n\"\ndata = \"7 \"\na = 6\nx = 4\nsp = 1\n"
      "memory = { 200 = 6, 201 = 255 }\nstatus = \"invalid-data\"\n",
      source);
  EXPECT_EQ((std::vector<std::string>{"data: \"7 \"", "the run halted; expected Invalid data",
                                      "A is 7; expected 6", "X is 5; expected 4",
                                      "SP is 0; expected 1", "cell 200 holds 5; expected 6"}),
            wrong.tests[0].differences);
  // A halt has no report; the text is filled for the other stops.
  EXPECT_EQ("", wrong.tests[0].stopReport);

  // The limit belongs to the exercise, so both tests run the same endless loop for 10 steps.
  // Reaching the limit is a pass for the test that asks for it and a failure for the one that
  // expects a halt.
  const SourceCheck loop = checkOne(
      "title = \"t\"\nmax_steps = 10\n[[test]]\nname = \"stops\"\nstatus = "
      "\"step-limit\"\n[[test]]\nname = \"halts\"\n",
      "L BRN L\n END\n");
  EXPECT_TRUE(loop.tests[0].passed);
  EXPECT_EQ("Step limit reached at 0", loop.tests[0].stopReport);
  EXPECT_EQ((std::vector<std::string>{"data: none",
                                      "the run stopped with Step limit reached at 0; expected a "
                                      "halt"}),
            loop.tests[1].differences);
}

TEST(Check, EveryTestStartsFromTheAssembledMemory) {
  // Each run adds its number to the cell: a second test sees 255 + 1 again, not + 2.
  const std::string exercise =
      "title = \"t\"\n[[test]]\nname = \"a\"\ndata = \"1 \"\nmemory = { 40 = 0 }\n"
      "[[test]]\nname = \"b\"\ndata = \"1 \"\nmemory = { 40 = 0 }\n";
  // A cell holds one byte, so 255 + 1 gives 0. Had the second run started from the memory the
  // first one left, it would store 0 + 1 and fail with 1.
  const SourceCheck check =
      checkOne(exercise, " INI\n ADD 40\n STA 40\n HLT\n ORG 40\n DC 255\n END\n");
  EXPECT_TRUE(check.tests[0].passed);
  EXPECT_TRUE(check.tests[1].passed);
}

TEST(Check, ASourceWithErrorsRunsNoTestAndKeepsItsMessages) {
  const Exercise exercise = read("title = \"t\"\nswitches = \"/R\"\n[[test]]\nname = \"n\"\n");
  const SourceCheck check = checkSource(exercise, "bad.asm", " XYZ\n END\n");
  EXPECT_EQ(SourceState::NotAssembled, check.state);
  EXPECT_TRUE(check.tests.empty());
  EXPECT_EQ(
      "bad.asm:1:2: error: Unknown symbol encountered\n"
      "    1 |  XYZ\n"
      "      |  ^~~\n"
      "quambo: 1 error\n",
      check.diagnostics);
  // Colour goes only into the text for showing. The plain diagnostics stay the same, so they can
  // be compared or stored whatever the display.
  const SourceCheck coloured = checkSource(exercise, "bad.asm", " XYZ\n END\n", true);
  EXPECT_NE(std::string::npos, coloured.shownDiagnostics.find("\x1b["));
  EXPECT_EQ(check.diagnostics, coloured.diagnostics);
  // The exercise's switches are the assembly's: /R lets a label be a mnemonic.
  EXPECT_EQ(SourceState::Checked, checkSource(exercise, "r.asm", "HLT HLT\n END\n").state);
  EXPECT_EQ(kStatusFailure, checkStatus({check}));
}

TEST(Check, TheStatusIsTheWorstOfTheSources) {
  const Exercise exercise = read(
      "title = \"t\"\n[[test]]\nname = \"n\"\ndata = \"1 2 \"\n"
      "results = \" 3\"\n");
  // Reads 1 and 2 and writes " 3", as the exercise asks.
  const SourceCheck passed = checkSource(exercise, "a.asm", kSum);
  // Assembles and halts but writes nothing, so only the comparison of the results fails.
  const SourceCheck failed = checkSource(exercise, "b.asm", " HLT\n END\n");
  // Built by hand, because checkSource is given a source's text and so never meets one that could
  // not be read.
  SourceCheck unread;
  unread.state = SourceState::NotRead;
  EXPECT_EQ(kStatusSuccess, checkStatus({passed, passed}));
  EXPECT_EQ(kStatusTestFailed, checkStatus({passed, failed}));
  // The unread source stands in the middle, so neither the first nor the last source alone decides
  // the status.
  EXPECT_EQ(kStatusFailure, checkStatus({failed, unread, passed}));
  EXPECT_EQ(kStatusSuccess, checkStatus({}));
}

// A hidden test's data, its results and what the program wrote for it (the
// program writes its data back) appear in no form of the report.
TEST(Reports, AHiddenTestShowsOnlyItsNameAndWhetherItPassed) {
  // The hidden values are chosen to be found again: "secret-" is in the data and the results, and
  // 99 is the expected A as well as a cell's address and value. The name has "secret" without the
  // dash, so it may appear. Keep 99 out of everything else here, or the search below finds it.
  const Exercise exercise = read(
      "title = \"t\"\n[[test]]\nname = \"shown\"\ndata = \"visible-data\"\n"
      "results = \"visible-results\"\nstatus = \"no-more-data\"\n"
      "[[test]]\nname = \"secret one\"\nhidden = true\ndata = \"secret-data\"\n"
      "results = \"secret-results\"\nstatus = \"no-more-data\"\na = 99\nmemory = { 99 = 99 }\n");
  const std::vector<SourceCheck> checks = {
      checkSource(exercise, "echo.asm", "L INA\n OTA\n BRN L\n END\n"),
      checkSource(exercise, "bad.asm", " XYZ\n END\n")};
  // The hidden test has to fail, since it is the differences of a failed test that could carry its
  // data. Both checks are fatal: without them the searches below could succeed with nothing there
  // to hide.
  ASSERT_FALSE(checks[0].tests[1].passed);
  ASSERT_NE(std::string::npos, checks[0].tests[1].output.find("secret-data"));  // the echo
  for (const ReportForm form :
       {ReportForm::Text, ReportForm::Tap, ReportForm::Junit, ReportForm::Json, ReportForm::Csv}) {
    const std::string report = checkReport(form, exercise, checks);
    SCOPED_TRACE(report);
    EXPECT_EQ(std::string::npos, report.find("secret-"));
    EXPECT_EQ(std::string::npos, report.find("99"));
    // The shown test fails too, so its data and results must appear; this proves that the report
    // does print such details when a test is not hidden. The CSV form is held only to the absence
    // of the hidden values.
    if (form != ReportForm::Csv) {
      EXPECT_NE(std::string::npos, report.find("secret one"));
      EXPECT_NE(std::string::npos, report.find("visible-data"));
      EXPECT_NE(std::string::npos, report.find("visible-results"));
    }
  }
  // The echo matches the results here, but the program stops for want of data where a halt is
  // expected, so this hidden test fails as well.
  EXPECT_EQ(std::string::npos,
            checkAsJson("title = \"t\"\n[[test]]\nname = \"h\"\nhidden = true\ndata = \"secret\"\n"
                        "results = \"secret\"\n",
                        "e.toml", "echo.asm", "L INA\n OTA\n BRN L\n END\n")
                .find("secret"));
}

TEST(Reports, ThePagesCheckGivesTheJsonFormOfOneSource) {
  const std::string text =
      "title = \"t\"\n[[test]]\nname = \"n\"\ndata = \"1 2 \"\nresults = \" 3\"\n";
  // The exercise is read as "sum.toml" on one side and "e.toml" on the other, so the two are equal
  // only while the JSON form does not name the exercise file.
  EXPECT_EQ(checkReport(ReportForm::Json, read(text), {checkSource(read(text), "a.asm", kSum)}),
            checkAsJson(text, "e.toml", "a.asm", kSum));
  // An exercise that cannot be read gives an object with the error alone, and the source is not
  // reported on.
  EXPECT_EQ("{\"error\":\"e.toml:1:1: error: the exercise needs a title: title = \\\"...\\\"\"}\n",
            checkAsJson("[[test]]\nname = \"n\"\n", "e.toml", "a.asm", kSum));
}

TEST(Reports, ThePageReadsTheTitleStatementAndStarterWithTheSameReader) {
  // The title is a TOML literal string, so its double quotes are part of it and must be escaped in
  // the JSON, as must the tabs and line ends. On success the error is there but empty.
  EXPECT_EQ(
      "{\"title\":\"Sum \\\"two\\\"\",\"statement\":\"Add *two*\\nnumbers.\\n\","
      "\"starter\":\"\\tINI\\n\\tEND\\n\",\"error\":\"\"}\n",
      exerciseFieldsAsJson(
          "title = 'Sum \"two\"'\nstatement = \"\"\"\nAdd *two*\nnumbers.\n\"\"\"\n"
          "starter = \"\\tINI\\n\\tEND\\n\"\n[[test]]\nname = \"n\"\n",
          "e.toml"));
  // The title and statement come before the error and are well formed, yet they are returned
  // empty: an error leaves no field half filled.
  EXPECT_EQ(
      "{\"title\":\"\",\"statement\":\"\",\"starter\":\"\",\"error\":"
      "\"e.toml:3:1: error: a test needs a name: name = \\\"...\\\"\"}\n",
      exerciseFieldsAsJson("title = \"t\"\nstatement = \"shown only when read\"\n[[test]]\n",
                           "e.toml"));
}

}  // namespace
}  // namespace quambo
