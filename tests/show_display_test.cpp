// The show-mode picture, read back cell by cell from the recording screen.
// Every expected row is written out from the screen layout: cells of 4 columns
// from column 5, labels in columns 1-4 and 70-73, header on row 6, register line
// on row 5, legend on rows 23-25. In the colour masks 'h' is blue on light grey
// and 'n' is white on black.

#include "emulator/show_display.h"

#include <gtest/gtest.h>

#include <string>

#include "common/instruction_set.h"
#include "support/test_screen.h"

namespace quambo {
namespace {

// The opcode of a mnemonic, checked while compiling.
consteval std::uint8_t op(std::string_view mnemonic) {
  return opcodeOf(mnemonic);
}

// A count of zero or below gives an empty string. The masks and rows are built from this, so
// repeat("  FF", 16) stands for the 64 columns of a full row of untouched cells.
std::string repeat(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// Label, 16 cells, blank, label: the colours of a grid row with no cell highlighted.
const std::string kPlainRowMask = repeat("h", 4) + repeat("n", 65) + repeat("h", 4);

// The legend pairs a number with its hexadecimal digit and its four bits, and reads the same in
// both radixes. Each of the three rows must stay exactly 73 characters long, because expectRow
// refuses a text whose length differs from its 73-letter mask.
const std::string kLegend1 =
    "   1 1 0001     2 2 0010     3 3 0011     4 4 0100     5 5 0101   PRESS  ";
const std::string kLegend2 =
    "   6 6 0110     7 7 0111     8 8 1000     9 9 1001    10 A 1010 <ESC>  TO";
const std::string kLegend3 =
    "  11 B 1011    12 C 1100    13 D 1101    14 E 1110    15 F 1111 INTERRUPT";

class ShowDisplayTest : public ::testing::Test {
 protected:
  ShowDisplayTest() {
    memory.fill(255);
    buildDisplayMnemonics(names);
  }

  void load(std::uint8_t address, std::initializer_list<std::uint8_t> bytes) {
    // The address is a single byte, so loading past 255 carries on at address 0.
    for (const std::uint8_t byte : bytes) memory[address++] = byte;
  }

  // The start of a run: the screen cleared, then the whole picture.
  void startRun() {
    screen.setTextColor(15);
    screen.setTextBackground(0);
    screen.clearScreen();
    drawShowScreen(display);
  }

  // One step as run control makes it: the refresh with PC at `pc`.
  void refreshAt(std::uint8_t pc) {
    // The opcode and operand are copied out of memory at this moment. A test that changes memory
    // must do so before this call if the register line is to show the new bytes.
    state.programCounter = pc;
    state.currentOpcode = memory[pc];
    // The sum is an int, so at 255 it would be 256. The cast brings it back to 0, where the
    // operand of an instruction at the last address lies.
    state.currentOperand = memory[static_cast<std::uint8_t>(pc + 1)];
    refreshShowDisplay(display, state);
  }

  // Compares columns 1 to text.size() of a row, characters and colours.
  void expectRow(int row, const std::string& text, const std::string& mask) {
    // The lengths are compared first, so a slip in a handwritten row or mask is reported as such
    // instead of as a display error. A failure here leaves this helper only; the calling test goes
    // on.
    ASSERT_EQ(text.size(), mask.size()) << "row " << row;
    std::string shown;
    std::string colours;
    for (int column = 1; column <= static_cast<int>(text.size()); ++column) {
      const ScreenCell& cell = screen.cell(column, row);
      shown.push_back(cell.character);
      // Colour 1 on 7 becomes 'h' and 15 on 0 becomes 'n'. Any other pair becomes '?', which no
      // expected mask contains, so a half-set colour cannot pass.
      if (cell.foreground == 1 && cell.background == 7) {
        colours.push_back('h');
      } else if (cell.foreground == 15 && cell.background == 0) {
        colours.push_back('n');
      } else {
        colours.push_back('?');
      }
    }
    EXPECT_EQ(shown, text) << "row " << row;
    EXPECT_EQ(colours, mask) << "row " << row;
  }

  void expectNormalColoursSet() {
    EXPECT_EQ(screen.foreground(), 15);
    EXPECT_EQ(screen.background(), 0);
  }

  // The order of these members matters: display is built from screen, memory and names, so they
  // must be declared before it. It is built before the constructor body fills memory and names, so
  // the tests rely on it seeing later changes to them.
  TestScreen screen{80, 25};
  Memory memory{};
  DisplayMnemonics names{};
  MachineState state{};
  ShowDisplay display{screen, memory, names};
};

// LDI 5, STA 20, OTC, HLT, then nothing assembled: the walk stops at address 6.
constexpr std::initializer_list<std::uint8_t> kSmallProgram = {op("LDI"), 5,         op("STA"),
                                                               20,        op("OTC"), op("HLT")};

// An opcode reached by the walk is shown as its mnemonic, while its operand stays a number: STA 20
// takes two cells, STA and 14. HLT at address 5 is followed by 255, which ends the walk.
TEST_F(ShowDisplayTest, StartPictureInHexadecimalWithCodes) {
  load(0, kSmallProgram);
  startRun();
  expectRow(6, "      00  01  02  03  04  05  06  07  08  09  0A  0B  0C  0D  0E  0F     ",
            repeat("h", 73));
  expectRow(7, "  00 LDI  05 STA  14 OTC HLT  FF  FF  FF  FF  FF  FF  FF  FF  FF  FF   0F",
            kPlainRowMask);
  expectRow(8, "  10" + repeat("  FF", 16) + "   1F", kPlainRowMask);
  expectRow(22, "  F0" + repeat("  FF", 16) + "   FF", kPlainRowMask);
  expectRow(23, kLegend1, repeat("h", 73));
  expectRow(24, kLegend2, repeat("h", 73));
  expectRow(25, kLegend3, repeat("h", 73));
  EXPECT_EQ(screen.cellText(25).substr(73), "       ");  // no line end after the last legend line
  // A line end on row 25 would scroll the picture up by one row. Rows 1 to 4 belong to the
  // messages and output, so row 1 has to be blank after the start.
  EXPECT_EQ(screen.cellText(1), std::string(80, ' '));
  expectNormalColoursSet();
}

TEST_F(ShowDisplayTest, StartPictureInDecimalWithCodes) {
  load(0, kSmallProgram);
  display.hexDisplay = false;
  startRun();
  expectRow(6, "       0   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15     ",
            repeat("h", 73));
  expectRow(7, "   0 LDI   5 STA  20 OTC HLT 255 255 255 255 255 255 255 255 255 255   15",
            kPlainRowMask);
  expectRow(8, "  16" + repeat(" 255", 16) + "   31", kPlainRowMask);
  expectRow(22, " 240" + repeat(" 255", 16) + "  255", kPlainRowMask);
  expectRow(23, kLegend1, repeat("h", 73));
  expectNormalColoursSet();
}

TEST_F(ShowDisplayTest, StartPictureWithByteValuesInBothRadixes) {
  load(0, kSmallProgram);
  display.codeDisplay = false;
  startRun();
  expectRow(7, "  00  1E  05  21  14  18  01  FF  FF  FF  FF  FF  FF  FF  FF  FF  FF   0F",
            kPlainRowMask);
  display.hexDisplay = false;
  startRun();
  expectRow(7, "   0  30   5  33  20  24   1 255 255 255 255 255 255 255 255 255 255   15",
            kPlainRowMask);
  expectRow(6, "       0   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15     ",
            repeat("h", 73));
}

TEST_F(ShowDisplayTest, RegisterLineInBothFormsForTheAccumulatorEdges) {
  struct Case {
    std::uint8_t opcode;   // the instruction shown
    std::uint8_t operand;  // its operand byte
    std::uint8_t pc;       // the program counter
    std::uint8_t a;        // the accumulator
    bool hex;              // hexadecimal form
    const char* expected;  // the 76 columns of row 5
  };
  const Case cases[] = {
      {op("LDI"), 5, 0, 128, true,
       "LDI   05 : PC =  00 A =  80 (10000000 -128) X =  03 SP =  FE Z=1 N=0 C=1 V=0"},
      {op("HLT"), 9, 17, 255, true,
       "HLT      : PC =  11 A =  FF (11111111   -1) X =  03 SP =  FE Z=1 N=0 C=1 V=0"},
      {op("JSR"), 200, 254, 127, true,
       "JSR   C8 : PC =  FE A =  7F (01111111  127) X =  03 SP =  FE Z=1 N=0 C=1 V=0"},
      {op("CLA"), 0, 255, 0, true,
       "CLA      : PC =  FF A =  00 (00000000    0) X =  03 SP =  FE Z=1 N=0 C=1 V=0"},
      {op("LDI"), 5, 0, 128, false,
       "LDI    5 : PC =   0 A = 128 (10000000 -128) X =   3 SP = 254 Z=1 N=0 C=1 V=0"},
      {op("HLT"), 9, 17, 255, false,
       "HLT      : PC =  17 A = 255 (11111111   -1) X =   3 SP = 254 Z=1 N=0 C=1 V=0"},
      {op("JSR"), 200, 254, 127, false,
       "JSR  200 : PC = 254 A = 127 (01111111  127) X =   3 SP = 254 Z=1 N=0 C=1 V=0"},
      {op("CLA"), 0, 255, 0, false,
       "CLA      : PC = 255 A =   0 (00000000    0) X =   3 SP = 254 Z=1 N=0 C=1 V=0"},
      {77, 30, 7, 0, true,
       "???      : PC =  07 A =  00 (00000000    0) X =  03 SP =  FE Z=1 N=0 C=1 V=0"},
      {kMacCode, 30, 7, 0, false,
       "MAC      : PC =   7 A =   0 (00000000    0) X =   3 SP = 254 Z=1 N=0 C=1 V=0"},
  };
  state.indexRegister = 3;
  state.stackPointer = 254;
  state.zeroFlag = true;
  state.carryFlag = true;
  for (const Case& c : cases) {
    state.currentOpcode = c.opcode;
    state.currentOperand = c.operand;
    state.programCounter = c.pc;
    state.accumulator = c.a;
    display.hexDisplay = c.hex;
    screen.moveCursor(1, 5);
    screen.write(std::string(80, 'x'));  // whatever was on the row before
    writeRegisterLine(display, state);
    expectRow(5, std::string(c.expected) + "    ", repeat("n", 80));
    EXPECT_EQ(screen.cursorColumn(), 1);
    EXPECT_EQ(screen.cursorRow(), 6);
    expectNormalColoursSet();
  }
}

// These are the two flags the previous test leaves clear, so between them the tests see each flag
// both set and clear. Offset 60 is column 61, the blank before Z.
TEST_F(ShowDisplayTest, FlagsAreShownEachInItsColumn) {
  state.negativeFlag = true;
  state.overflowFlag = true;
  writeRegisterLine(display, state);
  EXPECT_EQ(screen.cellText(5).substr(60, 16), " Z=0 N=1 C=0 V=1");
}

TEST_F(ShowDisplayTest, PiecesWriteAtTheCursor) {
  const std::pair<std::uint8_t, std::string> cases[] = {
      {128, " (10000000 -128) "},
      {255, " (11111111   -1) "},
      {127, " (01111111  127) "},
      {0, " (00000000    0) "},
  };
  for (const auto& [a, expected] : cases) {
    state.accumulator = a;
    screen.moveCursor(3, 2);
    writeAccumulatorBits(screen, state);
    // The piece is 17 columns wide with its outer blanks: the signed value takes four, enough for
    // -128. Offset 2 is column 3, where the cursor was put.
    EXPECT_EQ(screen.cellText(2).substr(2, 17), expected);
  }
  screen.moveCursor(1, 3);
  // Two calls without a cursor move in between show that a cell is four columns wide and leaves
  // the cursor at the start of the next one. 0x0F keeps its leading zero.
  writeHexCell(screen, 0xA7);
  writeHexCell(screen, 0x0F);
  EXPECT_EQ(screen.cellText(3).substr(0, 8), "  A7  0F");
}

TEST_F(ShowDisplayTest, TheInstructionHighlightMovesWithTheProgramCounter) {
  load(0, kSmallProgram);
  startRun();
  refreshAt(0);
  const std::string tail = repeat("  FF", 10) + " " + "  0F";
  expectRow(7, "  00 LDI  05 STA  14 OTC HLT" + tail,
            "hhhh" + repeat("h", 8) + repeat("n", 16) + repeat("n", 41) + "hhhh");
  expectRow(5, "LDI   05 : PC =  00 A =  00 (00000000    0) X =  00 SP =  00 Z=0 N=0 C=0 V=0",
            repeat("n", 76));
  expectNormalColoursSet();
  EXPECT_EQ(display.lastPcShown, 0);

  refreshAt(2);
  expectRow(7, "  00 LDI  05 STA  14 OTC HLT" + tail,
            "hhhh" + repeat("n", 8) + repeat("h", 8) + repeat("n", 8) + repeat("n", 41) + "hhhh");
  EXPECT_EQ(display.lastPcShown, 2);

  refreshAt(4);  // a one-byte instruction: only its own cell
  expectRow(7, "  00 LDI  05 STA  14 OTC HLT" + tail,
            "hhhh" + repeat("n", 16) + "hhhh" + repeat("n", 4) + repeat("n", 41) + "hhhh");
  expectRow(5, "OTC      : PC =  04 A =  00 (00000000    0) X =  00 SP =  00 Z=0 N=0 C=0 V=0",
            repeat("n", 76));
  expectNormalColoursSet();
}

// A step may write less than the whole line, but the row must end up as if it had been written
// afresh. The transcript length measures the saving and the row comparison proves the result.
TEST_F(ShowDisplayTest, EachStepLeavesTheRegisterLineExactlyAsAWholeRewrite) {
  load(0, kSmallProgram);
  startRun();
  refreshAt(0);
  state.accumulator = 5;
  const std::size_t before = screen.transcript().size();
  refreshAt(2);
  // Two cells lose the highlight and two gain it, four columns each, which gives 16. The 32 for
  // the register line is well below its 76 columns. A change in how updates are grouped will alter
  // this number even if the picture stays right.
  EXPECT_EQ(screen.transcript().size() - before, 16u + 32u);  // four cells, the changed columns
  expectRow(5, "STA   14 : PC =  02 A =  05 (00000101    5) X =  00 SP =  00 Z=0 N=0 C=0 V=0    ",
            repeat("n", 80));
  refreshAt(4);  // OTC writes its output on the screen: row 5 may have been written over
  screen.moveCursor(40, 5);
  // The x lands in column 40, which is blank in both the OTC line and the HLT line. Comparing old
  // and new text would therefore not find it, so after OTC the row has to be written without
  // relying on what was there. The carriage return puts yz at the start of the row.
  screen.write("x\ryz");
  state.carryFlag = true;
  refreshAt(5);
  expectRow(5, "HLT      : PC =  05 A =  05 (00000101    5) X =  00 SP =  00 Z=0 N=0 C=1 V=0    ",
            repeat("n", 80));
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.cursorRow(), 6);
}

TEST_F(ShowDisplayTest, AStoreIntoTheHighlightedOperandShowsTheNewValue) {
  load(0, {op("STA"), 1, op("HLT")});  // STA 1 stores over its own operand
  startRun();
  refreshAt(0);
  memory[1] = 7;  // what STA 1 does with A = 7
  markAccessedCell(display, 1);
  expectRow(7, "  00 STA  07 HLT" + repeat("  FF", 13) + "   0F",
            "hhhh" + repeat("h", 8) + repeat("n", 57) + "hhhh");
  expectRow(22, "  F0" + repeat("  FF", 16) + "   FF", kPlainRowMask);  // cell 255 rewritten first
  EXPECT_EQ(display.lastCellShown, 1);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.cursorRow(), 4);
  expectNormalColoursSet();

  refreshAt(2);  // the operand cell goes back to normal as part of the previous instruction
  expectRow(7, "  00 STA  07 HLT" + repeat("  FF", 13) + "   0F",
            "hhhh" + repeat("n", 8) + "hhhh" + repeat("n", 53) + "hhhh");
}

TEST_F(ShowDisplayTest, TheAccessHighlightMovesAndLeavesTheValueForm) {
  load(0, kSmallProgram);
  startRun();
  markAccessedCell(display, 2);  // an opcode cell: its value form while accessed
  expectRow(7, "  00 LDI  05  21  14 OTC HLT" + repeat("  FF", 10) + "   0F",
            "hhhh" + repeat("n", 8) + "hhhh" + repeat("n", 53) + "hhhh");
  markAccessedCell(display, 3);  // and afterwards too
  expectRow(7, "  00 LDI  05  21  14 OTC HLT" + repeat("  FF", 10) + "   0F",
            "hhhh" + repeat("n", 8) + "nnnn" + "hhhh" + repeat("n", 49) + "hhhh");
  memory[200] = 9;
  markAccessedCell(display, 200);
  markAccessedCell(display, 200);  // the same cell again stays highlighted
  expectRow(7, "  00 LDI  05  21  14 OTC HLT" + repeat("  FF", 10) + "   0F", kPlainRowMask);
  expectRow(19, "  C0" + repeat("  FF", 8) + "  09" + repeat("  FF", 7) + "   CF",
            "hhhh" + repeat("n", 32) + "hhhh" + repeat("n", 29) + "hhhh");
}

TEST_F(ShowDisplayTest, TheCodeWalkStopsAtTheFirstByteThatIsNoOpcode) {
  // INC, then data 74: the HLT and CLX after it are not decoded
  load(0, {op("INC"), 74, op("HLT"), op("CLX")});
  startRun();
  expectRow(7, "  00 INC  4A  01  09" + repeat("  FF", 12) + "   0F", kPlainRowMask);
  display.codeWalkStart = 2;
  startRun();
  expectRow(7, "  00  04  4A HLT CLX" + repeat("  FF", 12) + "   0F", kPlainRowMask);
}

TEST_F(ShowDisplayTest, NoMnemonicAnywhereWhenAddressZeroHoldsData) {
  // The byte 1 is the code of HLT, yet it shows as 01: 200 is no opcode and ends the walk before
  // it gets there.
  load(0, {200, 1, 2, 3});
  startRun();
  expectRow(7, "  00  C8  01  02  03" + repeat("  FF", 12) + "   0F", kPlainRowMask);
}

TEST_F(ShowDisplayTest, TheCodeWalkNeverWrapsPastTheLastAddress) {
  load(0, {1, 2});
  memory[255] = op("LDI");  // its operand is the byte at 0
  display.codeWalkStart = 255;
  startRun();
  expectRow(22, "  F0" + repeat("  FF", 15) + " LDI" + "   FF", kPlainRowMask);
  expectRow(7, "  00  01  02" + repeat("  FF", 14) + "   0F", kPlainRowMask);
}

TEST_F(ShowDisplayTest, TheOperandOfAnInstructionAt255IsDrawnAtAddressZero) {
  // 9 is also the code of CLX, so the start picture decodes this cell. The refresh at 255 must
  // redraw it as an operand, in number form and highlighted, on a different row from its opcode.
  load(0, {9});
  memory[255] = op("LDI");
  startRun();
  refreshAt(255);
  expectRow(22, "  F0" + repeat("  FF", 15) + " LDI" + "   FF",
            "hhhh" + repeat("n", 60) + "hhhh" + "n" + "hhhh");
  expectRow(7, "  00  09" + repeat("  FF", 15) + "   0F",
            repeat("h", 8) + repeat("n", 61) + "hhhh");
  expectRow(5, "LDI   09 : PC =  FF A =  00 (00000000    0) X =  00 SP =  00 Z=0 N=0 C=0 V=0",
            repeat("n", 76));
}

TEST_F(ShowDisplayTest, AnIllegalOpcodeAtThePcShowsItsNameInItsCell) {
  load(0, {kMacCode});
  startRun();
  refreshAt(0);
  expectRow(7, "  00 MAC" + repeat("  FF", 15) + "   0F",
            repeat("h", 8) + repeat("n", 61) + "hhhh");
  expectRow(5, "MAC      : PC =  00 A =  00 (00000000    0) X =  00 SP =  00 Z=0 N=0 C=0 V=0",
            repeat("n", 76));
}

TEST_F(ShowDisplayTest, TheRedrawAfterATerminationReportLeavesNoCellHighlighted) {
  load(0, {op("BRN"), 4, 200, 200, op("INC"), 77});  // BRN 4, data, INC, then an illegal opcode
  startRun();
  refreshAt(0);
  refreshAt(4);
  memory[2] = 100;
  markAccessedCell(display, 2);
  refreshAt(5);
  // Decoded as they ran: INC keeps its code form after the highlight moved on.
  expectRow(7, "  00 BRN  04  64  C8 INC ???" + repeat("  FF", 10) + "   0F",
            "hhhh" + repeat("n", 8) + "hhhh" + repeat("n", 8) + "hhhh" + repeat("n", 41) + "hhhh");
  state.accumulator = 1;  // as run control reports the stop: refresh, then the whole screen
  refreshShowDisplay(display, state);
  drawShowScreen(display);
  expectRow(7, "  00 BRN  04  64  C8  04  4D" + repeat("  FF", 10) + "   0F", kPlainRowMask);
  for (int row = 8; row <= 22; ++row) {
    SCOPED_TRACE(row);
    expectRow(row, screen.cellText(row).substr(0, 73), kPlainRowMask);
  }
  expectRow(5, "???      : PC =  05 A =  01 (00000001    1) X =  00 SP =  00 Z=0 N=0 C=0 V=0",
            repeat("n", 76));
  expectRow(25, kLegend3, repeat("h", 73));
  expectNormalColoursSet();
}

TEST_F(ShowDisplayTest, AResizeDrawsTheWholePictureAgainAtTheNextRefresh) {
  load(0, {op("BRN"), 4, 200, 200, op("INC"), op("HLT")});
  startRun();
  refreshAt(0);
  refreshAt(4);
  memory[2] = 6;
  markAccessedCell(display, 2);
  screen.moveCursor(1, 3);
  screen.write("Output (base 10)  6");
  screen.resize(80, 25);
  for (int row = 1; row <= 25; ++row) {  // what the terminal made of the old picture
    screen.moveCursor(1, row);
    screen.write("  40  FF  FF  FF");
  }
  refreshAt(5);
  for (int row = 1; row <= 4; ++row) EXPECT_EQ(screen.cellText(row), std::string(80, ' '));
  expectRow(6, "      00  01  02  03  04  05  06  07  08  09  0A  0B  0C  0D  0E  0F     ",
            repeat("h", 73));
  // As it was: the access highlight on 2, INC decoded, the highlight on HLT.
  expectRow(7, "  00 BRN  04  06  C8 INC HLT" + repeat("  FF", 10) + "   0F",
            "hhhh" + repeat("n", 8) + "hhhh" + repeat("n", 8) + "hhhh" + repeat("n", 41) + "hhhh");
  expectRow(8, "  10" + repeat("  FF", 16) + "   1F", kPlainRowMask);
  expectRow(5, "HLT      : PC =  05 A =  00 (00000000    0) X =  00 SP =  00 Z=0 N=0 C=0 V=0",
            repeat("n", 76));
  expectRow(23, kLegend1, repeat("h", 73));
  expectRow(25, kLegend3, repeat("h", 73));
  expectNormalColoursSet();
  // Once is enough: the next refresh rewrites only its cells.
  const std::size_t written = screen.transcript().size();
  refreshAt(5);
  EXPECT_LT(screen.transcript().size() - written, 120u);
}

TEST_F(ShowDisplayTest, AResizeAtTheStopKeepsTheTerminationMessage) {
  load(0, {77});
  startRun();
  refreshAt(0);
  screen.resize(80, 25);
  for (int row = 1; row <= 25; ++row) {
    screen.moveCursor(1, row);
    screen.write("  40  FF  FF  FF");
  }
  screen.moveCursor(1, 2);
  screen.write("Illegal opcode at 0");
  screen.clearToLineEnd();
  // The status is what sets this case apart from the previous test, where rows 1 to 4 are all
  // blanked. With the run stopped, row 2 holds the termination message and is kept, while the
  // leftovers on row 3 still go.
  state.status = RunStatus::IllegalOpcode;
  refreshAt(0);
  EXPECT_EQ(screen.cellText(2), "Illegal opcode at 0" + std::string(61, ' '));
  EXPECT_EQ(screen.cellText(3), std::string(80, ' '));
  expectRow(7, "  00 ???" + repeat("  FF", 15) + "   0F",
            repeat("h", 8) + repeat("n", 61) + "hhhh");
}

// Rows and columns beyond the window must be cut off rather than wrapped, as one wrapped row would
// shift those below it. In 60 columns there is room for the label and 14 cells: 4 + 14 * 4 = 60.
TEST_F(ShowDisplayTest, ASmallWindowShowsTheTopLeftWithoutScrolling) {
  screen.resize(60, 20);
  load(0, kSmallProgram);
  startRun();
  refreshAt(0);
  expectRow(6, "      00  01  02  03  04  05  06  07  08  09  0A  0B  0C  0D", repeat("h", 60));
  expectRow(7, "  00 LDI  05 STA  14 OTC HLT" + repeat("  FF", 8),
            "hhhh" + repeat("h", 8) + repeat("n", 48));
  expectRow(5, "LDI   05 : PC =  00 A =  00 (00000000    0) X =  00 SP =  00", repeat("n", 60));
  // Row 20, the last, holds addresses D0 to DF; its last column stays blank.
  expectRow(20, "  D0" + repeat("  FF", 13) + "  F", repeat("h", 4) + repeat("n", 55));
  // Writing in the bottom right corner can make a terminal scroll, so the row ends one column
  // early and its fourteenth cell shows a single F.
  EXPECT_EQ(screen.cell(60, 20).character, ' ');
  expectNormalColoursSet();
}

}  // namespace
}  // namespace quambo
