#include "console/screen_writer.h"

namespace quambo {
namespace {

// The foreground colours 0 to 15 of the PC palette as ANSI colour numbers: the
// PC's order is black, blue, green, cyan, red, magenta, brown, grey; ANSI's is
// black, red, green, yellow, blue, magenta, cyan, white.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void ScreenWriter::setWindowSize(int columns, int rows) {
  if (columns > 0 && rows > 0) {
    columns_ = columns;
    rows_ = rows;
  } else {
    columns_ = 80;
    rows_ = 25;
  }
}

void ScreenWriter::moveCursor(int column, int row) {
  if (!screen_ || column < 1 || column > columns_ || row < 1 || row > rows_) return;
  if (row > pictureBottom_) pictureBottom_ = row;
  writeEscape("\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H');
}

void ScreenWriter::clearScreen() {
  pictureBottom_ = 0;
  writeEscape("\x1b[2J\x1b[H");
}

void ScreenWriter::clearToLineEnd() {
  writeEscape("\x1b[K");
}

void ScreenWriter::setTextColor(int colour) {
  colour &= 15;
  if (colour == foreground_) return;
  foreground_ = colour;
  const int base = colour < 8 ? 30 : 90;
  writeEscape("\x1b[" + std::to_string(base + kAnsiColour[colour & 7]) + 'm');
}

void ScreenWriter::setTextBackground(int colour) {
  colour &= 7;
  if (colour == background_) return;
  background_ = colour;
  writeEscape("\x1b[" + std::to_string(40 + kAnsiColour[colour]) + 'm');
}

void ScreenWriter::write(std::string_view text) {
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
}

void ScreenWriter::writeEscape(std::string_view sequence) {
  if (!screen_) return;
  escapesWritten_ = true;
  bytes_.append(sequence);
}

}  // namespace quambo
