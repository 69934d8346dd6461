#pragma once
// The escape sequences of the screen, in one place: every console that draws on
// a terminal (the Unix terminal, the browser page's terminal widget) builds its
// output here. The writer only appends bytes to a buffer; its owner hands the
// buffer to wherever the bytes go (a file descriptor, the page) and clears it.
// A whole show-mode frame is built in the buffer before it is handed on, so
// the screen never shows half a picture.
//
// Cursor moves and colour changes are held back until something depends on
// them (text, a clearing, the hand-over of the bytes): a move followed by
// another move is never sent, and a new foreground and background go out as
// one sequence. The writer also follows where its bytes leave the cursor (from
// a position through plain text, up to a line end, a control character or the
// right edge): a move to where the cursor already stands is left out, and one
// along the same row goes out as the shorter column move. What the screen shows once the bytes are
// handed on is the same as if each request had been sent at once.
//
// Platform-free: no file descriptors, no terminal settings, no signals.

#include <cstdint>
#include <string>
#include <string_view>

namespace quambo {

// Puts colours and the cursor back to normal: the last bytes after escape sequences.
inline constexpr std::string_view kNormalScreenEnd = "\x1b[0m\x1b[?25h";

// The styles of a line of text that is not a screen (the diagnostics on
// standard error), as compilers colour theirs.
enum class TextStyle : std::uint8_t {
  Bold,         // a place in the source, the message of an error or a warning
  BoldRed,      // "error:"
  BoldMagenta,  // "warning:"
  BoldCyan,     // "note:"
  BoldGreen,    // the caret line under the source
};

// Appends `text` to `out` in `style`, then the sequence back to normal.
void appendStyled(std::string& out, std::string_view text, TextStyle style);

class ScreenWriter {
 public:
  // `screen`: the output is a screen, so escape sequences are written (without
  // it only the text is). `expandLineEnds`: a line end '\n' is written as CR LF,
  // for a sink that does not do that itself (a Unix terminal does).
  ScreenWriter(bool screen, bool expandLineEnds)
      : screen_(screen), expandLineEnds_(expandLineEnds) {}

  bool isScreen() const { return screen_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // The window's size; a size not above 0 is taken as 80 by 25.
  void setWindowSize(int columns, int rows);

  // Positions are 1-based; a position outside the window is ignored.
  void moveCursor(int column, int row);
  void clearScreen();
  void clearToLineEnd();
  void setTextColor(int colour);       // 0 to 15, the PC palette
  void setTextBackground(int colour);  // 0 to 7
  void write(std::string_view text);
  // The screen's colours were set back outside the writer (after a stop): the
  // next colour asked for is sent again, and so is the next position.
  void forgetColours();

  // The bytes not yet handed on, the cursor move and colours asked for last
  // included, and their removal once they are.
  const std::string& bytes() {
    settle();
    return bytes_;
  }
  // How many bytes wait, without the move and colours held back: for deciding
  // when to hand them on, without sending what a later request may replace.
  std::size_t size() const { return bytes_.size(); }
  void clear() {
    bytes_.clear();
    pendingRow_ = 0;
  }
  // True once any escape sequence was written: the screen needs endSequence() at the end.
  bool escapesWritten() const { return escapesWritten_; }
  // What leaves the screen ready for whatever runs next, as things stand: normal
  // colours and a visible cursor (nothing when no escape sequence was written)
  // and, while a picture drawn by positions is on the screen, the cursor on a
  // fresh line below it. At most kLongestEndSequence bytes.
  std::string endSequence() const;
  static constexpr std::size_t kLongestEndSequence = 32;

 private:
  void writeEscape(std::string_view sequence);
  // Sends the colours asked for, if they differ from those sent, as one sequence.
  void settleColours();
  // Sends the colours and the cursor move held back.
  void settle();
  // Where `text` written at the cursor leaves it.
  void followCursor(std::string_view text);

  bool screen_;
  bool expandLineEnds_;
  int columns_ = 80;             // window width
  int rows_ = 25;                // window height
  int foreground_ = -1;          // the text colour last sent; -1 for the screen's own
  int background_ = -1;          // the background colour last sent; -1 for the screen's own
  int wantedForeground_ = -1;    // the text colour asked for last; -1 for none since forgotten
  int wantedBackground_ = -1;    // the background colour asked for last; -1 likewise
  int pendingColumn_ = 0;        // the cursor position asked for and not yet sent,
  int pendingRow_ = 0;           // row 0 when there is none
  int cursorColumn_ = 0;         // where the bytes so far leave the cursor,
  int cursorRow_ = 0;            // row 0 when that is not known
  bool escapesWritten_ = false;  // some escape sequence was written
  int pictureBottom_ = 0;        // lowest row positioned to since the last clear; 0 for none
  std::string bytes_;            // text and escape sequences not yet handed on
};

}  // namespace quambo
