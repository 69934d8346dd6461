#pragma once
// The source reader hands the source to the scanner one character at a time
// through a line buffer of 128 characters and an appended blank; the scanner
// groups characters into symbols: names, numbers, strings, comments and the
// one-character symbols '+', '-', ',' and '*'. The scanner never reads past the
// end of the current line.

#include <array>
#include <cstdint>

#include "assembler/symbol_name.h"
#include "common/text_format.h"

namespace quambo {

class InputFile;
struct Assembler;

inline constexpr int kLineCapacity = 128;  // characters kept of a source line
inline constexpr int kTextWidth = 55;      // width of comments and term texts

// Kinds of scanned symbols; the numbers are the ones the parser's sets use.
enum class TermKind : std::uint8_t {
  None = 0,        // nothing more on the line
  Identifier = 1,  // a letter followed by letters and digits
  Number = 2,      // a number in one of the four notations
  Comment = 3,     // ';' and the rest of the line
  Plus = 4,
  Minus = 5,
  Comma = 6,
  Star = 7,
  String = 8,  // characters between two equal quote characters
};

struct SourceReader {
  InputFile* sourceFile = nullptr;                   // where the lines come from
  std::array<char, kLineCapacity + 2> lineBuffer{};  // positions 1 to 129: the line, then a blank
  std::uint8_t readPosition = 0;  // position of the current character in lineBuffer
  std::uint8_t lineLength = 0;    // positions in use, the appended blank included
  char currentChar = ' ';         // the character at readPosition, a tab shown as a blank
  bool atEndOfLine = false;       // currentChar is the appended blank
  std::int64_t lineNumber = 0;    // lines taken from the source so far; the first is line 1
};

struct ScannedSymbol {
  TermKind kind = TermKind::None;  // what was scanned
  SymbolName name = kBlankName;    // up to 8 characters of the symbol, blank padded
  std::int16_t value = 0;          // a number's value, or the code of a string's first character
  std::uint8_t startPosition = 0;  // position in lineBuffer of the symbol's first character
  std::array<char, kTextWidth> commentText{};  // for a comment: the comment, blank padded
};

constexpr bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool isWhiteSpace(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// Moves to the next character; takes the next source line when the current one
// is used up, and stops the assembly with "Incomplete program" at the end of the source.
void readChar(Assembler& assembler);

// Skips white space within the line and scans one symbol into assembler.symbol,
// leaving currentChar on the first character after it.
void scanSymbol(Assembler& assembler);

}  // namespace quambo
