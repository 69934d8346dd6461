#pragma once
// Line input, the pure part: how the keys typed at a terminal, or the bytes of
// a pipe, become the lines that readLine and readLineChar hand out.
//
// A line ends with Enter (a line feed on a pipe). With ctrlZEndsInput, Ctrl-Z
// ends the whole input: the line typed before it is still delivered, and every
// later read sees the end of the input. A Ctrl-Z on an empty line, like the end
// of the stream on an empty line, is the end of the input at once.

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace quambo {

// The longest line kept: far more than any answer uses (a file name is cut to
// 255 characters, the other questions look for one letter). Anything typed or
// piped beyond it is dropped as it comes, so an endless line (`< /dev/zero`)
// takes no more memory than a short one.
inline constexpr std::size_t kLongestLine = 4096;

// What one key or byte did to the line being read.
enum class LineStep {
  Going,       // the line goes on
  LineEnded,   // Enter (or a line feed) ended the line
  InputEnded,  // the input ended: Ctrl-Z, or the end of the stream
};

struct LineEditor {
  std::string text;             // the line so far, without its line end
  bool takingScanCode = false;  // the last key was 0: the next one is a scan code, not text
};

// A key typed at a terminal (as readKey delivers it, kEndOfInput at the end of the
// stream): Backspace (8 or 127) deletes the last character, Escape clears the line,
// Enter ends it; other control keys and extended keys are ignored, and so is
// text beyond kLongestLine. What the screen must show is appended to `echo`.
LineStep editLine(LineEditor& editor, int key, bool ctrlZEndsInput, std::string& echo);

// One whole line typed at a keyboard: the keys from `next()` are edited as
// editLine says until the line or the input ends, and what the screen must show
// is passed to `show(echo)` after every key. The line is left in `text`.
template <class NextKey, class Show>
LineStep readTypedLine(std::string& text, bool ctrlZEndsInput, NextKey&& next, Show&& show) {
  LineEditor editor;
  LineStep step = LineStep::Going;
  std::string echo;
  while (step == LineStep::Going) {
    step = editLine(editor, next(), ctrlZEndsInput, echo);
    show(std::string_view(echo));
    echo.clear();
  }
  text = std::move(editor.text);
  return step;
}

// A byte of a pipe (kEndOfInput at its end): no editing, no echo; a carriage return
// just before the line feed is dropped, and so is text beyond kLongestLine.
LineStep takePipeByte(LineEditor& editor, int byte, bool ctrlZEndsInput);

// The line being handed out by readLine, readLineChar and skipLine.
struct LineBuffer {
  std::string line;          // the current input line, without its line end
  std::size_t position = 0;  // next character of line to deliver
  bool loaded = false;       // line holds a line not fully taken (its line end included)
  bool inputEnded = false;   // the input has ended: no further line comes
};

// Makes sure a line is there to take. `load(text)` reads one line into the empty
// `text` and returns how it ended (LineEnded or InputEnded).
template <class Load>
bool ensureLine(LineBuffer& buffer, Load&& load) {
  if (buffer.loaded) return true;
  if (buffer.inputEnded) return false;
  std::string text;
  if (load(text) == LineStep::InputEnded) {
    buffer.inputEnded = true;
    if (text.empty()) return false;
  }
  buffer.line = std::move(text);
  buffer.position = 0;
  buffer.loaded = true;
  return true;
}

// readLine: the rest of the current line; nullopt at the end of the input.
template <class Load>
std::optional<std::string> takeRestOfLine(LineBuffer& buffer, Load&& load) {
  if (!ensureLine(buffer, load)) return std::nullopt;
  buffer.loaded = false;
  return buffer.line.substr(buffer.position);
}

// readLineChar: the next character, '\n' for the line end, kEndOfInput at the end.
template <class Load>
int takeLineChar(LineBuffer& buffer, Load&& load) {
  if (!ensureLine(buffer, load)) return kEndOfInput;
  if (buffer.position < buffer.line.size()) {
    return static_cast<unsigned char>(buffer.line[buffer.position++]);
  }
  buffer.loaded = false;
  return '\n';
}

// skipLine: drops what remains of the current line; a line fully taken leaves nothing.
inline void dropRestOfLine(LineBuffer& buffer) {
  buffer.loaded = false;
}

}  // namespace quambo
