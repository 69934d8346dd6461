#include "support/run_binary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace quambo::testing {

namespace {

// The folders this test process made, removed when it ends so that repeated
// runs do not fill the temporary folder. QUAMBO_KEEP_TEST_FOLDERS keeps them
// for a look after a failure.
struct TemporaryFolders {
  std::vector<std::string> paths;  // every folder made, in order
  ~TemporaryFolders() {
    if (std::getenv("QUAMBO_KEEP_TEST_FOLDERS") != nullptr) return;
    for (const std::string& path : paths) {
      std::error_code ignored;  // a folder a test made unremovable is left behind
      std::filesystem::remove_all(path, ignored);
    }
  }
};

TemporaryFolders& temporaryFolders() {
  static TemporaryFolders folders;
  return folders;
}

}  // namespace

std::string makeTemporaryFolder() {
  std::string pattern = "/tmp/quambo-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  temporaryFolders().paths.push_back(pattern);
  return pattern;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

BinaryRun runBinary(const std::string& folder, const std::vector<std::string>& arguments,
                    const std::string& input) {
  const std::string inputPath = folder + "/.stdin";
  const std::string outputPath = folder + "/.stdout";
  const std::string errorPath = folder + "/.stderr";
  writeFile(inputPath, input);

  // A forked child changes into the folder and runs the binary directly, with no shell.
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    const int in = ::open(inputPath.c_str(), O_RDONLY);
    const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // QUAMBO_TEST_WRAPPER, when set, is a command the binary runs under
    // (words split at blanks), such as "valgrind --error-exitcode=99 -q".
    std::vector<std::string> words;
    if (const char* wrapper = std::getenv("QUAMBO_TEST_WRAPPER")) {
      std::istringstream in(wrapper);
      for (std::string word; in >> word;) words.push_back(word);
    }
    words.push_back(QUAMBO_BINARY);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int waitStatus = 0;
  ::waitpid(child, &waitStatus, 0);
  BinaryRun run;
  if (WIFEXITED(waitStatus)) run.status = WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) run.status = 128 + WTERMSIG(waitStatus);
  run.output = readFile(outputPath);
  run.errorOutput = readFile(errorPath);
  ::unlink(inputPath.c_str());
  ::unlink(outputPath.c_str());
  ::unlink(errorPath.c_str());
  return run;
}

}  // namespace quambo::testing
