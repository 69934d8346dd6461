// bench_spawn: runs a command several times and prints, per run, its wall
// time, its CPU time, its peak resident memory (from the child's rusage) and
// its exit status. Standard input can be a file or a pipe that carries a
// file's bytes and is then closed; standard output goes to a file. A file can
// be removed before every run (a results file the command would otherwise ask
// to overwrite). A run that outlives the time limit is killed and reported.
//
//   bench_spawn [--runs N] [--stdin FILE | --stdin-pipe FILE] [--stdout FILE]
//               [--cwd DIR] [--remove FILE] [--timeout SECONDS] -- COMMAND [ARGUMENTS...]
//
// Output, one line per run:
//   run I wall SECONDS user SECONDS sys SECONDS maxrss_kb KB status CODE|signal N|timeout

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the command line asked for.
struct SpawnOptions {
  int runs = 1;                          // how many times the command is run
  std::string stdinFile = "/dev/null";   // the command's standard input
  bool stdinPipe = false;                // give the file's bytes through a pipe instead
  std::string removeFile;                // removed before every run; empty for none
  std::string stdoutFile = "/dev/null";  // the command's standard output
  std::string directory;                 // the command's working folder; empty for ours
  double timeoutSeconds = 120;           // a run still going after this is killed
  std::vector<char*> command;            // the command and its arguments, null-terminated
};

// Set by SIGALRM: the run in progress has used up its time.
volatile std::sig_atomic_t timedOut = 0;

void onAlarm(int) {
  timedOut = 1;
}

bool parseOptions(int argc, char** argv, SpawnOptions& options) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (argument == "--runs") {
      options.runs = std::atoi(value);
    } else if (argument == "--stdin") {
      options.stdinFile = value;
    } else if (argument == "--stdin-pipe") {
      options.stdinFile = value;
      options.stdinPipe = true;
    } else if (argument == "--remove") {
      options.removeFile = value;
    } else if (argument == "--stdout") {
      options.stdoutFile = value;
    } else if (argument == "--cwd") {
      options.directory = value;
    } else if (argument == "--timeout") {
      options.timeoutSeconds = std::atof(value);
    } else {
      return false;
    }
  }
  for (; i < argc; ++i) options.command.push_back(argv[i]);
  if (options.command.empty() || options.runs < 1) return false;
  options.command.push_back(nullptr);
  return true;
}

// The whole of a small file, for the pipe.
bool readWholeFile(const std::string& name, std::string& bytes) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  char chunk[4096];
  std::size_t count = 0;
  while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, count);
  std::fclose(file);
  return true;
}

// `in` is the descriptor the child takes as its standard input.
[[noreturn]] void runChild(const SpawnOptions& options, int in) {
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
  if (in < 0) in = open(options.stdinFile.c_str(), O_RDONLY);
  const int out = open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
  close(in);
  close(out);
  execvp(options.command[0], options.command.data());
  _exit(127);
}

double seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  SpawnOptions options;
  if (!parseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: bench_spawn [--runs N] [--stdin FILE | --stdin-pipe FILE] "
                 "[--stdout FILE] [--cwd DIR] [--remove FILE] [--timeout SECONDS] -- COMMAND "
                 "[ARGUMENTS...]\n");
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = onAlarm;
  sigaction(SIGALRM, &action, nullptr);  // no SA_RESTART: wait4 returns at the alarm

  std::string pipeBytes;
  if (options.stdinPipe && !readWholeFile(options.stdinFile, pipeBytes)) {
    std::perror(options.stdinFile.c_str());
    return 1;
  }
  if (pipeBytes.size() > 4096) {
    std::fprintf(stderr, "bench_spawn: the piped input must fit the pipe (4096 bytes)\n");
    return 2;
  }

  for (int run = 0; run < options.runs; ++run) {
    if (!options.removeFile.empty()) std::remove(options.removeFile.c_str());
    // The piped bytes are written and the pipe closed before the child starts,
    // so the child finds them all waiting and then the end of the input.
    int pipeEnds[2] = {-1, -1};
    if (options.stdinPipe) {
      if (pipe(pipeEnds) != 0) {
        std::perror("pipe");
        return 1;
      }
      if (write(pipeEnds[1], pipeBytes.data(), pipeBytes.size()) !=
          static_cast<ssize_t>(pipeBytes.size())) {
        std::perror("write");
        return 1;
      }
      close(pipeEnds[1]);
    }
    timedOut = 0;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
      std::perror("fork");
      return 1;
    }
    if (child == 0) runChild(options, pipeEnds[0]);
    if (pipeEnds[0] >= 0) close(pipeEnds[0]);

    itimerval limit{};
    limit.it_value.tv_sec = static_cast<time_t>(options.timeoutSeconds);
    limit.it_value.tv_usec = static_cast<suseconds_t>(
        (options.timeoutSeconds - static_cast<double>(limit.it_value.tv_sec)) * 1e6);
    setitimer(ITIMER_REAL, &limit, nullptr);

    int status = 0;
    rusage usage{};
    bool killed = false;
    while (wait4(child, &status, 0, &usage) < 0) {
      if (errno != EINTR) {
        std::perror("wait4");
        return 1;
      }
      if (timedOut && !killed) {
        kill(child, SIGKILL);
        killed = true;
      }
    }
    const auto stop = std::chrono::steady_clock::now();
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);

    std::string outcome;
    if (killed) {
      outcome = "timeout";
    } else if (WIFSIGNALED(status)) {
      outcome = "signal " + std::to_string(WTERMSIG(status));
    } else {
      outcome = std::to_string(WEXITSTATUS(status));
    }
    std::printf("run %d wall %.9f user %.6f sys %.6f maxrss_kb %ld status %s\n", run,
                std::chrono::duration<double>(stop - start).count(), seconds(usage.ru_utime),
                seconds(usage.ru_stime), usage.ru_maxrss, outcome.c_str());
    std::fflush(stdout);
  }
  return 0;
}
