// The real console in a child process: standard input and output pipes (as a
// script or a grader gives them), or a pseudo-terminal (as a user has one).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "common/program_exit.h"
#include "console/terminal_console.h"
#include "support/wait_until.h"

namespace quambo {
namespace {

// Runs `body` on the terminal console in a child, as main would: a ProgramExit
// ends the child with its status, or with its signal raised again.
[[noreturn]] void runChild(const std::function<void(Console&)>& body) {
  int status = 0;
  int signal = 0;
  {
    std::unique_ptr<Console> console = makeTerminalConsole();
    try {
      body(*console);
    } catch (const ProgramExit& exit) {
      status = exit.status;
      signal = exit.signal;
      if (!exit.report.empty()) console->write("report: " + exit.report);
    }
  }
  if (signal != 0) raiseSignalAgain(signal);
  ::_exit(status);
}

// Reads from `fd` until `marker` has arrived (or the end); everything read is kept.
bool readUntil(int fd, std::string& collected, const std::string& marker,
               int milliseconds = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (collected.find(marker) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char bytes[4096];
    const ssize_t n = ::read(fd, bytes, sizeof bytes);
    if (n <= 0) return collected.find(marker) != std::string::npos;
    collected.append(bytes, static_cast<std::size_t>(n));
  }
  return true;
}

struct ChildResult {
  std::string output;  // what the child wrote to standard output
  int status = -1;     // its exit status, or 128 + the signal that ended it
};

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

// Standard input and output are pipes. `input` is given whole, then closed unless
// `signalAfter` names a text the child writes before it waits for more input: the
// input stays open and `signal` is sent then.
ChildResult runWithPipes(const std::string& input, const std::function<void(Console&)>& body,
                         const std::string& signalAfter = "", int signal = 0) {
  int in[2];
  int out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    runChild(body);
  }
  ::close(in[0]);
  ::close(out[1]);
  EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ChildResult result;
  if (signal != 0) {
    EXPECT_TRUE(readUntil(out[0], result.output, signalAfter)) << result.output;
    ::kill(child, signal);
  } else {
    ::close(in[1]);
  }
  readUntil(out[0], result.output, "\x01never");
  if (signal != 0) ::close(in[1]);
  ::close(out[0]);
  int waitStatus = 0;
  ::waitpid(child, &waitStatus, 0);
  result.status = statusOf(waitStatus);
  return result;
}

std::string describeKey(int key) {
  return "<" + std::to_string(key) + ">";
}

TEST(TerminalConsolePipes, NoEscapeSequencesAndThePipeIsNeverTakenForKeys) {
  const ChildResult result = runWithPipes("first\r\nsecond\n", [](Console& console) {
    console.moveCursor(3, 4);
    console.setTextColor(14);
    console.setTextBackground(1);
    console.clearScreen();
    console.clearToLineEnd();
    console.write("text\n");
    bool anyKey = false;
    for (int i = 0; i < 100000; ++i) anyKey = anyKey || console.keyPressed();
    console.write(std::to_string(console.windowColumns()) + "x" +
                  std::to_string(console.windowRows()) + (console.isScreen() ? " screen" : "") +
                  (anyKey ? " key" : "") + "\n");
    console.write("[" + console.readLine().value_or("none") + "]");
    console.write("[" + console.readLine().value_or("none") + "]");
    console.write("[" + console.readLine().value_or("none") + "]");
  });
  EXPECT_EQ(result.output, "text\n80x25\n[first][second][none]");
  EXPECT_EQ(result.status, 0);
}

TEST(TerminalConsolePipes, KeysAreBytesWithALineFeedAsEnterAndThenTheEnd) {
  const ChildResult result = runWithPipes("a\n\x1b[A", [](Console& console) {
    for (int i = 0; i < 7; ++i) console.write(describeKey(console.readKey()));
    console.write(console.readLine() ? "line" : "no line");
    console.write(describeKey(console.readLineChar()));
  });
  EXPECT_EQ(result.output, "<97><13><27><91><65><-1><-1>no line<-1>");
}

TEST(TerminalConsolePipes, LinesAndCharactersShareTheStreamWithKeys) {
  const ChildResult result = runWithPipes("xy\nk\nrest\nlast", [](Console& console) {
    console.write(describeKey(console.readLineChar()));  // x; "y" stays in the line
    console.write(describeKey(console.readKey()));       // k: straight from the stream
    console.write(describeKey(console.readKey()));       // its line feed
    console.skipLine();                                  // drops "y"
    console.write("[" + console.readLine().value_or("none") + "]");
    console.write("[" + console.readLine().value_or("none") + "]");
  });
  EXPECT_EQ(result.output, "<120><107><13>[rest][last]");
}

TEST(TerminalConsolePipes, CtrlZEndsTheWholeInputWhenAsked) {
  const ChildResult result = runWithPipes(
      "ab\x1a"
      "cd\nef\n",
      [](Console& console) {
        console.ctrlZEndsInput = true;
        console.write("[" + console.readLine().value_or("none") + "]");
        console.write("[" + console.readLine().value_or("none") + "]");
        console.write(describeKey(console.readKey()));
      });
  EXPECT_EQ(result.output, "[ab][none]<-1>");
}

TEST(TerminalConsolePipes, OutputIsWrittenWholeAtTheEnd) {
  const std::string big(200000, 'z');
  const ChildResult result = runWithPipes("", [&](Console& console) {
    for (const char c : big) console.write(c);
  });
  EXPECT_EQ(result.output, big);
}

TEST(TerminalConsolePipes, AFailedWriteIsAnInputOutputError) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int full = ::open("/dev/full", O_WRONLY);
    const int nothing = ::open("/dev/null", O_RDONLY);
    ::dup2(nothing, 0);
    ::dup2(full, 1);
    ::dup2(full, 2);
    runChild([](Console& console) {
      console.write("lost");
      console.flush();
    });
  }
  int waitStatus = 0;
  ::waitpid(child, &waitStatus, 0);
  EXPECT_EQ(statusOf(waitStatus), kIoFailureStatus);
}

TEST(TerminalConsolePipes, TerminatingSignalWhileWaitingEndsTheProgramByThatSignal) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const ChildResult result = runWithPipes(
        "",
        [](Console& console) {
          console.write("waiting\n");
          console.readLine();
          console.write("not stopped");
        },
        "waiting", signal);
    EXPECT_EQ(result.status, 128 + signal);
    EXPECT_EQ(result.output, "waiting\n");
  }
}

TEST(TerminalConsolePipes, SignalDuringAFastRunIsSeenByKeyPressed) {
  const ChildResult result = runWithPipes(
      "",
      [](Console& console) {
        console.write("running\n");
        console.flush();
        for (;;) console.keyPressed();
      },
      "running", SIGINT);
  EXPECT_EQ(result.status, 128 + SIGINT);
}

// The peak memory (kB) of the program on a source that only ends, with
// `zeros` bytes of 0 piped to it: one endless line at the mode question.
long peakMemoryOnZeros(const std::string& folder, std::size_t zeros) {
  int in[2];
  EXPECT_EQ(::pipe(in), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execl(QUAMBO_BINARY, QUAMBO_BINARY, "prog.asm", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  const std::string block(1 << 16, '\0');
  for (std::size_t done = 0; done < zeros; done += block.size()) {
    if (::write(in[1], block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
  }
  ::close(in[1]);
  int waitStatus = 0;
  rusage usage{};
  ::wait4(child, &waitStatus, 0, &usage);
  EXPECT_TRUE(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0) << waitStatus;
  return usage.ru_maxrss;
}

TEST(TerminalConsolePipes, AnEndlessAnswerLineTakesNoMoreMemoryThanAShortOne) {
  char folder[] = "/tmp/quambo-zeros-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string source = std::string(folder) + "/prog.asm";
  const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(::write(fd, "        END\n", 12), 12);
  ::close(fd);
  const long small = peakMemoryOnZeros(folder, 1 << 16);
  const long large = peakMemoryOnZeros(folder, 16u << 20);
  EXPECT_LT(large - small, 4096) << small << " kB then " << large << " kB";  // 16 MB piped
  std::filesystem::remove_all(folder);
}

// A pseudo-terminal: the child's standard input and output are its slave side,
// the test types on the master side.
class TerminalConsolePty : public ::testing::Test {
 protected:
  // Starts `body` on the console of a new terminal; `asJob` runs it as the
  // foreground job of a parent that waits for it as a shell with job control does.
  void start(const std::function<void(Console&)>& body, bool asJob = false) {
    winsize size{};
    size.ws_col = 76;
    size.ws_row = 25;
    child_ = ::forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      // Wait for the test to have read the settings before the console changes them.
      char go = 0;
      while (::read(0, &go, 1) == 1 && go != '\n') {
      }
      if (asJob) runJob(body);
      runChild(body);
    }
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
    type("\n");
  }
  [[noreturn]] static void runJob(const std::function<void(Console&)>& body) {
    const pid_t job = ::fork();
    if (job == 0) {
      // The job takes the terminal's foreground itself before the console
      // starts: a console set up from the background would be stopped by
      // SIGTTOU at its first change of the terminal's settings.
      ::setpgid(0, 0);
      ::signal(SIGTTOU, SIG_IGN);
      ::tcsetpgrp(0, ::getpgrp());
      ::signal(SIGTTOU, SIG_DFL);
      runChild(body);
    }
    ::setpgid(job, job);
    ::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(0, job);
    int waitStatus = 0;
    while (::waitpid(job, &waitStatus, WUNTRACED) == job && WIFSTOPPED(waitStatus)) {
      [[maybe_unused]] const ssize_t n = ::write(1, "stopped\n", 8);
    }
    ::_exit(statusOf(waitStatus));
  }

  void TearDown() override {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  bool waitFor(const std::string& marker) { return readUntil(master_, screen_, marker); }
  // Waits for the child to end and takes the rest of what it wrote.
  int finish() {
    int waitStatus = 0;
    // A child that never ends fails the test instead of holding it up.
    if (!testing::waitUntil([&] { return ::waitpid(child_, &waitStatus, WNOHANG) != 0; })) {
      ADD_FAILURE() << "the child did not end; it wrote: " << screen_;
      ::kill(child_, SIGKILL);
      ::waitpid(child_, &waitStatus, 0);
    }
    child_ = -1;
    for (;;) {  // the test holds the terminal open, so the master never reports an end
      pollfd entry{master_, POLLIN, 0};
      char bytes[4096];
      if (::poll(&entry, 1, 100) <= 0) break;
      const ssize_t n = ::read(master_, bytes, sizeof bytes);
      if (n <= 0) break;
      screen_.append(bytes, static_cast<std::size_t>(n));
    }
    return statusOf(waitStatus);
  }
  bool settingsAsBefore() {
    termios now{};
    EXPECT_EQ(::tcgetattr(slave_, &now), 0);
    return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
           now.c_cflag == before_.c_cflag && now.c_lflag == before_.c_lflag &&
           std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
  }
  bool rawNow() {
    termios now{};
    EXPECT_EQ(::tcgetattr(slave_, &now), 0);
    return (now.c_lflag & (ICANON | ECHO)) == 0 && (now.c_lflag & ISIG) != 0 &&
           now.c_cc[VSUSP] == _POSIX_VDISABLE;
  }

  pid_t child_ = -1;    // the process running the console
  int master_ = -1;     // the terminal's side the test types on
  int slave_ = -1;      // the child's terminal, opened to read its settings
  termios before_{};    // the settings before the console started
  std::string screen_;  // everything the child wrote
};

TEST_F(TerminalConsolePty, KeysArriveAtOnceUnechoedWithExtendedKeysAsTwoReads) {
  start([](Console& console) {
    console.write("ready\n");
    for (int key = 0; key != 'q';) {
      key = console.readKey();
      console.write(describeKey(key));
      if (key == kEndOfInput) break;
    }
    console.write("done\n");
  });
  ASSERT_TRUE(waitFor("ready"));
  EXPECT_TRUE(rawNow());
  type("a");
  ASSERT_TRUE(waitFor("<97>"));  // no Enter needed
  type("\x1b");                  // a lone Escape: told apart by the wait
  ASSERT_TRUE(waitFor("<27>"));
  type("\x1b[A\x1b[6~\x1bOP\r\x1a\x7fq");
  ASSERT_TRUE(waitFor("done"));
  EXPECT_EQ(finish(), 0);
  EXPECT_NE(screen_.find("<97><27><0><72><0><81><0><59><13><26><8><113>"), std::string::npos)
      << screen_;
  EXPECT_TRUE(settingsAsBefore());
}

TEST_F(TerminalConsolePty, LineInputEchoesAndEdits) {
  start([](Console& console) {
    console.write("name? ");
    console.write("[" + console.readLine().value_or("none") + "]\n");
  });
  ASSERT_TRUE(waitFor("name? "));
  type(
      "abx\x7f"
      "c\r");
  ASSERT_TRUE(waitFor("]"));
  EXPECT_EQ(finish(), 0);
  // The echo, the erased x, the line end as CR LF (output processing is kept).
  EXPECT_NE(screen_.find("name? abx\b \bc\r\n[abc]\r\n"), std::string::npos) << screen_;
  EXPECT_TRUE(settingsAsBefore());
}

TEST_F(TerminalConsolePty, ColoursAndPositionsAreEscapeSequencesResetAtTheEnd) {
  start([](Console& console) {
    console.write(std::to_string(console.windowColumns()) + "x" +
                  std::to_string(console.windowRows()) + "\n");
    console.setTextColor(14);
    console.setTextBackground(1);
    console.moveCursor(5, 2);
    console.moveCursor(77, 2);  // outside the window: nothing
    console.clearToLineEnd();
    console.setTextColor(4);
    console.setTextColor(4);  // no change: nothing
    console.clearScreen();
    console.write("end");
  });
  EXPECT_EQ(finish(), 0);
  EXPECT_NE(screen_.find("76x25\r\n\x1b[93;44m\x1b[2;5H\x1b[K\x1b[31m\x1b[2J\x1b[Hend"
                         "\x1b[0m\x1b[?25h"),
            std::string::npos)
      << screen_;
  EXPECT_TRUE(settingsAsBefore());
}

// The input ends (Ctrl-Z here) at a question asked over a picture drawn by
// positions: the end leaves the cursor on a fresh line below the picture.
TEST_F(TerminalConsolePty, AnEndWithAPictureOnTheScreenLeavesTheCursorBelowIt) {
  start([](Console& console) {
    console.ctrlZEndsInput = true;
    console.clearScreen();
    console.setTextColor(12);
    console.moveCursor(1, 24);
    console.write("bottom row");
    console.moveCursor(1, 1);
    console.write("question? ");
    if (!console.readLine()) console.write("ended");
  });
  ASSERT_TRUE(waitFor("question? ")) << screen_;
  type("\x1a");
  EXPECT_EQ(finish(), 0);
  // Normal colours, the picture's bottom row, a line end (its line feed shown
  // as CR LF by the terminal's output processing), the cursor shown.
  EXPECT_NE(screen_.find("ended\x1b[0m\x1b[24;1H\r\r\n\x1b[?25h"), std::string::npos) << screen_;
  EXPECT_TRUE(settingsAsBefore());
}

TEST_F(TerminalConsolePty, CtrlCAtAQuestionRestoresTheTerminalAndEndsByTheSignal) {
  start([](Console& console) {
    console.setTextColor(12);
    console.write("question? ");
    console.readLine();
    console.write("not stopped");
  });
  ASSERT_TRUE(waitFor("question? "));
  EXPECT_TRUE(rawNow());
  type("ab\x03");
  EXPECT_EQ(finish(), 128 + SIGINT);
  EXPECT_EQ(screen_.find("not stopped"), std::string::npos);
  EXPECT_NE(screen_.find("\x1b[0m\x1b[?25h"), std::string::npos);  // colours reset
  EXPECT_TRUE(settingsAsBefore());
}

TEST_F(TerminalConsolePty, EscapeIsSeenByKeyPressedDuringAFastRun) {
  start([](Console& console) {
    console.write("running\n");
    long long steps = 0;
    while (!console.keyPressed()) ++steps;
    console.write(describeKey(console.readKey()));
    console.write(steps > 0 ? " stopped\n" : " at once\n");
  });
  ASSERT_TRUE(waitFor("running"));
  type("\x1b");
  ASSERT_TRUE(waitFor("stopped"));
  EXPECT_EQ(finish(), 0);
  EXPECT_NE(screen_.find("<27> stopped"), std::string::npos) << screen_;
}

TEST_F(TerminalConsolePty, NewWindowSizeIsTakenAndReportedOnce) {
  start([](Console& console) {
    console.write("ready\n");
    for (int key = 0; key != 'q' && key != kEndOfInput;) {
      key = console.readKey();
      const bool resized = console.takeWindowResized();
      console.write(describeKey(key) + " " + std::to_string(console.windowColumns()) + "x" +
                    std::to_string(console.windowRows()) + (resized ? " redraw\n" : "\n"));
    }
  });
  ASSERT_TRUE(waitFor("ready")) << screen_;
  type("a");
  ASSERT_TRUE(waitFor("<97> 76x25\r\n")) << screen_;
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 30;
  ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);  // the terminal sends SIGWINCH
  type("b");
  ASSERT_TRUE(waitFor("<98> 100x30 redraw\r\n")) << screen_;
  type("q");
  ASSERT_TRUE(waitFor("<113> 100x30\r\n")) << screen_;  // reported once
  EXPECT_EQ(finish(), 0);
}

// A signal in the middle of a read (here SIGWINCH, from a resize while a line
// is typed) interrupts the wait; the read goes on and the line arrives whole.
TEST_F(TerminalConsolePty, ALineTypedAcrossAResizeArrivesWhole) {
  start([](Console& console) {
    console.write("question? ");
    const std::optional<std::string> line = console.readLine();
    console.write("[" + line.value_or("none") + "]\n");
  });
  ASSERT_TRUE(waitFor("question? ")) << screen_;
  type("ab");
  ASSERT_TRUE(waitFor("question? ab")) << screen_;
  winsize size{};
  size.ws_col = 90;
  size.ws_row = 40;
  ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
  type("c\r");
  ASSERT_TRUE(waitFor("[abc]")) << screen_;
  EXPECT_EQ(finish(), 0);
}

// The console program runs as a job of a job-control parent (as a shell runs
// it), so that SIGTSTP really stops it; the parent reports every stop.
TEST_F(TerminalConsolePty, StopRestoresTheTerminalAndContinueEntersRawModeAgain) {
  start(
      [](Console& console) {
        console.write("job ready\n");
        for (int key = 0; key != 'q' && key != kEndOfInput;) {
          key = console.readKey();
          console.write(describeKey(key) + (console.takeWindowResized() ? " redraw\n" : "\n"));
        }
      },
      true);
  ASSERT_TRUE(waitFor("job ready"));
  EXPECT_TRUE(rawNow());
  // The job's process group is the terminal's foreground. It is asked on the
  // master side: on the slave, which is not this process's controlling
  // terminal, tcgetpgrp fails with ENOTTY, and kill(-1, ...) would signal every
  // process this test may signal.
  pid_t job = -1;
  ASSERT_TRUE(testing::waitUntil([&] {
    job = ::tcgetpgrp(master_);
    return job > 0 && job != child_;
  })) << "the job never became the foreground: "
      << job;
  ::kill(job, SIGTSTP);
  ASSERT_TRUE(waitFor("stopped"));
  EXPECT_TRUE(settingsAsBefore());
  ::kill(job, SIGCONT);
  type("x");
  ASSERT_TRUE(waitFor("<120>"));
  EXPECT_TRUE(rawNow());
  type("q");
  EXPECT_EQ(finish(), 0);
  EXPECT_NE(screen_.find("<120> redraw"), std::string::npos) << screen_;
  EXPECT_TRUE(settingsAsBefore());
}

}  // namespace
}  // namespace quambo
