#pragma once
// The escape sequences of the screen, in one place: every console that draws on
// a terminal (the Unix terminal, the browser page's terminal widget) builds its
// output here. The writer only appends bytes to a buffer; its owner hands the
// buffer to wherever the bytes go (a file descriptor, the page) and clears it.
// A whole show-mode frame is built in the buffer before it is handed on, so
// the screen never shows half a picture.
//
// Platform-free: no file descriptors, no terminal settings, no signals.

#include <string>
#include <string_view>

namespace quambo {

// Puts colours and the cursor back to normal: the last bytes after escape sequences.
inline constexpr std::string_view kNormalScreenEnd = "\x1b[0m\x1b[?25h";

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
  // next colour asked for is sent again.
  void forgetColours();

  // The bytes not yet handed on, and their removal once they are.
  const std::string& bytes() const { return bytes_; }
  void clear() { bytes_.clear(); }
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

  bool screen_;
  bool expandLineEnds_;
  int columns_ = 80;             // window width
  int rows_ = 25;                // window height
  int foreground_ = -1;          // the text colour last sent; -1 for the screen's own
  int background_ = -1;          // the background colour last sent; -1 for the screen's own
  bool escapesWritten_ = false;  // some escape sequence was written
  int pictureBottom_ = 0;        // lowest row positioned to since the last clear; 0 for none
  std::string bytes_;            // text and escape sequences not yet handed on
};

}  // namespace quambo
