// The whole program in a real terminal, driven as a user drives it: keys typed
// into a tmux session, the screen read back.

#include <gtest/gtest.h>

#include <string>

#include "support/run_binary.h"
#include "support/tmux_session.h"

namespace quambo::testing {
namespace {

const std::string kModeQuestion = "C(ode or B(yte values?  Q(uit?";
const std::string kResultsQuestion = "What RESULTS file";
const std::string kDataQuestion = "What DATA file";
const std::string kContinue = "Press <RET> to continue";

// A source in a fresh folder, and the program started on it in a terminal.
class ConsoleInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) FAIL() << "tmux is not installed";
    folder_ = makeTemporaryFolder();
  }
  void start(const std::string& source) {
    writeFile(folder_ + "/prog.asm", source);
    session_ = std::make_unique<TmuxSession>(folder_, std::string(QUAMBO_BINARY) + " prog.asm");
    ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
  }
  // From the mode question: a run with results to the console and input from
  // the keyboard; it is under way when this returns.
  void startRunOnConsole() {
    session_->sendKeys({"r", "Enter"});
    ASSERT_TRUE(session_->waitForText(kResultsQuestion)) << session_->capture();
    session_->sendKeys({"Enter"});
    ASSERT_TRUE(session_->waitForText(kDataQuestion)) << session_->capture();
    session_->sendKeys({"Enter"});
  }
  // After the program has ended: the terminal exactly as before, the cursor
  // shown, and the shell's next line in the terminal's own colours.
  void expectTerminalRestored() {
    EXPECT_EQ(session_->settingsAfter(), session_->settingsBefore());
    EXPECT_TRUE(session_->cursorVisible());
    ASSERT_TRUE(session_->waitForText("[exit "));
    const std::string screen = session_->capture(true);
    EXPECT_TRUE(inDefaultColours(screen.substr(0, screen.find("[exit ")))) << screen;
  }

  // True when the colours in force at the end of a captured screen are the
  // terminal's own. tmux writes an attribute sequence wherever the attributes
  // change from one cell to the next, across lines too.
  static bool inDefaultColours(const std::string& screen) {
    bool foreground = false;  // a foreground colour is in force
    bool background = false;  // a background colour is in force
    for (std::size_t at = screen.find("\x1b["); at != std::string::npos;
         at = screen.find("\x1b[", at + 1)) {
      const std::size_t end = screen.find_first_not_of("0123456789;", at + 2);
      if (end == std::string::npos || screen[end] != 'm') continue;
      std::string parameters = screen.substr(at + 2, end - at - 2) + ';';
      for (std::size_t p = 0; p < parameters.size();) {
        const std::size_t next = parameters.find(';', p);
        const int n = next == p ? 0 : std::stoi(parameters.substr(p, next - p));
        if (n == 0) foreground = background = false;
        if (n == 39) foreground = false;
        if (n == 49) background = false;
        if ((n >= 30 && n <= 38) || (n >= 90 && n <= 97)) foreground = true;
        if ((n >= 40 && n <= 48) || (n >= 100 && n <= 107)) background = true;
        p = next + 1;
      }
    }
    return !foreground && !background;
  }

  std::string folder_;                    // where the program runs
  std::unique_ptr<TmuxSession> session_;  // the terminal it runs in
};

constexpr const char* kEmptyProgram = "        END\n";
constexpr const char* kEndlessLoop = "LOOP    BRN     LOOP\n        END\n";

TEST_F(ConsoleInTmux, QuitAtTheModeQuestionRestoresTheTerminal) {
  start(kEmptyProgram);
  session_->sendKeys({"q", "Enter"});
  EXPECT_EQ(session_->waitForExit(), 0);
  expectTerminalRestored();
}

TEST_F(ConsoleInTmux, CtrlCAtAQuestionRestoresTheTerminalAndEndsByTheSignal) {
  start(kEmptyProgram);
  session_->sendKeys({"r", "Enter"});
  ASSERT_TRUE(session_->waitForText(kResultsQuestion)) << session_->capture();
  session_->typeText("ab");
  ASSERT_TRUE(session_->waitForText("abandon)? ab")) << session_->capture();
  session_->sendKeys({"C-c"});
  EXPECT_EQ(session_->waitForExit(), 130);
  expectTerminalRestored();
}

TEST_F(ConsoleInTmux, AnswerTypedWithBackspaceNamesTheResultsFile) {
  start("        LDI     'A'\n        OTA\n        HLT\n        END\n");
  session_->sendKeys({"r", "Enter"});
  ASSERT_TRUE(session_->waitForText(kResultsQuestion)) << session_->capture();
  session_->typeText("outx");
  session_->sendKeys({"BSpace"});
  session_->typeText(".txt");
  ASSERT_TRUE(session_->waitForText("abandon)? out.txt")) << session_->capture();
  session_->sendKeys({"Enter"});
  ASSERT_TRUE(session_->waitForText(kDataQuestion)) << session_->capture();
  session_->sendKeys({"Enter"});
  ASSERT_TRUE(session_->waitForText(kContinue)) << session_->capture();
  session_->sendKeys({"Enter"});
  ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
  session_->sendKeys({"q", "Enter"});
  EXPECT_EQ(session_->waitForExit(), 0);
  EXPECT_FALSE(fileExists(folder_ + "/outx.txt"));
  EXPECT_NE(readFile(folder_ + "/out.txt").find('A'), std::string::npos);
  expectTerminalRestored();
}

TEST_F(ConsoleInTmux, AbandonAnswerEndsTheProgramNormally) {
  start(kEmptyProgram);
  session_->sendKeys({"r", "Enter"});
  ASSERT_TRUE(session_->waitForText(kResultsQuestion)) << session_->capture();
  session_->sendKeys({"?", "Enter"});
  EXPECT_EQ(session_->waitForExit(), 0);
  expectTerminalRestored();
}

TEST_F(ConsoleInTmux, EscapeStopsAnEndlessRun) {
  start(kEndlessLoop);
  ASSERT_NO_FATAL_FAILURE(startRunOnConsole());
  session_->sendKeys({"Escape"});
  ASSERT_TRUE(session_->waitForText(kContinue)) << session_->capture();
  session_->sendKeys({"Enter"});
  ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
  session_->sendKeys({"q", "Enter"});
  EXPECT_EQ(session_->waitForExit(), 0);
  expectTerminalRestored();
}

// What a program writes shows while it goes on running: the run keeps
// looking at the clock while output waits, then runs on unasked.
TEST_F(ConsoleInTmux, OutputBeforeAnEndlessLoopShowsWhileItRunsAndEscapeStopsIt) {
  start("        LDI     217\n        OTC\nLOOP    BRN     LOOP\n        END\n");
  ASSERT_NO_FATAL_FAILURE(startRunOnConsole());
  ASSERT_TRUE(session_->waitForText("217")) << session_->capture();
  session_->sendKeys({"Escape"});
  ASSERT_TRUE(session_->waitForText(kContinue)) << session_->capture();
  session_->sendKeys({"Enter"});
  ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
  session_->sendKeys({"q", "Enter"});
  EXPECT_EQ(session_->waitForExit(), 0);
  expectTerminalRestored();
}

TEST_F(ConsoleInTmux, ShowModeInterruptedAndQuitLeavesNoColoursBehind) {
  start(kEndlessLoop);
  session_->sendKeys({"s", "Enter"});
  ASSERT_TRUE(session_->waitForText("F(ast mode?")) << session_->capture();
  session_->sendKeys({"f"});
  ASSERT_TRUE(session_->waitForText(kResultsQuestion)) << session_->capture();
  session_->sendKeys({"Enter"});
  session_->sendKeys({"Escape"});
  ASSERT_TRUE(session_->waitForText("Interrupted")) << session_->capture();
  EXPECT_NE(session_->capture(true).find('\x1b'), std::string::npos);  // the picture has colours
  session_->sendKeys({"q"});
  ASSERT_TRUE(session_->waitForText(kContinue)) << session_->capture();
  session_->sendKeys({"Enter"});
  ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
  session_->sendKeys({"q", "Enter"});
  EXPECT_EQ(session_->waitForExit(), 0);
  expectTerminalRestored();
}

// The diagnostics on a terminal are coloured as compilers colour theirs; with
// NO_COLOR set, or --color=never, they are plain; --color=always wins over NO_COLOR.
TEST_F(ConsoleInTmux, DiagnosticsAreColouredOnATerminalUnlessNoColorIsSet) {
  writeFile(folder_ + "/prog.asm", "        BNZ     NOWHERE\n        END\n");
  const struct {
    const char* command;  // before and after the binary
    const char* options;
    bool coloured;
  } cases[] = {
      {"", "", true},
      {"NO_COLOR=1 ", "", false},
      {"", " --color=never", false},
      {"NO_COLOR=1 ", " --color=always", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + c.options);
    session_ = std::make_unique<TmuxSession>(
        folder_, std::string(c.command) + QUAMBO_BINARY + " prog.asm /A" + c.options);
    EXPECT_EQ(session_->waitForExit(), 1);
    ASSERT_TRUE(session_->waitForText("NOWHERE not defined")) << session_->capture();
    // tmux writes an attribute sequence where the attributes change: red (31)
    // before "error:", none at all when plain.
    const std::string screen = session_->capture(true);
    const std::size_t error = screen.find("error:");
    ASSERT_NE(std::string::npos, error) << screen;
    const std::size_t sequence = screen.rfind("\x1b[", error);
    const bool red = sequence != std::string::npos &&
                     screen.substr(sequence, error - sequence).find("31") != std::string::npos;
    EXPECT_EQ(c.coloured, red) << screen;
    if (!c.coloured) EXPECT_EQ(std::string::npos, screen.find("\x1b[")) << screen;
  }
}

}  // namespace
}  // namespace quambo::testing
