#pragma once
// The source reader takes the source a line at a time into its line buffer:
// up to 128 characters of the line, then one blank. The scanner splits the
// current line into symbols: names, numbers, strings, comments and the
// one-character symbols '+', '-', ',' and '*'. A symbol never runs past the
// end of its line.

#include <array>
#include <cstdint>

#include "assembler/error_set.h"
#include "assembler/symbol_name.h"

namespace quambo {

struct Assembler;
class InputFile;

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
  InputFile* sourceFile = nullptr;                      // where the lines come from
  std::array<char, kLineCapacity + 1> lineBuffer{' '};  // the current line, then one blank
  std::uint8_t lineLength = 1;    // positions in use, the appended blank included
  std::uint8_t stopPosition = 0;  // where the scanner met a character no symbol begins with
  std::int64_t lineNumber = 0;    // lines taken from the source so far; the first is line 1
};

// A symbol of the current line: its text is lineBuffer from `start` up to `end`.
struct ScannedSymbol {
  TermKind kind = TermKind::None;  // what was scanned
  SymbolName name = kBlankName;    // up to 8 characters of the symbol, blank padded
  std::int16_t value = 0;          // a number's value, or the code of a string's first character
  ErrorSet errors;                 // a name too long or a bad number, found in the symbol
  bool unclosed = false;           // a string that the end of its line ended, with no quote
  char* start = nullptr;           // its first character in the line buffer
  char* end = nullptr;             // the first character after it
};

constexpr bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool isWhiteSpace(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// Makes the reader start at the source file's next byte, with no line taken.
void resetReader(SourceReader& reader);

// Takes the next source line into the line buffer: its first 128 characters,
// then a blank. LF, CR LF and a lone CR each end a line; a last line without
// a line end is still a line. False at the end of the source, when only the
// line count moved on.
bool takeLine(SourceReader& reader);

// The appended blank behind the current line's characters.
inline char* lineEnd(SourceReader& reader) {
  return reader.lineBuffer.data() + reader.lineLength - 1;
}

// Skips white space from `at` (a place in the current line) and scans the one
// symbol there. At the end of the line it gives None, which starts and ends at
// the appended blank. A character no symbol begins with stops the assembly.
ScannedSymbol scanSymbol(Assembler& assembler, char* at);

// Stops the assembly with "Incomplete program": the source ended before END.
[[noreturn]] void stopAtEndOfSource(Assembler& assembler);

}  // namespace quambo
