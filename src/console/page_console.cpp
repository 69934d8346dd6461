/*
 * Drives a terminal picture and keyboard through a host. Output gathers in output_ as text and
 * escape sequences until flush hands it to host_.show. Keyboard bytes from the host are decoded
 * into keys_; nextKey takes them from there, and loadLine edits them into the lines that lines_
 * hands out. After the host has had a turn, checkStop comes first, so a stop ends the run before
 * the new bytes are used.
 */
#include "console/page_console.h"

#include "common/program_exit.h"

namespace quambo {
namespace {

// The foreground colours 0 to 15 of the PC palette as ANSI colour numbers.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bytes written before the host is given them mid-run, breather or not.
constexpr std::size_t kBacklogSize = 1 << 20;

}  // namespace

PageConsole::PageConsole(PageHost& host) : host_(host) {
  readSize();
  // The first size taken is no resize, so the flag readSize may have set is dropped.
  resized_ = false;
  lastBreather_ = host_.milliseconds();
}

PageConsole::~PageConsole() {
  if (output_.empty()) return;
  host_.show(output_);
}

void PageConsole::moveCursor(int column, int row) {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return;
  write("\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H');
}

void PageConsole::clearScreen() {
  write("\x1b[2J\x1b[H");
}

void PageConsole::clearToLineEnd() {
  write("\x1b[K");
}

// Colours 8 to 15 use the bright codes from 90: colour 12 gives 90 + kAnsiColour[4] = 91.
void PageConsole::setTextColor(int colour) {
  colour &= 15;
  if (colour == foreground_) return;
  foreground_ = colour;
  const int base = colour < 8 ? 30 : 90;
  write("\x1b[" + std::to_string(base + kAnsiColour[colour & 7]) + 'm');
}

void PageConsole::setTextBackground(int colour) {
  colour &= 7;
  if (colour == background_) return;
  background_ = colour;
  write("\x1b[" + std::to_string(40 + kAnsiColour[colour]) + 'm');
}

void PageConsole::write(std::string_view text) {
  // A line end is shown as CR LF, as a terminal's output processing does.
  std::size_t start = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos;
       at = text.find('\n', start)) {
    output_.append(text.substr(start, at - start));
    output_.append("\r\n");
    start = at + 1;
  }
  output_.append(text.substr(start));
  // Bounds the memory held for a program that writes on and on without reading a key.
  if (output_.size() >= kBacklogSize) flush();
}

void PageConsole::flush() {
  if (output_.empty()) return;
  host_.show(output_);
  output_.clear();
}

bool PageConsole::takeWindowResized() {
  const bool resized = resized_;
  resized_ = false;
  return resized;
}

void PageConsole::readSize() {
  const int columns = host_.columns();
  const int rows = host_.rows();
  if (columns > 0 && rows > 0 && (columns != columns_ || rows != rows_)) {
    columns_ = columns;
    rows_ = rows;
    resized_ = true;
  }
}

void PageConsole::checkStop() {
  if (host_.stopAsked()) {
    // Emptied before the throw, so that the destructor has nothing left to show.
    output_.clear();
    throw ProgramExit{0, "", 0};
  }
}

void PageConsole::takeBytes(const std::string& bytes) {
  for (const char byte : bytes) decodeKeyByte(decoder_, static_cast<unsigned char>(byte), keys_);
}

// Must follow a change to keys_ or decoder_, or keyWaiting_ goes stale. An unfinished sequence
// counts as a waiting key.
bool PageConsole::noteKeys() {
  keyWaiting_ = !keys_.empty() || keySequencePending(decoder_);
  return keyWaiting_;
}

bool PageConsole::keyPressedSlowly() {
  const double now = host_.milliseconds();
  if (now - lastBreather_ >= kBreatherMilliseconds) {
    flush();
    incoming_.clear();
    host_.breathe(incoming_);
    // Read again after the host's turn, so that time spent there does not count towards the next
    // breather.
    lastBreather_ = host_.milliseconds();
    checkStop();
    readSize();
    takeBytes(incoming_);
  }
  return noteKeys();
}

int PageConsole::nextKey() {
  for (;;) {
    checkStop();
    if (!keys_.empty()) {
      const int key = keys_.front();
      keys_.pop_front();
      noteKeys();
      return key;
    }
    // After an Escape (alone, or the start of an extended key's sequence) the
    // rest of a sequence comes at once: wait only briefly for it.
    const bool pending = keySequencePending(decoder_);
    flush();
    incoming_.clear();
    host_.waitForBytes(incoming_, pending ? kEscapeWaitMilliseconds : -1);
    lastBreather_ = host_.milliseconds();
    checkStop();
    readSize();
    if (incoming_.empty()) {
      // Silence after a lone Escape makes it a key, which the next round returns; with nothing
      // pending, the wait simply starts again.
      if (pending) decodeKeyTimeout(decoder_, keys_);
      continue;
    }
    takeBytes(incoming_);
  }
}

int PageConsole::readKey() {
  flush();
  // Ctrl-Z that ended line input ends key reading too, without a wait.
  if (lines_.inputEnded) return kEndOfInput;
  return nextKey();
}

LineStep PageConsole::loadLine(std::string& text) {
  LineEditor editor;
  LineStep step = LineStep::Going;
  std::string echo;
  while (step == LineStep::Going) {
    step = editLine(editor, nextKey(), ctrlZEndsInput, echo);
    write(echo);
    echo.clear();
  }
  // Echo is otherwise shown by the flush before nextKey waits; after the last key no wait follows.
  flush();
  text = std::move(editor.text);
  return step;
}

std::optional<std::string> PageConsole::readLine() {
  flush();
  return takeRestOfLine(lines_, [this](std::string& text) { return loadLine(text); });
}

int PageConsole::readLineChar() {
  flush();
  return takeLineChar(lines_, [this](std::string& text) { return loadLine(text); });
}

void PageConsole::skipLine() {
  dropRestOfLine(lines_);
}

}  // namespace quambo
