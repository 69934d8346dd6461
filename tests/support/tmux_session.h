#pragma once
// Runs a command in a terminal, as a user would: a detached tmux session of a
// given size, on a server of its own, so that tests can run side by side. The
// command runs under a small shell that records the terminal's settings
// (`stty -g`) just before and just after it, and its exit status, in a control
// folder of their own; a Ctrl-C typed at the command does not end that shell.

#include <string>
#include <vector>

namespace quambo::testing {

class TmuxSession {
 public:
  // True when tmux can be run here.
  static bool available();

  // Starts `command` (a shell command line) in `folder`, in a window of
  // `columns` by `rows`.
  TmuxSession(const std::string& folder, const std::string& command, int columns = 76,
              int rows = 25);
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;
  ~TmuxSession();  // ends the session and its server

  // Keys by tmux's names, one after another: "Enter", "Escape", "BSpace", "C-c", "Up", "q".
  void sendKeys(const std::vector<std::string>& keys) const;
  // Text typed literally, character by character.
  void typeText(const std::string& text) const;
  // Empties the window and its history, as resetting the terminal would; the
  // command sees no key.
  void clearWindow() const;
  // Gives the window a new size, as a user dragging its corner would, and waits
  // until the terminal has it (tmux applies it a moment later), when the
  // command has been sent its SIGWINCH; false when that has not come in 15 s.
  bool resizeWindow(int columns, int rows) const;

  // The screen as text, one line per row, a line wrapped at the right edge
  // joined again; with `escapes` also the colours and attributes as escape sequences.
  std::string capture(bool escapes = false) const;
  // Waits until `text` is on the screen; false when it has not come in 15 s.
  bool waitForText(const std::string& text) const;
  // Waits for the command to end; its exit status (128 + the signal that ended
  // it), or -1 when it has not ended in 15 s.
  int waitForExit() const;

  // True while the terminal shows its cursor.
  bool cursorVisible() const;

  // The terminal's `stty -g` settings just before the command started, and just
  // after it ended (empty while it runs).
  std::string settingsBefore() const;
  std::string settingsAfter() const;
  // The terminal's file status flags ("flags: 0102002", octal, O_ASYNC among
  // them) just before the command started and just after it ended.
  std::string inputFlagsBefore() const;
  std::string inputFlagsAfter() const;
  // The terminal's settings now, read from outside the session.
  std::string settingsNow() const;

 private:
  std::vector<std::string> tmux(std::vector<std::string> arguments) const;
  std::string run(const std::vector<std::string>& arguments) const;

  std::string server_;   // the name of this session's tmux server (its socket)
  std::string control_;  // the folder with the recorded settings and status
};

}  // namespace quambo::testing
