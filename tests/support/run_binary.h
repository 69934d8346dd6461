#pragma once
// Runs the quambo binary as a user would, in a folder of its own, and collects
// what it wrote.

#include <string>
#include <vector>

namespace quambo::testing {

struct BinaryRun {
  int status = -1;         // exit status, or 128 + signal when killed by one
  std::string output;      // everything written to standard output
  std::string errorOutput; // everything written to standard error
};

// Runs the binary with `arguments` in `folder`, `input` as its standard input.
BinaryRun runBinary(const std::string& folder, const std::vector<std::string>& arguments,
                    const std::string& input);

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the test process ends.
std::string makeTemporaryFolder();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

}  // namespace quambo::testing
