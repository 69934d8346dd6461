// Whole-program golden cases. Each folder under tests/golden/ is one case:
//   args        the command-line arguments, one per line
//   stdin       (optional) the bytes given as standard input; none when absent
//   in/         (optional) files copied into the run's folder first (the source, data files)
//   expected/   every file the run must leave, byte for byte, and also
//     stdout    what the run writes to standard output
//     stderr    (optional) what the run writes to standard error; not compared when absent
//     status    the exit status, as a decimal number
//     absent    (optional) names of files that must not exist after the run, one per line
// Expected files are written by hand from the documented formats, never frozen
// from the program's own output unread.

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace quambo::testing {
namespace {

std::vector<std::string> listFolder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Shows where two byte strings first differ, with the lines around it made visible.
std::string describeDifference(const std::string& expected, const std::string& actual) {
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  auto visible = [](const std::string& s, std::size_t from) {
    std::string out;
    const std::size_t begin = from > 60 ? from - 60 : 0;
    for (std::size_t i = begin; i < s.size() && i < from + 60; ++i) {
      const char c = s[i];
      if (c == '\r') out += "\\r";
      else if (c == '\n') out += "\\n";
      else if (static_cast<unsigned char>(c) < 32) out += "\\x" + std::to_string(c);
      else out += c;
    }
    return out;
  };
  std::ostringstream message;
  message << "first difference at byte " << at << " (expected " << expected.size()
          << " bytes, got " << actual.size() << ")\n  expected: ..." << visible(expected, at)
          << "\n  actual:   ..." << visible(actual, at);
  return message.str();
}

class GoldenTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, MatchesExpectedFiles) {
  const std::string caseFolder = std::string(QUAMBO_GOLDEN_DIR) + "/" + GetParam();
  const std::string folder = makeTemporaryFolder();
  for (const auto& name : listFolder(caseFolder + "/in"))
    writeFile(folder + "/" + name, readFile(caseFolder + "/in/" + name));
  const std::string input =
      fileExists(caseFolder + "/stdin") ? readFile(caseFolder + "/stdin") : std::string();
  const BinaryRun run = runBinary(folder, splitLines(readFile(caseFolder + "/args")), input);

  const std::string expectedFolder = caseFolder + "/expected";
  for (const auto& name : listFolder(expectedFolder)) {
    const std::string expected = readFile(expectedFolder + "/" + name);
    if (name == "status") {
      EXPECT_EQ(std::stoi(expected), run.status) << "exit status; stderr: " << run.errorOutput;
    } else if (name == "stdout") {
      EXPECT_EQ(expected, run.output) << "standard output: "
                                      << describeDifference(expected, run.output);
    } else if (name == "stderr") {
      EXPECT_EQ(expected, run.errorOutput) << "standard error: "
                                           << describeDifference(expected, run.errorOutput);
    } else if (name == "absent") {
      for (const auto& absent : splitLines(expected))
        EXPECT_FALSE(fileExists(folder + "/" + absent)) << absent << " should not exist";
    } else {
      const std::string path = folder + "/" + name;
      ASSERT_TRUE(fileExists(path)) << name << " was not written";
      const std::string actual = readFile(path);
      EXPECT_EQ(expected, actual) << name << ": " << describeDifference(expected, actual);
    }
  }
  if (!HasFailure()) {
    for (const auto& name : listFolder(folder)) ::unlink((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
  }
}

std::vector<std::string> goldenCases() {
  std::vector<std::string> cases;
  for (const auto& name : listFolder(QUAMBO_GOLDEN_DIR))
    if (fileExists(std::string(QUAMBO_GOLDEN_DIR) + "/" + name + "/args")) cases.push_back(name);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenTest, ::testing::ValuesIn(goldenCases()),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GoldenTest);

}  // namespace
}  // namespace quambo::testing
