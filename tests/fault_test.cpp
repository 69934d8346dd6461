// Files that cannot be written or read, end to end: a full disk (/dev/full), a
// name that is a folder, a data file that is not there. Each gives its message
// or an input/output report naming the file, the right exit status, and never
// a file or a run presented as complete when it is not. The source is never
// changed. (Tests run as root, for whom no folder is read-only, so a folder
// standing where a file should be takes that place.)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.h"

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
  for (const char* name : {"folder", "missing/p.lst", "p.asm"}) {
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
  if (::getuid() != 0 || std::system("command -v setpriv >/dev/null") != 0) {
    GTEST_SKIP() << "needs root and setpriv to run the binary as another user";
  }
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

// A program killed outright (SIGKILL, a power cut) while it writes a listing
// over an older, longer one must not leave a file that reads as whole: the new
// lines followed by the old listing's end. Here the source comes through a pipe,
// so the program waits, its listing partly written, when it is killed.
TEST(FileFaults, KilledWhileWritingOverAnOldListingLeavesNoneOfIt) {
  const std::string folder = makeTemporaryFolder();
  std::string old;
  for (int i = 0; i < 4000; ++i) old += " DC 1 ; old\n";
  writeFile(folder + "/old.asm", old + " END\n");
  ASSERT_EQ(0, runBinary(folder, {"old.asm", "p.lst", "/A"}, "").status);
  ASSERT_TRUE(contains(readFile(folder + "/p.lst"), "Assembled correctly"));

  ASSERT_EQ(0, ::mkfifo((folder + "/new.asm").c_str(), 0600));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::execl(QUAMBO_BINARY, QUAMBO_BINARY, "new.asm", "p.lst", "/A", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const int pipe = ::open((folder + "/new.asm").c_str(), O_WRONLY);
  ASSERT_GE(pipe, 0);
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += " NOP ; new\n";  // more than one block of listing
  ASSERT_EQ(static_cast<ssize_t>(lines.size()), ::write(pipe, lines.data(), lines.size()));
  // Wait until the first block of the new listing is on the disk, then kill.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!contains(readFile(folder + "/p.lst"), "; new") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipe);
  const std::string listing = readFile(folder + "/p.lst");
  EXPECT_TRUE(contains(listing, "; new"));
  EXPECT_FALSE(contains(listing, "; old")) << "the old listing's end is still there";
  EXPECT_FALSE(contains(listing, "Assembled correctly"));
}

}  // namespace
}  // namespace quambo::testing
