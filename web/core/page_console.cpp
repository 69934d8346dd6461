/*
 * Buffers the program's screen output and turns the page's typed bytes into keys and lines. A
 * breather and a wait take the same steps: hand over the output, collect bytes, restart the
 * breather clock, test for a stop, read the size, then decode the bytes. Line input draws on the
 * same keys as readKey and echoes through write.
 */
#include "core/page_console.h"

#include "common/program_exit.h"

namespace quambo {
namespace {

// Bytes written before the host is given them mid-run, breather or not.
constexpr std::size_t kBacklogSize = 1 << 20;

}  // namespace

PageConsole::PageConsole(PageHost& host) : host_(host) {
  writer_.setWindowSize(host_.columns(), host_.rows());
  lastBreather_ = host_.milliseconds();
}

PageConsole::~PageConsole() {
  if (!writer_.bytes().empty()) host_.show(writer_.bytes());
}

void PageConsole::moveCursor(int column, int row) {
  writer_.moveCursor(column, row);
}

void PageConsole::clearScreen() {
  writer_.clearScreen();
}

void PageConsole::clearToLineEnd() {
  writer_.clearToLineEnd();
}

void PageConsole::setTextColor(int colour) {
  writer_.setTextColor(colour);
}

void PageConsole::setTextBackground(int colour) {
  writer_.setTextBackground(colour);
}

void PageConsole::write(std::string_view text) {
  writer_.write(text);
  if (writer_.size() >= kBacklogSize) flush();
}

void PageConsole::flush() {
  if (writer_.bytes().empty()) return;
  host_.show(writer_.bytes());
  writer_.clear();
}

bool PageConsole::takeWindowResized() {
  const bool resized = resized_;
  resized_ = false;
  return resized;
}

void PageConsole::readSize() {
  const int columns = host_.columns();
  const int rows = host_.rows();
  // A size of zero or less is ignored and the writer keeps its last one; an unchanged size raises
  // no resize.
  if (columns > 0 && rows > 0 && (columns != writer_.columns() || rows != writer_.rows())) {
    writer_.setWindowSize(columns, rows);
    resized_ = true;
  }
}

void PageConsole::checkStop() {
  if (host_.stopAsked()) {
    // Output still held is dropped before the throw, so neither a later flush nor the destructor
    // shows it.
    writer_.clear();
    throw ProgramExit::orderlyStop();
  }
}

bool PageConsole::keyPressedSlowly() {
  if (host_.milliseconds() - lastBreather_ >= kBreatherMilliseconds) {
    flush();
    // The host appends, so bytes left from the last call would be decoded twice.
    incoming_.clear();
    host_.breathe(incoming_);
    // Read after the breather, so the page's own time does not count towards the next one.
    lastBreather_ = host_.milliseconds();
    checkStop();
    readSize();
    keys_.feed(incoming_);
  }
  keyWaiting_ = keys_.keyWaiting();
  return keyWaiting_;
}

// True when a breather is due; the next keyPressed then takes it.
bool PageConsole::breatherOwed() {
  if (host_.milliseconds() - lastBreather_ < kBreatherMilliseconds) return false;
  // Sets the low six bits: 128 becomes 191, and the next call counts to 192, a multiple of 64.
  callCounter_ |= kClockInterval - 1;  // the next keyPressed looks at the clock
  return true;
}

// Waits for the widget's bytes, `milliseconds` at most; false when none came.
bool PageConsole::waitForKeys(int milliseconds) {
  flush();
  incoming_.clear();
  host_.waitForBytes(incoming_, milliseconds);
  lastBreather_ = host_.milliseconds();
  checkStop();
  readSize();
  keys_.feed(incoming_);
  return !incoming_.empty();
}

int PageConsole::nextPageKey() {
  checkStop();
  // The page's keyboard never ends: only a stop ends the wait for a key.
  const int key = nextKey(
      keys_, [this](int milliseconds) { return waitForKeys(milliseconds); }, [] { return false; });
  // The key just taken may have been the last, and keyPressed mostly answers from this flag.
  keyWaiting_ = keys_.keyWaiting();
  return key;
}

int PageConsole::readKey() {
  flush();
  if (lines_.inputEnded) return kEndOfInput;
  return nextPageKey();
}

LineStep PageConsole::loadLine(std::string& text) {
  const LineStep step = readTypedLine(
      text, ctrlZEndsInput, [this] { return nextPageKey(); },
      [this](std::string_view echo) { write(echo); });
  // Shows echo written after the last wait.
  flush();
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
