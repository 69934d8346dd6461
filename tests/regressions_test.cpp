// Replays every input kept under tests/regressions/<target>/ through the same
// in-process entry its fuzz target drives (tests/support/fuzz_entries.h). Each
// of these inputs once crashed, hung or drew a sanitizer report; the test passes
// when the entry returns.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

}  // namespace
}  // namespace quambo::testing
