#pragma once
// The source reader takes the source a line at a time, up to 128 characters
// of it, followed by a stop byte; the scanner splits a line into symbols:
// names, numbers, strings, comments and the one-character symbols '+', '-',
// ',' and '*'. A symbol never runs past the end of its line.
//
// A line is scanned where it lies in the source file's buffer: every line end
// of a stretch of the buffer is marked in a bitmap in one vector pass, so that
// taking a line is a look at the bitmap, and the byte that ended the line (or
// its 129th character) is overwritten with the stop byte. Only a line that the
// end of a read cuts in two is copied, into the reader's line buffer.
//
// The scanner walks the line with pointers of its own and keeps no state
// between symbols. Reader and scanner are defined here, inline, because the
// parser runs them for every line and every symbol.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assembler/error_set.h"
#include "assembler/symbol_name.h"
#include "common/pending_signal.h"
#include "common/text_files.h"
#include "common/text_format.h"

namespace quambo {

struct Assembler;

inline constexpr int kLineCapacity = 128;  // characters kept of a source line
inline constexpr int kTextWidth = 55;      // width of comments and term texts

// The line buffer, for a line cut by the end of a read: the line, its stop
// byte, and room behind them for the scanner's wide loads (sixteen bytes
// from the stop byte at most, sixty-four from a comment's ';'), as the file
// buffer has its spare room.
inline constexpr int kLineBufferSize = kLineCapacity + 64;
static_assert(InputFile::kSpareRoom >= 64, "a comment's test loads 64 bytes from its ';'");

// Bytes of the file's buffer whose line ends one pass marks: 64 KiB, what
// one read brings, so that a source read from disk needs one pass a read.
inline constexpr std::size_t kMarkedStretch = std::size_t{1} << 16;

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
  InputFile* sourceFile = nullptr;  // where the lines come from
  // The current line: its first character and the stop byte behind its last
  // kept one. Columns count from 1 at lineStart. A line taken cuts no symbol
  // of the line in the middle: the scanner stops at lineEnd.
  char* lineStart = nullptr;
  char* lineEnd = nullptr;
  std::uint8_t stopPosition = 0;  // where the scanner met a character no symbol begins with
  std::int64_t lineNumber = 0;    // lines taken from the source so far; the first is line 1
  // The file's buffered bytes: the next line's first byte and the end of
  // what was read. Both null before the first read.
  char* next = nullptr;
  char* readEnd = nullptr;
  // The stretch from `marked` on whose line ends (LF and CR) are set in
  // lineEnds, one bit a byte, the first byte's bit lowest in word 0. The bit
  // just behind the stretch is set too, so that a search always ends; it
  // says the stretch has no line end left. A stretch starts at a line's
  // first byte and never ends between a CR and its LF.
  char* marked = nullptr;
  std::size_t markedLength = 0;
  bool skipLineFeed = false;  // a CR ended the last read: an LF that begins the next is its end
  // Bits; see `marked`. One word more than a stretch with its end bit takes,
  // for nextMarkedEnd's look at the word after the one it starts in.
  std::array<std::uint64_t, kMarkedStretch / 64 + 2> lineEnds{1};
  std::array<char, kLineBufferSize> lineBuffer{};  // a line cut by the end of a read
};

// A symbol of the current line. Its place is kept as two pointers into the
// current line, which the scanner and the parser step with directly.
struct ScannedSymbol {
  SymbolName name = kBlankName;    // up to 8 characters of the symbol, blank padded
  std::int16_t value = 0;          // a number's value, or the code of a string's first character
  TermKind kind = TermKind::None;  // what was scanned
  ErrorSet errors;                 // a name too long or a bad number, found in the symbol
  char* start = nullptr;           // its first character in the current line
  char* end = nullptr;             // the first character after it
};

constexpr bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool isWhiteSpace(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// Stops the assembly with "Unrecognised character" at that character of the current line.
[[noreturn]] void stopAtCharacter(Assembler& assembler, const char* at);

// Stops the assembly with "Incomplete program": the source ended before END.
[[noreturn]] void stopAtEndOfSource(Assembler& assembler);

namespace reading {

// Behind a line's last kept character: a byte above 32 that no symbol
// contains, so that the scanner's searches (for the next symbol, the end of
// a name or a number) end there without counting positions.
inline constexpr char kStopByte = '\x7F';

// Sixteen bytes as one value, so that the line-end search below tests them
// all at once; the compilers turn it into vector instructions where the
// machine has them.
using Bytes16 = char __attribute__((vector_size(16)));

// One bit for each byte of a comparison's result that is flagged (0xFF), the
// first byte's bit lowest. Where the machine gathers the top bits of a
// vector's bytes in one instruction (SSE2's pmovmskb, on every x86-64) that is
// the mask; elsewhere the two halves are folded into one bit a byte.
inline std::uint32_t flaggedBits(Bytes16 flags) {
#if defined(__SSE2__)
  return static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(flags)));
#else
  std::uint64_t halves[2];
  std::memcpy(halves, &flags, sizeof halves);
  // Each flagged byte's top bit moved down to bit 0 of its byte, then the
  // eight bytes' bits gathered into the top byte by one multiplication.
  const auto gather = [](std::uint64_t half) {
    return static_cast<std::uint32_t>((((half >> 7) & 0x0101010101010101u) * 0x0102040810204080u) >>
                                      56);
  };
  return gather(halves[0]) | (gather(halves[1]) << 8);
#endif
}

// Marks the line ends of the buffered bytes from `from` (a line's first
// byte, or where a cut line goes on) in reader.lineEnds: kMarkedStretch
// bytes, or fewer at the end of what was read.
void markLineEnds(SourceReader& reader, char* from);

// Makes the line from reader.next to the line end found at `end` the current
// line (its first 128 characters) and moves reader.next past the line end.
// A CR and the LF after it are one line end, also when a read ends between
// them. The line end's byte is no longer needed, so the stop byte goes there
// (for a longer line: on its 129th character).
[[gnu::always_inline]] inline void takeLineTo(SourceReader& reader, char* end) {
  char* const start = reader.next;
  char* next = end + 1;
  if (*end == '\r') {
    if (next != reader.readEnd) {
      if (*next == '\n') ++next;
    } else {
      reader.skipLineFeed = true;
    }
  }
  reader.next = next;
  char* const lineEnd = end - start > kLineCapacity ? start + kLineCapacity : end;
  *lineEnd = kStopByte;
  reader.lineStart = start;
  reader.lineEnd = lineEnd;
}

// The first line end at or after reader.next, as its place in the marked
// stretch; reader.markedLength when the stretch has none. The 64 bits from
// reader.next on are taken from two words at once, so that a line that
// starts in one word and ends in the next (most of them) needs no loop.
[[gnu::always_inline]] inline std::size_t nextMarkedEnd(const SourceReader& reader) {
  const auto offset = static_cast<std::size_t>(reader.next - reader.marked);
  std::size_t word = offset / 64;
  const auto shift = static_cast<unsigned>(offset % 64);
  // The next word's bits moved in twice, by one and by 63 - shift, so that
  // no shift is by 64; past the stretch's last word the next one is read
  // too, and whatever it holds lies behind the stretch's own end bit.
  const std::uint64_t bits =
      (reader.lineEnds[word] >> shift) | ((reader.lineEnds[word + 1] << 1) << (63 - shift));
  if (bits != 0) return offset + static_cast<std::size_t>(std::countr_zero(bits));
  // The bit behind the stretch ends this search.
  do ++word;
  while (reader.lineEnds[word] == 0);
  return word * 64 + static_cast<std::size_t>(std::countr_zero(reader.lineEnds[word]));
}

// Takes a line that the marked stretch holds whole, in place; false when it
// does not (the stretch or the read ends first, or nothing was read yet).
[[gnu::always_inline]] inline bool takeMarkedLine(SourceReader& reader) {
  const std::size_t at = nextMarkedEnd(reader);
  if (at >= reader.markedLength) return false;
  takeLineTo(reader, reader.marked + at);
  return true;
}

// takeLine's path for a line that the marked stretch does not hold: a new
// stretch is marked, and a line cut by the end of a read is copied into the
// line buffer piece by piece. False at the end of the source.
bool takeLineSlowly(SourceReader& reader);

}  // namespace reading

// Takes the next source line: up to 128 characters, then the stop byte. LF,
// CR LF and a lone CR each end a line; a last line without a line end is
// still a line. False at the end of the source, when only the line count
// moved on. Always inlined into the parser, as the scanner is: it runs for
// every line, and a call with its saving of registers costs more than the
// look at the bitmap.
[[gnu::always_inline]] inline bool takeLine(SourceReader& reader) {
  ++reader.lineNumber;
  if (pendingSignal != 0) throwIfSignalled();
  if (reading::takeMarkedLine(reader)) [[likely]]
    return true;
  return reading::takeLineSlowly(reader);
}

// Makes the reader start at the source file's next byte, with no line taken.
void resetReader(SourceReader& reader);

namespace scanner {

// What the scanner needs to know of a character, one table lookup.
inline constexpr std::uint8_t kNameChar = 1;  // a letter or a decimal digit
inline constexpr std::uint8_t kHexChar = 2;   // a hexadecimal digit, either case

constexpr std::array<std::uint8_t, 256> makeCharClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    if (isLetter(ch) || (ch >= '0' && ch <= '9')) classes[static_cast<std::size_t>(c)] |= kNameChar;
    if (isHexDigit(ch)) classes[static_cast<std::size_t>(c)] |= kHexChar;
  }
  return classes;
}
inline constexpr std::array<std::uint8_t, 256> kCharClasses = makeCharClasses();

// What a symbol that begins with a character is, one table lookup in place
// of a chain of tests; the scanner switches on it.
enum class SymbolStart : std::uint8_t {
  None,  // no symbol begins with it: the source is unusable
  Letter,
  Digit,
  Quote,
  Dollar,
  Star,
  Plus,
  Comma,
  Minus,
  Semicolon,
};

constexpr std::array<SymbolStart, 256> makeSymbolStarts() {
  std::array<SymbolStart, 256> starts{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    SymbolStart& start = starts[static_cast<std::size_t>(c)];
    if (isLetter(ch)) start = SymbolStart::Letter;
    if (ch >= '0' && ch <= '9') start = SymbolStart::Digit;
  }
  starts['"'] = starts['\''] = SymbolStart::Quote;
  starts['$'] = SymbolStart::Dollar;
  starts['*'] = SymbolStart::Star;
  starts['+'] = SymbolStart::Plus;
  starts[','] = SymbolStart::Comma;
  starts['-'] = SymbolStart::Minus;
  starts[';'] = SymbolStart::Semicolon;
  return starts;
}
inline constexpr std::array<SymbolStart, 256> kSymbolStarts = makeSymbolStarts();

inline bool hasClass(char c, std::uint8_t charClass) {
  return (kCharClasses[static_cast<unsigned char>(c)] & charClass) != 0;
}

// The eight-byte steps below find "the first byte that ..." as the lowest
// flagged byte of a word, which is its first byte in memory only on a
// little-endian machine.
static_assert(std::endian::native == std::endian::little);

inline constexpr std::uint64_t kEachByte = 0x0101010101010101u;
inline constexpr std::uint64_t kTopBits = 0x8080808080808080u;
inline constexpr std::uint64_t kBlanks = 0x2020202020202020u;

inline std::uint64_t load8(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The first character from `at` on above 32 (the scanner's white space is
// every character up to the blank), sixteen bytes a test: as signed bytes,
// those above 32 and those of 128 and more. The line's stop byte ends the
// search; the loads stay within the room behind it (the line buffer's, or
// the file buffer's spare room).
inline char* skipWhiteSpace(char* at) {
  if (static_cast<unsigned char>(*at) > 32) return at;  // a symbol right after the one before
  using SignedBytes16 = signed char __attribute__((vector_size(16)));
  for (;;) {
    SignedBytes16 block;
    std::memcpy(&block, at, sizeof block);
    const std::uint32_t above =
        reading::flaggedBits(reinterpret_cast<reading::Bytes16>((block > 32) | (block < 0)));
    if (above != 0) return at + std::countr_zero(above);
    at += 16;
  }
}

// The first `count` characters (1 to 8) at `text` as a name, padded with
// blanks: one load, the bytes past the name masked to blanks.
inline std::uint64_t nameWord(const char* text, std::ptrdiff_t count) {
  std::uint64_t word = load8(text);
  if (count < 8) {
    const std::uint64_t kept = (std::uint64_t{1} << (8 * count)) - 1;
    word = (word & kept) | (kBlanks & ~kept);
  }
  return word;
}

// Upper case for a word of letters, digits and blanks: among those, the lower
// case letters are exactly the bytes with both 0x40 and 0x20 set; clearing
// their 0x20 bit makes them capitals.
inline std::uint64_t upperCased(std::uint64_t word) {
  return word ^ ((word >> 1) & word & kBlanks);
}

inline SymbolName nameFromWord(std::uint64_t word) {
  SymbolName name;
  std::memcpy(name.data(), &word, sizeof word);
  return name;
}

// A character as the scanner sees it: a tab is shown as a blank.
constexpr char shownChar(char c) {
  return c == '\t' ? ' ' : c;
}

// Flags in their top bits the bytes of a word that are not letters or
// digits. A byte is in a range when adding what takes the range's start to
// 0x80 sets its top bit and adding what takes the value after its end to
// 0x80 does not; on the low seven bits no sum carries into the next byte.
// Capitals are first folded onto small letters (the 0x20 bit set), which
// moves no other byte into their range; bytes of 0x80 and above are none.
inline std::uint64_t notNameBytes(std::uint64_t word) {
  const std::uint64_t low = word & ~kTopBits;
  const std::uint64_t digit =
      (low + (0x80 - '0') * kEachByte) & ~(low + (0x80 - '9' - 1) * kEachByte);
  const std::uint64_t folded = low | kBlanks;
  const std::uint64_t letter =
      (folded + (0x80 - 'a') * kEachByte) & ~(folded + (0x80 - 'z' - 1) * kEachByte);
  return ~((digit | letter) & ~word) & kTopBits;
}

#if defined(__SSE2__)
// One bit for each of the sixteen bytes at `from` that is a letter or a
// digit. A byte is in a range when its distance from the range's start, as
// an unsigned byte, is at most the range's width less one (the smaller of
// the two is the distance itself); capitals are first folded onto small
// letters, which moves no other byte into their range.
inline std::uint32_t nameCharBits(const char* from) {
  using UnsignedBytes16 = unsigned char __attribute__((vector_size(16)));
  UnsignedBytes16 block;
  std::memcpy(&block, from, sizeof block);
  const auto within = [](UnsignedBytes16 bytes, char first, char last) {
    const auto distance = reinterpret_cast<__m128i>(bytes - static_cast<unsigned char>(first));
    return _mm_cmpeq_epi8(_mm_min_epu8(distance, _mm_set1_epi8(static_cast<char>(last - first))),
                          distance);
  };
  return reading::flaggedBits(reinterpret_cast<reading::Bytes16>(
      _mm_or_si128(within(block, '0', '9'), within(block | 0x20, 'a', 'z'))));
}
#endif

// identifier = letter {letter | digit}, kept in upper case; a ninth character
// makes it too long. The first characters are tested at once (sixteen with
// SSE2, eight elsewhere): below the first byte that ends the name they are
// the name, and the bytes of its eight from there on are masked to blanks.
// Only a longer name is followed further, one character at a time.
inline void scanIdentifier(ScannedSymbol& symbol) {
  std::uint64_t word = load8(symbol.start);
  char* end = symbol.start;
#if defined(__SSE2__)
  // The load stays within the room behind the line: the name begins before its end.
  const auto length = static_cast<unsigned>(std::countr_one(nameCharBits(symbol.start)));
  end += length;
  if (length < kNameWidth) {
    const std::uint64_t kept = (std::uint64_t{1} << (8 * length)) - 1;
    word = (word & kept) | (kBlanks & ~kept);
  } else if (length > kNameWidth) {
    if (length == 16)
      while (hasClass(*end, kNameChar)) ++end;
    symbol.errors.add(ErrorKind::SymbolTooLong);
  }
#else
  const std::uint64_t stops = notNameBytes(word);
  if (stops != 0) {
    end += std::countr_zero(stops) / 8;
    const std::uint64_t kept = ((stops & (~stops + 1)) >> 7) - 1;  // the bytes before the stop
    word = (word & kept) | (kBlanks & ~kept);
  } else {
    end += kNameWidth;
    while (hasClass(*end, kNameChar)) ++end;
    if (end - symbol.start > kNameWidth) symbol.errors.add(ErrorKind::SymbolTooLong);
  }
#endif
  symbol.kind = TermKind::Identifier;
  symbol.name = nameFromWord(upperCased(word));
  symbol.end = end;
}

// A number as scanNumberAt gives it back: sixteen bytes, which come back
// in two registers.
struct NumberScan {
  SymbolName name = kBlankName;
  std::int16_t value = 0;
  std::uint8_t length = 0;  // characters of the number, the notation's letter included
  ErrorSet errors;
};
static_assert(sizeof(NumberScan) <= 16, "a result in two registers");

// number = digit {hex-digit} ["H" | "h" | "%"]; the first eight digits are
// its name and make its value. The number that begins at `start`, as a call:
// numbers are a few of a line's symbols, and their scan, inlined into the
// parser's field loop, took registers that the loop's other symbols need.
NumberScan scanNumberAt(const char* start);

// dollar-number = "$" {hex-digit}; "$" and seven digits are its name, and
// every digit counts in the value.
inline void scanDollarNumber(ScannedSymbol& symbol) {
  char* end = symbol.start + 1;
  int value = 0;
  while (hasClass(*end, kHexChar)) {
    value = static_cast<std::int16_t>(value * 16 + hexDigitValue(*end));
    ++end;
  }
  const std::ptrdiff_t length = end - symbol.start;
  if (length > kNameWidth) symbol.errors.add(ErrorKind::SymbolTooLong);
  symbol.kind = TermKind::Number;
  symbol.name = nameFromWord(nameWord(symbol.start, length < 8 ? length : 8));
  symbol.value = static_cast<std::int16_t>(value);
  symbol.end = end;
}

// string = quote {character | quote quote} [quote]; ends at the end of its
// line (`lineEnd`, the stop byte) at the latest. Its value is the code of the
// character after the opening quote (a blank for a quote that ends the line,
// as if the line ended in one). Where the machine has SSE2 the quotes are
// found sixteen bytes a test; a load starts at the stop byte at the latest,
// and quotes past it (the room behind the line, or the rest of a line longer
// than 128 characters) are not the string's.
inline void scanString(char* lineEnd, ScannedSymbol& symbol) {
  const char quote = *symbol.start;
  char* at = symbol.start + 1;
  symbol.kind = TermKind::String;
  symbol.value = static_cast<unsigned char>(at == lineEnd ? ' ' : shownChar(*at));
#if defined(__SSE2__)
  for (;;) {
    reading::Bytes16 block;
    std::memcpy(&block, at, sizeof block);
    const std::uint32_t quotes = reading::flaggedBits(block == quote);
    if (quotes == 0) {
      at += 16;
      if (at < lineEnd) continue;
      at = lineEnd;
      break;
    }
    char* const found = at + std::countr_zero(quotes);
    if (found >= lineEnd) {
      at = lineEnd;
      break;
    }
    // The stop byte is no quote, so the byte after a quote in the line is
    // still the line's; a doubled quote is one character of the string.
    if (found[1] != quote) {
      at = found + 1;  // behind the closing quote
      break;
    }
    at = found + 2;
  }
#else
  while (at != lineEnd) {
    if (*at == quote) {
      ++at;
      if (*at != quote) break;
    }
    ++at;
  }
#endif
  symbol.end = at;
}

// comment = ";" {character}: the rest of the line. The tabs of its first 55
// characters, the ones a comment keeps, are shown as blanks in the line
// itself, so that the parsed line can point at it; nothing reads the raw
// characters after the ';'. Most comments have no tab: where the machine has
// SSE2, four tests of sixteen bytes say so (the loads may run past the line,
// into the room behind it; what lies there is masked off); elsewhere a
// library search.
inline void scanComment(char* lineEnd, ScannedSymbol& symbol) {
  char* const from = symbol.start;
  const std::ptrdiff_t kept = std::min<std::ptrdiff_t>(lineEnd - from, kTextWidth);
#if defined(__SSE2__)
  static_assert(kTextWidth < 64, "one bit a kept character");
  std::uint64_t tabs = 0;
  for (int i = 0; i < 4; ++i) {
    reading::Bytes16 block;
    std::memcpy(&block, from + 16 * i, sizeof block);
    tabs |= std::uint64_t{reading::flaggedBits(block == '\t')} << (16 * i);
  }
  tabs &= (std::uint64_t{1} << kept) - 1;
  for (; tabs != 0; tabs &= tabs - 1) from[std::countr_zero(tabs)] = ' ';
#else
  char* at = from;
  char* const end = from + kept;
  while (at != end) {
    char* const tab = static_cast<char*>(std::memchr(at, '\t', static_cast<std::size_t>(end - at)));
    if (tab == nullptr) break;
    *tab = ' ';
    at = tab + 1;
  }
#endif
  symbol.kind = TermKind::Comment;
  symbol.end = lineEnd;
}

}  // namespace scanner

// Skips white space from `at` and scans the one symbol there; `lineEnd` is
// the line's stop byte. At the end of the line it gives None, which starts
// and ends at the stop byte.
// Always inlined: the parser's address-field loop runs it for every symbol
// (the label and the mnemonic reach it through one call, see parser.cpp).
[[gnu::always_inline]] inline ScannedSymbol scanSymbol(Assembler& assembler, char* lineEnd,
                                                       char* at) {
  ScannedSymbol symbol;
  at = scanner::skipWhiteSpace(at);
  if (at >= lineEnd) {
    symbol.start = symbol.end = lineEnd;
    return symbol;
  }
  symbol.start = at;
  symbol.end = at + 1;
  switch (scanner::kSymbolStarts[static_cast<unsigned char>(*at)]) {
    case scanner::SymbolStart::Letter:
      scanner::scanIdentifier(symbol);
      break;
    case scanner::SymbolStart::Digit: {
      const scanner::NumberScan number = scanner::scanNumberAt(at);
      symbol.kind = TermKind::Number;
      symbol.name = number.name;
      symbol.value = number.value;
      symbol.errors = number.errors;
      symbol.end = at + number.length;
      break;
    }
    case scanner::SymbolStart::Quote:
      scanner::scanString(lineEnd, symbol);
      break;
    case scanner::SymbolStart::Dollar:
      scanner::scanDollarNumber(symbol);
      break;
    case scanner::SymbolStart::Star:
      symbol.kind = TermKind::Star;
      break;
    case scanner::SymbolStart::Plus:
      symbol.kind = TermKind::Plus;
      break;
    case scanner::SymbolStart::Comma:
      symbol.kind = TermKind::Comma;
      break;
    case scanner::SymbolStart::Minus:
      symbol.kind = TermKind::Minus;
      break;
    case scanner::SymbolStart::Semicolon:
      scanner::scanComment(lineEnd, symbol);
      break;
    case scanner::SymbolStart::None:
      stopAtCharacter(assembler, at);
  }
  return symbol;
}

}  // namespace quambo
