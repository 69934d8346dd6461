// The show-mode screen. Layout, columns and rows counted from 1:
//
//   row 5       the register line, 76 columns
//   row 6       the column header: four blanks, the numbers 0 to 15, five blanks
//   rows 7-22   the grid: the row's first address, its 16 cells of 4 columns
//               (columns 5 to 68), a blank, the row's last address (70 to 73)
//   rows 23-25  the legend: the numbers 1 to 15 in decimal, hexadecimal and bits
//
// Rows 1 to 4 belong to the questions and to the program's input and output.
// Labels, header and legend are drawn in the highlight colours, cells in the
// normal colours unless they belong to the instruction at the program counter or
// are the cell last accessed. Every operation leaves the normal colours set.
//
// Speed: in fast mode this is drawn once per instruction, so each operation
// builds its text in small fixed buffers, writes whole runs of text at once and
// changes colours only when they differ from what it set last. Nothing is
// written outside the window, so a small window shows the top left of the
// picture instead of wrapping and scrolling it.

#include "emulator/show_display.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>

#include "common/instruction_set.h"
#include "common/text_format.h"
#include "console/console.h"

namespace quambo {
namespace {

constexpr int kNormalText = 15;          // white
constexpr int kNormalBackground = 0;     // black
constexpr int kHighlightText = 1;        // blue
constexpr int kHighlightBackground = 7;  // light grey
constexpr int kOutputRow = 3;            // the program's latest output
constexpr int kAccessCursorRow = 4;      // where the cursor waits after an access is marked
constexpr int kRegisterRow = 5;          // the register line
constexpr int kHeaderRow = 6;            // the column header
constexpr int kFirstGridRow = 7;         // the grid row of addresses 0 to 15
constexpr int kLegendRow = 23;           // the first legend line
constexpr int kFirstCellColumn = 5;      // the cell of an address ending in 0
constexpr int kCellWidth = 4;            // every cell, label and header number
constexpr int kGapColumn = 69;           // the blank between a row's cells and its last label
constexpr int kRegisterLineWidth = 76;   // both forms of the register line

constexpr std::array<std::string_view, 3> kLegend = {
    "   1 1 0001     2 2 0010     3 3 0011     4 4 0100     5 5 0101   PRESS  ",
    "   6 6 0110     7 7 0111     8 8 1000     9 9 1001    10 A 1010 <ESC>  TO",
    "  11 B 1011    12 C 1100    13 D 1101    14 E 1110    15 F 1111 INTERRUPT",
};
static_assert(kLegend[0].size() == 73 && kLegend[1].size() == 73 && kLegend[2].size() == 73);

int cellColumn(std::uint8_t address) {
  return (address % 16) * kCellWidth + kFirstCellColumn;
}
int cellRow(std::uint8_t address) {
  return address / 16 + kFirstGridRow;
}

// The value form of a cell: two hexadecimal digits after two blanks.
void addHexCell(TextLine& text, std::uint8_t byte) {
  text.add("  ");
  text.add(hexByte(byte));
}

// The value form of a byte: hexadecimal after two blanks, or decimal in 4 columns.
void addValue(TextLine& text, std::uint8_t byte, bool hex) {
  if (hex) {
    addHexCell(text, byte);
  } else {
    text.add(decimalField(byte));
  }
}
static_assert(decimalField(0).size() == kCellWidth && hexByte(0).size() + 2 == kCellWidth);

// A's bits and A as a signed number: " (10000000 -128) ".
void addAccumulatorBits(TextLine& text, std::uint8_t accumulator) {
  text.add(" (");
  text.add(binaryByte(accumulator));
  text.addRightAligned(accumulator < 128 ? accumulator : accumulator - 256, 5);
  text.add(") ");
}

// Draws the pieces of one operation: text at a place, cut at the window's
// edges, in the normal or highlight colours. It sets colours only when they
// change and moves the cursor only when it is not already where the text goes.
// It starts out knowing nothing: what others did before is not assumed. The
// bottom right corner of the window is left alone, as a character there would
// scroll the whole window on some screens.
class Pen {
 public:
  explicit Pen(Console& console)
      : console_(console),
        columns_(console.windowColumns() > 0 ? console.windowColumns() : INT_MAX),
        rows_(console.windowRows() > 0 ? console.windowRows() : INT_MAX) {}

  void use(bool highlighted) {
    const int wanted = highlighted ? 1 : 0;
    if (wanted == colours_) return;
    console_.setTextColor(highlighted ? kHighlightText : kNormalText);
    console_.setTextBackground(highlighted ? kHighlightBackground : kNormalBackground);
    colours_ = wanted;
  }
  void moveTo(int column, int row) {
    console_.moveCursor(column, row);
    cursorColumn_ = column;
    cursorRow_ = row;
  }
  void paint(int column, int row, std::string_view text, bool highlighted) {
    if (row > rows_) return;
    const int lastColumn = row == rows_ ? columns_ - 1 : columns_;
    const int shown = std::min(static_cast<int>(text.size()), lastColumn - column + 1);
    if (shown <= 0) return;
    if (column != cursorColumn_ || row != cursorRow_) console_.moveCursor(column, row);
    use(highlighted);
    console_.write(text.substr(0, static_cast<std::size_t>(shown)));
    cursorColumn_ = column + shown;
    cursorRow_ = row;
    // A write into the last column leaves the cursor on the next row.
    if (cursorColumn_ > columns_) cursorColumn_ = 0;
  }
  bool isVisibleRow(int row) const { return row <= rows_; }

 private:
  Console& console_;
  int columns_;           // the window's width
  int rows_;              // the window's height
  int colours_ = -1;      // 1 highlight, 0 normal, -1 not set yet by this operation
  int cursorColumn_ = 0;  // where the cursor stands, 0 when not known
  int cursorRow_ = 0;     // its row
};

// Writes one cell in the given form and colours and remembers how it looks.
void drawCell(ShowDisplay& display, Pen& pen, std::uint8_t address, bool codeForm,
              bool highlighted) {
  const std::uint8_t byte = display.memory[address];
  TextLine text;
  if (codeForm) {
    text.add(' ');
    for (const char c : display.names[byte]) text.add(c);
  } else {
    addValue(text, byte, display.hexDisplay);
  }
  pen.paint(cellColumn(address), cellRow(address), text.view(), highlighted);
  display.shownCells[address] = ShownCell{codeForm, highlighted};
}

void drawInstructionCells(ShowDisplay& display, Pen& pen, std::uint8_t address, bool highlighted) {
  pen.use(highlighted);
  drawCell(display, pen, address, display.codeDisplay, highlighted);
  // An operand cell never shows the code form.
  if (isTwoByteOpcode(display.memory[address])) {
    drawCell(display, pen, static_cast<std::uint8_t>(address + 1), false, highlighted);
  }
  if (highlighted) pen.use(false);
}

// The header and the grid, each cell as `shownCells` says it looks.
void drawHeaderAndGrid(ShowDisplay& display, Pen& pen) {
  const bool hex = display.hexDisplay;
  {
    TextLine header;
    header.add("    ");
    for (int number = 0; number < 16; ++number) {
      addValue(header, static_cast<std::uint8_t>(number), hex);
    }
    header.add("     ");
    pen.paint(1, kHeaderRow, header.view(), true);
  }
  for (int gridRow = 0; gridRow < 16; ++gridRow) {
    const int row = kFirstGridRow + gridRow;
    const auto first = static_cast<std::uint8_t>(gridRow * 16);
    TextLine label;
    addValue(label, first, hex);
    pen.paint(1, row, label.view(), true);
    int column = kFirstCellColumn;
    // Neighbouring cells in the same colours go out as one piece.
    TextLine run;
    bool runHighlighted = false;
    for (int offset = 0; offset < 16; ++offset) {
      const auto address = static_cast<std::uint8_t>(first + offset);
      const ShownCell shown = display.shownCells[address];
      if (shown.highlighted != runHighlighted && !run.view().empty()) {
        pen.paint(column, row, run.view(), runHighlighted);
        column += static_cast<int>(run.view().size());
        run = TextLine{};
      }
      runHighlighted = shown.highlighted;
      const std::uint8_t byte = display.memory[address];
      if (shown.codeForm) {
        run.add(' ');
        for (const char c : display.names[byte]) run.add(c);
      } else {
        addValue(run, byte, hex);
      }
    }
    if (runHighlighted) {
      pen.paint(column, row, run.view(), true);
      pen.paint(kGapColumn, row, " ", false);
    } else {
      run.add(' ');
      pen.paint(column, row, run.view(), false);
    }
    label = TextLine{};
    addValue(label, static_cast<std::uint8_t>(first + 15), hex);
    pen.paint(kGapColumn + 1, row, label.view(), true);
  }
  pen.use(false);
}

void drawLegend(Pen& pen) {
  for (int line = 0; line < 3; ++line) {
    pen.paint(1, kLegendRow + line, kLegend[line], true);
  }
  pen.use(false);
}

// After the window changed size: the screen blanked and the picture drawn again
// as it was. A terminal may have moved or rewrapped anything on the screen, the
// top rows too, so they are blanked as well, except when the run has just
// stopped: then row 2 holds the termination message, written since.
void redrawAfterResize(ShowDisplay& display, const MachineState& state) {
  display.registerLineKnown = false;
  Pen pen(display.console);
  pen.use(false);
  if (state.status == RunStatus::Running) {
    display.console.clearScreen();
  } else {
    for (int row = kOutputRow; pen.isVisibleRow(row); ++row) {
      pen.moveTo(1, row);
      display.console.clearToLineEnd();
    }
  }
  drawHeaderAndGrid(display, pen);
  drawLegend(pen);
}

// The register line's text, 76 columns.
TextLine registerLineText(const ShowDisplay& display, const MachineState& state) {
  TextLine line;
  for (const char c : display.names[state.currentOpcode]) line.add(c);
  line.add(' ');
  const bool twoByte = isTwoByteOpcode(state.currentOpcode);
  if (display.hexDisplay) {
    if (twoByte) {
      addHexCell(line, state.currentOperand);
      line.add(" : ");
    } else {
      line.add("     : ");
    }
    line.add("PC =");
    addHexCell(line, state.programCounter);
    line.add(" A =");
    addHexCell(line, state.accumulator);
    addAccumulatorBits(line, state.accumulator);
    line.add("X =");
    addHexCell(line, state.indexRegister);
    line.add(" SP =");
    addHexCell(line, state.stackPointer);
    line.add(" Z=");
  } else {
    if (twoByte) {
      line.addRightAligned(state.currentOperand, 4);
      line.add(" : ");
    } else {
      line.add("     : ");
    }
    line.add("PC = ");
    line.addRightAligned(state.programCounter, 3);
    line.add(" A = ");
    line.addRightAligned(state.accumulator, 3);
    addAccumulatorBits(line, state.accumulator);
    line.add("X = ");
    line.addRightAligned(state.indexRegister, 3);
    line.add(" SP = ");
    line.addRightAligned(state.stackPointer, 3);
    line.add(" Z=");
  }
  line.add(state.zeroFlag ? '1' : '0');
  line.add(" N=");
  line.add(state.negativeFlag ? '1' : '0');
  line.add(" C=");
  line.add(state.carryFlag ? '1' : '0');
  line.add(" V=");
  line.add(state.overflowFlag ? '1' : '0');
  return line;
}

// Writes the register line whole: row 5 cleared, then the text.
void writeRegisterLine(ShowDisplay& display, Pen& pen, const MachineState& state) {
  display.registerLineKnown = false;
  if (!pen.isVisibleRow(kRegisterRow)) return;
  const TextLine line = registerLineText(display, state);
  pen.use(false);
  pen.moveTo(1, kRegisterRow);
  display.console.clearToLineEnd();
  pen.paint(1, kRegisterRow, line.view(), false);
  std::copy(line.view().begin(), line.view().end(), display.registerLineShown.begin());
  // Where a line end after the register line leaves the cursor.
  pen.moveTo(1, kRegisterRow + 1);
}

// True for the instructions that may write on the screen while they run: the
// break point question, and the input and output instructions with their
// labels, echo and output, whose line ends can reach row 5.
bool talksToUser(std::uint8_t opcode) {
  const OperandKind kind = operandKind(opcode);
  return kind == OperandKind::BreakPoint || kind == OperandKind::InputOutput;
}

// The register line of a step. When row 5 still shows the line written last,
// only the columns that changed are written again; the row ends up exactly as
// a whole rewrite would leave it.
void updateRegisterLine(ShowDisplay& display, Pen& pen, const MachineState& state) {
  if (!display.registerLineKnown) {
    writeRegisterLine(display, pen, state);
  } else {
    const TextLine line = registerLineText(display, state);
    const std::string_view text = line.view();
    auto& shown = display.registerLineShown;
    // Changed columns closer together than a cursor move costs go out as one piece.
    constexpr int kWorthAMove = 8;
    int column = 0;
    while (column < kRegisterLineWidth) {
      if (text[static_cast<std::size_t>(column)] == shown[static_cast<std::size_t>(column)]) {
        ++column;
        continue;
      }
      int end = column + 1;  // one past the last changed column of this piece
      for (int next = end; next < kRegisterLineWidth && next - end < kWorthAMove; ++next) {
        if (text[static_cast<std::size_t>(next)] != shown[static_cast<std::size_t>(next)]) {
          end = next + 1;
        }
      }
      const auto start = static_cast<std::size_t>(column);
      const auto length = static_cast<std::size_t>(end - column);
      pen.paint(column + 1, kRegisterRow, text.substr(start, length), false);
      std::copy_n(text.begin() + column, length, shown.begin() + column);
      column = end;
    }
    pen.use(false);
    pen.moveTo(1, kRegisterRow + 1);
  }
  display.registerLineKnown = pen.isVisibleRow(kRegisterRow) && !talksToUser(state.currentOpcode);
}

}  // namespace

void writeHexCell(Console& console, std::uint8_t byte) {
  TextLine text;
  addHexCell(text, byte);
  console.write(text.view());
}

void writeAccumulatorBits(Console& console, const MachineState& state) {
  TextLine text;
  addAccumulatorBits(text, state.accumulator);
  console.write(text.view());
}

void writeRegisterLine(ShowDisplay& display, const MachineState& state) {
  Pen pen(display.console);
  writeRegisterLine(display, pen, state);
}

void drawInstructionCells(ShowDisplay& display, std::uint8_t address, bool highlighted) {
  Pen pen(display.console);
  drawInstructionCells(display, pen, address, highlighted);
  pen.use(false);
}

void drawShowScreen(ShowDisplay& display) {
  // The picture is drawn whole now, so a resize before this needs no redraw.
  display.console.takeWindowResized();
  Pen pen(display.console);
  display.shownCells.fill(ShownCell{});
  display.registerLineKnown = false;
  drawHeaderAndGrid(display, pen);
  // The code walk: decode instructions from codeWalkStart up to the first byte
  // that is no opcode (data, or a byte never assembled); it never wraps past 255.
  if (display.codeDisplay) {
    int address = display.codeWalkStart;
    while (address <= 255 && isValidOpcode(display.memory[static_cast<std::size_t>(address)])) {
      const auto at = static_cast<std::uint8_t>(address);
      drawInstructionCells(display, pen, at, false);
      address += isTwoByteOpcode(display.memory[at]) ? 2 : 1;
    }
  }
  drawLegend(pen);
}

void refreshShowDisplay(ShowDisplay& display, const MachineState& state) {
  if (display.console.takeWindowResized()) redrawAfterResize(display, state);
  Pen pen(display.console);
  // The previous instruction loses its highlight, redrawn from the bytes now in
  // memory; at the same address it would be highlighted again at once.
  if (display.lastPcShown != state.programCounter) {
    drawInstructionCells(display, pen, display.lastPcShown, false);
  }
  display.lastPcShown = state.programCounter;
  drawInstructionCells(display, pen, state.programCounter, true);
  updateRegisterLine(display, pen, state);
}

void markAccessedCell(ShowDisplay& display, std::uint8_t address) {
  Pen pen(display.console);
  pen.use(false);
  // The previous access loses its highlight; the same cell is highlighted again at once.
  if (display.lastCellShown != address) {
    drawCell(display, pen, display.lastCellShown, false, false);
  }
  pen.use(true);
  drawCell(display, pen, address, false, true);
  pen.use(false);
  display.lastCellShown = address;
  pen.moveTo(1, kAccessCursorRow);
}

}  // namespace quambo
