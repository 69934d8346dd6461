// Signals in a real terminal (tmux): SIGINT, SIGTERM, SIGHUP and SIGQUIT at
// every kind of moment (during an assembly, at a question, during a run-mode
// run, during a show-mode run), and every other signal that ends a program,
// leave the terminal exactly as it was (the shell's next line below a
// show-mode picture) and end the program as the signal does; a stop (SIGTSTP)
// and a continue (fg) give back a working screen.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "support/run_binary.h"
#include "support/tmux_session.h"
#include "support/wait_until.h"

namespace quambo::testing {
namespace {

const std::string kModeQuestion = "C(ode or B(yte values?  Q(uit?";
const std::string kResultsQuestion = "What RESULTS file";
const std::string kDataQuestion = "What DATA file";
const std::string kShowPicture = "INTERRUPT";
// Writes 7 again and again: a run that visibly goes on.
const std::string kEndlessOutput =
    "        LDI     7\nLOOP    OTC\n        BRN     LOOP\n        END\n";
const std::string kEndlessLoop = "LOOP    BRN     LOOP\n        END\n";

// True when the colours in force at the end of a captured screen are the
// terminal's own (tmux writes an attribute sequence wherever they change).
bool inDefaultColours(const std::string& screen) {
  bool coloured = false;
  for (std::size_t at = screen.find("\x1b["); at != std::string::npos;
       at = screen.find("\x1b[", at + 1)) {
    const std::size_t end = screen.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || screen[end] != 'm') continue;
    const std::string parameters = screen.substr(at + 2, end - at - 2) + ';';
    for (std::size_t p = 0; p < parameters.size();) {
      const std::size_t next = parameters.find(';', p);
      const int n = next == p ? 0 : std::stoi(parameters.substr(p, next - p));
      if (n == 0 || n == 39 || n == 49) coloured = false;
      if ((n >= 30 && n <= 37) || (n >= 40 && n <= 47) || (n >= 90 && n <= 97)) coloured = true;
      p = next + 1;
    }
  }
  return !coloured;
}

// Assembly: waiting for more of a source that comes through a pipe;
// EndlessSource and EndlessData: reading a source or a data file that never
// ends (/dev/zero), where no read ever waits; ListingPipe: creating a listing
// that is a pipe nobody reads, which waits for a reader.
enum class Moment {
  Assembly,
  Question,
  RunMode,
  ShowMode,
  EndlessSource,
  EndlessData,
  ListingPipe
};

struct SignalCase {
  Moment moment;  // when the signal comes
  int signal;     // which
};

void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << "signal " << c.signal << " at moment " << static_cast<int>(c.moment);
}

std::string describeMoment(const ::testing::TestParamInfo<SignalCase>& info) {
  static const char* const kMoments[] = {"Assembly",      "Question",    "RunMode",    "ShowMode",
                                         "EndlessSource", "EndlessData", "ListingPipe"};
  return kMoments[static_cast<int>(info.param.moment)];
}

std::string describe(const ::testing::TestParamInfo<SignalCase>& info) {
  const int signal = info.param.signal;
  if (signal == SIGRTMIN) return describeMoment(info) + "RealTime";
  const std::string name = sigabbrev_np(signal);  // "INT", "USR1", ...
  return describeMoment(info) + name.substr(0, 1) + [&] {
    std::string rest = name.substr(1);
    for (char& c : rest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return rest;
  }();
}

// True when the show-mode picture's legend is followed, on lines of their own
// below it, only by the shell's lines: blank ones, its note of the signal, and
// the wrapper's "[exit N]", each from column 1. The shell goes on below the
// picture, not inside it.
bool exitLineBelowThePicture(const std::string& screen) {
  const std::size_t exitLine = screen.find("\n[exit ");
  if (exitLine == std::string::npos) return false;
  const std::size_t legend = screen.rfind(kShowPicture, exitLine);
  if (legend == std::string::npos) return false;
  for (std::size_t line = screen.find('\n', legend) + 1; line <= exitLine;
       line = screen.find('\n', line) + 1) {
    const std::size_t end = screen.find('\n', line);
    const std::string text = screen.substr(line, end - line);
    if (text.find_first_not_of(' ') != std::string::npos && text[0] == ' ') return false;
  }
  return true;
}

class SignalInTmux : public ::testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) FAIL() << "tmux is not installed";
    folder_ = makeTemporaryFolder();
  }
  void TearDown() override {
    if (fifo_ >= 0) ::close(fifo_);
    // A program that failed to end by the signal would spin on after its
    // terminal is gone: the test ends it.
    // Only while it is still the program: a process id once ended and reaped
    // may already belong to some other process.
    if (pid_ > 0 && processState() != 'Z' &&
        readFile("/proc/" + std::to_string(pid_) + "/cmdline").find(QUAMBO_BINARY) == 0) {
      ::kill(pid_, SIGKILL);
    }
  }

  // Starts the program on `source` (a file name in the folder) under `runner`
  // ("" for none), which must leave the program's process id in quambo.pid.
  void start(const std::string& source, const std::string& command = "") {
    const std::string line = command.empty()
                                 ? "sh -c 'echo $$ > quambo.pid; exec \"$0\" \"$@\"' '" +
                                       std::string(QUAMBO_BINARY) + "' " + source
                                 : command;
    session_ = std::make_unique<TmuxSession>(folder_, line);
    ASSERT_TRUE(waitUntil([&] { return !readFile(folder_ + "/quambo.pid").empty(); }));
    pid_ = std::atoi(readFile(folder_ + "/quambo.pid").c_str());
    ASSERT_GT(pid_, 0);
  }

  // The program's state letter in /proc (R running, S sleeping, T stopped).
  char processState() const {
    const std::string stat = readFile("/proc/" + std::to_string(pid_) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
  }

  // Brings the program to the moment; it is there when this returns.
  void reach(Moment moment, const std::string& command = "") {
    switch (moment) {
      case Moment::Assembly: {
        // The source is a pipe that delivers some lines and then nothing: the
        // assembler waits in the middle of the source.
        ASSERT_EQ(0, ::mkfifo((folder_ + "/slow.asm").c_str(), 0600));
        start("slow.asm", command);
        ASSERT_TRUE(waitUntil([&] {
          fifo_ = ::open((folder_ + "/slow.asm").c_str(), O_WRONLY | O_NONBLOCK);
          return fifo_ >= 0;
        }));
        const std::string lines = "        NOP\n        NOP\n";
        ASSERT_EQ(static_cast<ssize_t>(lines.size()), ::write(fifo_, lines.data(), lines.size()));
        ASSERT_TRUE(waitUntil([&] { return processState() == 'S'; }));
        return;
      }
      case Moment::EndlessSource:
        ASSERT_EQ(0, ::symlink("/dev/zero", (folder_ + "/zero.asm").c_str()));
        start("zero.asm", command);
        ASSERT_TRUE(waitUntil([&] { return processState() == 'R'; }));
        return;
      case Moment::ListingPipe:
        ASSERT_EQ(0, ::mkfifo((folder_ + "/pipe.lst").c_str(), 0600));
        writeFile(folder_ + "/prog.asm", kEndlessLoop);
        start("prog.asm pipe.lst", command);
        ASSERT_TRUE(waitUntil([&] { return processState() == 'S'; }));
        return;
      case Moment::EndlessData:
        ASSERT_EQ(0, ::symlink("/dev/zero", (folder_ + "/zero").c_str()));
        writeFile(folder_ + "/prog.asm", "        INI\n        END\n");
        start("prog.asm", command);
        ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
        session_->sendKeys({"r", "Enter"});
        ASSERT_TRUE(session_->waitForText(kResultsQuestion)) << session_->capture();
        session_->sendKeys({"Enter"});
        ASSERT_TRUE(session_->waitForText(kDataQuestion)) << session_->capture();
        session_->typeText("zero");
        session_->sendKeys({"Enter"});
        ASSERT_TRUE(waitUntil([&] { return processState() == 'R'; }));
        return;
      case Moment::Question:
        writeFile(folder_ + "/prog.asm", kEndlessOutput);
        start("prog.asm", command);
        ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
        session_->sendKeys({"r", "Enter"});
        ASSERT_TRUE(session_->waitForText(kResultsQuestion)) << session_->capture();
        return;
      case Moment::RunMode:
        writeFile(folder_ + "/prog.asm", kEndlessOutput);
        start("prog.asm", command);
        ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
        session_->sendKeys({"r", "Enter"});
        ASSERT_TRUE(session_->waitForText(kResultsQuestion)) << session_->capture();
        session_->sendKeys({"Enter"});
        ASSERT_TRUE(session_->waitForText(kDataQuestion)) << session_->capture();
        session_->sendKeys({"Enter"});
        ASSERT_TRUE(session_->waitForText(" 7 7 7 7 7")) << session_->capture();
        return;
      case Moment::ShowMode:
        writeFile(folder_ + "/prog.asm", kEndlessLoop);
        start("prog.asm", command);
        ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
        session_->sendKeys({"s", "Enter"});
        ASSERT_TRUE(session_->waitForText("F(ast mode?")) << session_->capture();
        session_->sendKeys({"f"});
        ASSERT_TRUE(session_->waitForText(kResultsQuestion)) << session_->capture();
        session_->sendKeys({"Enter"});
        ASSERT_TRUE(session_->waitForText(kShowPicture)) << session_->capture();
        return;
    }
  }

  std::string folder_;                    // where the program runs
  std::unique_ptr<TmuxSession> session_;  // the terminal it runs in
  int pid_ = 0;                           // the program's process
  int fifo_ = -1;                         // the writing end of a slow source
};

TEST_P(SignalInTmux, LeavesTheTerminalAsItWasAndEndsByTheSignal) {
  const SignalCase c = GetParam();
  reach(c.moment);
  if (HasFatalFailure()) return;
  if (c.signal == SIGINT) {
    session_->sendKeys({"C-c"});  // typed, as a user does
  } else {
    ASSERT_EQ(0, ::kill(pid_, c.signal));
  }
  EXPECT_EQ(128 + c.signal, session_->waitForExit()) << session_->capture();
  EXPECT_EQ(session_->settingsBefore(), session_->settingsAfter());
  EXPECT_EQ(session_->inputFlagsBefore(), session_->inputFlagsAfter());
  EXPECT_TRUE(session_->cursorVisible());
  ASSERT_TRUE(session_->waitForText("[exit "));
  const std::string screen = session_->capture(true);
  EXPECT_TRUE(inDefaultColours(screen.substr(0, screen.find("[exit ")))) << screen;
  if (c.moment == Moment::ShowMode) {
    EXPECT_TRUE(exitLineBelowThePicture(session_->capture())) << session_->capture();
  }
}

// The four signals a terminal or a shell sends, at every moment; every other
// signal whose default ends the program, at a question (raw mode, waiting)
// and in show mode (raw mode, running, the picture on the screen). SIGXCPU is
// what `ulimit -t` sends; SIGABRT and SIGSYS stand for the faults, which the
// program cannot carry to a safe point.
std::vector<SignalCase> allCases() {
  std::vector<SignalCase> cases;
  for (const Moment moment : {Moment::Assembly, Moment::Question, Moment::RunMode, Moment::ShowMode,
                              Moment::EndlessSource, Moment::EndlessData, Moment::ListingPipe})
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) cases.push_back({moment, signal});
  for (const Moment moment : {Moment::Question, Moment::ShowMode})
    for (const int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,
                             SIGRTMIN, SIGABRT, SIGSYS})
      cases.push_back({moment, signal});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalInTmux, ::testing::ValuesIn(allCases()), describe);

// A write past the file-size limit (`ulimit -f`) is an ordinary write failure:
// the report names the file, the status is 1 and the terminal is as it was.
TEST_F(SignalInTmux, AWritePastTheFileSizeLimitIsReportedAndEndsWithStatus1) {
  std::string source;
  for (int i = 0; i < 300; ++i) source += "        NOP             ; a long listing\n";
  writeFile(folder_ + "/big.asm", source + "        END\n");
  start("big.asm", "sh -c 'ulimit -f 4; echo $$ > quambo.pid; exec \"$0\" \"$@\"' '" +
                       std::string(QUAMBO_BINARY) + "' big.asm /A");
  EXPECT_EQ(1, session_->waitForExit()) << session_->capture();
  EXPECT_TRUE(session_->waitForText("cannot write 'big.lst': File too large"))
      << session_->capture();
  EXPECT_EQ(session_->settingsBefore(), session_->settingsAfter());
  EXPECT_EQ(session_->inputFlagsBefore(), session_->inputFlagsAfter());
}

// A stop and a continue, as a SIGTSTP from the terminal and fg do, under a
// shell with job control: while stopped the terminal is as it was, and after fg
// the program goes on with a working screen. (Ctrl-Z typed is a key of the
// program's own: it ends the console input. During an assembly the stop waits
// for the program's next use of the console, so that moment is not among these.)
class StopInTmux : public SignalInTmux {
 protected:
  void startStoppable(Moment moment) {
    writeFile(folder_ + "/job.sh",
              "set -m\n"
              "sh -c 'echo $$ > quambo.pid; exec \"$0\" \"$1\"' \"$1\" \"$2\"\n"
              "stty -g > stopped.new && mv stopped.new stopped.txt\n"
              "echo '[stopped]'\n"
              "while [ ! -e resume ]; do sleep 0.02; done\n"
              "fg >/dev/null\n");
    const std::string source = moment == Moment::Assembly ? "slow.asm" : "prog.asm";
    reach(moment, "bash job.sh '" + std::string(QUAMBO_BINARY) + "' " + source);
  }
  // Stops the program, checks the terminal while it is stopped, and continues it.
  void stopAndContinue() {
    ASSERT_EQ(0, ::kill(pid_, SIGTSTP));
    ASSERT_TRUE(waitUntil([&] { return fileExists(folder_ + "/stopped.txt"); }))
        << session_->capture();
    EXPECT_EQ('T', processState());
    std::string stopped = readFile(folder_ + "/stopped.txt");
    while (!stopped.empty() && stopped.back() == '\n') stopped.pop_back();
    EXPECT_EQ(session_->settingsBefore(), stopped);
    EXPECT_TRUE(session_->cursorVisible());
    ASSERT_TRUE(session_->waitForText("[stopped]")) << session_->capture();
    const std::string screen = session_->capture(true);
    EXPECT_TRUE(inDefaultColours(screen.substr(0, screen.find("[stopped]")))) << screen;
    writeFile(folder_ + "/resume", "");
    ASSERT_TRUE(waitUntil([&] { return processState() != 'T'; }));
  }
};

TEST_P(StopInTmux, GivesBackAWorkingScreen) {
  const Moment moment = GetParam().moment;
  startStoppable(moment);
  if (HasFatalFailure()) return;
  stopAndContinue();
  if (HasFatalFailure()) return;
  switch (moment) {
    case Moment::Assembly:  // not among the cases: see above
    case Moment::EndlessSource:
    case Moment::EndlessData:
    case Moment::ListingPipe:
      break;
    case Moment::Question:
      // The answer goes on where the cursor is (the shell wrote a line meanwhile).
      session_->typeText("out.txt");
      ASSERT_TRUE(session_->waitForText("out.txt")) << session_->capture();
      session_->sendKeys({"Enter"});
      ASSERT_TRUE(session_->waitForText(kDataQuestion)) << session_->capture();
      session_->sendKeys({"?", "Enter"});
      break;
    case Moment::RunMode:
      session_->sendKeys({"C-l"});  // the run goes on; Escape ends it
      ASSERT_TRUE(waitUntil([&] { return processState() == 'R'; }));
      session_->sendKeys({"Escape"});
      ASSERT_TRUE(session_->waitForText("Press <RET> to continue")) << session_->capture();
      session_->sendKeys({"Enter"});
      ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
      session_->sendKeys({"q", "Enter"});
      break;
    case Moment::ShowMode:
      // The picture is drawn again whole over what the shell wrote meanwhile.
      ASSERT_TRUE(waitUntil([&] {
        const std::string screen = session_->capture();
        return screen.find("[stopped]") == std::string::npos &&
               screen.find(kShowPicture) != std::string::npos &&
               screen.find("  F0  FF") != std::string::npos;
      })) << session_->capture();
      session_->sendKeys({"Escape"});
      ASSERT_TRUE(session_->waitForText("Interrupted")) << session_->capture();
      session_->sendKeys({"q"});
      ASSERT_TRUE(session_->waitForText("Press <RET> to continue")) << session_->capture();
      session_->sendKeys({"Enter"});
      ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
      session_->sendKeys({"q", "Enter"});
      break;
  }
  EXPECT_EQ(0, session_->waitForExit()) << session_->capture();
  EXPECT_EQ(session_->settingsBefore(), session_->settingsAfter());
  EXPECT_TRUE(session_->cursorVisible());
}

INSTANTIATE_TEST_SUITE_P(Stops, StopInTmux,
                         ::testing::Values(SignalCase{Moment::Question, SIGTSTP},
                                           SignalCase{Moment::RunMode, SIGTSTP},
                                           SignalCase{Moment::ShowMode, SIGTSTP}),
                         describeMoment);

}  // namespace
}  // namespace quambo::testing
