#include "assembler/source_reader.h"

#include "assembler/assembler.h"
#include "assembler/listing.h"

namespace quambo {

void stopAtCharacter(Assembler& assembler, const char* at) {
  assembler.reader.stopPosition = static_cast<std::uint8_t>(at - assembler.reader.lineStart + 1);
  fatalSourceError(assembler, FatalError::UnrecognisedCharacter);
}

void stopAtEndOfSource(Assembler& assembler) {
  fatalSourceError(assembler, FatalError::IncompleteProgram);
}

namespace scanner {

namespace {

// Each character's value as a hexadecimal digit, kNotADigit for the others.
constexpr std::uint8_t kNotADigit = 0xFF;
constexpr std::array<std::uint8_t, 256> makeDigitValues() {
  std::array<std::uint8_t, 256> values{};
  for (int c = 0; c < 256; ++c)
    values[static_cast<std::size_t>(c)] =
        isHexDigit(c) ? static_cast<std::uint8_t>(hexDigitValue(c)) : kNotADigit;
  return values;
}
constexpr std::array<std::uint8_t, 256> kDigitValues = makeDigitValues();

std::uint8_t digitValue(char c) {
  return kDigitValues[static_cast<unsigned char>(c)];
}

}  // namespace

// The digits are walked once, the value taken in all three notations at
// once, since the letter that says which one follows the digits. The sums
// wrap as 16-bit values do: only their low 16 bits are kept in the end.
// Which digits were seen is kept as one bit each, so that the notation's
// check is one test at the end.
NumberScan scanNumberAt(const char* start) {
  NumberScan number;
  std::uint32_t decimal = 0;
  std::uint32_t hexadecimal = 0;
  std::uint32_t binary = 0;
  std::uint32_t seen = 0;  // bit d set for each digit d among the first eight
  const char* end = start;
  const char* const nameEnd = start + kNameWidth;
  std::uint8_t digit = digitValue(*end);  // a decimal digit: the scanner saw one here
  do {
    decimal = decimal * 10 + digit;
    hexadecimal = hexadecimal * 16 + digit;
    binary = binary * 2 + digit;
    seen |= 1u << digit;
    digit = digitValue(*++end);
  } while (digit != kNotADigit && end != nameEnd);
  if (digit != kNotADigit) {
    // Digits past the eighth make the number too long and count no further.
    while (digitValue(*++end) != kNotADigit) {
    }
    number.errors.add(ErrorKind::SymbolTooLong);
  }
  const std::ptrdiff_t named = std::min<std::ptrdiff_t>(end - start, kNameWidth);
  std::uint32_t value = decimal;
  std::uint32_t allowed = 0x3FF;  // 0 to 9
  if (*end == 'H' || *end == 'h') {
    value = hexadecimal;
    allowed = 0xFFFF;
    ++end;
  } else if (*end == '%') {
    value = binary;
    allowed = 0x3;
    ++end;
  }
  if ((seen & ~allowed) != 0) number.errors.add(ErrorKind::BadNumber);
  number.name = nameFromWord(nameWord(start, named));
  number.value = static_cast<std::int16_t>(value);
  number.length = static_cast<std::uint8_t>(end - start);
  return number;
}

}  // namespace scanner

void resetReader(SourceReader& reader) {
  reader.lineNumber = 0;
  reader.stopPosition = 0;
  reader.lineStart = reader.lineEnd = reader.lineBuffer.data();
  *reader.lineEnd = reading::kStopByte;
  // Nothing read: the empty stretch sends the first takeLine to the file.
  reader.next = reader.readEnd = reader.marked = nullptr;
  reader.markedLength = 0;
  reader.lineEnds[0] = 1;
  reader.skipLineFeed = false;
}

namespace reading {
namespace {

#if defined(__SSE2__)
// One bit for each of the sixteen bytes at `from` that is a line end (LF or CR).
std::uint32_t lineEndBits(const char* from) {
  Bytes16 block;
  std::memcpy(&block, from, sizeof block);
  return flaggedBits((block == '\n') | (block == '\r'));
}
#else
// The top bit of each byte of `word` that is zero, and no other bit: the low
// seven bits plus 0x7F carry into the top bit unless they are all zero, and
// no sum carries into the next byte.
constexpr std::uint64_t zeroBytes(std::uint64_t word) {
  constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7Fu;
  return ~(((word & kLow) + kLow) | word | kLow);
}

// One bit for each of the eight bytes at `from` that is a line end. Without
// vector instructions (the page's WebAssembly) the sixteen-byte vectors
// above become a scalar step per byte; eight bytes in one word are a few
// word operations, and the flags are gathered as in flaggedBits.
std::uint32_t lineEndBits8(const char* from) {
  std::uint64_t word = 0;
  std::memcpy(&word, from, sizeof word);
  const std::uint64_t ends =
      zeroBytes(word ^ 0x0A0A0A0A0A0A0A0Au) | zeroBytes(word ^ 0x0D0D0D0D0D0D0D0Du);
  return static_cast<std::uint32_t>(((ends >> 7) * 0x0102040810204080u) >> 56);
}
#endif

// One bit for each of the sixty-four bytes at `from` that is a line end, the
// first byte's bit lowest.
std::uint64_t lineEndBits64(const char* from) {
  std::uint64_t bits = 0;
#if defined(__SSE2__)
  for (int i = 0; i < 4; ++i) bits |= std::uint64_t{lineEndBits(from + 16 * i)} << (16 * i);
#else
  for (int i = 0; i < 8; ++i) bits |= std::uint64_t{lineEndBits8(from + 8 * i)} << (8 * i);
#endif
  return bits;
}

}  // namespace

void markLineEnds(SourceReader& reader, char* from) {
  const auto left = static_cast<std::size_t>(reader.readEnd - from);
  std::size_t length = std::min(left, kMarkedStretch);
  // A stretch that ends before the read does never ends between a CR and
  // the LF after it, so that the line after a CR LF always begins inside it.
  if (length < left && from[length - 1] == '\r') --length;
  reader.marked = from;
  reader.markedLength = length;
  std::uint64_t* const words = reader.lineEnds.data();
  const std::size_t whole = length / 64;
  for (std::size_t i = 0; i < whole; ++i) words[i] = lineEndBits64(from + 64 * i);
  // The last word's load runs past the stretch, at most into the file
  // buffer's spare room; the bytes behind the stretch are masked off, and
  // the bit behind it is set.
  const std::size_t rest = length % 64;
  const std::uint64_t behind = std::uint64_t{1} << rest;
  words[whole] = (rest == 0 ? 0 : lineEndBits64(from + 64 * whole) & (behind - 1)) | behind;
}

namespace {

// Takes the rest of the file's buffered bytes and reads more; false at the
// end of the source. The new bytes' first stretch is marked.
bool readMore(SourceReader& reader) {
  InputFile& source = *reader.sourceFile;
  if (reader.readEnd != nullptr)
    source.skip(static_cast<std::size_t>(reader.readEnd - source.bufferedInPlace()));
  const std::string_view bytes = source.buffered();
  char* const data = source.bufferedInPlace();
  reader.next = data;
  reader.readEnd = data + bytes.size();
  if (reader.skipLineFeed && !bytes.empty()) {
    reader.skipLineFeed = false;
    if (*reader.next == '\n') ++reader.next;
  }
  markLineEnds(reader, reader.next);
  return !bytes.empty();
}

}  // namespace

bool takeLineSlowly(SourceReader& reader) {
  std::size_t length = 0;  // characters of the line in the line buffer
  bool found = false;      // some byte of a line was there
  for (;;) {
    if (reader.next == reader.readEnd) {
      if (!readMore(reader)) break;  // the end of the source
      continue;
    }
    if (reader.marked != reader.next) markLineEnds(reader, reader.next);
    found = true;
    const std::size_t at = nextMarkedEnd(reader);
    if (length == 0 && at < reader.markedLength) {
      takeLineTo(reader, reader.marked + at);  // whole in the new stretch: in place
      return true;
    }
    // A piece of a cut line: its characters up to the 128th are kept.
    const std::size_t kept = std::min(at, std::size_t{kLineCapacity} - length);
    std::memcpy(reader.lineBuffer.data() + length, reader.next, kept);
    length += kept;
    if (at == reader.markedLength) {
      reader.next += at;  // the line goes on past the stretch
      continue;
    }
    // The last piece, with the line end: passed as a line of its own (which
    // settles a CR LF), and the line then taken from the line buffer.
    takeLineTo(reader, reader.marked + at);
    break;
  }
  if (!found) return false;
  reader.lineStart = reader.lineBuffer.data();
  reader.lineEnd = reader.lineStart + length;
  *reader.lineEnd = kStopByte;
  return true;
}

}  // namespace reading
}  // namespace quambo
