#pragma once
// The text console the emulator and the questions talk to. Implementations:
// the real terminal (terminal_console.h), the batch run's console
// (driver/batch_console.h), the browser page's terminal widget
// (web/core/page_console.h) and the tests' recording screen
// (tests/support/test_screen.h). A console that draws on a terminal, a Unix
// one or another, builds its bytes with screen_writer.h and decodes its keys
// with key_decoder.h and line_input.h, which are free of anything Unix-only;
// nothing else writes an escape sequence.
//
// Output: text appears at the cursor; '\n' is a line end (column 1 of the next
// row), '\r' goes to column 1, '\b' one column left, '\a' rings the bell.
// Output may be buffered; it is always flushed before a key or a line is read.
//
// Input: one byte stream (the keyboard, or standard input when it is a pipe).
// readKey takes single keys straight from the stream; the line operations work
// on a line buffer filled one whole line at a time, as a typed answer is.

#include <optional>
#include <string>
#include <string_view>

namespace quambo {

inline constexpr int kKeyEscape = 27;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyCtrlZ = 26;
inline constexpr int kEndOfInput = -1;  // readKey: the input stream has ended

class Console {
 public:
  virtual ~Console() = default;

  // Screen. Positions are 1-based; a position outside the window is ignored.
  virtual void moveCursor(int column, int row) = 0;
  virtual void clearScreen() = 0;     // blanks in the current colours; cursor to (1, 1)
  virtual void clearToLineEnd() = 0;  // blanks from the cursor to the right edge; cursor stays
  virtual void setTextColor(int colour) = 0;       // foreground 0 to 15
  virtual void setTextBackground(int colour) = 0;  // background 0 to 7
  virtual void write(std::string_view text) = 0;
  void write(char c) { write(std::string_view(&c, 1)); }
  virtual void flush() = 0;

  // True when the output is a screen that can be drawn on (show mode possible).
  virtual bool isScreen() const = 0;
  // The window's size in columns and rows.
  virtual int windowColumns() const = 0;
  virtual int windowRows() const = 0;
  // True once after the window changed size (or the program came back from a
  // stop with Ctrl-Z), so that a full-screen picture is drawn again whole.
  virtual bool takeWindowResized() { return false; }

  // Keyboard. keyPressed never waits and is cheap: callers ask it often. Show
  // mode and a traced run to the console ask it once per emulated
  // instruction; the run-mode loop asks keyPressedInRun once per batch of
  // 1024 instructions (machine.h), some 1.5 million times a second. An
  // implementation that must look at the clock or poll its input may do so
  // only every so many calls: the terminal console is told of keys by a signal
  // and polls only every 4096 calls, as a fallback. That is about every 3 ms
  // of a plain run and every 40 ms of a show-mode run at 100,000 steps a
  // second, below what a user notices at Escape.
  // readKey waits for one key, unechoed, and returns 0 to 255; an extended key
  // comes as two reads, 0 and then its PC scan code; at the end of the input it
  // returns kEndOfInput.
  virtual bool keyPressed() = 0;
  virtual int readKey() = 0;
  // keyPressed as the run-mode loop asks it: the same answer, except that a
  // console that hands control away now and then (the page's breather) may
  // answer true instead of doing so here, and then does it at the next
  // keyPressed or readKey. The loop then leaves as for a key, and the run's
  // Escape test asks keyPressed again before it reads. Never waits, never
  // hands control away.
  virtual bool keyPressedInRun() { return keyPressed(); }

  // Line input with echo (on a terminal) and editing. Returns the rest of the
  // current input line without its line end, or nullopt when the input has ended.
  virtual std::optional<std::string> readLine() = 0;
  // The next character of line input; '\n' stands for the line end. kEndOfInput at the end.
  virtual int readLineChar() = 0;
  // Drops what remains of the current input line, its line end included.
  virtual void skipLine() = 0;

  // With this on, Ctrl-Z typed at line input ends the console input.
  bool ctrlZEndsInput = false;
};

}  // namespace quambo
