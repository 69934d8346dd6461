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
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = makeTemporaryFolder();
    writeFile(folder + "/p.asm", c.source);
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
                           "\n  0  ",
                           "\n  1  ",
                           "\n  2  ",
                           "\n  3  ",
                           "\n  4  "}) {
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

// Starts the binary in `folder` with these arguments, standard input empty,
// standard output `out` and standard error to the file .stderr (or to `out`
// too when `errorToOut`); returns its process.
pid_t startBinary(const std::string& folder, const std::vector<std::string>& arguments, int out,
                  bool errorToOut = false) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    const int in = ::open("/dev/null", O_RDONLY);
    const int err = errorToOut ? out : ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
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

// A batch run's results and dump files are named on the command line and
// replaced without a question: one that is another file of the run (the
// source, the listing, the code file), under whatever name, is refused before
// anything is written, so a mistyped name never costs the program or its
// listing. A device (/dev/null) may be both.
TEST(BatchRun, NeverWritesItsResultsOrDumpOverAnotherFileOfTheRun) {
  const std::string illegal = " DC 99\n END\n";  // stops with a report: a dump is due
  const struct {
    std::vector<std::string> arguments;
    const char* why;  // the end of the report
  } cases[] = {
      {{"--results", "p.asm"}, "the source being assembled"},
      {{"--results=./p.asm"}, "the source being assembled"},
      {{"--results", "link.asm"}, "the source being assembled"},
      {{"--results", "r.txt", "--dump", "p.asm"}, "the source being assembled"},
      {{"--dump=link.asm"}, "the source being assembled"},
      {{"--results", "p.lst"}, "the listing"},
      {{"--dump", "./p.code"}, "the code file"},
  };
  for (const auto& c : cases) {
    const std::string folder = makeTemporaryFolder();
    writeFile(folder + "/p.asm", illegal);
    ASSERT_EQ(0, ::symlink("p.asm", (folder + "/link.asm").c_str()));
    std::vector<std::string> arguments = {"p.asm", "--run"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const BinaryRun run = runBinary(folder, arguments, "");
    SCOPED_TRACE(c.arguments.back());
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(illegal, readFile(folder + "/p.asm"));
    EXPECT_EQ(0u, readFile(folder + "/p.lst").find("One Pass Macro Assembler"));
    EXPECT_EQ(0u, readFile(folder + "/p.code").find("  99 255"));
    EXPECT_EQ("", run.output);  // no run: not even its report on standard output
    EXPECT_NE(std::string::npos,
              run.errorOutput.find(std::string("': the file is ") + c.why + "\n"))
        << run.errorOutput;
    EXPECT_FALSE(fileExists(folder + "/r.txt"));
  }
  const std::string folder = makeTemporaryFolder();
  writeFile(folder + "/p.asm", illegal);
  const BinaryRun devices =
      runBinary(folder, {"p.asm", "/dev/null", "--run", "--results", "/dev/null"}, "");
  EXPECT_EQ(3, devices.status) << devices.errorOutput;
}

// The dump is made after the results are written: a dump file that is the
// results file (by name, by another name, or standard output's file) would
// replace them, so it is refused before anything is written. A device both may
// be (/dev/null) loses nothing and is taken.
TEST(BatchRun, RefusesADumpFileThatWouldReplaceTheResults) {
  const std::string program = " LDI 7\n OTI\n DC 99\n END\n";  // " 7", then a report
  const std::vector<std::vector<std::string>> refused = {
      {"p.asm", "--run", "--results", "r.txt", "--dump", "r.txt"},
      {"p.asm", "--run", "--results=old.txt", "--dump=./old.txt"},
      {"p.asm", "--run", "--dump", "/dev/stdout"},  // standard output is a file here
  };
  for (const std::vector<std::string>& arguments : refused) {
    const std::string folder = makeTemporaryFolder();
    writeFile(folder + "/p.asm", program);
    writeFile(folder + "/old.txt", "old");
    const BinaryRun run = runBinary(folder, arguments, "");
    SCOPED_TRACE(arguments.back());
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("", run.output);
    EXPECT_NE(std::string::npos, run.errorOutput.find("': the file is the results file\n"))
        << run.errorOutput;
    EXPECT_FALSE(fileExists(folder + "/r.txt"));
    EXPECT_EQ("old", readFile(folder + "/old.txt"));
  }
  const std::string folder = makeTemporaryFolder();
  writeFile(folder + "/p.asm", program);
  const BinaryRun devices =
      runBinary(folder, {"p.asm", "--run", "--results=/dev/null", "--dump=/dev/null"}, "");
  EXPECT_EQ(3, devices.status) << devices.errorOutput;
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
