// The bytes every terminal-drawing console sends: one table of the sequences.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/screen_writer.h"

namespace quambo {
namespace {

struct WriterCase {
  const char* name;                         // what the case shows
  std::function<void(ScreenWriter&)> draw;  // what is drawn on an 80 x 25 screen
  std::string bytes;                        // the bytes that come out
};

void PrintTo(const WriterCase& c, std::ostream* out) {
  *out << c.name;
}

class ScreenWriterTable : public testing::TestWithParam<WriterCase> {};

TEST_P(ScreenWriterTable, WritesTheSequences) {
  // Sequences on, line-end expansion off. No window size is set, so the default of 80 x 25
  // applies, and the new writer has no known cursor position or colours to save bytes with.
  ScreenWriter writer(true, false);
  GetParam().draw(writer);
  // bytes() also brings out a move or colour change still waiting for text, which is why several
  // cases expect a sequence after their last character.
  EXPECT_EQ(writer.bytes(), GetParam().bytes) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ScreenWriterTable,
    testing::Values(
        WriterCase{"a position, row first", [](ScreenWriter& w) { w.moveCursor(7, 12); },
                   "\x1b[12;7H"},
        WriterCase{"the window's corners are in, a cell beyond is ignored",
                   [](ScreenWriter& w) {
                     w.moveCursor(1, 1);
                     w.write("a");
                     w.moveCursor(80, 25);
                     w.write("b");
                     // One past the right edge, one past the bottom, and column 0. None leaves a
                     // trailing move in the expected bytes, so a refused position does not become
                     // a pending one.
                     w.moveCursor(81, 1);
                     w.moveCursor(1, 26);
                     w.moveCursor(0, 5);
                   },
                   "\x1b[1;1Ha\x1b[25;80Hb"},
        WriterCase{"a move replaced before any text is not sent",
                   [](ScreenWriter& w) {
                     w.moveCursor(1, 6);
                     // Replaces the move to row 6 before any text needed it, so only row 7 is
                     // sent. The final move to row 4 has no text after it and comes out through
                     // bytes().
                     w.moveCursor(5, 7);
                     w.write("x");
                     w.moveCursor(1, 4);
                   },
                   "\x1b[7;5Hx\x1b[4;1H"},
        WriterCase{"along the row a column move; where the cursor stands, none",
                   [](ScreenWriter& w) {
                     w.moveCursor(3, 5);
                     w.write("ab");
                     // The writer counts the columns it prints: "ab" from column 3 leaves the
                     // cursor at 5, so reaching 9 on the same row takes just "\x1b[9G". After "c"
                     // the cursor is already at 10, and the next move sends nothing.
                     w.moveCursor(9, 5);
                     w.write("c");
                     w.moveCursor(10, 5);
                     w.write("d");
                     w.moveCursor(1, 6);
                   },
                   "\x1b[5;3Hab\x1b[9Gcd\x1b[6;1H"},
        WriterCase{"after a line end, a control character or the right edge: the whole position",
                   [](ScreenWriter& w) {
                     w.moveCursor(1, 2);
                     w.write("a\n");
                     // A line feed leaves the tracked position unknown, and so does the tab below.
                     // A column-only move would rely on a row the writer can no longer vouch for,
                     // so the full position is sent.
                     w.moveCursor(1, 2);
                     w.write("\t");
                     w.moveCursor(79, 9);
                     w.write("yz");
                     // "yz" fills columns 79 and 80. Terminals differ in where the cursor stands
                     // after the last column, so row and column are both sent although the row is
                     // the same.
                     w.moveCursor(80, 9);
                     w.write("!");
                     w.clearScreen();
                     // Clearing homes the cursor to 1;1, a known position again, so a move along
                     // row 1 is the short "\x1b[4G".
                     w.moveCursor(4, 1);
                     w.write("x");
                   },
                   "\x1b[2;1Ha\n\x1b[2;1H\t\x1b[9;79Hyz\x1b[9;80H!"
                   "\x1b[2J\x1b[H\x1b[4Gx"},
        WriterCase{"clearing: the colours first, the line from the position asked for",
                   [](ScreenWriter& w) {
                     // Many terminals fill erased cells with the current background, so the colour
                     // must go out before the erase. The move to 3;3 is dropped because the clear
                     // homes the cursor anyway.
                     w.setTextBackground(4);
                     w.moveCursor(3, 3);
                     w.clearScreen();
                     w.moveCursor(2, 9);
                     // Unlike a full clear, this erases from the cursor, so the pending move to
                     // 9;2 has to be sent first.
                     w.clearToLineEnd();
                   },
                   "\x1b[41m\x1b[2J\x1b[H\x1b[9;2H\x1b[K"},
        WriterCase{"the PC palette in ANSI order, bright colours as 90s",
                   [](ScreenWriter& w) {
                     // The PC palette has blue as 1 and red as 4, ANSI the reverse, so those two
                     // bits swap. Colour 1 becomes 34; 14 is 8 + 6, where 6 turns into 3 and the 8
                     // selects the 90s, giving 93.
                     for (const int colour : {0, 1, 2, 3, 4, 5, 6, 7, 9, 14, 15}) {
                       w.setTextColor(colour);
                       w.write(".");
                     }
                   },
                   "\x1b[30m.\x1b[34m.\x1b[32m.\x1b[36m.\x1b[31m.\x1b[35m.\x1b[33m."
                   "\x1b[37m.\x1b[94m.\x1b[93m.\x1b[97m."},
        WriterCase{"backgrounds 0 to 7, higher ones folded",
                   [](ScreenWriter& w) {
                     w.setTextBackground(1);
                     w.write(".");
                     w.setTextBackground(6);
                     w.write(".");
                     // 12 folds to 12 - 8 = 4, PC red, which is ANSI 1 and so 41.
                     w.setTextBackground(12);
                     w.write(".");
                   },
                   "\x1b[44m.\x1b[43m.\x1b[41m."},
        WriterCase{"both colours in one sequence; a change undone before text is not sent",
                   [](ScreenWriter& w) {
                     w.setTextColor(1);
                     w.setTextBackground(7);
                     w.write("x");
                     w.setTextColor(15);
                     w.setTextBackground(0);
                     // Back to the colours that "x" was written in. Only the state when text
                     // arrives counts, so "y" follows "x" with nothing between.
                     w.setTextColor(1);
                     w.setTextBackground(7);
                     w.write("y");
                     w.setTextColor(15);
                     w.setTextBackground(0);
                   },
                   "\x1b[34;47mxy\x1b[97;40m"},
        WriterCase{"a colour already set is not sent again, until forgotten",
                   [](ScreenWriter& w) {
                     w.setTextColor(12);
                     w.write("a");
                     w.setTextColor(12);
                     // Only the background differs from what was sent, so the sequence carries 44
                     // alone and does not repeat the 91.
                     w.setTextBackground(1);
                     w.write("b");
                     w.setTextBackground(1);
                     w.write("c");
                     // Drops the record of what the terminal has, so the same two colours are sent
                     // once more, now together.
                     w.forgetColours();
                     w.setTextColor(12);
                     w.setTextBackground(1);
                     w.write("d");
                   },
                   "\x1b[91ma\x1b[44mbc\x1b[91;44md"},
        WriterCase{"text between sequences stays in order",
                   [](ScreenWriter& w) {
                     w.write("A=");
                     w.setTextColor(14);
                     w.write("12\n");
                   },
                   "A=\x1b[93m12\n"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(ScreenWriter, WithoutAScreenOnlyTheTextIsWrittenAndNoResetIsNeeded) {
  ScreenWriter writer(false, false);
  writer.moveCursor(2, 2);
  writer.setTextColor(4);
  writer.clearScreen();
  writer.write("plain\n");
  EXPECT_EQ(writer.bytes(), "plain\n");
  EXPECT_FALSE(writer.escapesWritten());
}

TEST(ScreenWriter, LineEndsExpandedForASinkWithoutOutputProcessing) {
  ScreenWriter writer(true, true);
  writer.write("one\ntwo\n\nthree\r\n");
  // Each line feed gains a carriage return, even one that already has it: "\r\n" becomes "\r\r\n".
  EXPECT_EQ(writer.bytes(), "one\r\ntwo\r\n\r\nthree\r\r\n");
  writer.clear();
  EXPECT_EQ(writer.bytes(), "");
  EXPECT_FALSE(writer.escapesWritten());
  writer.clearToLineEnd();
  EXPECT_TRUE(writer.escapesWritten());
}

TEST(ScreenWriter, TheWindowSizeBoundsPositionsAndAnUnknownSizeIs80By25) {
  ScreenWriter writer(true, false);
  writer.setWindowSize(100, 30);
  writer.moveCursor(100, 30);
  // A size of 0 falls back to 80 x 25. The pending move to 100;30 was checked against the size in
  // force when it was asked for and survives; the same move asked for below is now outside and
  // ignored.
  writer.setWindowSize(0, 0);
  EXPECT_EQ(writer.columns(), 80);
  EXPECT_EQ(writer.rows(), 25);
  writer.moveCursor(100, 30);
  EXPECT_EQ(writer.bytes(), "\x1b[30;100H");
}

TEST(ScreenWriter, TheEndLeavesNormalColoursAndAFreshLineBelowAPicture) {
  ScreenWriter writer(true, false);
  writer.write("text only\n");
  EXPECT_EQ(writer.endSequence(), "");  // nothing to undo
  // A requested colour is enough to need the reset, even with no text written in it.
  writer.setTextColor(3);
  EXPECT_EQ(writer.endSequence(), "\x1b[0m\x1b[?25h");
  writer.moveCursor(1, 20);
  // Row 24 is the lowest position asked for and marks the picture's bottom, although no text was
  // written there.
  writer.moveCursor(5, 24);
  writer.moveCursor(1, 1);  // the last position is not the picture's bottom
  EXPECT_EQ(writer.endSequence(), "\x1b[0m\x1b[24;1H\r\n\x1b[?25h");
  writer.clearScreen();  // the picture is gone: what follows is plain text
  writer.write("R(un or S(how mode?\n");
  EXPECT_EQ(writer.endSequence(), "\x1b[0m\x1b[?25h");
}

}  // namespace
}  // namespace quambo
