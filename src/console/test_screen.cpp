/*
 * Plays a console in memory: text written lands in a grid of coloured cells at a moving cursor,
 * and is also kept unchanged in a transcript. Input comes from a script read front to back, with
 * no waiting; keys and lines take their bytes from the same position in it. Line input loads one
 * line at a time, and readLine, readLineChar and skipLine share it until it is used up.
 */
#include "console/test_screen.h"

#include <algorithm>
#include <cassert>

namespace quambo {

TestScreen::TestScreen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

ScreenCell& TestScreen::at(int column, int row) {
  // Rows lie one after another: with 80 columns, column 3 of row 2 is cell 1 * 80 + 2 = 82.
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
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return;
  cursorColumn_ = column;
  cursorRow_ = row;
}

void TestScreen::clearScreen() {
  for (ScreenCell& c : cells_) c = ScreenCell{' ', foreground_, background_};
  cursorColumn_ = 1;
  cursorRow_ = 1;
}

void TestScreen::clearToLineEnd() {
  for (int column = cursorColumn_; column <= columns_; ++column) {
    at(column, cursorRow_) = ScreenCell{' ', foreground_, background_};
  }
}

void TestScreen::setTextColor(int colour) {
  foreground_ = colour & 15;
}
void TestScreen::setTextBackground(int colour) {
  background_ = colour & 7;
}

void TestScreen::write(std::string_view text) {
  transcript_.append(text);
  for (const char c : text) putCharacter(c);
}

void TestScreen::putCharacter(char c) {
  switch (c) {
    case '\r':
      cursorColumn_ = 1;
      return;
    case '\n':
      lineFeed();
      return;
    case '\b':
      if (cursorColumn_ > 1) --cursorColumn_;
      return;
    case '\a':
      ++bellCount_;
      return;
    default:
      at(cursorColumn_, cursorRow_) = ScreenCell{c, foreground_, background_};
      // Wraps at once, so the cursor never rests past the right edge, where at() would reach the
      // next row's cell. A character in the bottom right corner therefore scrolls the window.
      if (++cursorColumn_ > columns_) lineFeed();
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
  // The copy moves towards the front, so the overlap is harmless. The last row keeps its old cells
  // until the loop below blanks it.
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
  const bool resized = resized_;
  resized_ = false;
  return resized;
}

int TestScreen::nextScriptByte() {
  if (scriptPosition_ == script_.size()) return kEndOfInput;
  return static_cast<unsigned char>(script_[scriptPosition_++]);
}

int TestScreen::readKey() {
  ++flushCount_;
  // Waiting keys go first and leave the script position alone; line input does not look at them.
  if (!waitingKeys_.empty()) {
    const int key = waitingKeys_.front();
    waitingKeys_.pop_front();
    return key;
  }
  const int c = nextScriptByte();
  return c == '\n' ? kKeyEnter : c;
}

// Takes the script up to the next line feed, as a line read from a pipe; with
// ctrlZEndsInput a Ctrl-Z ends the line and the whole input.
bool TestScreen::loadLine() {
  line_.clear();
  linePosition_ = 0;
  int c = nextScriptByte();
  if (c == kEndOfInput) return false;
  while (c != kEndOfInput && c != '\n') {
    if (c == kKeyCtrlZ && ctrlZEndsInput) {
      // Drops the rest of the script, but the text before Ctrl-Z still counts as a line, even when
      // empty.
      scriptPosition_ = script_.size();
      break;
    }
    line_.push_back(static_cast<char>(c));
    c = nextScriptByte();
  }
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  lineLoaded_ = true;
  return true;
}

std::optional<std::string> TestScreen::readLine() {
  ++flushCount_;
  if (!lineLoaded_ && !loadLine()) return std::nullopt;
  // Only what readLineChar has left: after one character of "abc" this is "bc".
  std::string rest = line_.substr(linePosition_);
  lineLoaded_ = false;
  return rest;
}

int TestScreen::readLineChar() {
  ++flushCount_;
  if (!lineLoaded_ && !loadLine()) return kEndOfInput;
  if (linePosition_ < line_.size()) return static_cast<unsigned char>(line_[linePosition_++]);
  // The line end is handed out once, even if the script ended without one; the next call loads a
  // new line.
  lineLoaded_ = false;
  return '\n';
}

// A line fully taken (its line end included) leaves nothing to drop.
void TestScreen::skipLine() {
  lineLoaded_ = false;
}

}  // namespace quambo
