/*
 * An in-memory terminal: writes change a grid of coloured cells, and reads take their input from a
 * script instead of a keyboard. Text goes through write to putCharacter, which places one
 * character at the cursor in the current colours and calls lineFeed to change rows, scrolling at
 * the bottom. On the input side, readKey takes script bytes one at a time, while readLine and
 * readLineChar load whole lines through loadLine and share the state in lines_. Both sides use one
 * script position, so a byte taken by one kind of read is gone for the others.
 */
#include "support/test_screen.h"

#include <algorithm>
#include <cassert>

namespace quambo {

TestScreen::TestScreen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

// Columns and rows count from 1, so on an 80-column screen column 3 of row 2 is index 82. Nothing
// is checked here: the caller must pass a position inside the grid.
ScreenCell& TestScreen::at(int column, int row) {
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

const ScreenCell& TestScreen::cell(int column, int row) const {
  assert(column >= 1 && column <= columns_ && row >= 1 && row <= rows_);
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

std::string TestScreen::cellText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text.push_back(cell(column, row).character);
  return text;
}

void TestScreen::moveCursor(int column, int row) {
  // A position outside the window is ignored whole: the cursor stays and a pending wrap stays
  // pending.
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return;
  wrapPending_ = false;
  cursorColumn_ = column;
  cursorRow_ = row;
}

void TestScreen::clearScreen() {
  for (ScreenCell& c : cells_) c = ScreenCell{' ', foreground_, background_};
  wrapPending_ = false;
  cursorColumn_ = 1;
  cursorRow_ = 1;
}

void TestScreen::clearToLineEnd() {
  // After a full row the cursor still stands on the last column, so clearing here blanks the
  // character just written there.
  wrapPending_ = false;
  for (int column = cursorColumn_; column <= columns_; ++column) {
    at(column, cursorRow_) = ScreenCell{' ', foreground_, background_};
  }
}

void TestScreen::setTextColor(int colour) {
  // Only the low four bits count, so 23 gives 7; the background keeps three, so 12 gives 4.
  foreground_ = colour & 15;
}
void TestScreen::setTextBackground(int colour) {
  background_ = colour & 7;
}

void TestScreen::write(std::string_view text) {
  // The transcript keeps the raw bytes, control characters included, even after their cells are
  // overwritten or scrolled away.
  transcript_.append(text);
  for (const char c : text) putCharacter(c);
}

// A character written in the last column leaves the cursor there with a wrap
// pending, as a terminal does: the next character goes to the next row, while a
// line end or a carriage return right after the full row acts on it as usual.
void TestScreen::putCharacter(char c) {
  switch (c) {
    case '\r':
      cursorColumn_ = 1;
      wrapPending_ = false;
      return;
    case '\n':
      wrapPending_ = false;
      lineFeed();
      return;
    case '\b':
      wrapPending_ = false;
      if (cursorColumn_ > 1) --cursorColumn_;
      return;
    case '\a':
      ++bellCount_;
      return;
    default:
      if (wrapPending_) {
        wrapPending_ = false;
        lineFeed();
      }
      at(cursorColumn_, cursorRow_) = ScreenCell{c, foreground_, background_};
      if (cursorColumn_ < columns_) {
        ++cursorColumn_;
      } else {
        wrapPending_ = true;
      }
  }
}

// Column 1 of the next row; below the last row the window scrolls up one row.
void TestScreen::lineFeed() {
  cursorColumn_ = 1;
  if (cursorRow_ < rows_) {
    ++cursorRow_;
    return;
  }
  const auto width = static_cast<std::ptrdiff_t>(columns_);
  // The ranges overlap, which std::copy allows because the destination starts before the source.
  // The last row keeps its old text until the loop below blanks it.
  std::copy(cells_.begin() + width, cells_.end(), cells_.begin());
  for (int column = 1; column <= columns_; ++column) {
    at(column, rows_) = ScreenCell{' ', foreground_, background_};
  }
}

void TestScreen::resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  cells_.assign(static_cast<std::size_t>(columns * rows),
                ScreenCell{' ', foreground_, background_});
  cursorColumn_ = 1;
  cursorRow_ = 1;
  resized_ = true;
}

bool TestScreen::takeWindowResized() {
  // Reading clears the mark, so several resizes between two calls are reported once.
  const bool resized = resized_;
  resized_ = false;
  return resized;
}

int TestScreen::nextScriptByte() {
  if (scriptPosition_ == script_.size()) return kEndOfInput;
  // The cast keeps bytes above 127 from turning negative: 0xFF is returned as 255.
  return static_cast<unsigned char>(script_[scriptPosition_++]);
}

int TestScreen::readKey() {
  ++flushCount_;
  // Waiting keys come before the script and are delivered even once line input has ended.
  if (!waitingKeys_.empty()) {
    const int key = waitingKeys_.front();
    waitingKeys_.pop_front();
    return key;
  }
  if (lines_.inputEnded) return kEndOfInput;
  const int c = nextScriptByte();
  return c == '\n' ? kKeyEnter : c;
}

LineStep TestScreen::loadLine(std::string& text) {
  LineEditor editor;
  LineStep step = LineStep::Going;
  while (step == LineStep::Going) step = takePipeByte(editor, nextScriptByte(), ctrlZEndsInput);
  text = std::move(editor.text);
  return step;
}

std::optional<std::string> TestScreen::readLine() {
  ++flushCount_;
  return takeRestOfLine(lines_, [this](std::string& text) { return loadLine(text); });
}

int TestScreen::readLineChar() {
  ++flushCount_;
  return takeLineChar(lines_, [this](std::string& text) { return loadLine(text); });
}

void TestScreen::skipLine() {
  dropRestOfLine(lines_);
}

}  // namespace quambo
