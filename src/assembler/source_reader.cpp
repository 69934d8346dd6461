#include "assembler/source_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "assembler/assembler.h"
#include "assembler/listing.h"
#include "common/pending_signal.h"
#include "common/text_files.h"
#include "common/text_format.h"

namespace quambo {

void resetReader(SourceReader& reader) {
  reader.lineBuffer[0] = ' ';
  reader.lineLength = 1;
  reader.stopPosition = 0;
  reader.lineNumber = 0;
}

bool takeLine(SourceReader& reader) {
  ++reader.lineNumber;
  throwIfSignalled();
  InputFile& source = *reader.sourceFile;
  std::string_view bytes = source.buffered();
  if (bytes.empty()) return false;
  std::size_t length = 0;  // characters kept in the line buffer
  for (;;) {
    std::size_t end = 0;
    while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
    const std::size_t kept = std::min(end, std::size_t{kLineCapacity} - length);
    std::memcpy(reader.lineBuffer.data() + length, bytes.data(), kept);
    length += kept;
    if (end < bytes.size()) {
      const bool carriageReturn = bytes[end] == '\r';
      source.skip(end + 1);
      if (carriageReturn && source.peek() == '\n') source.skip(1);
      break;
    }
    // The line goes on past the bytes read so far, or is the last one and has no line end.
    source.skip(end);
    bytes = source.buffered();
    if (bytes.empty()) break;
  }
  reader.lineBuffer[length] = ' ';
  reader.lineLength = static_cast<std::uint8_t>(length + 1);
  return true;
}

void stopAtEndOfSource(Assembler& assembler) {
  fatalSourceError(assembler, FatalError::IncompleteProgram);
}

namespace {

constexpr bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A character as the scanner sees it: a tab is a blank.
constexpr char shownChar(char c) {
  return c == '\t' ? ' ' : c;
}

// Puts the next character of a name or number into its name: the first eight
// fit, and each one after them makes the symbol too long.
void storeInName(ScannedSymbol& symbol, int& stored, char c) {
  if (stored < kNameWidth)
    symbol.name[static_cast<std::size_t>(stored++)] = c;
  else
    symbol.errors.add(ErrorKind::SymbolTooLong);
}

// identifier = letter {letter | digit}; kept in upper case.
char* scanIdentifier(ScannedSymbol& symbol, char* at) {
  symbol.kind = TermKind::Identifier;
  int stored = 0;
  for (; isLetter(*at) || isDigit(*at); ++at) {
    const char c = *at >= 'a' ? static_cast<char>(*at - 'a' + 'A') : *at;
    storeInName(symbol, stored, c);
  }
  return at;
}

// number = digit {hex-digit} ["H" | "h" | "%"]; the base letter or sign says
// how the digits stored in the name (the first eight) make the value.
char* scanNumber(ScannedSymbol& symbol, char* at) {
  symbol.kind = TermKind::Number;
  int stored = 0;
  for (; isHexDigit(*at); ++at) storeInName(symbol, stored, *at);
  int base = 10;
  if (*at == 'H' || *at == 'h') {
    base = 16;
    ++at;
  } else if (*at == '%') {
    base = 2;
    ++at;
  }
  std::uint16_t value = 0;  // wraps as the signed 16-bit value does
  for (int i = 0; i < stored; ++i) {
    const int digit = hexDigitValue(symbol.name[static_cast<std::size_t>(i)]);
    if (digit >= base) symbol.errors.add(ErrorKind::BadNumber);
    value = static_cast<std::uint16_t>(value * base + digit);
  }
  symbol.value = static_cast<std::int16_t>(value);
  return at;
}

// dollar-number = "$" {hex-digit}; the '$' and seven digits fit in the name,
// and every digit counts in the value.
char* scanDollarNumber(ScannedSymbol& symbol, char* at) {
  symbol.kind = TermKind::Number;
  int stored = 0;
  storeInName(symbol, stored, *at++);
  std::uint16_t value = 0;
  for (; isHexDigit(*at); ++at) {
    value = static_cast<std::uint16_t>(value * 16 + hexDigitValue(*at));
    storeInName(symbol, stored, *at);
  }
  symbol.value = static_cast<std::int16_t>(value);
  return at;
}

// string = quote {character | quote quote} [quote]; it ends at the end of its
// line at the latest. Its value is the code of the character after the
// opening quote: the appended blank for a quote that ends the line.
char* scanString(ScannedSymbol& symbol, char* at, const char* end) {
  const char quote = *at++;
  symbol.kind = TermKind::String;
  symbol.value = static_cast<unsigned char>(shownChar(*at));
  while (at != end) {
    if (*at == quote) {
      ++at;
      if (*at != quote) return at;  // the closing quote; two quotes stand for one
    }
    ++at;
  }
  symbol.unclosed = true;
  return at;
}

// comment = ";" {character}: the rest of the line. Its tabs are shown as
// blanks in the line itself, from where the parsed line takes the comment.
char* scanComment(ScannedSymbol& symbol, char* at, char* end) {
  symbol.kind = TermKind::Comment;
  std::replace(at, end, '\t', ' ');
  return end;
}

}  // namespace

ScannedSymbol scanSymbol(Assembler& assembler, char* at) {
  SourceReader& reader = assembler.reader;
  char* const end = lineEnd(reader);
  while (at != end && isWhiteSpace(*at)) ++at;
  ScannedSymbol symbol;
  symbol.start = at;
  if (at == end) {
    symbol.end = at;
    return symbol;
  }
  switch (*at) {
    case '"':
    case '\'':
      at = scanString(symbol, at, end);
      break;
    case '$':
      at = scanDollarNumber(symbol, at);
      break;
    case '*':
      symbol.kind = TermKind::Star;
      ++at;
      break;
    case '+':
      symbol.kind = TermKind::Plus;
      ++at;
      break;
    case ',':
      symbol.kind = TermKind::Comma;
      ++at;
      break;
    case '-':
      symbol.kind = TermKind::Minus;
      ++at;
      break;
    case ';':
      at = scanComment(symbol, at, end);
      break;
    default:
      if (isDigit(*at)) {
        at = scanNumber(symbol, at);
      } else if (isLetter(*at)) {
        at = scanIdentifier(symbol, at);
      } else {
        reader.stopPosition = static_cast<std::uint8_t>(at - reader.lineBuffer.data() + 1);
        fatalSourceError(assembler, FatalError::UnrecognisedCharacter);
      }
  }
  symbol.end = at;
  return symbol;
}

}  // namespace quambo
