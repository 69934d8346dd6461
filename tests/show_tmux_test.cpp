// Show mode in a real terminal: the program started in a tmux session, the
// questions answered and the steps taken with key presses, the screen read back
// with its colours. Expected rows are written out from the screen layout: cells
// of 4 columns from column 5, labels in columns 1-4 and 70-73, the register
// line on row 5, the header on row 6, the legend on rows 23-25. In the colour
// masks 'h' is blue on light grey, 'n' white on black and 'd' the terminal's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/tmux_session.h"
#include "support/wait_until.h"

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
    if (!TmuxSession::available()) FAIL() << "tmux is not installed";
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

  // One row as it must be shown: its text from column 1 and, unless `mask` is
  // empty, the colours of those columns.
  struct Row {
    int row;           // 1-based
    std::string text;  // the characters from column 1
    std::string mask;  // their colours; empty when they are not checked
  };

  static bool shows(const Screen& shown, const Row& r) {
    const auto at = static_cast<std::size_t>(r.row - 1);
    return at < shown.text.size() && shown.text[at].substr(0, r.text.size()) == r.text &&
           shown.colours[at].substr(0, r.mask.size()) == r.mask;
  }

  // Waits until the screen shows every row as expected, then checks each one,
  // so that a screen that never comes names the rows that differ. Returns the
  // screen last captured.
  Screen expectScreen(const std::vector<Row>& rows) const {
    Screen shown;
    waitUntil([&] {
      shown = parseCapture(session_->capture(true), columns_);
      return std::all_of(rows.begin(), rows.end(), [&](const Row& r) { return shows(shown, r); });
    });
    for (const Row& r : rows) {
      EXPECT_EQ(r.mask.empty() ? r.text.size() : r.mask.size(), r.text.size()) << "row " << r.row;
      EXPECT_TRUE(shows(shown, r)) << "row " << r.row << " should be\n  " << r.text << "\n  "
                                   << r.mask << "\nbut the screen is\n"
                                   << session_->capture();
    }
    return shown;
  }

  // Rows 8 to 22 when nothing there has been touched: grid rows `from` to `to`.
  static std::vector<Row> untouchedRows(int from, int to) {
    const char* digits = "0123456789ABCDEF";
    std::vector<Row> rows;
    for (int r = from; r <= to; ++r) {
      const std::string first = std::string("  ") + digits[r] + "0";
      const std::string last = std::string("  ") + digits[r] + "F";
      rows.push_back({r + 7, first + repeat("  FF", 16) + " " + last, kPlainRowMask});
    }
    return rows;
  }

  // The rows above and, appended, the rows below.
  static std::vector<Row> join(std::vector<Row> rows, const std::vector<Row>& more) {
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
  }

  std::string folder_;                    // where the program runs
  int columns_ = 76;                      // the window's width
  std::unique_ptr<TmuxSession> session_;  // the terminal it runs in
};

TEST_F(ShowInTmux, SingleStepsAProgramInHexadecimalWithCodes) {
  start(kSmallProgram);
  enterShowMode("s", "t");
  const std::string firstRow =
      "  00 LDI  05 STA  14 OTC HLT  FF  FF  FF  FF  FF  FF  FF  FF  FF  FF   0F";
  expectScreen(join(
      {
          {5, "LDI   05 : PC =  00 A =  00 (00000000    0) X =  00 SP =  00 Z=0 N=0 C=0 V=0",
           repeat("n", 76)},
          {6, kHexHeader, repeat("h", 73)},
          {7, firstRow, repeat("h", 12) + repeat("n", 57) + repeat("h", 4)},
          {23, kLegend1, repeat("h", 73)},
          {24, kLegend2, repeat("h", 73)},
          {25, kLegend3, repeat("h", 73)},
      },
      untouchedRows(1, 15)));

  session_->sendKeys({"Space"});
  expectScreen({
      {5, "STA   14 : PC =  02 A =  05 (00000101    5)", ""},
      {7, firstRow,
       repeat("h", 4) + repeat("n", 8) + repeat("h", 8) + repeat("n", 49) + repeat("h", 4)},
  });

  // STA 20 stores 5 at address 14 (hexadecimal): row 8, fifth cell.
  session_->sendKeys({"Space"});
  const std::string secondRow = "  10  FF  FF  FF  FF  05" + repeat("  FF", 11) + "   1F";
  const std::string stored =
      repeat("h", 4) + repeat("n", 16) + repeat("h", 4) + repeat("n", 45) + repeat("h", 4);
  expectScreen({
      {5, "OTC      : PC =  04 A =  05", ""},
      {8, secondRow, stored},
      {7, firstRow, stored},
      {22, "  F0" + repeat("  FF", 16) + "   FF", kPlainRowMask},
  });

  press("Space", "Output (base 10)  5");
  session_->sendKeys({"Space"});  // HLT: no report, the last picture stays
  expectScreen({
      {1, kContinue, ""},
      {2, std::string(76, ' '), ""},
      {3, "Output (base 10)  5", repeat("n", 19)},
      {5, "HLT      : PC =  05 A =  05 (00000101    5) X =  00 SP =  00 Z=0 N=0 C=0 V=0",
       repeat("n", 76)},
      {7, firstRow,
       repeat("h", 4) + repeat("n", 20) + repeat("h", 4) + repeat("n", 41) + repeat("h", 4)},
      {8, secondRow, stored},
  });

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
  session_->sendKeys({"q"});
  expectScreen(join(
      {
          {1, kContinue, ""},
          {2, std::string(76, ' '), ""},  // no termination message
          {5, "STA   14 : PC =  02 A =  05 (00000101    5) X =  00 SP =  00 Z=0 N=0 C=0 V=0",
           repeat("n", 76)},
          {7, "  00 LDI  05 STA  14 OTC HLT  FF  FF  FF  FF  FF  FF  FF  FF  FF  FF   0F",
           repeat("h", 4) + repeat("n", 8) + repeat("h", 8) + repeat("n", 49) + repeat("h", 4)},
      },
      untouchedRows(1, 15)));  // the store never ran
  session_->sendKeys({"Enter"});
  ASSERT_TRUE(session_->waitForText(kModeQuestion)) << session_->capture();
  session_->sendKeys({"q", "Enter"});
  EXPECT_EQ(session_->waitForExit(), 0);
}

TEST_F(ShowInTmux, AFastRunInDecimalIsDrawnWholeAgainAfterTheReport) {
  start("        LDI     200\n        STA     20\n        DC      77\n        END\n");
  enterShowMode("ds", "f");  // the d before the s: decimal display
  // No cell highlighted: the code walk from 0 decodes LDI and STA and stops at 77.
  expectScreen({
      {1, kContinue, ""},
      {2, "Illegal opcode at 4", repeat("n", 19)},
      {5, "???      : PC =   5 A = 200 (11001000  -56) X =   0 SP =   0 Z=0 N=1 C=0 V=0",
       repeat("n", 76)},
      {6, "       0   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15     ",
       repeat("h", 73)},
      {7, "   0 LDI 200 STA  20  77" + repeat(" 255", 11) + "   15", kPlainRowMask},
      {8, "  16 255 255 255 255 200" + repeat(" 255", 11) + "   31", kPlainRowMask},
      {22, " 240" + repeat(" 255", 16) + "  255", kPlainRowMask},
      {25, kLegend3, repeat("h", 73)},
  });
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
  session_->sendKeys({"Space"});
  // The last row holds addresses D0 to DF, without its bottom right corner.
  const std::string lastRow = "  D0" + repeat("  FF", 13) + "  F";
  const Screen shown = expectScreen({
      {1, std::string(60, ' '), ""},
      {2, std::string(60, ' '), ""},
      {3, std::string(60, ' '), ""},
      {4, std::string(60, ' '), ""},
      {5, "STA   14 : PC =  02 A =  05 (00000101    5) X =  00 SP =  00", repeat("n", 60)},
      {6, kHexHeader.substr(0, 60), repeat("h", 60)},
      {7, "  00 LDI  05 STA  14 OTC HLT" + repeat("  FF", 8),
       repeat("h", 4) + repeat("n", 8) + repeat("h", 8) + repeat("n", 40)},
      {8, "  10" + repeat("  FF", 14), repeat("h", 4) + repeat("n", 56)},
      {20, lastRow, repeat("h", 4) + repeat("n", 55)},
      {20, lastRow + " ", ""},
  });
  EXPECT_EQ(shown.text.size(), 20u);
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
  session_->sendKeys({"Space"});
  // Blank above the picture: the output OTC wrote is gone with the rest.
  expectScreen(join(
      {
          {1, std::string(76, ' '), ""},
          {2, std::string(76, ' '), ""},
          {3, std::string(76, ' '), ""},
          {4, std::string(76, ' '), ""},
          {5, "HLT      : PC =  05", ""},
          {6, kHexHeader, repeat("h", 73)},
          {7, "  00 LDI  05 STA  14 OTC HLT  FF  FF  FF  FF  FF  FF  FF  FF  FF  FF   0F",
           repeat("h", 4) + repeat("n", 20) + repeat("h", 4) + repeat("n", 41) + repeat("h", 4)},
          {8, "  10  FF  FF  FF  FF  05" + repeat("  FF", 11) + "   1F",
           repeat("h", 4) + repeat("n", 16) + repeat("h", 4) + repeat("n", 45) + repeat("h", 4)},
          {23, kLegend1, repeat("h", 73)},
          {24, kLegend2, repeat("h", 73)},
          {25, kLegend3, repeat("h", 73)},
      },
      untouchedRows(2, 15)));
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
