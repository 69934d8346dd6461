#include "console/screen_writer.h"

#include <array>
#include <charconv>

namespace quambo {
namespace {

// The foreground colours 0 to 15 of the PC palette as ANSI colour numbers: the
// PC's order is black, blue, green, cyan, red, magenta, brown, grey; ANSI's is
// black, red, green, yellow, blue, magenta, cyan, white.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Appends a number in decimal, without a temporary string.
void appendNumber(std::string& bytes, int number) {
  std::array<char, 12> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
  bytes.append(digits.data(), end);
}

}  // namespace

void appendStyled(std::string& out, std::string_view text, TextStyle style) {
  // The sequences by TextStyle: bold, then bold in red, magenta, cyan and green.
  constexpr std::array<std::string_view, 5> kStyleSequences = {
      "\x1b[1m", "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;36m", "\x1b[1;32m"};
  static_assert(static_cast<std::size_t>(TextStyle::BoldGreen) + 1 == kStyleSequences.size());
  out.append(kStyleSequences[static_cast<std::size_t>(style)]);
  out.append(text);
  out.append("\x1b[0m");
}

void ScreenWriter::setWindowSize(int columns, int rows) {
  if (columns > 0 && rows > 0) {
    columns_ = columns;
    rows_ = rows;
  } else {
    columns_ = 80;
    rows_ = 25;
  }
  cursorRow_ = 0;  // the screen may have moved or rewrapped it
}

void ScreenWriter::moveCursor(int column, int row) {
  if (!screen_ || column < 1 || column > columns_ || row < 1 || row > rows_) return;
  if (row > pictureBottom_) pictureBottom_ = row;
  escapesWritten_ = true;
  pendingColumn_ = column;
  pendingRow_ = row;
}

void ScreenWriter::clearScreen() {
  pictureBottom_ = 0;
  // The clearing homes the cursor: a move held back is of no use any more.
  pendingRow_ = 0;
  settleColours();
  writeEscape("\x1b[2J\x1b[H");
  if (screen_) {
    cursorColumn_ = 1;
    cursorRow_ = 1;
  }
}

void ScreenWriter::clearToLineEnd() {
  settle();
  writeEscape("\x1b[K");
}

void ScreenWriter::setTextColor(int colour) {
  if (!screen_) return;
  wantedForeground_ = colour & 15;
  if (wantedForeground_ != foreground_) escapesWritten_ = true;
}

void ScreenWriter::setTextBackground(int colour) {
  if (!screen_) return;
  wantedBackground_ = colour & 7;
  if (wantedBackground_ != background_) escapesWritten_ = true;
}

void ScreenWriter::settleColours() {
  const bool foreground = wantedForeground_ >= 0 && wantedForeground_ != foreground_;
  const bool background = wantedBackground_ >= 0 && wantedBackground_ != background_;
  if (!foreground && !background) return;
  bytes_.append("\x1b[");
  if (foreground) {
    foreground_ = wantedForeground_;
    appendNumber(bytes_, (foreground_ < 8 ? 30 : 90) + kAnsiColour[foreground_ & 7]);
    if (background) bytes_.push_back(';');
  }
  if (background) {
    background_ = wantedBackground_;
    appendNumber(bytes_, 40 + kAnsiColour[background_]);
  }
  bytes_.push_back('m');
}

void ScreenWriter::settle() {
  settleColours();
  if (pendingRow_ == 0) return;
  if (pendingRow_ != cursorRow_) {
    bytes_.append("\x1b[");
    appendNumber(bytes_, pendingRow_);
    bytes_.push_back(';');
    appendNumber(bytes_, pendingColumn_);
    bytes_.push_back('H');
  } else if (pendingColumn_ != cursorColumn_) {
    bytes_.append("\x1b[");
    appendNumber(bytes_, pendingColumn_);
    bytes_.push_back('G');
  }
  cursorColumn_ = pendingColumn_;
  cursorRow_ = pendingRow_;
  pendingRow_ = 0;
}

void ScreenWriter::followCursor(std::string_view text) {
  if (cursorRow_ == 0) return;
  for (const char c : text) {
    if (c < ' ' || c > '~') {
      cursorRow_ = 0;
      return;
    }
  }
  // Past the right edge the screen wraps, or waits to: no longer known.
  cursorColumn_ += static_cast<int>(text.size());
  if (cursorColumn_ > columns_) cursorRow_ = 0;
}

void ScreenWriter::write(std::string_view text) {
  if (!text.empty()) settle();
  followCursor(text);
  if (!expandLineEnds_) {
    bytes_.append(text);
    return;
  }
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n')) {
    bytes_.append(text.substr(0, at));
    bytes_.append("\r\n");
    text.remove_prefix(at + 1);
  }
  bytes_.append(text);
}

std::string ScreenWriter::endSequence() const {
  if (!escapesWritten_) return {};
  if (pictureBottom_ == 0) return std::string(kNormalScreenEnd);
  // The colours first, so that a line the new line end scrolls in is blank.
  return "\x1b[0m\x1b[" + std::to_string(pictureBottom_) + ";1H\r\n\x1b[?25h";
}

void ScreenWriter::forgetColours() {
  foreground_ = -1;
  background_ = -1;
  wantedForeground_ = -1;
  wantedBackground_ = -1;
  cursorRow_ = 0;
}

void ScreenWriter::writeEscape(std::string_view sequence) {
  if (!screen_) return;
  escapesWritten_ = true;
  bytes_.append(sequence);
}

}  // namespace quambo
