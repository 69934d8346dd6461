#pragma once
// The console of the browser page: the page's terminal widget shows what the
// program writes, and the keys typed into it come back as the bytes a terminal
// sends. The console itself is plain C++ and knows nothing of the browser; the
// page reaches it through a PageHost (web/core/page_main.cpp), and a test can
// give it a host of its own.
//
// The escape sequences come from the screen writer (screen_writer.h), the keys
// from the key decoder and the typed lines from the line editor, as for the
// Unix terminal. Output is kept in the writer's buffer and handed to the host
// in pieces: before every wait for a key or a line, and whenever the program
// has run for a while (a breather), so a fast show-mode run keeps a live
// picture; a breather comes between two instructions, never mid-step.
//
// Waiting. The page runs the program on the browser's one thread, so a wait
// for a key hands control back to the page until the key comes (the host's
// waitForBytes). While a program runs without reading, keyPressed gives the
// page a breather every kBreatherMilliseconds: the page draws, takes clicks
// and passes on the keys typed meanwhile, so Escape is seen at once. The
// run-mode loop asks keyPressedInRun, which owes a due breather to the next
// keyPressed or readKey (the run's Escape test, just after) instead of
// taking it.
//
// The page may ask the running program to stop (a new run, a new assembly):
// the host then reports it, and the console ends the program with an orderly
// ProgramExit at its next call.

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/key_decoder.h"
#include "console/line_input.h"
#include "console/screen_writer.h"

namespace quambo {

class PageHost {
 public:
  virtual ~PageHost() = default;
  // Shows these bytes (text and escape sequences) in the terminal widget.
  virtual void show(std::string_view bytes) = 0;
  // Waits until bytes typed at the terminal are there, `milliseconds` at most
  // (-1: no limit), and appends them to `bytes`; the page runs meanwhile.
  virtual void waitForBytes(std::string& bytes, int milliseconds) = 0;
  // Lets the page run for a moment (draw, handle events) and appends the bytes
  // typed meanwhile to `bytes`.
  virtual void breathe(std::string& bytes) = 0;
  // A clock in milliseconds, for the breathers only.
  virtual double milliseconds() = 0;
  // True once the page asked the running program to stop.
  virtual bool stopAsked() = 0;
  // The terminal widget's size.
  virtual int columns() = 0;
  virtual int rows() = 0;
};

class PageConsole final : public Console {
 public:
  explicit PageConsole(PageHost& host);
  ~PageConsole() override;

  // Screen.
  void moveCursor(int column, int row) override;
  void clearScreen() override;
  void clearToLineEnd() override;
  void setTextColor(int colour) override;
  void setTextBackground(int colour) override;
  using Console::write;
  void write(std::string_view text) override;
  void flush() override;
  bool isScreen() const override { return true; }
  int windowColumns() const override { return writer_.columns(); }
  int windowRows() const override { return writer_.rows(); }
  bool takeWindowResized() override;

  // Keyboard.
  bool keyPressed() override {
    if ((++callCounter_ & (kClockInterval - 1)) == 0) return keyPressedSlowly();
    return keyWaiting_;
  }
  // The run-mode loop's question: a breather that is due is owed instead of
  // taken (answered as a key, so that the loop leaves), and the next
  // keyPressed or readKey takes it; the loop itself never hands control to the
  // page, so that it needs none of the machinery of the waits.
  bool keyPressedInRun() override {
    if ((++callCounter_ & (kClockInterval - 1)) == 0) return breatherOwed() || keyWaiting_;
    return keyWaiting_;
  }
  int readKey() override;
  std::optional<std::string> readLine() override;
  int readLineChar() override;
  void skipLine() override;

  // Longest a running program goes without giving the page a breather.
  static constexpr int kBreatherMilliseconds = 25;

 private:
  // keyPressed calls between two looks at the clock (a power of 2); at one look
  // per batch of 1024 instructions in a fast run, about every 70 microseconds.
  static constexpr unsigned kClockInterval = 64;

  bool keyPressedSlowly();
  bool breatherOwed();
  void checkStop();
  void readSize();
  bool waitForKeys(int milliseconds);
  int nextPageKey();
  LineStep loadLine(std::string& text);

  PageHost& host_;
  ScreenWriter writer_{true, true};  // the output not yet shown; line ends as CR LF
  bool resized_ = false;             // a new window size not yet taken
  double lastBreather_ = 0;          // when the page last had a breather
  unsigned callCounter_ = 0;         // keyPressed calls, for the look at the clock
  KeyQueue keys_;                    // the widget's keys, decoded
  bool keyWaiting_ = false;          // keys_ held a key when last looked at
  std::string incoming_;             // bytes from the host, not yet decoded
  LineBuffer lines_;                 // the line being handed out by line input
};

}  // namespace quambo
