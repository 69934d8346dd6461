#include <gtest/gtest.h>

#include "support/test_screen.h"

namespace quambo {
namespace {

TEST(TestScreenOutput, TextMovesTheCursorAndControlCharactersActAsOnAScreen) {
  TestScreen screen(10, 3);
  screen.write("abc");
  EXPECT_EQ(screen.cursorColumn(), 4);
  screen.write("\rX");  // carriage return: column 1 of the same row
  screen.write("\bY");  // backspace: back over the X
  screen.write("\a");   // bell: nothing moves
  EXPECT_EQ(screen.cellText(1), "Ybc       ");
  EXPECT_EQ(screen.cursorColumn(), 2);
  EXPECT_EQ(screen.bellCount(), 1);
  screen.write("\nz");  // line end: column 1 of the next row
  EXPECT_EQ(screen.cellText(2), "z         ");
  screen.write("\r\b\b");  // backspace stops at column 1
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.transcript(), "abc\rX\bY\a\nz\r\b\b");
}

TEST(TestScreenOutput, WrapsAtTheRightEdgeAndScrollsPastTheLastRow) {
  TestScreen screen(4, 2);
  screen.write("abcdefgh");
  EXPECT_EQ(screen.cellText(1), "abcd");
  EXPECT_EQ(screen.cellText(2), "efgh");
  EXPECT_EQ(screen.cursorColumn(), 4);  // the wrap waits for the next character
  screen.write("i");
  EXPECT_EQ(screen.cellText(1), "efgh");  // "abcd" scrolled away
  EXPECT_EQ(screen.cellText(2), "i   ");
  EXPECT_EQ(screen.cursorColumn(), 2);
  EXPECT_EQ(screen.cursorRow(), 2);
}

TEST(TestScreenOutput, ALineEndAfterAFullRowMovesOneRow) {
  TestScreen screen(4, 3);
  screen.write("abcd\nx");
  EXPECT_EQ(screen.cellText(2), "x   ");
  screen.moveCursor(1, 3);
  screen.write("wxyz\rW");  // a carriage return after a full row stays on it
  EXPECT_EQ(screen.cellText(3), "Wxyz");
  EXPECT_EQ(screen.cellText(1), "abcd");  // nothing scrolled
}

TEST(TestScreenOutput, ColoursApplyToWrittenAndClearedCells) {
  TestScreen screen(6, 2);
  EXPECT_EQ(screen.cell(1, 1), (ScreenCell{' ', 7, 0}));
  screen.setTextColor(14);
  screen.setTextBackground(1);
  screen.write("ab");
  EXPECT_EQ(screen.cell(2, 1), (ScreenCell{'b', 14, 1}));
  screen.setTextColor(15);  // foreground only
  EXPECT_EQ(screen.background(), 1);
  screen.moveCursor(4, 2);
  screen.clearToLineEnd();
  EXPECT_EQ(screen.cell(3, 2), (ScreenCell{' ', 7, 0}));
  EXPECT_EQ(screen.cell(4, 2), (ScreenCell{' ', 15, 1}));
  EXPECT_EQ(screen.cursorColumn(), 4);  // the cursor stays
  screen.moveCursor(0, 1);              // outside the window: ignored
  screen.moveCursor(7, 1);
  EXPECT_EQ(screen.cursorColumn(), 4);
  screen.clearScreen();
  EXPECT_EQ(screen.cell(1, 1), (ScreenCell{' ', 15, 1}));
  EXPECT_EQ(screen.cursorRow(), 1);
}

TEST(TestScreenInput, ScriptIsReadAsAPipe) {
  TestScreen screen;
  screen.feedInput("ab\r\nxyz\nq\n");
  EXPECT_EQ(screen.readLine(), "ab");  // the CR before the line feed is dropped
  EXPECT_EQ(screen.readLineChar(), 'x');
  screen.skipLine();  // drops "yz" and its line end
  EXPECT_EQ(screen.readKey(), 'q');
  EXPECT_EQ(screen.readKey(), kKeyEnter);  // a line feed is Enter
  EXPECT_EQ(screen.readKey(), kEndOfInput);
  EXPECT_EQ(screen.readLine(), std::nullopt);
  EXPECT_EQ(screen.readLineChar(), kEndOfInput);
}

TEST(TestScreenInput, CtrlZEndsLineInputWhenAsked) {
  TestScreen screen;
  screen.ctrlZEndsInput = true;
  screen.feedInput(
      "ab\x1a"
      "cd\nef\n");
  EXPECT_EQ(screen.readLine(), "ab");
  EXPECT_EQ(screen.readLine(), std::nullopt);
}

TEST(TestScreenInput, PressedKeysAreSeenByKeyPressedAndReadFirst) {
  TestScreen screen;
  screen.feedInput("s");
  EXPECT_FALSE(screen.keyPressed());  // the script is not a waiting key
  screen.pressKey(0);
  screen.pressKey(72);
  EXPECT_TRUE(screen.keyPressed());
  EXPECT_EQ(screen.readKey(), 0);
  EXPECT_EQ(screen.readKey(), 72);
  EXPECT_FALSE(screen.keyPressed());
  EXPECT_EQ(screen.readKey(), 's');
}

}  // namespace
}  // namespace quambo
