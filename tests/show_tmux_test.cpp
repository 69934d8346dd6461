// Show mode in a real terminal: the program started in a tmux session, the
// questions answered and the steps taken with key presses, the screen read back
// with its colours. Expected rows are written out from the screen layout: cells
// of 4 columns from column 5, labels in columns 1-4 and 70-73, the register
// line on row 5, the header on row 6, the legend on rows 23-25. In the colour
// masks 'h' is blue on light grey, 'n' white on black and 'd' the terminal's own.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.h"
#include "support/tmux_session.h"

namespace quambo::testing {
namespace {

std::string repeat(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// One captured screen: the characters of each row and their colours.
struct Screen {
  std::vector<std::string> text;     // row by row, padded with blanks
  std::vector<std::string> colours;  // one mask letter per character
};

// Reads `tmux capture-pane -e` output. The attributes in force carry on from
// one line to the next; tmux writes a sequence wherever they change.
Screen parseCapture(const std::string& capture, int columns) {
  Screen screen;
  int foreground = -1;  // the SGR code of the foreground in force, -1 the default
  int background = -1;  // the same for the background
  std::string text;
  std::string colours;
  auto endRow = [&] {
    text.resize(static_cast<std::size_t>(columns), ' ');
    colours.resize(static_cast<std::size_t>(columns), 'd');
    screen.text.push_back(text);
    screen.colours.push_back(colours);
    text.clear();
    colours.clear();
  };
  for (std::size_t at = 0; at < capture.size(); ++at) {
    const char c = capture[at];
    if (c == '\n') {
      endRow();
    } else if (c == '\x1b' && at + 1 < capture.size() && capture[at + 1] == '[') {
      const std::size_t end = capture.find_first_not_of("0123456789;", at + 2);
      if (end == std::string::npos) break;
      if (capture[end] == 'm') {
        const std::string parameters = capture.substr(at + 2, end - at - 2) + ';';
        for (std::size_t p = 0; p < parameters.size();) {
          const std::size_t next = parameters.find(';', p);
          const int n = next == p ? 0 : std::stoi(parameters.substr(p, next - p));
          if (n == 0) foreground = background = -1;
          if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) foreground = n;
          if (n == 39) foreground = -1;
          if (n >= 40 && n <= 47) background = n;
          if (n == 49) background = -1;
          p = next + 1;
        }
      }
      at = end;
    } else {
      text.push_back(c);
      if (foreground == 34 && background == 47) {
        colours.push_back('h');
      } else if (foreground == 97 && background == 40) {
        colours.push_back('n');
      } else if (foreground == -1 && background == -1) {
        colours.push_back('d');
      } else {
        colours.push_back('?');
      }
    }
  }
  if (!text.empty()) endRow();
  return screen;
}

const std::string kPlainRowMask = repeat("h", 4) + repeat("n", 65) + repeat("h", 4);
const std::string kLegend1 =
    "   1 1 0001     2 2 0010     3 3 0011     4 4 0100     5 5 0101   PRESS  ";
const std::string kLegend2 =
    "   6 6 0110     7 7 0111     8 8 1000     9 9 1001    10 A 1010 <ESC>  TO";
const std::string kLegend3 =
    "  11 B 1011    12 C 1100    13 D 1101    14 E 1110    15 F 1111 INTERRUPT";
const std::string kHexHeader =
    "      00  01  02  03  04  05  06  07  08  09  0A  0B  0C  0D  0E  0F     ";
const std::string kModeQuestion = "C(ode or B(yte values?  Q(uit?";
const std::string kContinue = "Press <RET> to continue";

// LDI 5, STA 20, OTC, HLT: the bytes 30 5 33 20 24 1.
constexpr const char* kSmallProgram =
    "        LDI     5\n"
    "        STA     20\n"
    "        OTC\n"
    "        HLT\n"
    "        END\n";

class ShowInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    folder_ = makeTemporaryFolder();
  }

  // The program on `source` in a window of the given size, at the mode question.
  void start(const std::string& source, int columns = 76, int rows = 25) {
    columns_ = columns;
    writeFile(folder_ + "/prog.asm", source);
    session_ = std::make_unique<TmuxSession>(folder_, std::string(QUAMBO_BINARY) + " prog.asm",
                                             columns, rows);
    ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
  }

  // Answers the mode question with `mode`, the trace question with `speed`
  // and the results question with Enter (the console).
  void enterShowMode(const std::string& mode, const std::string& speed) {
    session_->typeText(mode);
    session_->sendKeys({"Enter"});
    ASSERT_TRUE(session_->waitForText("F(ast mode?")) << session_->capture();
    session_->sendKeys({speed});
    ASSERT_TRUE(session_->waitForText("What RESULTS file")) << session_->capture();
    session_->sendKeys({"Enter"});
  }

  // Presses a key and waits until `text` is on the screen.
  void press(const std::string& key, const std::string& text) {
    session_->sendKeys({key});
    ASSERT_TRUE(session_->waitForText(text)) << session_->capture();
  }

  // Gives the window a new size; once the terminal has it, the program has been
  // sent its SIGWINCH, which it takes before the next key.
  void resize(int columns, int rows) {
    columns_ = columns;
    ASSERT_TRUE(session_->resizeWindow(columns, rows)) << "the terminal never took the size";
  }

  // The screen once it has stopped changing.
  Screen screen() const {
    std::string last = session_->capture(true);
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      std::string now = session_->capture(true);
      if (now == last) break;
      last = std::move(now);
    }
    return parseCapture(last, columns_);
  }

  static void expectRow(const Screen& shown, int row, const std::string& text,
                        const std::string& mask) {
    ASSERT_EQ(text.size(), mask.size()) << "row " << row;
    ASSERT_LE(row, static_cast<int>(shown.text.size()));
    const auto at = static_cast<std::size_t>(row - 1);
    EXPECT_EQ(shown.text[at].substr(0, text.size()), text) << "row " << row;
    EXPECT_EQ(shown.colours[at].substr(0, mask.size()), mask) << "row " << row;
  }

  // Rows 8 to 22 when nothing there has been touched.
  static void expectUntouchedRows(const Screen& shown, int from, int to) {
    const char* digits = "0123456789ABCDEF";
    for (int r = from; r <= to; ++r) {
      const std::string first = std::string("  ") + digits[r] + "0";
      const std::string last = std::string("  ") + digits[r] + "F";
      expectRow(shown, r + 7, first + repeat("  FF", 16) + " " + last, kPlainRowMask);
    }
  }

  std::string folder_;                    // where the program runs
  int columns_ = 76;                      // the window's width
  std::unique_ptr<TmuxSession> session_;  // the terminal it runs in
};

TEST_F(ShowInTmux, SingleStepsAProgramInHexadecimalWithCodes) {
  start(kSmallProgram);
  enterShowMode("s", "t");
  ASSERT_TRUE(session_->waitForText("INTERRUPT")) << session_->capture();
  Screen shown = screen();
  expectRow(shown, 5,
            "LDI   05 : PC =  00 A =  00 (00000000    0) X =  00 SP =  00 Z=0 N=0 C=0 V=0",
            repeat("n", 76));
  expectRow(shown, 6, kHexHeader, repeat("h", 73));
  expectRow(shown, 7, "  00 LDI  05 STA  14 OTC HLT  FF  FF  FF  FF  FF  FF  FF  FF  FF  FF   0F",
            repeat("h", 12) + repeat("n", 57) + repeat("h", 4));
  expectUntouchedRows(shown, 1, 15);
  expectRow(shown, 23, kLegend1, repeat("h", 73));
  expectRow(shown, 24, kLegend2, repeat("h", 73));
  expectRow(shown, 25, kLegend3, repeat("h", 73));

  press("Space", "STA   14 : PC =  02 A =  05 (00000101    5)");
  shown = screen();
  expectRow(shown, 7, "  00 LDI  05 STA  14 OTC HLT  FF  FF  FF  FF  FF  FF  FF  FF  FF  FF   0F",
            repeat("h", 4) + repeat("n", 8) + repeat("h", 8) + repeat("n", 49) + repeat("h", 4));

  // STA 20 stores 5 at address 14 (hexadecimal): row 8, fifth cell.
  press("Space", "OTC      : PC =  04 A =  05");
  shown = screen();
  expectRow(shown, 8, "  10  FF  FF  FF  FF  05" + repeat("  FF", 11) + "   1F",
            repeat("h", 4) + repeat("n", 16) + repeat("h", 4) + repeat("n", 45) + repeat("h", 4));
  expectRow(shown, 7, "  00 LDI  05 STA  14 OTC HLT  FF  FF  FF  FF  FF  FF  FF  FF  FF  FF   0F",
            repeat("h", 4) + repeat("n", 16) + repeat("h", 4) + repeat("n", 45) + repeat("h", 4));
  expectRow(shown, 22, "  F0" + repeat("  FF", 16) + "   FF", kPlainRowMask);

  press("Space", "Output (base 10)  5");
  press("Space", kContinue);  // HLT: no report, the last picture stays
  shown = screen();
  EXPECT_EQ(shown.text[1], std::string(76, ' '));
  expectRow(shown, 3, "Output (base 10)  5", repeat("n", 19));
  expectRow(shown, 5,
            "HLT      : PC =  05 A =  05 (00000101    5) X =  00 SP =  00 Z=0 N=0 C=0 V=0",
            repeat("n", 76));
  expectRow(shown, 7, "  00 LDI  05 STA  14 OTC HLT  FF  FF  FF  FF  FF  FF  FF  FF  FF  FF   0F",
            repeat("h", 4) + repeat("n", 20) + repeat("h", 4) + repeat("n", 41) + repeat("h", 4));
  expectRow(shown, 8, "  10  FF  FF  FF  FF  05" + repeat("  FF", 11) + "   1F",
            repeat("h", 4) + repeat("n", 16) + repeat("h", 4) + repeat("n", 45) + repeat("h", 4));

  session_->sendKeys({"Enter"});
  ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
  session_->sendKeys({"q", "Enter"});
  EXPECT_EQ(session_->waitForExit(), 0);
}

TEST_F(ShowInTmux, EscapeAtTheStepWaitThenQuitEndsTheRunWithoutAReport) {
  start(kSmallProgram);
  enterShowMode("s", "t");
  ASSERT_TRUE(session_->waitForText("INTERRUPT")) << session_->capture();
  press("Space", "STA   14 : PC =  02");
  press("Escape", "Interrupted - T(race mode, F(ast mode or Q(uit?");
  press("q", kContinue);
  const Screen shown = screen();
  EXPECT_EQ(shown.text[1], std::string(76, ' '));  // no termination message
  expectRow(shown, 5,
            "STA   14 : PC =  02 A =  05 (00000101    5) X =  00 SP =  00 Z=0 N=0 C=0 V=0",
            repeat("n", 76));
  expectRow(shown, 7, "  00 LDI  05 STA  14 OTC HLT  FF  FF  FF  FF  FF  FF  FF  FF  FF  FF   0F",
            repeat("h", 4) + repeat("n", 8) + repeat("h", 8) + repeat("n", 49) + repeat("h", 4));
  expectUntouchedRows(shown, 1, 15);  // the store never ran
  session_->sendKeys({"Enter"});
  ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
  session_->sendKeys({"q", "Enter"});
  EXPECT_EQ(session_->waitForExit(), 0);
}

TEST_F(ShowInTmux, AFastRunInDecimalIsDrawnWholeAgainAfterTheReport) {
  start("        LDI     200\n        STA     20\n        DC      77\n        END\n");
  enterShowMode("ds", "f");  // the d before the s: decimal display
  ASSERT_TRUE(session_->waitForText(kContinue)) << session_->capture();
  const Screen shown = screen();
  expectRow(shown, 2, "Illegal opcode at 4", repeat("n", 19));
  expectRow(shown, 5,
            "???      : PC =   5 A = 200 (11001000  -56) X =   0 SP =   0 Z=0 N=1 C=0 V=0",
            repeat("n", 76));
  expectRow(shown, 6, "       0   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15     ",
            repeat("h", 73));
  // No cell highlighted: the code walk from 0 decodes LDI and STA and stops at 77.
  expectRow(shown, 7, "   0 LDI 200 STA  20  77" + repeat(" 255", 11) + "   15", kPlainRowMask);
  expectRow(shown, 8, "  16 255 255 255 255 200" + repeat(" 255", 11) + "   31", kPlainRowMask);
  expectRow(shown, 22, " 240" + repeat(" 255", 16) + "  255", kPlainRowMask);
  expectRow(shown, 25, kLegend3, repeat("h", 73));
  session_->sendKeys({"Enter"});
  ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
  session_->sendKeys({"q", "Enter"});
  EXPECT_EQ(session_->waitForExit(), 0);
}

TEST_F(ShowInTmux, AWindowTooSmallAtTheStartGetsTheModeQuestionAgain) {
  start(kSmallProgram, 60, 20);
  session_->sendKeys({"s", "Enter"});
  ASSERT_TRUE(
      session_->waitForText("Show mode needs a terminal of at least 76 columns and 25 rows"))
      << session_->capture();
  session_->sendKeys({"q", "Enter"});
  EXPECT_EQ(session_->waitForExit(), 0);
}

TEST_F(ShowInTmux, AWindowShrunkDuringTheRunShowsTheTopLeftAndNothingScrolls) {
  start(kSmallProgram);
  enterShowMode("s", "t");
  ASSERT_TRUE(session_->waitForText("INTERRUPT")) << session_->capture();
  resize(60, 20);
  press("Space", "STA   14 : PC =  02");
  const Screen shown = screen();
  ASSERT_EQ(shown.text.size(), 20u);
  for (const int row : {1, 2, 3, 4}) {
    EXPECT_EQ(shown.text[static_cast<std::size_t>(row - 1)], std::string(60, ' ')) << row;
  }
  expectRow(shown, 5, "STA   14 : PC =  02 A =  05 (00000101    5) X =  00 SP =  00",
            repeat("n", 60));
  expectRow(shown, 6, kHexHeader.substr(0, 60), repeat("h", 60));
  expectRow(shown, 7, "  00 LDI  05 STA  14 OTC HLT" + repeat("  FF", 8),
            repeat("h", 4) + repeat("n", 8) + repeat("h", 8) + repeat("n", 40));
  expectRow(shown, 8, "  10" + repeat("  FF", 14), repeat("h", 4) + repeat("n", 56));
  // The last row holds addresses D0 to DF, without its bottom right corner.
  expectRow(shown, 20, "  D0" + repeat("  FF", 13) + "  F", repeat("h", 4) + repeat("n", 55));
  EXPECT_EQ(shown.text[19][59], ' ');
  session_->sendKeys({"Escape"});
  ASSERT_TRUE(session_->waitForText("Q(uit?")) << session_->capture();
  press("q", kContinue);
  session_->sendKeys({"Enter"});
  ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
  session_->sendKeys({"q", "Enter"});
  EXPECT_EQ(session_->waitForExit(), 0);
}

TEST_F(ShowInTmux, AResizeDuringTheRunDrawsThePictureAgainAtTheNextStep) {
  start(kSmallProgram);
  enterShowMode("s", "t");
  ASSERT_TRUE(session_->waitForText("INTERRUPT")) << session_->capture();
  press("Space", "STA   14 : PC =  02");
  resize(50, 15);  // the terminal rewraps what it had
  press("Space", "OTC      : PC =  04");
  resize(76, 25);  // and brings back lines from above the window
  press("Space", "HLT      : PC =  05");
  const Screen shown = screen();
  // Blank above the picture: the output OTC wrote is gone with the rest.
  for (const int row : {1, 2, 3, 4}) {
    EXPECT_EQ(shown.text[static_cast<std::size_t>(row - 1)], std::string(76, ' ')) << row;
  }
  expectRow(shown, 6, kHexHeader, repeat("h", 73));
  expectRow(shown, 7, "  00 LDI  05 STA  14 OTC HLT  FF  FF  FF  FF  FF  FF  FF  FF  FF  FF   0F",
            repeat("h", 4) + repeat("n", 20) + repeat("h", 4) + repeat("n", 41) + repeat("h", 4));
  expectRow(shown, 8, "  10  FF  FF  FF  FF  05" + repeat("  FF", 11) + "   1F",
            repeat("h", 4) + repeat("n", 16) + repeat("h", 4) + repeat("n", 45) + repeat("h", 4));
  expectUntouchedRows(shown, 2, 15);
  expectRow(shown, 23, kLegend1, repeat("h", 73));
  expectRow(shown, 24, kLegend2, repeat("h", 73));
  expectRow(shown, 25, kLegend3, repeat("h", 73));
  session_->sendKeys({"Escape"});
  ASSERT_TRUE(session_->waitForText("Q(uit?")) << session_->capture();
  press("q", kContinue);
  session_->sendKeys({"Enter"});
  ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
  session_->sendKeys({"q", "Enter"});
  EXPECT_EQ(session_->waitForExit(), 0);
}

}  // namespace
}  // namespace quambo::testing
