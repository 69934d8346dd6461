// Files that cannot be written or read, end to end: a full disk (/dev/full), a
// name that is a folder, a data file that is not there. Each gives its message
// or an input/output report naming the file, the right exit status, and never
// a file or a run presented as complete when it is not. The source is never
// changed. (Tests run as root, for whom no folder is read-only, so a folder
// standing where a file should be takes that place.)

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.h"
#include "support/wait_until.h"

namespace quambo::testing {
namespace {

const std::string kBanner = "QUAMBO Assembler - revision 4 (2007)\n";
const std::string kSource = " LDI 5\n OTI\n HLT\n END\n";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string ioReport(const std::string& action, const std::string& name,
                     const std::string& reason) {
  return "quambo: input/output error: cannot " + action + " '" + name + "': " + reason + "\n";
}

// A folder with p.asm and, beside it, "full" (a link to /dev/full) and "folder".
struct Workplace {
  explicit Workplace(const std::string& text = kSource)
      : folder(makeTemporaryFolder()), source(text) {
    writeFile(folder + "/p.asm", source);
    EXPECT_EQ(0, ::symlink("/dev/full", (folder + "/full").c_str()));
    EXPECT_EQ(0, ::mkdir((folder + "/folder").c_str(), 0755));
  }
  ~Workplace() { EXPECT_EQ(source, readFile(folder + "/p.asm")) << "the source was changed"; }
  BinaryRun run(const std::vector<std::string>& arguments, const std::string& input = "") const {
    return runBinary(folder, arguments, input);
  }
  std::string folder;  // where the program runs
  std::string source;  // p.asm as written
};

TEST(FileFaults, ListingOnAFullDiskIsReportedBeforeSuccessIsClaimed) {
  const Workplace w;
  const BinaryRun run = w.run({"p.asm", "full", "/A"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(kBanner, run.output);  // no "Assembled correctly"
  EXPECT_EQ(ioReport("write", "full", "No space left on device"), run.errorOutput);
  EXPECT_FALSE(fileExists(w.folder + "/p.code"));
}

TEST(FileFaults, ListingThatCannotBeCreated) {
  const Workplace w;
  // Another name of the source, which no word of the command line gives away.
  ASSERT_EQ(0, ::link((w.folder + "/p.asm").c_str(), (w.folder + "/p.txt").c_str()));
  for (const char* name : {"folder", "missing/p.lst", "p.txt"}) {
    SCOPED_TRACE(name);
    const BinaryRun run = w.run({"p.asm", name, "/A"});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("Cannot open listing file\n", run.output);
    EXPECT_FALSE(fileExists(w.folder + "/p.code"));
  }
}

TEST(FileFaults, CodeFileThatCannotBeCreated) {
  const Workplace w;
  ASSERT_EQ(0, ::mkdir((w.folder + "/p.code").c_str(), 0755));
  const BinaryRun run = w.run({"p.asm", "/A"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(kBanner + "Assembled correctly\nCannot open listing file\n", run.output);
  EXPECT_EQ("", run.errorOutput);
}

TEST(FileFaults, CodeFileOnAFullDisk) {
  const Workplace w;
  ASSERT_EQ(0, ::symlink("/dev/full", (w.folder + "/p.code").c_str()));
  const BinaryRun run = w.run({"p.asm"}, "R\n\n\nQ\n");
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(ioReport("write", "p.code", "No space left on device"), run.errorOutput);
  EXPECT_FALSE(contains(run.output, "R(un"));  // the emulator never starts
}

TEST(FileFaults, SourceNamedLikeItsCodeFileIsNotOverwritten) {
  const Workplace w;
  writeFile(w.folder + "/q.code", kSource);
  const BinaryRun run = w.run({"q.code", "/A"});
  EXPECT_EQ(1, run.status);
  EXPECT_TRUE(contains(run.output, "Cannot open listing file\n"));
  EXPECT_EQ(kSource, readFile(w.folder + "/q.code"));
}

// LDI 5, OTI, then the illegal opcode 99: the run writes " 5", stops with a
// report and asks for the dump file. The answers are, in turn: the results
// file, the data file, the dump file, Enter, Q.
const std::string kIllegalAfterOutput = " LDI 5\n OTI\n DC 99\n END\n";

struct RunCase {
  const char* what;     // the fault
  std::string answers;  // standard input
  std::string report;   // expected standard error
};

TEST(FileFaults, ResultsAndDumpThatCannotBeWritten) {
  const std::string full = ioReport("write", "full", "No space left on device");
  const std::string folder = ioReport("create", "folder", "Is a directory");
  const std::vector<RunCase> cases = {
      {"results on a full disk", "R\nfull\nY\n\n\n\nQ\n", full},
      {"results a folder", "R\nfolder\n", folder},
      {"dump on a full disk", "R\n\n\nfull\nY\n\nQ\n", full},
      {"dump a folder", "R\n\n\nfolder\n", folder},
      // The input ends at the dump question while the results are still open:
      // they are closed, checked, on the way out.
      {"results on a full disk, input ends", "R\nfull\nY\n\n", full},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Workplace w(kIllegalAfterOutput);
    const BinaryRun run = w.run({"p.asm"}, c.answers);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(c.report, run.errorOutput);
  }
}

TEST(FileFaults, DataFileThatIsNotThereOrIsAFolderIsAskedAgain) {
  const Workplace w;
  writeFile(w.folder + "/d.asm", " INI\n OTI\n HLT\n END\n");
  writeFile(w.folder + "/data.txt", "42\n");
  const BinaryRun run =
      w.run({"d.asm"}, "R\nout.txt\nvanished.txt\nfolder\nfull/x\ndata.txt\n\nQ\n");
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(3u, [&] {
    std::size_t n = 0;
    for (std::size_t at = run.output.find("No such file. Try again\n"); at != std::string::npos;
         at = run.output.find("No such file. Try again\n", at + 1))
      ++n;
    return n;
  }());
  EXPECT_EQ(" 42", readFile(w.folder + "/out.txt"));
  EXPECT_EQ("", run.errorOutput);
}

TEST(FileFaults, StandardOutputOnAFullDisk) {
  const Workplace w;
  const std::string command = std::string("cd '") + w.folder + "' && '" + QUAMBO_BINARY +
                              "' p.asm /A >/dev/full 2>err.txt; echo $? >status.txt";
  ASSERT_EQ(0, std::system(command.c_str()));
  EXPECT_EQ("1\n", readFile(w.folder + "/status.txt"));
  EXPECT_EQ(ioReport("write", "standard output", "No space left on device"),
            readFile(w.folder + "/err.txt"));
}

// A folder that cannot be written, for a user without rights to it: the tests
// run as root, so the binary is run as the user nobody (with setpriv) when that
// can be done.
TEST(FileFaults, ReadOnlyFolder) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run the binary as another user";
  ASSERT_EQ(0, std::system("command -v setpriv >/dev/null")) << "setpriv is not installed";
  // A wrapper such as valgrind runs as the other user and opens the binary
  // itself, which a checkout in a private folder (mktemp -d) does not allow.
  const std::string asOtherUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  if (std::getenv("QUAMBO_TEST_WRAPPER") != nullptr &&
      std::system((asOtherUser + "test -r '" + QUAMBO_BINARY + "'").c_str()) != 0) {
    GTEST_SKIP() << "the other user cannot read " << QUAMBO_BINARY << " for the wrapper";
  }
  const std::string folder = makeTemporaryFolder();
  writeFile(folder + "/p.asm", kIllegalAfterOutput);
  ASSERT_EQ(0, ::mkdir((folder + "/w").c_str(), 0777));
  ASSERT_EQ(0, ::chmod((folder + "/w").c_str(), 0777));
  writeFile(folder + "/w/p.asm", kIllegalAfterOutput);  // its listing and code file go to w/
  ASSERT_EQ(0, ::chmod((folder + "/p.asm").c_str(), 0644));
  ASSERT_EQ(0, ::chmod(folder.c_str(), 0555));
  const char* before = std::getenv("QUAMBO_TEST_WRAPPER");
  const std::string previous = before != nullptr ? before : "";
  ::setenv("QUAMBO_TEST_WRAPPER", (asOtherUser + previous).c_str(), 1);
  const BinaryRun listing = runBinary(folder, {"p.asm", "/A"}, "");
  const BinaryRun code = runBinary(folder, {"p.asm", "w/p.lst", "/A"}, "");
  const BinaryRun results = runBinary(folder, {"w/p.asm"}, "R\nr.txt\n");
  if (before != nullptr) {
    ::setenv("QUAMBO_TEST_WRAPPER", previous.c_str(), 1);
  } else {
    ::unsetenv("QUAMBO_TEST_WRAPPER");
  }
  EXPECT_EQ(1, listing.status);
  EXPECT_EQ("Cannot open listing file\n", listing.output);
  EXPECT_EQ(1, code.status);
  EXPECT_TRUE(contains(code.output, "Assembled correctly\nCannot open listing file\n"));
  EXPECT_EQ(1, results.status);
  EXPECT_EQ(ioReport("create", "r.txt", "Permission denied"), results.errorOutput);
  EXPECT_EQ(kIllegalAfterOutput, readFile(folder + "/p.asm"));
  ::chmod(folder.c_str(), 0755);
}

// The existence test at a file question looks the name up without opening it:
// a named pipe as the results file (with a reader on its other end) is asked
// about like any existing file and then written, not waited on for ever.
TEST(FileFaults, NamedPipeAsTheResultsFileIsWritten) {
  const Workplace w;
  ASSERT_EQ(0, ::mkfifo((w.folder + "/rf").c_str(), 0600));
  std::string got;
  std::thread reader([&] {
    const int fd = ::open((w.folder + "/rf").c_str(), O_RDONLY);
    char block[256];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, block, sizeof block)) > 0;) got.append(block, n);
    ::close(fd);
  });
  const BinaryRun run = w.run({"p.asm"}, "R\nrf\nY\n\n\nQ\n");
  if (run.status != 0) ::close(::open((w.folder + "/rf").c_str(), O_WRONLY | O_NONBLOCK));
  reader.join();
  EXPECT_EQ(0, run.status);
  EXPECT_TRUE(contains(run.output, "File already exists - okay to overwrite?"));
  EXPECT_EQ(" 5", got);
}

// Starts the binary in `folder` with standard input from `input` and standard
// output and error to `output`, with no other file open and, when `openFiles`
// is not 0, at most that many files open at once; the caller waits for it.
pid_t startBinary(const std::string& folder, const std::vector<std::string>& arguments,
                  const std::string& input = "/dev/null", const std::string& output = "/dev/null",
                  rlim_t openFiles = 0) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  if (::chdir(folder.c_str()) != 0) ::_exit(126);
  const int in = ::open(input.c_str(), O_RDONLY);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) ::_exit(126);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  ::close_range(3, ~0U, 0);
  const struct rlimit limit { openFiles, openFiles };
  if (openFiles != 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
  std::vector<std::string> words{QUAMBO_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execv(QUAMBO_BINARY, argv.data());
  ::_exit(127);
}

int waitFor(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The names in a folder that start with `prefix`.
std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (std::string(entry->d_name).starts_with(prefix)) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// With few file descriptors left, the dump file cannot be made. The existence
// test does not need one: the file is found, the overwrite question asked, and
// the failure to create it reported, with the old file left as it was.
// (g++ says it builds with the address sanitizer by __SANITIZE_ADDRESS__,
// clang by __has_feature.)
#if defined(__SANITIZE_ADDRESS__)
#define QUAMBO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUAMBO_ADDRESS_SANITIZER 1
#endif
#endif
TEST(FileFaults, OutOfFileDescriptorsTheExistingDumpFileIsKept) {
#ifdef QUAMBO_ADDRESS_SANITIZER
  // The sanitizers' checks of a virtual call need a pipe of their own, which
  // this limit leaves no room for; OutputFile.NoDescriptorLeftTheOldFileStaysWhole
  // tests the same in-process in every build.
  GTEST_SKIP() << "the sanitizer run time needs descriptors the limit takes away";
#endif
  const Workplace w(kIllegalAfterOutput);
  writeFile(w.folder + "/data.txt", "1\n");
  writeFile(w.folder + "/dump.txt", "keep");
  // The results file and the data file are open at the dump question.
  writeFile(w.folder + "/answers", "R\nres.txt\ndata.txt\ndump.txt\nY\n\nQ\n");
  const pid_t child =
      startBinary(w.folder, {"p.asm"}, w.folder + "/answers", w.folder + "/out.txt", 5);
  EXPECT_EQ(1, waitFor(child));
  const std::string output = readFile(w.folder + "/out.txt");
  EXPECT_TRUE(contains(output, "File already exists - okay to overwrite?")) << output;
  EXPECT_TRUE(contains(output, ioReport("create", "dump.txt", "Too many open files"))) << output;
  EXPECT_EQ("keep", readFile(w.folder + "/dump.txt"));
}

// A program killed outright (SIGKILL, a power cut) while it writes a listing
// over an older, longer one must leave the old listing as it was, never the
// new lines followed by the old listing's end; the unfinished new listing lies
// beside it under a name that says what it is. Here the source comes through a
// pipe, so the program waits, its listing partly written, when it is killed.
TEST(FileFaults, KilledWhileWritingOverAnOldListingLeavesTheOldOneWhole) {
  const std::string folder = makeTemporaryFolder();
  std::string old;
  for (int i = 0; i < 4000; ++i) old += " DC 1 ; old\n";
  writeFile(folder + "/old.asm", old + " END\n");
  ASSERT_EQ(0, runBinary(folder, {"old.asm", "p.lst", "/A"}, "").status);
  const std::string oldListing = readFile(folder + "/p.lst");
  ASSERT_TRUE(contains(oldListing, "Assembled correctly"));

  ASSERT_EQ(0, ::mkfifo((folder + "/new.asm").c_str(), 0600));
  const pid_t child = startBinary(folder, {"new.asm", "p.lst", "/A"});
  ASSERT_GE(child, 0);
  const int pipe = ::open((folder + "/new.asm").c_str(), O_WRONLY);
  ASSERT_GE(pipe, 0);
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += " NOP ; new\n";  // more than one block of listing
  ASSERT_EQ(static_cast<ssize_t>(lines.size()), ::write(pipe, lines.data(), lines.size()));
  const std::string part = "p.lst.quambo-" + std::to_string(child) + ".part";
  EXPECT_TRUE(waitUntil([&] { return contains(readFile(folder + "/" + part), "; new"); }));
  ::kill(child, SIGKILL);
  waitFor(child);
  ::close(pipe);
  EXPECT_EQ(oldListing, readFile(folder + "/p.lst"));
  EXPECT_EQ(std::vector<std::string>({"p.lst", part}), namesStartingWith(folder, "p.lst"));
}

// A run ended by a signal (carried to main, where the files are closed) puts
// what it had written in place and leaves no new file behind: here the run
// has written " 5" to its results and waits for a key when it is told to end.
TEST(FileFaults, RunEndedByASignalLeavesWhatItWroteInPlace) {
  const std::string folder = makeTemporaryFolder();
  writeFile(folder + "/p.asm", " LDI 5\n OTI\n INI\n HLT\n END\n");
  writeFile(folder + "/res.txt", "old results");
  ASSERT_EQ(0, ::mkfifo((folder + "/keys").c_str(), 0600));
  const pid_t child = startBinary(folder, {"p.asm"}, folder + "/keys");
  ASSERT_GT(child, 0);
  const int keys = ::open((folder + "/keys").c_str(), O_WRONLY);
  ASSERT_GE(keys, 0);
  const std::string answers = "R\nres.txt\nY\n\n";
  ASSERT_EQ(static_cast<ssize_t>(answers.size()), ::write(keys, answers.data(), answers.size()));
  // Waiting for the key, asleep with the results file made (the answers came
  // before it, so that is the only wait after it).
  const std::string part = "res.txt.quambo-" + std::to_string(child) + ".part";
  const std::string state = "/proc/" + std::to_string(child) + "/stat";
  auto asleep = [&] {
    const std::string stat = readFile(state);
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && stat.compare(end, 4, ") S ") == 0;
  };
  EXPECT_TRUE(waitUntil([&] { return fileExists(folder + "/" + part) && asleep(); }));
  EXPECT_EQ("old results", readFile(folder + "/res.txt"));
  ::kill(child, SIGTERM);
  EXPECT_EQ(128 + SIGTERM, waitFor(child));
  ::close(keys);
  EXPECT_EQ(" 5", readFile(folder + "/res.txt"));
  EXPECT_EQ(std::vector<std::string>{"res.txt"}, namesStartingWith(folder, "res.txt"));
}

// Two runs writing one listing at once. The first has made its listing and
// waits for the rest of its source (from a pipe) while the second writes a
// longer listing under the same name from start to end; then the first ends.
// Meanwhile the name shows the second's listing whole, and at the end the
// first's whole: never one listing over the other, with the other's end left.
TEST(FileFaults, TwoRunsWritingOneListingAtOnceLeaveOneWholeListing) {
  const std::string folder = makeTemporaryFolder();
  const std::string shortSource = " LDI 1\n HLT\n END\n";
  std::string longSource;
  for (int i = 0; i < 300; ++i) longSource += " DC 2 ; long\n";
  longSource += " END\n";
  writeFile(folder + "/short.asm", shortSource);
  writeFile(folder + "/long.asm", longSource);
  ASSERT_EQ(0, runBinary(folder, {"short.asm", "/A"}, "").status);
  ASSERT_EQ(0, runBinary(folder, {"long.asm", "/A"}, "").status);
  const std::string shortListing = readFile(folder + "/short.lst");
  const std::string longListing = readFile(folder + "/long.lst");

  ASSERT_EQ(0, ::mkfifo((folder + "/paused.asm").c_str(), 0600));
  const pid_t first = startBinary(folder, {"paused.asm", "same.lst", "/A"});
  ASSERT_GE(first, 0);
  const int pipe = ::open((folder + "/paused.asm").c_str(), O_WRONLY);
  ASSERT_GE(pipe, 0);
  ASSERT_EQ(7, ::write(pipe, shortSource.data(), 7));  // " LDI 1\n"
  ASSERT_TRUE(waitUntil([&] { return !namesStartingWith(folder, "same.lst").empty(); }));
  const BinaryRun second = runBinary(folder, {"long.asm", "same.lst", "/A"}, "");
  EXPECT_EQ(0, second.status);
  EXPECT_EQ(longListing, readFile(folder + "/same.lst"));
  ASSERT_EQ(static_cast<ssize_t>(shortSource.size() - 7),
            ::write(pipe, shortSource.data() + 7, shortSource.size() - 7));
  ::close(pipe);
  EXPECT_EQ(0, waitFor(first));
  EXPECT_EQ(shortListing, readFile(folder + "/same.lst"));
  EXPECT_EQ(std::vector<std::string>{"same.lst"}, namesStartingWith(folder, "same.lst"));
}

// Two runs answering "*" (the PRN file) at the same moment, round after round,
// with a reader looking at PRN all the while: every look and every round's end
// shows one run's results whole.
TEST(FileFaults, TwoRunsPrintingAtOnceNeverMixThePrinterFile) {
  const std::string folder = makeTemporaryFolder();
  // Each writes 200 numbers: one 1 2 3 ..., the other 200 times 7.
  writeFile(folder + "/up.asm", " LDI 1\nL OTC\n INC\n CPI 201\n BNZ L\n HLT\n END\n");
  writeFile(folder + "/same.asm", " LDX 200\nL LDI 7\n OTC\n DEX\n BNZ L\n HLT\n END\n");
  writeFile(folder + "/answers", "R\n*\n\n\nQ\n");
  std::vector<std::string> whole;
  for (const char* source : {"up.asm", "same.asm"}) {
    ASSERT_EQ(0, runBinary(folder, {source}, "R\n*\n\n\nQ\n").status);
    whole.push_back(readFile(folder + "/PRN"));
    ASSERT_GT(whole.back().size(), 400u);
  }
  constexpr int kRounds = 20;
  int looks = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const pid_t up = startBinary(folder, {"up.asm"}, folder + "/answers");
    const pid_t same = startBinary(folder, {"same.asm"}, folder + "/answers");
    ASSERT_TRUE(up > 0 && same > 0);
    int status = 0;
    while (::waitpid(up, &status, WNOHANG) == 0 || ::waitpid(same, &status, WNOHANG) == 0) {
      const std::string seen = readFile(folder + "/PRN");
      ++looks;
      ASSERT_TRUE(seen == whole[0] || seen == whole[1]) << "a mixed PRN file: " << seen;
    }
    waitFor(up);
    waitFor(same);
    const std::string printed = readFile(folder + "/PRN");
    ASSERT_TRUE(printed == whole[0] || printed == whole[1]) << "a mixed PRN file: " << printed;
  }
  EXPECT_GT(looks, 0);
  EXPECT_EQ(std::vector<std::string>{"PRN"}, namesStartingWith(folder, "PRN"));
}

}  // namespace
}  // namespace quambo::testing
