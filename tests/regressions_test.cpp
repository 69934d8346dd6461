// Replays every input kept under tests/regressions/<target>/ through the same
// in-process entry its fuzz target drives (tests/support/fuzz_entries.h); the
// test passes when the entry returns. What the kept inputs are (see
// tests/regressions/README.md): no fuzz target has yet crashed, leaked or drawn
// a sanitizer report. The assembler inputs are the slowest of the campaigns,
// sources whose macros call themselves, which passed the one-second limit only
// on a machine loaded far beyond its cores; the emulator and console inputs are
// made by hand to drive the paths where faults were found outside the fuzzers
// (results and dump in one file, an answer longer than any name, a data file
// running out, escape sequences cut short, Ctrl-Z). A target's folder that is
// missing or empty fails its replay, so that a renamed folder cannot pass on
// nothing.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/fuzz_entries.h"
#include "support/run_binary.h"

namespace quambo::testing {
namespace {

std::vector<std::string> keptInputs(const std::string& target) {
  const std::string folder = std::string(QUAMBO_TESTS_DIR) + "/regressions/" + target;
  std::vector<std::string> paths;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') paths.push_back(folder + "/" + entry->d_name);
    }
    ::closedir(dir);
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_FALSE(paths.empty()) << "no kept inputs in " << folder;
  return paths;
}

// Runs the entry on every kept input from a folder of its own, since an
// emulator input may answer a file question with any name.
void replayAll(const std::string& target, const std::function<void(std::string_view)>& entry) {
  const std::string folder = makeTemporaryFolder();
  std::vector<char> previous(4096);
  ASSERT_NE(::getcwd(previous.data(), previous.size()), nullptr);
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  for (const std::string& path : keptInputs(target)) {
    SCOPED_TRACE(path);
    entry(readFile(path));
  }
  ASSERT_EQ(::chdir(previous.data()), 0);
}

TEST(FuzzRegressions, AssemblerInputsAssemble) {
  replayAll("assembler", assembleBytes);
}
TEST(FuzzRegressions, EmulatorInputsRunToTheirEnd) {
  replayAll("emulator", runEmulatorBytes);
}
TEST(FuzzRegressions, ConsoleInputsDecode) {
  replayAll("console", decodeConsoleBytes);
}

// The emulator entry's folder for its files goes when its process ends, and
// one left by a process that ended without cleaning up (killed) goes when the
// next process makes its own.
TEST(FuzzEntries, EmulatorScratchFolderIsRemovedWhenItsProcessEnds) {
  const std::string parent = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  auto foldersOf = [&](pid_t process) {
    std::vector<std::string> found;
    const std::string prefix = "quambo-fuzz-" + std::to_string(process) + "-";
    if (DIR* dir = ::opendir(parent.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        if (std::string(entry->d_name).starts_with(prefix)) found.emplace_back(entry->d_name);
      }
      ::closedir(dir);
    }
    return found;
  };
  // A folder as a killed process leaves it, with a file in it.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const std::string left = parent + "/quambo-fuzz-" + std::to_string(ended) + "-left";
  ASSERT_EQ(0, ::mkdir(left.c_str(), 0700));
  writeFile(left + "/results", "x");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A run whose results and dump go to files in the folder, then an ordinary exit.
    runEmulatorBytes(std::string(1, '\x18') + std::string(1, '\x01'));
    std::exit(foldersOf(::getpid()).size() == 1 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no folder while running";
  EXPECT_EQ(std::vector<std::string>{}, foldersOf(child));
  EXPECT_EQ(std::vector<std::string>{}, foldersOf(ended));
}

// The keys of an input also answer the questions of the later runs; whatever
// names they give, the files stay in the entry's own folder, and the entry
// leaves the working folder as it found it.
TEST(FuzzEntries, EmulatorAnswersCannotNameAFileOutsideItsFolder) {
  const std::string outside =
      ::testing::TempDir() + "quambo-fuzz-outside-" + std::to_string(::getpid());
  ASSERT_EQ(0, ::mkdir(outside.c_str(), 0700));
  const std::filesystem::path before = std::filesystem::current_path();
  // Memory all 255: the first instruction is illegal, and the dump question is
  // answered by the first line of the keys, then the later runs' questions.
  const std::string input = std::string(1, '\0') + std::string(256, '\xff') + std::string(2, '\0') +
                            outside + "/dump\nR\n" + outside + "/results\n\n";
  runEmulatorBytes(input);
  EXPECT_FALSE(std::filesystem::exists(outside + "/dump"));
  EXPECT_FALSE(std::filesystem::exists(outside + "/results"));
  EXPECT_EQ(before, std::filesystem::current_path());
  std::filesystem::remove_all(outside);
}

}  // namespace
}  // namespace quambo::testing
