#include "support/tmux_session.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "support/run_binary.h"
#include "support/wait_until.h"

namespace quambo::testing {
namespace {

// The shell around the command: "$1" is the control folder, "$2" the command.
// The trap keeps a Ctrl-C meant for the command from ending this shell (the
// command itself starts with the default action, as exec resets a trap). The
// terminal's file status flags (O_ASYNC among them) are those of the open
// terminal that the shell, grep and the command share.
constexpr const char* kWrapper =
    "trap : INT; stty -g > \"$1/before\"; grep ^flags /proc/self/fdinfo/0 > \"$1/flags-before\"; "
    "eval \"$2\"; status=$?; "
    "stty -g > \"$1/after\"; grep ^flags /proc/self/fdinfo/0 > \"$1/flags-after\"; "
    "echo \"$status\" > \"$1/status.new\"; "
    "mv \"$1/status.new\" \"$1/status\"; echo \"[exit $status]\"; exec sleep 100000";

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Runs a program with arguments, no shell; its standard output, or an empty
// text when it failed.
std::string runProgram(const std::vector<std::string>& arguments, int* status = nullptr) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::unsetenv("TMUX");  // a test run from inside tmux still gets servers of its own
    std::vector<char*> argv;
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // A tmux command answers at once; one that has not in 10 seconds is ended,
  // so that a stuck server fails the test instead of holding it up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string output;
  char bytes[4096];
  bool late = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{out[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) == 0) {
      late = true;
      ::kill(child, SIGKILL);
      break;
    }
    const ssize_t n = ::read(out[0], bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(bytes, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int waitStatus = 0;
  ::waitpid(child, &waitStatus, 0);
  const int exitStatus = !late && WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  if (status != nullptr) *status = exitStatus;
  return output;
}

}  // namespace

bool TmuxSession::available() {
  int status = -1;
  runProgram({"tmux", "-V"}, &status);
  return status == 0;
}

TmuxSession::TmuxSession(const std::string& folder, const std::string& command, int columns,
                         int rows) {
  static std::atomic<int> sessions{0};
  server_ = "quambo-test-" + std::to_string(::getpid()) + "-" + std::to_string(sessions++);
  control_ = makeTemporaryFolder();
  run({"new-session", "-d", "-s", "main", "-x", std::to_string(columns), "-y", std::to_string(rows),
       "-c", folder, "sh", "-c", kWrapper, "sh", control_, command});
  // Wait for the settings before the command: then the command is under way.
  waitUntil([&] { return fileExists(control_ + "/before"); });
}

TmuxSession::~TmuxSession() {
  run({"kill-server"});
  for (const char* name : {"/before", "/after", "/flags-before", "/flags-after", "/status"}) {
    ::unlink((control_ + name).c_str());
  }
  ::rmdir(control_.c_str());
}

std::vector<std::string> TmuxSession::tmux(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), {"tmux", "-L", server_, "-f", "/dev/null"});
  return arguments;
}

std::string TmuxSession::run(const std::vector<std::string>& arguments) const {
  return runProgram(tmux(arguments));
}

void TmuxSession::sendKeys(const std::vector<std::string>& keys) const {
  std::vector<std::string> arguments = {"send-keys", "-t", "main"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  run(arguments);
}

void TmuxSession::typeText(const std::string& text) const {
  run({"send-keys", "-t", "main", "-l", text});
}

void TmuxSession::clearWindow() const {
  run({"send-keys", "-R", "-t", "main"});
  run({"clear-history", "-t", "main"});
}

bool TmuxSession::resizeWindow(int columns, int rows) const {
  run({"resize-window", "-t", "main", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  const std::string terminal = trimmed(run({"display-message", "-p", "-t", "main", "#{pane_tty}"}));
  const std::string wanted = std::to_string(rows) + " " + std::to_string(columns);
  return waitUntil([&] { return trimmed(runProgram({"stty", "size", "-F", terminal})) == wanted; });
}

std::string TmuxSession::capture(bool escapes) const {
  if (escapes) return run({"capture-pane", "-p", "-J", "-e", "-t", "main"});
  return run({"capture-pane", "-p", "-J", "-t", "main"});
}

bool TmuxSession::waitForText(const std::string& text) const {
  return waitUntil([&] { return capture().find(text) != std::string::npos; });
}

int TmuxSession::waitForExit() const {
  if (!waitUntil([&] { return fileExists(control_ + "/status"); })) return -1;
  return std::atoi(readFile(control_ + "/status").c_str());
}

bool TmuxSession::cursorVisible() const {
  return trimmed(run({"display-message", "-p", "-t", "main", "#{cursor_flag}"})) == "1";
}

std::string TmuxSession::settingsBefore() const {
  return trimmed(readFile(control_ + "/before"));
}
std::string TmuxSession::settingsAfter() const {
  return trimmed(readFile(control_ + "/after"));
}

std::string TmuxSession::inputFlagsBefore() const {
  return trimmed(readFile(control_ + "/flags-before"));
}
std::string TmuxSession::inputFlagsAfter() const {
  return trimmed(readFile(control_ + "/flags-after"));
}

std::string TmuxSession::settingsNow() const {
  const std::string terminal = trimmed(run({"display-message", "-p", "-t", "main", "#{pane_tty}"}));
  return trimmed(runProgram({"stty", "-g", "-F", terminal}));
}

}  // namespace quambo::testing
