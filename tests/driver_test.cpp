// The command line: file names derived from the source name, the switches and
// options taken apart, and the exit status of every kind of end, end to end.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "driver/command_line.h"
#include "support/run_binary.h"
#include "support/wait_until.h"

namespace quambo {
namespace {

using testing::BinaryRun;
using testing::fileExists;
using testing::makeTemporaryFolder;
using testing::readFile;
using testing::runBinary;
using testing::waitUntil;
using testing::writeFile;

TEST(MakeFileName, ReplacesTheExtensionOnlyAfterTheLastDotOrFolderSeparator) {
  struct Case {
    const char* source;   // the source name
    const char* listing;  // with ".lst"
    const char* code;     // with ".code"
  };
  const Case cases[] = {
      {"prog.asm", "prog.lst", "prog.code"},
      {"prog", "prog.lst", "prog.code"},
      {"a.b.c", "a.b.lst", "a.b.code"},
      {"prog.", "prog.lst", "prog.code"},
      {"dir.old\\prog", "dir.old\\prog.lst", "dir.old\\prog.code"},
      {"dir.old\\prog.asm", "dir.old\\prog.lst", "dir.old\\prog.code"},
      {"v1.2/prog", "v1.2/prog.lst", "v1.2/prog.code"},
      {"./prog", "./prog.lst", "./prog.code"},
      {"../lab/prog", "../lab/prog.lst", "../lab/prog.code"},
      {"dir.v2/prog.asm", "dir.v2/prog.lst", "dir.v2/prog.code"},
      {"/tmp/a.b/c.d/prog.s", "/tmp/a.b/c.d/prog.lst", "/tmp/a.b/c.d/prog.code"},
      {".hidden", ".lst", ".code"},
      {"dir/.hidden", "dir/.lst", "dir/.code"},
      {"", ".lst", ".code"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.listing, makeFileName(c.source, ".lst")) << c.source;
    EXPECT_EQ(c.code, makeFileName(c.source, ".code")) << c.source;
  }
  EXPECT_EQ("prog.lst", makeFileName("prog.asm", "lst"));
}

TEST(ParseArguments, TakesSwitchesInEitherFormAndCase) {
  for (const char* lead : {"/", "-"}) {
    for (const bool lower : {false, true}) {
      std::vector<std::string> arguments = {"prog.asm"};
      for (const char* letter : {"Q", "T", "U", "R", "C"})
        arguments.push_back(std::string(lead) + (lower ? char(letter[0] + 32) : letter[0]));
      const CommandLine line = parseArguments(arguments);
      SCOPED_TRACE(arguments[1]);
      EXPECT_EQ(Request::Assemble, line.request);
      EXPECT_TRUE(line.options.quiet);
      EXPECT_TRUE(line.options.trace);
      EXPECT_TRUE(line.options.waitOnFailure);
      EXPECT_FALSE(line.options.mnemonicsReserved);
      EXPECT_FALSE(line.options.assembleOnly);
      EXPECT_EQ("prog.lst", line.listingFileName);
      EXPECT_EQ("prog.code", line.codeFileName);
    }
  }
  EXPECT_TRUE(parseArguments({"p", "-a"}).options.assembleOnly);
  EXPECT_TRUE(parseArguments({"p", "/A"}).options.assembleOnly);
}

TEST(ParseArguments, ListingNamesSourceAndLongOptions) {
  struct Case {
    std::vector<std::string> arguments;
    const char* source;   // the source name taken
    const char* listing;  // the listing name taken
  };
  const Case cases[] = {
      {{"p.asm", "out.txt"}, "p.asm", "out.txt"},
      {{"p.asm", "a.txt", "/C", "b.txt"}, "p.asm", "b.txt"},
      {{"p.asm", "-"}, "p.asm", "-"},      // a lone dash: standard output
      {{"p.asm", "/QX"}, "p.asm", "/QX"},  // not all switch letters: a name
      {{"p.asm", "/tmp/l"}, "p.asm", "/tmp/l"},
      {{"p.asm", "/\xc3\xa9x"}, "p.asm", "/\xc3\xa9x"},  // two characters: a name
      {{"p.asm", "--", "-x1"}, "p.asm", "-x1"},          // after "--", a dash begins a name
      {{"/A", "p.asm"}, "/A", "p.asm"},                  // the first argument is the source
      {{"-q", "p.asm"}, "-q", "p.asm"},
      {{"--run", "p.asm"}, "p.asm", "p.lst"},   // a long option stands anywhere
      {{"--", "--run"}, "--run", "--run.lst"},  // "--" ends them
      {{"--", "-h"}, "-h", "-h.lst"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parseArguments(c.arguments);
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    EXPECT_EQ(Request::Assemble, line.request) << line.errorText;
    EXPECT_EQ(c.source, line.sourceName);
    EXPECT_EQ(c.listing, line.listingFileName);
  }
  const CommandLine batch =
      parseArguments({"--data=in.txt", "p.asm", "--run", "--results", "-", "--dump", "d.txt",
                      "--max-steps=1000000000000", "--max-output", "0", "-w", "--color=always"});
  EXPECT_TRUE(batch.options.batchRun);
  EXPECT_EQ("in.txt", batch.options.dataFileName);
  EXPECT_EQ("-", batch.options.resultsFileName);
  EXPECT_EQ("d.txt", batch.options.dumpFileName);
  EXPECT_EQ(1000000000000u, batch.options.maxSteps);
  EXPECT_EQ(0u, batch.options.maxOutput);
  EXPECT_FALSE(batch.options.warnings);
  EXPECT_EQ(ColourChoice::Always, batch.options.colour);
  EXPECT_EQ("p.lst", batch.listingFileName);
  // A batch run's limits unless the command line says otherwise; "none" for none.
  const CommandLine defaults = parseArguments({"p.asm", "--run"});
  EXPECT_EQ(1000000000u, defaults.options.maxSteps);
  EXPECT_EQ(64u << 20, defaults.options.maxOutput);
  EXPECT_TRUE(defaults.options.warnings);
  EXPECT_EQ(ColourChoice::Auto, defaults.options.colour);
  const CommandLine unlimited =
      parseArguments({"p.asm", "--run", "--max-steps", "none", "--max-output=none"});
  EXPECT_EQ(~std::uint64_t{0}, unlimited.options.maxSteps);
  EXPECT_EQ(~std::uint64_t{0}, unlimited.options.maxOutput);
}

TEST(ParseArguments, HelpVersionUsageAndUsageErrors) {
  struct Case {
    std::vector<std::string> arguments;
    Request request;
    const char* error;  // the error line of a usage error
  };
  const Case cases[] = {
      {{}, Request::UsageLine, ""},
      {{"/?"}, Request::UsageLine, ""},
      {{"/?", "p.asm"}, Request::UsageLine, ""},
      {{"p.asm", "/?"}, Request::UsageLine, ""},
      {{"-h"}, Request::Help, ""},
      {{"p.asm", "/Q", "--help"}, Request::Help, ""},
      {{"--version", "p.asm"}, Request::Version, ""},
      {{"p.asm", "/X"}, Request::UsageError, "quambo: unknown switch '/X'"},
      {{"p.asm", "-z"}, Request::UsageError, "quambo: unknown switch '-z'"},
      {{"p.asm", "/1"}, Request::UsageError, "quambo: unknown switch '/1'"},
      // One character of more than one byte is still one character.
      {{"p.asm", "/\xc3\xa9"}, Request::UsageError, "quambo: unknown switch '/\xc3\xa9'"},
      {{"p.asm", "-\xe2\x82\xac"}, Request::UsageError, "quambo: unknown switch '-\xe2\x82\xac'"},
      {{"p.asm", "--trace"}, Request::UsageError, "quambo: unknown option '--trace'"},
      {{"p.asm", "--rnu"},
       Request::UsageError,
       "quambo: unknown option '--rnu'; did you mean '--run'?"},
      {{"p.asm", "--run", "--max-step=5"},
       Request::UsageError,
       "quambo: unknown option '--max-step'; did you mean '--max-steps'?"},
      {{"p.asm", "--max-output=5"},
       Request::UsageError,
       "quambo: option '--max-output' needs --run"},
      {{"p.asm", "--run", "--max-output=5M"},
       Request::UsageError,
       "quambo: option '--max-output' needs a number from 0 to 10^18 or none, not '5M'"},
      {{"p.asm", "--color=yes"},
       Request::UsageError,
       "quambo: option '--color' needs auto, always or never, not 'yes'"},
      {{"--data=x", "p.asm"}, Request::UsageError, "quambo: option '--data' needs --run"},
      {{"p.asm", "--dump", "d"}, Request::UsageError, "quambo: option '--dump' needs --run"},
      {{"p.asm", "--results=r"}, Request::UsageError, "quambo: option '--results' needs --run"},
      {{"p.asm", "--max-steps=5"}, Request::UsageError, "quambo: option '--max-steps' needs --run"},
      {{"p.asm", "--run", "/A"},
       Request::UsageError,
       "quambo: option '--run' cannot be used with /A"},
      {{"p.asm", "--run", "--data"}, Request::UsageError, "quambo: option '--data' needs a value"},
      {{"p.asm", "--run", "--data="}, Request::UsageError, "quambo: option '--data' needs a value"},
      {{"p.asm", "--run=yes"}, Request::UsageError, "quambo: option '--run' takes no value"},
      {{"p.asm", "--run", "--max-steps", "0"},
       Request::UsageError,
       "quambo: option '--max-steps' needs a number from 1 to 10^18 or none, not '0'"},
      {{"p.asm", "--run", "--max-steps=12x"},
       Request::UsageError,
       "quambo: option '--max-steps' needs a number from 1 to 10^18 or none, not '12x'"},
      {{"p.asm", "--run", "--max-steps=-5"},
       Request::UsageError,
       "quambo: option '--max-steps' needs a number from 1 to 10^18 or none, not '-5'"},
      {{"p.asm", "--run", "--max-steps=1000000000000000001"},
       Request::UsageError,
       "quambo: option '--max-steps' needs a number from 1 to 10^18 or none, not "
       "'1000000000000000001'"},
      {{"p.asm", "--run", "--max-steps=99999999999999999999"},
       Request::UsageError,
       "quambo: option '--max-steps' needs a number from 1 to 10^18 or none, not "
       "'99999999999999999999'"},
      {{"--run"}, Request::UsageError, "quambo: no source file named"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    const CommandLine line = parseArguments(c.arguments);
    EXPECT_EQ(c.request, line.request);
    EXPECT_EQ(c.error, line.errorText);
  }
  EXPECT_EQ(1000000000000000000u,
            parseArguments({"p", "--run", "--max-steps=1000000000000000000"}).options.maxSteps);
}

TEST(ParseArguments, ACheckTakesItsExerciseSourcesAndOptions) {
  const CommandLine line =
      parseArguments({"a.asm", "--check", "sum.toml", "-j", "3", "/home/b.asm", "--report=junit",
                      "--color=never", "--", "--odd.asm", "/Q"});
  EXPECT_EQ(Request::Check, line.request);
  EXPECT_EQ("sum.toml", line.check.exerciseName);
  EXPECT_EQ((std::vector<std::string>{"a.asm", "/home/b.asm", "--odd.asm", "/Q"}),
            line.check.sources);
  EXPECT_EQ(3u, line.check.jobs);
  EXPECT_EQ(ReportForm::Junit, line.check.report);
  EXPECT_EQ(ColourChoice::Never, line.options.colour);
  EXPECT_FALSE(line.check.starter);

  const CommandLine defaults = parseArguments({"--check=sum.toml", "a.asm"});
  EXPECT_EQ(0u, defaults.check.jobs);  // one per processor
  EXPECT_EQ(ReportForm::Text, defaults.check.report);
  EXPECT_EQ(8u, parseArguments({"--check", "e", "a", "-j8"}).check.jobs);
  EXPECT_EQ(2u, parseArguments({"--check", "e", "a", "--jobs=2"}).check.jobs);
  EXPECT_TRUE(parseArguments({"--check", "e", "--starter"}).check.starter);
  for (const auto& [name, form] :
       std::vector<std::pair<std::string, ReportForm>>{{"text", ReportForm::Text},
                                                       {"tap", ReportForm::Tap},
                                                       {"junit", ReportForm::Junit},
                                                       {"json", ReportForm::Json},
                                                       {"csv", ReportForm::Csv}})
    EXPECT_EQ(form, parseArguments({"--check", "e", "a", "--report", name}).check.report);

  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  };
  const Case cases[] = {
      {{"--check", "e"}, "quambo: no source to check; name one or more after the exercise"},
      {{"--check", "e", "--starter", "a.asm"},
       "quambo: '--starter' writes the exercise's starter; name no source with it"},
      {{"--check"}, "quambo: option '--check' needs a value"},
      {{"--check=", "a"}, "quambo: option '--check' needs a value"},
      {{"--check", "e", "a", "-j", "0"},
       "quambo: option '-j' needs a number from 1 to 4096, not '0'"},
      {{"--check", "e", "a", "-jx"}, "quambo: option '-j' needs a number from 1 to 4096, not 'x'"},
      {{"--check", "e", "a", "-j", "none"},
       "quambo: option '-j' needs a number from 1 to 4096, not 'none'"},
      {{"--check", "e", "a", "-j"}, "quambo: option '-j' needs a value"},
      {{"--check", "e", "a", "--report", "xml"},
       "quambo: option '--report' needs text, tap, junit, json or csv, not 'xml'"},
      {{"--check", "e", "a", "--starter=yes"}, "quambo: option '--starter' takes no value"},
      {{"--check", "e", "a", "--run"}, "quambo: option '--run' cannot be used with --check"},
      {{"--check", "e", "a", "--max-steps=5"},
       "quambo: option '--max-steps' cannot be used with --check"},
      {{"--check", "e", "a", "--reprot=tap"},
       "quambo: unknown option '--reprot'; did you mean '--report'?"},
      {{"--check", "e", "a", "-x"},
       "quambo: switches cannot be used with --check (-x); the "
       "exercise's switches key sets them"},
      {{"--check", "e", "a", "/Q"},
       "quambo: switches cannot be used with --check (/Q); the "
       "exercise's switches key sets them"},
      {{"--check", "e", "a", "-report"},
       "quambo: unknown option '-report'; did you mean '--report'?"},
      {{"p.asm", "--report=tap"}, "quambo: option '--report' needs --check"},
      {{"p.asm", "--starter"}, "quambo: option '--starter' needs --check"},
      {{"p.asm", "-j", "4"}, "quambo: option '-j' needs --check"},
      {{"p.asm", "--run", "-j4"}, "quambo: option '-j' needs --check"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    const CommandLine parsed = parseArguments(c.arguments);
    EXPECT_EQ(Request::UsageError, parsed.request);
    EXPECT_EQ(c.error, parsed.errorText);
  }
  EXPECT_EQ(Request::Help, parseArguments({"--check", "e", "--help"}).request);
  EXPECT_EQ(Request::Version, parseArguments({"--check", "e", "--version"}).request);
  // After "--" a "--check" is a source's name.
  EXPECT_EQ(Request::Assemble, parseArguments({"--", "--check"}).request);
}

// The exit status of every kind of end, each row one run of the binary.
struct StatusCase {
  const char* what;                    // the end
  std::string source;                  // p.asm
  std::vector<std::string> arguments;  // the command line
  std::string input;                   // standard input
  int status;                          // the expected exit status
};

const std::string kClean = " LDI 5\n OTI\n HLT\n END\n";
const std::string kReadsNumber = " INI\n OTI\n HLT\n END\n";

TEST(ExitStatus, EveryKindOfEndHasItsStatus) {
  const std::vector<StatusCase> cases = {
      {"usage line for /?", kClean, {"/?"}, "", 0},
      {"help", kClean, {"-h"}, "", 0},
      {"help, long", kClean, {"p.asm", "--help"}, "", 0},
      {"version", kClean, {"--version"}, "", 0},
      {"clean assembly with /A", kClean, {"p.asm", "/A"}, "", 0},
      {"Q at the mode question", kClean, {"p.asm"}, "q\n", 0},
      {"abandon answer", kClean, {"p.asm"}, "r\n?\n", 0},
      {"end of the input at a question", kClean, {"p.asm"}, "r\n", 0},
      {"batch run that halts", kClean, {"p.asm", "--run"}, "", 0},
      {"batch run halted by Escape in its data", kReadsNumber, {"p.asm", "--run"}, "\x1b", 0},
      {"errors in the source", " XYZ\n END\n", {"p.asm", "/A"}, "", 1},
      {"errors in the source, quiet", " XYZ\n END\n", {"p.asm", "/Q"}, "", 1},
      {"errors in the source, after the wait", " XYZ\n END\n", {"p.asm", "/U"}, "\n", 1},
      {"errors in the source of a batch run", " XYZ\n END\n", {"p.asm", "--run"}, "", 1},
      {"bad source file", " HLT\n", {"p.asm"}, "", 1},
      {"source not found", kClean, {"missing.asm"}, "", 1},
      {"listing cannot be created", kClean, {"p.asm", "folder"}, "", 1},
      {"code file cannot be created", kClean, {"folder/x", "/A"}, "", 1},
      {"data file cannot be opened", kClean, {"p.asm", "--run", "--data", "missing"}, "", 1},
      {"results file cannot be created", kClean, {"p.asm", "--run", "--results=folder"}, "", 1},
      {"dump file cannot be created", " DC 99\n END\n", {"p.asm", "--run", "--dump=folder"}, "", 1},
      {"input/output failure", kClean, {"p.asm"}, "r\n/dev/full\ny\n\n", 1},
      {"no arguments", kClean, {}, "", 2},
      {"unknown switch", kClean, {"p.asm", "/X"}, "", 2},
      {"unknown option", kClean, {"p.asm", "--bogus"}, "", 2},
      {"malformed value", kClean, {"p.asm", "--run", "--max-steps=x"}, "", 2},
      {"option without --run", kClean, {"p.asm", "--dump=d"}, "", 2},
      {"--run with /A", kClean, {"p.asm", "--run", "-a"}, "", 2},
      {"No more data", kReadsNumber, {"p.asm", "--run"}, "", 3},
      {"Invalid data", kReadsNumber, {"p.asm", "--run"}, "x", 3},
      {"Illegal opcode", " DC 99\n END\n", {"p.asm", "--run"}, "", 3},
      {"step limit", "L BRN L\n END\n", {"p.asm", "--run", "--max-steps", "1000"}, "", 4},
      {"check: every test passed", kClean, {"--check", "e.toml", "p.asm"}, "", 0},
      {"check: the starter", kClean, {"--check", "e.toml", "--starter"}, "", 0},
      {"check: a test failed", " HLT\n END\n", {"--check", "e.toml", "p.asm"}, "", 5},
      {"check: a source did not assemble", " XYZ\n END\n", {"--check", "e.toml", "p.asm"}, "", 1},
      {"check: a source cannot be read", kClean, {"--check", "e.toml", "p.asm", "gone.asm"}, "", 1},
      {"check: a bad exercise file", kClean, {"--check", "p.asm", "p.asm"}, "", 2},
      {"check: no exercise file", kClean, {"--check", "gone.toml", "p.asm"}, "", 2},
      {"check: a usage error", kClean, {"--check", "e.toml", "p.asm", "-j0"}, "", 2},
      {"step limit inside an endless input",
       kReadsNumber,
       {"p.asm", "--run", "--data", "/dev/zero", "--max-steps", "10"},
       "",
       4},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = makeTemporaryFolder();
    writeFile(folder + "/p.asm", c.source);
    writeFile(folder + "/e.toml", "title = \"t\"\n[[test]]\nname = \"n\"\nresults = \" 5\"\n");
    ASSERT_EQ(0, ::mkdir((folder + "/folder").c_str(), 0755));
    writeFile(folder + "/folder/x", kClean);
    ASSERT_EQ(0, ::mkdir((folder + "/folder/x.code").c_str(), 0755));
    const BinaryRun run = runBinary(folder, c.arguments, c.input);
    EXPECT_EQ(c.status, run.status) << "stdout: " << run.output << "\nstderr: " << run.errorOutput;
  }
}

TEST(ExitStatus, UsageErrorsWriteOneReportAndNothingElse) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"p.asm", "/X"}, {"p.asm", "--results", "r", "/A"}}) {
    const std::string folder = makeTemporaryFolder();
    writeFile(folder + "/p.asm", kClean);
    const BinaryRun run = runBinary(folder, arguments, "");
    SCOPED_TRACE(arguments[1]);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("", run.output);  // no banner
    EXPECT_NE(std::string::npos,
              run.errorOutput.find("\nTry 'quambo --help' for more information.\n"));
    EXPECT_FALSE(fileExists(folder + "/p.lst"));
    EXPECT_FALSE(fileExists(folder + "/p.code"));
    EXPECT_FALSE(fileExists("/X"));
  }
}

TEST(ExitStatus, HelpNamesEverySwitchOptionAndStatus) {
  const std::string folder = makeTemporaryFolder();
  const BinaryRun run = runBinary(folder, {"--help"}, "");
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.errorOutput);
  EXPECT_EQ(
      0u, run.output.find("Usage: QUAMBO SourceFile { ListFile | /C | /A | /T | /Q | /U | /R }\n"));
  for (const char* word : {"/A ",
                           "/Q ",
                           "/T ",
                           "/U ",
                           "/R ",
                           "/W, -w ",
                           "/C ",
                           "--run ",
                           "--data FILE",
                           "--results FILE",
                           "--dump FILE",
                           "--max-steps N",
                           "--max-output BYTES",
                           "--color=WHEN",
                           "-h, --help",
                           "--version",
                           "--check EXERCISE",
                           "-j N",
                           "--report FORM",
                           "--starter",
                           "\n  0  ",
                           "\n  1  ",
                           "\n  2  ",
                           "\n  3  ",
                           "\n  4  ",
                           "\n  5  "}) {
    EXPECT_NE(std::string::npos, run.output.find(word)) << word;
  }
  // It ends with where the manual is.
  EXPECT_NE(std::string::npos, run.output.rfind("\nThe manual: man quambo."));
  const BinaryRun version = runBinary(folder, {"--version"}, "");
  EXPECT_EQ("quambo " QUAMBO_VERSION " (QUAMBO Assembler - revision 4 (2007))\n", version.output);
}

// Every file of a folder with its contents, to show that a run changed nothing.
std::vector<std::pair<std::string, std::string>> folderContents(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      struct stat info {};
      if (::stat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
        files.emplace_back(name, readFile(folder + "/" + name));
    }
    ::closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A word after the source that would destroy a file as the listing's name is
// refused before anything is opened or written: one line of reason, the hint
// and status 2.
TEST(ListingName, AWordThatWouldDestroyAFileIsRefused) {
  struct Case {
    std::vector<std::string> arguments;
    const char* reason;  // the first line on standard error
  };
  const Case cases[] = {
      {{"a.asm", "-run"}, "quambo: unknown option '-run'; did you mean '--run'?"},
      {{"a.asm", "-help"}, "quambo: unknown option '-help'; did you mean '--help'?"},
      {{"a.asm", "-data=x", "--run"}, "quambo: unknown option '-data'; did you mean '--data'?"},
      {{"a.asm", "-x1"}, "quambo: unknown option '-x1'"},
      {{"a.asm", "/AQ"}, "quambo: switches go one at a time: /A /Q"},
      {{"a.asm", "/qt"}, "quambo: switches go one at a time: /q /t"},
      {{"a.asm", "-AW"}, "quambo: switches go one at a time: -A -W"},
      {{"a.asm", "b.asm"},
       "quambo: the listing would replace b.asm, which looks like a source file (did the shell "
       "expand *.asm?)"},
      {{"a.asm", "/A", "CAPS.ASM"},
       "quambo: the listing would replace CAPS.ASM, which looks like a source file (did the "
       "shell expand *.ASM?)"},
      {{"prog.s", "other.s"},
       "quambo: the listing would replace other.s, which looks like a source file (did the "
       "shell expand *.s?)"},
      {{"a.asm", "-", "--run"},
       "quambo: the listing and the results cannot both go to standard output; name a "
       "--results file"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    const std::string folder = makeTemporaryFolder();
    for (const char* name : {"a.asm", "b.asm", "CAPS.ASM", "prog.s", "other.s"})
      writeFile(folder + "/" + name, kClean);
    const auto before = folderContents(folder);
    const BinaryRun run = runBinary(folder, c.arguments, "");
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(std::string(c.reason) + "\nTry 'quambo --help' for more information.\n",
              run.errorOutput);
    EXPECT_EQ(before, folderContents(folder));
  }
}

// What must still work: a listing whose name begins with '-' written as ./-x,
// one in a folder, an old listing replaced, a new .asm name, and the listing on
// standard output.
TEST(ListingName, NamesThatDestroyNothingAreTaken) {
  struct Case {
    std::vector<std::string> arguments;
    const char* listing;  // where the listing is found; "" for standard output
  };
  const Case cases[] = {
      {{"a.asm", "./-x", "/A"}, "-x"},
      {{"a.asm", "out/prog.lst", "/A"}, "out/prog.lst"},
      {{"a.asm", "old.lst", "/A"}, "old.lst"},
      {{"a.asm", "new.asm", "/A"}, "new.asm"},
      {{"a.asm", "-", "/A"}, ""},
      {{"a.asm", "-", "--run", "--results=r.txt"}, ""},
  };
  const std::string listing =
      "One Pass Macro Assembler (Revision 4 - 2007)\r\n\r\n"
      "00    1E 05          LDI     5";
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    const std::string folder = makeTemporaryFolder();
    writeFile(folder + "/a.asm", kClean);
    writeFile(folder + "/old.lst", "an old listing\n");
    ASSERT_EQ(0, ::mkdir((folder + "/out").c_str(), 0755));
    const BinaryRun run = runBinary(folder, c.arguments, "");
    EXPECT_EQ(0, run.status) << run.errorOutput;
    EXPECT_EQ(kClean, readFile(folder + "/a.asm"));
    EXPECT_TRUE(fileExists(folder + "/a.code"));
    if (*c.listing != '\0') {
      EXPECT_EQ(0u, readFile(folder + "/" + c.listing).find(listing));
      continue;
    }
    // On standard output: the banner, the listing, then the console's lines.
    const std::string banner = "QUAMBO Assembler - revision 4 (2007)\n";
    if (c.arguments.back() == "/A") {
      EXPECT_EQ(0u, run.output.find(banner + listing));
      EXPECT_NE(std::string::npos,
                run.output.find("\r\nAssembled correctly\r\nAssembled correctly\n"));
      EXPECT_TRUE(run.output.ends_with("Assembled correctly\n"));
    } else {
      EXPECT_EQ(0u, run.output.find(listing));  // the banner is on standard error
      EXPECT_EQ(" 5", readFile(folder + "/r.txt"));
    }
    EXPECT_FALSE(fileExists(folder + "/-"));
    EXPECT_FALSE(fileExists(folder + "/a.lst"));
  }
}

TEST(MakeFileName, ListingAndCodeFileGoBesideASourceInAFolder) {
  const std::string folder = makeTemporaryFolder();
  ASSERT_EQ(0, ::mkdir((folder + "/v1.2").c_str(), 0755));
  writeFile(folder + "/v1.2/prog", kClean);
  const BinaryRun run = runBinary(folder, {"v1.2/prog", "/A"}, "");
  EXPECT_EQ(0, run.status);
  EXPECT_TRUE(fileExists(folder + "/v1.2/prog.lst"));
  EXPECT_TRUE(fileExists(folder + "/v1.2/prog.code"));
  EXPECT_FALSE(fileExists(folder + "/v1.lst"));
  EXPECT_FALSE(fileExists(folder + "/v1.code"));
}

// The standard streams of a binary started by startBinary: open descriptors,
// or -1 for standard input from /dev/null and standard error to the file .stderr.
struct Streams {
  int in = -1;   // standard input
  int out = -1;  // standard output
  int err = -1;  // standard error
};

// Starts the binary in `folder` with these arguments and standard streams;
// returns its process.
pid_t startBinary(const std::string& folder, const std::vector<std::string>& arguments,
                  Streams streams) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    const int in = streams.in >= 0 ? streams.in : ::open("/dev/null", O_RDONLY);
    const int err =
        streams.err >= 0 ? streams.err : ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(streams.out, 1);
    ::dup2(err, 2);
    std::vector<std::string> words = {QUAMBO_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

// Standard input empty, standard output `out` and standard error to the file
// .stderr (or to `out` too when `errorToOut`).
pid_t startBinary(const std::string& folder, const std::vector<std::string>& arguments, int out,
                  bool errorToOut = false) {
  return startBinary(folder, arguments, Streams{-1, out, errorToOut ? out : -1});
}

// Runs the binary in `folder` with standard input from the file `input` of
// the folder and standard output to the file `output`, emptied first (as the
// shell's ">") or appended to (">>"); standard error is collected.
BinaryRun runRedirected(const std::string& folder, const std::vector<std::string>& arguments,
                        const std::string& input, const std::string& output, bool append) {
  const int in = ::open((folder + "/" + input).c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open((folder + "/" + output).c_str(),
                         O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
  BinaryRun run;
  if (in < 0 || out < 0) {
    ADD_FAILURE() << "cannot open " << input << " or " << output;
    return run;
  }
  const pid_t child = startBinary(folder, arguments, Streams{in, out, -1});
  ::close(in);
  ::close(out);
  int waitStatus = 0;
  ::waitpid(child, &waitStatus, 0);
  run.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
  run.errorOutput = readFile(folder + "/.stderr");
  return run;
}

// A program that writes for ever, and one that only loops (the signal is
// seen between two batches of the run-mode loop).
TEST(BatchRun, ASignalEndsItByThatSignalWithItsResultsFileWhole) {
  for (const char* source : {"L OTC\n BRN L\n END\n",  // writes " 0" without end
                             "L BRN L\n END\n"}) {
    SCOPED_TRACE(source);
    const std::string folder = makeTemporaryFolder();
    writeFile(folder + "/p.asm", source);
    const int out = ::open("/dev/null", O_WRONLY);
    const pid_t child = startBinary(folder, {"p.asm", "--run", "--results", "r.txt"}, out);
    ::close(out);
    // The code file is written before the run starts; then the run goes on for ever.
    ASSERT_TRUE(waitUntil([&] { return fileExists(folder + "/p.code"); }));
    ::kill(child, SIGTERM);
    int waitStatus = 0;
    pid_t ended = 0;
    if (!waitUntil([&] { return (ended = ::waitpid(child, &waitStatus, WNOHANG)) != 0; })) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &waitStatus, 0);
      FAIL() << "the run went on after SIGTERM";
    }
    ASSERT_EQ(child, ended);
    ASSERT_TRUE(WIFSIGNALED(waitStatus));
    EXPECT_EQ(SIGTERM, WTERMSIG(waitStatus));
    const std::string results = readFile(folder + "/r.txt");
    EXPECT_EQ(0u, results.size() % 2);
    for (std::size_t i = 0; i < results.size(); i += 2) {
      if (results.compare(i, 2, " 0") != 0) {
        ADD_FAILURE() << "results not whole at byte " << i;
        break;
      }
    }
    // Nothing else is left beside the files of the run.
    DIR* dir = ::opendir(folder.c_str());
    ASSERT_NE(nullptr, dir);
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      EXPECT_TRUE(name == "." || name == ".." || name == "p.asm" || name == "p.lst" ||
                  name == "p.code" || name == "r.txt" || name == ".stderr")
          << name;
    }
    ::closedir(dir);
  }
}

// Standard output and standard error on one terminal or file (2>&1): every
// message comes where it happens, the banner before the results and the dump's
// line after the report, never held back until the end.
TEST(BatchRun, MessagesAndResultsOnOneStreamComeInTheirOrder) {
  const struct {
    std::string source;
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {kClean, {"p.asm", "--run"}, "QUAMBO Assembler - revision 4 (2007)\n 5"},
      {" DC 99\n END\n",
       {"p.asm", "--run", "--dump", "d.txt"},
       "QUAMBO Assembler - revision 4 (2007)\nIllegal opcode at 0\r\n OPCODE = 63  (?\?\?)  PC = "
       "01  A = 00  X = 00  SP = 00   Z = 0 N = 0 C = 0 V = 0\r\nquambo: p.asm: Illegal opcode at "
       "0\nquambo: memory dumped to d.txt\n"},
  };
  for (const auto& c : cases) {
    const std::string folder = makeTemporaryFolder();
    writeFile(folder + "/p.asm", c.source);
    const int out = ::open((folder + "/both").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_LE(0, out);
    const pid_t child = startBinary(folder, c.arguments, out, true);
    ::close(out);
    int waitStatus = 0;
    ASSERT_EQ(child, ::waitpid(child, &waitStatus, 0));
    EXPECT_EQ(c.expected, readFile(folder + "/both"));
  }
}

// Without --max-steps and --max-output a batch run is still bounded: a loop
// stops after 1,000,000,000 instructions, and a program that writes for ever
// before its results would pass 64 MiB.
TEST(BatchRun, LimitsHoldWithoutBeingAskedFor) {
  const std::string folder = makeTemporaryFolder();
  writeFile(folder + "/loop.asm", "L BRN L\n END\n");
  const BinaryRun loop = runBinary(folder, {"loop.asm", "--run"}, "");
  EXPECT_EQ(4, loop.status);
  EXPECT_EQ(
      "Step limit reached at 0\r\n OPCODE = 38  (BRN)  PC = 00  A = 00  X = 00  SP = 00   Z = 0 "
      "N = 0 C = 0 V = 0\r\n",
      loop.output);
  EXPECT_TRUE(loop.errorOutput.ends_with("\nquambo: loop.asm: Step limit reached at 0\n"));

  writeFile(folder + "/writes.asm", "L OTB\n BRN L\n END\n");
  const BinaryRun writes = runBinary(folder, {"writes.asm", "--run", "--results", "r.txt"}, "");
  EXPECT_EQ(4, writes.status);
  // Each OTB writes 9 bytes: 7,456,540 of them fit in 64 MiB, 67,108,860 bytes;
  // the report and its trace line follow them.
  const std::string results = readFile(folder + "/r.txt");
  const std::string report =
      "Output limit reached at 0\r\n OPCODE = 1A  (OTB)  PC = 00  A = 00  X = 00  SP = 00   Z = "
      "0 N = 0 C = 0 V = 0\r\n";
  ASSERT_EQ(67108860u + report.size(), results.size());
  EXPECT_EQ(report, results.substr(67108860));
  EXPECT_EQ(" 00000000 00000000", results.substr(0, 18));
}

TEST(BatchRun, ResultsToAClosedPipeAreAnInputOutputFailure) {
  const std::string folder = makeTemporaryFolder();
  writeFile(folder + "/p.asm", "L OTC\n BRN L\n END\n");
  int ends[2];
  ASSERT_EQ(0, ::pipe(ends));
  ::close(ends[0]);  // nobody reads: the first write fails
  const pid_t child = startBinary(folder, {"p.asm", "--run"}, ends[1]);
  ::close(ends[1]);
  int waitStatus = 0;
  ASSERT_EQ(child, ::waitpid(child, &waitStatus, 0));
  ASSERT_TRUE(WIFEXITED(waitStatus));
  EXPECT_EQ(1, WEXITSTATUS(waitStatus));
  EXPECT_NE(std::string::npos,
            readFile(folder + "/.stderr")
                .find("quambo: input/output error: cannot write 'standard output': Broken pipe\n"));
}

// True while the process waits in a write to a pipe or FIFO.
bool waitsToWriteToAPipe(pid_t pid) {
  return readFile("/proc/" + std::to_string(pid) + "/wchan").find("pipe_write") !=
         std::string::npos;
}

// A terminating signal that comes while the program waits to write to a pipe
// or FIFO nobody reads ends it as that signal does: the write the signal cuts
// short is not taken up again, and nothing on the way out waits for the reader.
// The pipes hold two pages, so that the write that fills one is cut short
// part-way.
TEST(Signals, EndTheProgramWaitingForAReaderThatNeverReads) {
  const std::string endless = "L LDI 7\n OTC\n BRN L\n END\n";
  std::string manyErrors;
  for (int i = 0; i < 300; ++i) manyErrors += " XYZ\n";
  manyErrors += " END\n";
  enum Stalled { StandardOutput, StandardError, Fifo };
  const struct {
    const char* what;
    std::string source;
    std::vector<std::string> arguments;
    std::string input;  // standard input
    Stalled stalled;    // where nobody reads
  } cases[] = {
      {"a batch run's results", endless, {"p.asm", "/T", "--run"}, "", StandardOutput},
      {"a batch run's results to a FIFO",
       endless,
       {"p.asm", "/T", "--run", "--results", "fifo"},
       "",
       Fifo},
      {"run mode's results on the console", endless, {"p.asm"}, "r\n\n\n", StandardOutput},
      {"the messages of a failed assembly", manyErrors, {"p.asm", "--run"}, "", StandardError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = makeTemporaryFolder();
    writeFile(folder + "/p.asm", c.source);
    writeFile(folder + "/input", c.input);
    int ends[2] = {-1, -1};
    if (c.stalled == Fifo) {
      ASSERT_EQ(0, ::mkfifo((folder + "/fifo").c_str(), 0600));
      ends[0] = ::open((folder + "/fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } else {
      ASSERT_EQ(0, ::pipe2(ends, O_CLOEXEC));
    }
    ASSERT_LE(0, ends[0]);
    ASSERT_EQ(8192, ::fcntl(ends[0], F_SETPIPE_SZ, 8192));
    const int in = ::open((folder + "/input").c_str(), O_RDONLY | O_CLOEXEC);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    Streams streams{in, null, -1};
    if (c.stalled == StandardOutput) streams.out = ends[1];
    if (c.stalled == StandardError) streams.err = ends[1];
    const pid_t child = startBinary(folder, c.arguments, streams);
    for (const int fd : {in, null, ends[1]})
      if (fd >= 0) ::close(fd);
    EXPECT_TRUE(waitUntil([&] { return waitsToWriteToAPipe(child); }));
    ::kill(child, SIGTERM);
    int waitStatus = 0;
    if (!waitUntil([&] { return ::waitpid(child, &waitStatus, WNOHANG) == child; })) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &waitStatus, 0);
      ADD_FAILURE() << "the program went on waiting after SIGTERM";
    } else {
      EXPECT_TRUE(WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == SIGTERM) << waitStatus;
    }
    ::close(ends[0]);
  }
}

// A batch run's results and dump files are named on the command line and
// replaced without a question: one that is another file of the run (the
// source, the listing, the code file, and for the dump also the results, which
// it would replace, and the data) is refused before anything is written, so a
// mistyped name never costs the program, its listing or its data. Names are
// compared by what they lead to, also for files not made yet: the same
// folder and the same last name. A device (/dev/null) may be several.
TEST(BatchRun, RefusesResultsOrDumpThatIsAnotherFileOfTheRunBeforeWritingAnything) {
  const std::string illegal = " LDI 7\n OTI\n DC 99\n END\n";  // " 7", then a report and dump
  const struct {
    std::vector<std::string> arguments;  // after "p.asm --run"; "@" stands for the folder
    const char* why;                     // the end of the report
  } cases[] = {
      {{"--results", "p.asm"}, "the source being assembled"},
      {{"--results=./p.asm"}, "the source being assembled"},
      {{"--results", "link.asm"}, "the source being assembled"},
      {{"--results", "r.txt", "--dump", "p.asm"}, "the source being assembled"},
      {{"--dump=link.asm"}, "the source being assembled"},
      {{"--results", "p.lst"}, "the listing"},
      {{"--results", "dir/../p.lst"}, "the listing"},
      {{"--dump", "./p.code"}, "the code file"},
      {{"--dump", "@/p.code"}, "the code file"},
      {{"--results", "r.txt", "--dump", "r.txt"}, "the results file"},
      {{"--results=old.txt", "--dump=./old.txt"}, "the results file"},
      {{"--dump", "/dev/stdout"}, "the results file"},  // standard output is a file here
      {{"--results", "out.txt", "--dump", "./out.txt"}, "the results file"},
      {{"--results", "out.txt", "--dump", "@/out.txt"}, "the results file"},
      {{"--results", "out.txt", "--dump", "dir/../out.txt"}, "the results file"},
      {{"--results", "out.txt", "--dump", "to-out.txt"}, "the results file"},
      {{"--results", "to-out.txt", "--dump", "out.txt"}, "the results file"},
      {{"--data", "old.txt", "--dump", "old.txt"}, "the data file"},
      {{"--data", "old.txt", "--results", "r.txt", "--dump", "other-old.txt"}, "the data file"},
  };
  for (const auto& c : cases) {
    const std::string folder = makeTemporaryFolder();
    writeFile(folder + "/p.asm", illegal);
    writeFile(folder + "/old.txt", "old");
    ASSERT_EQ(0, ::symlink("p.asm", (folder + "/link.asm").c_str()));
    ASSERT_EQ(0, ::symlink("out.txt", (folder + "/to-out.txt").c_str()));  // not there yet
    ASSERT_EQ(0, ::link((folder + "/old.txt").c_str(), (folder + "/other-old.txt").c_str()));
    ASSERT_EQ(0, ::mkdir((folder + "/dir").c_str(), 0755));
    std::vector<std::string> arguments = {"p.asm", "--run"};
    for (std::string argument : c.arguments) {
      if (argument[0] == '@') argument = folder + argument.substr(1);
      arguments.push_back(argument);
    }
    const BinaryRun run = runBinary(folder, arguments, "");
    SCOPED_TRACE(arguments.back());
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(illegal, readFile(folder + "/p.asm"));
    EXPECT_EQ("old", readFile(folder + "/old.txt"));
    for (const char* untouched : {"p.lst", "p.code", "r.txt", "out.txt"})
      EXPECT_FALSE(fileExists(folder + "/" + untouched)) << untouched;
    EXPECT_EQ("", run.output);  // no run: not even its report on standard output
    EXPECT_NE(std::string::npos,
              run.errorOutput.find(std::string("': the file is ") + c.why + "\n"))
        << run.errorOutput;
  }
  const std::string folder = makeTemporaryFolder();
  writeFile(folder + "/p.asm", illegal);
  for (const std::vector<std::string>& devices : std::vector<std::vector<std::string>>{
           {"p.asm", "/dev/null", "--run", "--results", "/dev/null"},
           {"p.asm", "--run", "--results=/dev/null", "--dump=/dev/null", "--data=/dev/null"}}) {
    const BinaryRun run = runBinary(folder, devices, "");
    EXPECT_EQ(3, run.status) << run.errorOutput;
  }
}

// Standard output, when it is a plain file, is never the source, the listing
// or the code file: the listing would be put in its place and the results lost
// (> c.lst), the results or the dialogue would be added to the source (>>
// c.asm), or mixed with the listing. Such a run is refused before anything is
// written; every other file takes the results.
TEST(FileRoles, StandardOutputIsNeverTheSourceTheListingOrTheCodeFile) {
  const std::string source = " LDI 5\n OTI\n HLT\n END\n";
  const struct {
    std::vector<std::string> arguments;
    const char* output;  // the file standard output goes to
    bool append;         // ">>" rather than ">"
    const char* report;  // the report on standard error; empty when the run is taken
  } cases[] = {
      {{"c.asm", "--run"},
       "c.lst",
       false,
       "quambo: cannot open results file 'standard output': the file is the listing\n"},
      {{"c.asm", "--run"},
       "c.code",
       false,
       "quambo: cannot open results file 'standard output': the file is the code file\n"},
      {{"c.asm", "--run"},
       "c.asm",
       true,
       "quambo: cannot open results file 'standard output': the file is the source being "
       "assembled\n"},
      {{"c.asm", "/dev/stdout", "--run"},
       "mix.txt",
       false,
       "quambo: cannot open results file 'standard output': the file is the listing\n"},
      {{"c.asm"},
       "c.lst",
       false,
       "quambo: cannot write to standard output: the file is the listing\n"},
      {{"c.asm", "/A"},
       "c.asm",
       true,
       "quambo: cannot write to standard output: the file is the source being assembled\n"},
      {{"c.asm", "--run"}, "out.txt", false, ""},
      {{"c.asm", "--run", "--results", "r.txt"}, "c.lst", false, ""},  // nothing goes there
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.arguments.back()) + (c.append ? " >> " : " > ") + c.output);
    const std::string folder = makeTemporaryFolder();
    writeFile(folder + "/c.asm", source);
    writeFile(folder + "/input", "");
    const BinaryRun run = runRedirected(folder, c.arguments, "input", c.output, c.append);
    EXPECT_EQ(c.report, run.errorOutput.substr(0, std::string_view(c.report).size()));
    if (*c.report != '\0') {
      EXPECT_EQ(1, run.status);
      EXPECT_EQ(c.report, run.errorOutput);
      EXPECT_EQ(source, readFile(folder + "/c.asm"));
      EXPECT_EQ(c.append ? source : "", readFile(folder + "/" + c.output));
      for (const char* made : {"c.lst", "c.code"})
        if (std::string(made) != c.output) EXPECT_FALSE(fileExists(folder + "/" + made)) << made;
    } else {
      EXPECT_EQ(0, run.status) << run.errorOutput;
      EXPECT_EQ(" 5", readFile(folder + (c.arguments.size() > 2 ? "/r.txt" : "/out.txt")));
    }
  }
}

// A data file that is also the run's results file, under any name (the same
// name, a hard or symbolic link, standard input or output, or the answers to
// the questions) is read as it was before the run: the results never cut it
// before it is read.
TEST(FileRoles, ADataFileThatIsAlsoTheResultsFileIsReadAsItWasBeforeTheRun) {
  const std::string program = " INI\n OTI\n INI\n OTI\n HLT\n END\n";
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    const char* input;     // the file standard input comes from
    const char* output;    // and the file standard output goes to, appended to
    const char* expected;  // data.txt afterwards
  } cases[] = {
      {"the same name",
       {"p.asm", "--run", "--data", "data.txt", "--results", "data.txt"},
       "none",
       "none",
       " 12 34"},
      {"a hard link",
       {"p.asm", "--run", "--data", "data.txt", "--results", "hard.txt"},
       "none",
       "none",
       " 12 34"},
      {"a symbolic link",
       {"p.asm", "--run", "--data", "data.txt", "--results", "soft.txt"},
       "none",
       "none",
       " 12 34"},
      {"the data on standard input",
       {"p.asm", "--run", "--results", "hard.txt"},
       "data.txt",
       "none",
       " 12 34"},
      {"the results on standard output",
       {"p.asm", "--run", "--data", "soft.txt"},
       "none",
       "data.txt",
       "12 34  12 34"},
      {"the questions", {"p.asm"}, "answers", "none", " 12 34"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = makeTemporaryFolder();
    writeFile(folder + "/p.asm", program);
    writeFile(folder + "/data.txt", "12 34 ");
    writeFile(folder + "/none", "");
    writeFile(folder + "/answers", "r\nhard.txt\ny\ndata.txt\n\nq\n");
    ASSERT_EQ(0, ::link((folder + "/data.txt").c_str(), (folder + "/hard.txt").c_str()));
    ASSERT_EQ(0, ::symlink("data.txt", (folder + "/soft.txt").c_str()));
    const BinaryRun run = runRedirected(folder, c.arguments, c.input, c.output, true);
    EXPECT_EQ(0, run.status) << run.errorOutput;
    EXPECT_EQ(c.expected, readFile(folder + "/data.txt"));
  }
}

// The answers to a file question that start with '/': a lone '/' (and '/'
// with blanks) abandons; anything more is a path.
TEST(SlashAnswers, AbandonAloneOrNameAnAbsolutePath) {
  const std::string folder = makeTemporaryFolder();
  writeFile(folder + "/p.asm", kClean);
  for (const char* answer : {"/", "/ ", "/   \t"}) {
    SCOPED_TRACE(std::string("'") + answer + "'");
    const BinaryRun run = runBinary(folder, {"p.asm"}, std::string("r\n") + answer + "\n");
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(std::string::npos, run.output.find("Press <RET>"));  // abandoned, no run
  }
  const std::string results = folder + "/out.txt";
  const BinaryRun absolute = runBinary(folder, {"p.asm"}, "r\n" + results + "\n\n\nq\n");
  EXPECT_EQ(0, absolute.status);
  EXPECT_EQ(" 5", readFile(results));
  // Asked again, the same path exists: the overwrite question comes first.
  const BinaryRun again = runBinary(folder, {"p.asm"}, "r\n" + results + "\ny\n\n\nq\n");
  EXPECT_EQ(0, again.status);
  EXPECT_NE(std::string::npos, again.output.find("File already exists - okay to overwrite?"));
  EXPECT_EQ(" 5", readFile(results));
  const BinaryRun full = runBinary(folder, {"p.asm"}, "r\n/dev/full\ny\n\n\nq\n");
  EXPECT_EQ(1, full.status);
  EXPECT_EQ("quambo: input/output error: cannot write '/dev/full': No space left on device\n",
            full.errorOutput);
}

}  // namespace
}  // namespace quambo
