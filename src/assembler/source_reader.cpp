#include "assembler/source_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "assembler/assembler.h"
#include "assembler/listing.h"
#include "common/pending_signal.h"
#include "common/text_files.h"

namespace quambo {
namespace {

// Whether a symbol may begin with this character.
constexpr bool beginsSymbol(char c) {
  switch (c) {
    case ' ':
    case '"':
    case '$':
    case '\'':
    case '*':
    case '+':
    case ',':
    case '-':
    case ';':
      return true;
    default:
      return isLetter(c) || isHexDigit(c);
  }
}

// A character as the scanner sees it: a tab is shown as a blank.
constexpr char shownChar(char c) {
  return c == '\t' ? ' ' : c;
}

// Where the first line end (LF or CR) in the bytes is; their size when there is none.
// Two library searches, each many bytes a step, in place of a test per byte:
// the LF first, then a CR before it. They look a window at a time, so that a
// source whose lines end in CR alone is not searched to the end of the
// buffer for an LF at every line.
std::size_t lineEndIn(std::string_view bytes) {
  constexpr std::size_t kWindow = 256;  // longer than nearly every line
  for (std::size_t start = 0; start < bytes.size(); start += kWindow) {
    const std::size_t length = std::min(kWindow, bytes.size() - start);
    const char* window = bytes.data() + start;
    const void* lf = std::memchr(window, '\n', length);
    const std::size_t searched =
        lf == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(lf) - window);
    const void* cr = std::memchr(window, '\r', searched);
    if (cr != nullptr)
      return start + static_cast<std::size_t>(static_cast<const char*>(cr) - window);
    if (lf != nullptr) return start + searched;
  }
  return bytes.size();
}

// Takes the next line of the source into the buffer: up to 128 characters,
// then a blank. LF, CR LF and a lone CR each end a line; a last line without
// a line end is still a line.
// Kept out of line on purpose: it runs once a line, while readChar, the
// per-character step that calls it, is inlined at each of its dozen uses in
// scanSymbol; folded into readChar this body would be copied into every one
// of them. (g++ 12 at -O2 leaves it out of line unasked; the attribute keeps
// it so for another compiler or a longer function.)
[[gnu::noinline]] void takeLine(Assembler& assembler) {
  SourceReader& reader = assembler.reader;
  ++reader.lineNumber;
  throwIfSignalled();
  InputFile& source = *reader.sourceFile;
  if (source.peek() < 0) fatalSourceError(assembler, FatalError::IncompleteProgram);
  // The line is found in the file's buffer and copied in one piece; a line
  // that runs over the end of the buffer is taken in pieces.
  int length = 0;
  for (;;) {
    const std::string_view ahead = source.buffered();
    if (ahead.empty()) break;  // a last line without a line end
    const std::size_t end = lineEndIn(ahead);
    const std::size_t kept = std::min(end, static_cast<std::size_t>(kLineCapacity - length));
    std::memcpy(&reader.lineBuffer[static_cast<std::size_t>(length) + 1], ahead.data(), kept);
    length += static_cast<int>(kept);
    if (end == ahead.size()) {
      source.skip(end);
      continue;
    }
    const char lineEnd = ahead[end];
    source.skip(end + 1);
    if (lineEnd == '\r' && source.peek() == '\n') source.get();
    break;
  }
  reader.lineBuffer[static_cast<std::size_t>(++length)] = ' ';
  reader.lineLength = static_cast<std::uint8_t>(length);
  reader.readPosition = 0;
}

// Moves the reader to `position` within the line (at most its appended
// blank), as that many readChar calls would: the scans below step through the
// line buffer themselves, since every symbol they take ends at the appended
// blank at the latest, and a call per character costs more than the scan.
void moveWithinLine(SourceReader& reader, int position) {
  reader.readPosition = static_cast<std::uint8_t>(position);
  reader.currentChar = shownChar(reader.lineBuffer[static_cast<std::size_t>(position)]);
  reader.atEndOfLine = position == reader.lineLength;
}

// Whether the eight characters from `position` on are all blanks: one comparison.
bool eightBlanksAt(const SourceReader& reader, int position) {
  constexpr std::uint64_t kEightBlanks = 0x2020202020202020u;
  std::uint64_t eight = 0;
  std::memcpy(&eight, &reader.lineBuffer[static_cast<std::size_t>(position)], sizeof eight);
  return eight == kEightBlanks;
}

constexpr bool isDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// Stores one character of a name; the ninth and later characters raise SymbolTooLong.
void storeNameChar(Assembler& assembler, int& count, char c) {
  if (count <= kNameWidth) {
    assembler.symbol.name[count - 1] = c;
    ++count;
  } else {
    assembler.statementErrors.add(ErrorKind::SymbolTooLong);
  }
}

// number = digit {hex-digit} ["H" | "h" | "%"]
void scanNumber(Assembler& assembler, int& count) {
  SourceReader& reader = assembler.reader;
  int position = reader.readPosition;
  while (isHexDigit(reader.lineBuffer[static_cast<std::size_t>(position)])) {
    storeNameChar(assembler, count, reader.lineBuffer[static_cast<std::size_t>(position)]);
    ++position;
  }
  moveWithinLine(reader, position);
  int base = 10;
  if (reader.currentChar == 'H' || reader.currentChar == 'h') {
    base = 16;
    readChar(assembler);
  } else if (reader.currentChar == '%') {
    base = 2;
    readChar(assembler);
  }
  ScannedSymbol& symbol = assembler.symbol;
  for (int i = 0; i < count - 1; ++i) {
    const int digit = hexDigitValue(symbol.name[i]);
    symbol.value = static_cast<std::int16_t>(symbol.value * base + digit);
    if ((base == 10 && digit > 9) || (base == 2 && digit > 1))
      assembler.statementErrors.add(ErrorKind::BadNumber);
  }
}

// dollar-number = "$" {hex-digit}; every digit counts in the value
void scanDollarNumber(Assembler& assembler, int& count) {
  SourceReader& reader = assembler.reader;
  ScannedSymbol& symbol = assembler.symbol;
  while (isHexDigit(reader.currentChar)) {
    symbol.value = static_cast<std::int16_t>(symbol.value * 16 + hexDigitValue(reader.currentChar));
    storeNameChar(assembler, count, reader.currentChar);
    readChar(assembler);
  }
}

// identifier = letter {letter | digit}, kept in upper case
// The end is found first and the name copied after, in place of storing each
// character as it is passed: only the first eight are kept, and one more
// makes the name too long.
void scanIdentifier(Assembler& assembler, int& count) {
  SourceReader& reader = assembler.reader;
  const int start = reader.readPosition;
  int position = start;
  while (isLetter(reader.lineBuffer[static_cast<std::size_t>(position)]) ||
         isDecimalDigit(reader.lineBuffer[static_cast<std::size_t>(position)]))
    ++position;
  const int room = kNameWidth - (count - 1);
  const int kept = std::min(position - start, room);
  for (int i = 0; i < kept; ++i) {
    const char c = reader.lineBuffer[static_cast<std::size_t>(start + i)];
    assembler.symbol.name[static_cast<std::size_t>(count - 1 + i)] =
        c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  count += kept;
  if (position - start > room) assembler.statementErrors.add(ErrorKind::SymbolTooLong);
  moveWithinLine(reader, position);
}

// string = quote {character | quote quote} [quote]; ends at the end of its line at the latest
void scanString(Assembler& assembler) {
  SourceReader& reader = assembler.reader;
  ScannedSymbol& symbol = assembler.symbol;
  const char quote = reader.currentChar;
  readChar(assembler);
  symbol.kind = TermKind::String;
  symbol.value = static_cast<unsigned char>(reader.currentChar);
  while (!reader.atEndOfLine) {
    if (reader.currentChar == quote) {
      readChar(assembler);
      if (reader.currentChar != quote) return;
    }
    readChar(assembler);
  }
}

// comment = ";" {character}; its first 55 characters are kept
void scanComment(Assembler& assembler) {
  SourceReader& reader = assembler.reader;
  ScannedSymbol& symbol = assembler.symbol;
  symbol.kind = TermKind::Comment;
  symbol.commentText.fill(' ');
  // The comment is the rest of the line: taken from the buffer at once, as
  // stepping through it with readChar would, tabs shown as blanks.
  const int length = std::min(reader.lineLength - reader.readPosition, kTextWidth);
  for (int i = 0; i < length; ++i)
    symbol.commentText[static_cast<std::size_t>(i)] =
        shownChar(reader.lineBuffer[static_cast<std::size_t>(reader.readPosition + i)]);
  reader.readPosition = reader.lineLength;
  reader.currentChar = shownChar(reader.lineBuffer[reader.lineLength]);
  reader.atEndOfLine = true;
}

}  // namespace

void readChar(Assembler& assembler) {
  SourceReader& reader = assembler.reader;
  if (reader.readPosition == reader.lineLength) takeLine(assembler);
  ++reader.readPosition;
  reader.currentChar = shownChar(reader.lineBuffer[reader.readPosition]);
  reader.atEndOfLine = reader.readPosition == reader.lineLength;
}

void scanSymbol(Assembler& assembler) {
  SourceReader& reader = assembler.reader;
  ScannedSymbol& symbol = assembler.symbol;
  symbol.value = 0;
  symbol.name = kBlankName;
  int count = 1;
  if (isWhiteSpace(reader.currentChar) && !reader.atEndOfLine) {
    int position = reader.readPosition;
    // Runs of blanks (the columns between fields) are passed eight at a time.
    while (position + 8 <= reader.lineLength && eightBlanksAt(reader, position)) position += 8;
    while (position < reader.lineLength &&
           isWhiteSpace(reader.lineBuffer[static_cast<std::size_t>(position)]))
      ++position;
    moveWithinLine(reader, position);
  }
  symbol.startPosition = reader.readPosition;
  const char c = reader.currentChar;
  if (!beginsSymbol(c)) fatalSourceError(assembler, FatalError::UnrecognisedCharacter);
  switch (c) {
    case ' ':
      symbol.kind = TermKind::None;
      break;
    case '"':
    case '\'':
      scanString(assembler);
      break;
    case '$':
      symbol.kind = TermKind::Number;
      readChar(assembler);
      symbol.name[0] = '$';
      count = 2;
      scanDollarNumber(assembler, count);
      break;
    case '*':
      symbol.kind = TermKind::Star;
      readChar(assembler);
      break;
    case '+':
      symbol.kind = TermKind::Plus;
      readChar(assembler);
      break;
    case ',':
      symbol.kind = TermKind::Comma;
      readChar(assembler);
      break;
    case '-':
      symbol.kind = TermKind::Minus;
      readChar(assembler);
      break;
    case ';':
      scanComment(assembler);
      break;
    default:
      if (c >= '0' && c <= '9') {
        symbol.kind = TermKind::Number;
        scanNumber(assembler, count);
      } else {
        symbol.kind = TermKind::Identifier;
        scanIdentifier(assembler, count);
      }
      break;
  }
}

}  // namespace quambo
