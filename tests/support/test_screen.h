#pragma once
// A console that records a window of cells instead of drawing on a terminal,
// for tests of everything that writes to the screen or reads the keyboard.
//
// Output follows the real screen: text is written at the cursor in the current
// colours; '\r' goes to column 1, '\n' to column 1 of the next row, '\b' one
// column left (not past column 1), '\a' changes nothing (it is counted). Text
// reaching the right edge wraps as on a terminal: the cursor stays in the last
// column until the next character, which goes to column 1 of the next row (so a
// row filled to the edge and then a line end moves one row, not two). A line end
// or a wrap on the last row scrolls the window up one row, the new bottom row
// blank in the current colours. Every byte given to write is also appended to
// the transcript, control characters included.
//
// Input comes from two queues:
//   - the script (feedInput): bytes read exactly as the real console reads a
//     pipe. readKey takes the next byte ('\n' becomes Enter, 13); readLine takes
//     up to the next '\n' (a '\r' before it is dropped) without echo; with
//     ctrlZEndsInput a Ctrl-Z ends the input (see line_input.h); when the
//     script is used up, the input has ended (kEndOfInput, nullopt).
//   - waiting keys (pressKey): what keyPressed sees. keyPressed is true while a
//     key waits, and readKey takes waiting keys before the script. Line input
//     never sees them. An extended key is pressed as pressKey(0) and then
//     pressKey(code), as the keyboard delivers it.
// So a test of a question feeds its answers as a script, and a test of the
// Escape check presses keys.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/line_input.h"

namespace quambo {

struct ScreenCell {
  char character = ' ';  // the character shown in the cell
  int foreground = 7;    // its text colour, 0 to 15
  int background = 0;    // its background colour, 0 to 7
  bool operator==(const ScreenCell&) const = default;
};

class TestScreen final : public Console {
 public:
  explicit TestScreen(int columns = 80, int rows = 25);

  // Console.
  void moveCursor(int column, int row) override;
  void clearScreen() override;
  void clearToLineEnd() override;
  void setTextColor(int colour) override;
  void setTextBackground(int colour) override;
  using Console::write;
  void write(std::string_view text) override;
  void flush() override { ++flushCount_; }
  bool isScreen() const override { return true; }
  int windowColumns() const override { return columns_; }
  int windowRows() const override { return rows_; }
  bool keyPressed() override { return !waitingKeys_.empty(); }
  int readKey() override;
  std::optional<std::string> readLine() override;
  int readLineChar() override;
  void skipLine() override;
  bool takeWindowResized() override;

  // Test input.
  void feedInput(std::string_view bytes) { script_.append(bytes); }  // appended to the script
  void pressKey(int key) { waitingKeys_.push_back(key); }            // a key for keyPressed
  std::size_t scriptLeft() const { return script_.size() - scriptPosition_; }  // bytes not read
  std::size_t keysLeft() const { return waitingKeys_.size(); }  // pressed keys not read
  // Gives the window a new size (all blank, cursor at (1, 1)) and reports a resize.
  void resize(int columns, int rows);

  // What the screen shows.
  const ScreenCell& cell(int column, int row) const;  // 1-based; must be inside the window
  std::string cellText(int row) const;                // the characters of a row, all columns
  int cursorColumn() const { return cursorColumn_; }
  int cursorRow() const { return cursorRow_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  const std::string& transcript() const { return transcript_; }
  int bellCount() const { return bellCount_; }
  int flushCount() const { return flushCount_; }

 private:
  int nextScriptByte();
  LineStep loadLine(std::string& text);
  void putCharacter(char c);
  void lineFeed();
  ScreenCell& at(int column, int row);

  int columns_;                     // window width
  int rows_;                        // window height
  std::vector<ScreenCell> cells_;   // row by row, columns_ cells each
  int cursorColumn_ = 1;            // 1-based cursor column
  int cursorRow_ = 1;               // 1-based cursor row
  bool wrapPending_ = false;        // the last column was written: the next character wraps
  int foreground_ = 7;              // current text colour
  int background_ = 0;              // current background colour
  std::string transcript_;          // every byte written, in order
  int bellCount_ = 0;               // bells written
  int flushCount_ = 0;              // flushes, the one before every read included
  bool resized_ = false;            // a resize not yet taken
  std::string script_;              // scripted input bytes
  std::size_t scriptPosition_ = 0;  // next script byte to read
  std::deque<int> waitingKeys_;     // pressed keys not yet read
  LineBuffer lines_;                // the line being handed out by line input
};

}  // namespace quambo
