#pragma once
// The listing: statement lines with their code area, the error block after a
// faulty statement, the compiler-style message lines of quiet mode, and the
// stop for a source that cannot be assembled at all.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "assembler/error_set.h"
#include "common/text_format.h"

namespace quambo {

struct Assembler;
class OutputFile;

// The stop for an unusable source, carried out of the assembly to assemble().
struct FatalSourceStop {
  FatalError error;  // which fault made the source unusable
};

// The table behind CodeColumns::setHex, built while compiling (a function of
// its own rather than a lambda called in place, which cppcheck cannot parse).
constexpr std::array<std::uint16_t, 256> makeHexOverBlanks() {
  std::array<std::uint16_t, 256> changes{};
  for (std::size_t value = 0; value < changes.size(); ++value) {
    const std::string_view digits = hexByte(static_cast<std::uint8_t>(value));
    const auto first = static_cast<std::uint16_t>(static_cast<unsigned char>(digits[0]) ^ 0x20u);
    const auto second = static_cast<std::uint16_t>(static_cast<unsigned char>(digits[1]) ^ 0x20u);
    changes[value] = std::endian::native == std::endian::little
                         ? static_cast<std::uint16_t>(first | (second << 8))
                         : static_cast<std::uint16_t>((first << 8) | second);
  }
  return changes;
}

// The columns in front of a statement's label in its listing line: the
// location and the bytes the statement placed, each as two hexadecimal digits
// at a fixed column, blanks between and after them. The statement assembler
// fills them while it works; the line is written in one piece at the end.
//
// The sixteen characters are two 8-byte words, in the order they take in
// memory, changed with shifts rather than by storing single characters: the
// words stay in registers and reach the line writer as arguments. Built in
// memory a character at a time, they were read back as one 16-byte load,
// which the processor cannot serve from those small stores until they have
// all reached the cache (a stall of a dozen cycles or more on every line).
struct CodeColumns {
  static constexpr std::size_t kWidth = 13;       // columns before the label
  static constexpr std::size_t kLocation = 0;     // the location counter
  static constexpr std::size_t kFirstByte = 6;    // the opcode, or a DC's first byte
  static constexpr std::size_t kOperandByte = 9;  // an instruction's operand byte
  static constexpr std::uint64_t kBlanks = 0x2020202020202020u;

  std::uint64_t head = kBlanks;  // columns 0 to 7
  std::uint64_t tail = kBlanks;  // columns 8 to 15; the three past kWidth are always blank

  // Each pair of columns is set once, while still blank (so a pair goes in
  // with one exclusive or): the hexadecimal form of a byte, or two characters.
  void setHex(std::size_t column, std::uint8_t value) {
    placeChange(column, kHexOverBlanks[value]);
  }
  void setPair(std::size_t column, char first, char second) {
    const std::array<char, 2> characters{first, second};
    std::uint16_t pair = 0;
    std::memcpy(&pair, characters.data(), 2);
    placePair(column, pair);
  }

 private:
  // The pair (its two characters in memory order) at `column` and the one
  // after (0 to 14, never across the two words).
  void placePair(std::size_t column, std::uint16_t pair) {
    placeChange(column, static_cast<std::uint16_t>(pair ^ 0x2020u));
  }
  // `change` is the pair's two characters each exclusive-ored with a blank.
  void placeChange(std::size_t column, std::uint16_t change) {
    std::uint64_t& word = column < 8 ? head : tail;
    // Memory order in the word's value: the character at offset k is byte k
    // from the low end on a little-endian machine, from the high end otherwise.
    const std::size_t shift =
        std::endian::native == std::endian::little ? 8 * (column % 8) : 8 * (6 - column % 8);
    word ^= std::uint64_t{change} << shift;
  }
  // The two hexadecimal digits of each byte in memory order, each
  // exclusive-ored with a blank: what setHex puts in, with no step of its own.
  static constexpr std::array<std::uint16_t, 256> kHexOverBlanks = makeHexOverBlanks();
};

// The code columns, then the current line's label, mnemonic, terms and
// comment, and the line end; nothing in quiet mode.
void listStatement(Assembler& assembler, CodeColumns code);
// The same line with `blanks` blanks (1 to 16) in place of the code columns.
void listStatement(Assembler& assembler, int blanks);
// Adds an error to the statement's set with the column of the field it concerns,
// for its report on standard error.
void placeError(Assembler& assembler, ErrorKind kind, int column);
// The error block of the statement's errors, if any; then the set is emptied.
void reportLineErrors(Assembler& assembler);
// One message line, with the quiet prefix in quiet mode.
void writeErrorMessage(Assembler& assembler, std::string_view text);
// "name (line, 0) " and, for the first nine messages of the run, "(ALT-n) ".
void writeQuietPrefix(Assembler& assembler);
// "name (line, 0)": the start of every quiet-mode line.
void writeQuietLocation(Assembler& assembler);
// `lead`, quietMessageCount and ") ".
void writeAltMark(Assembler& assembler, std::string_view lead);
// Writes the message of the fault to the listing and stops the assembly.
[[noreturn]] void fatalSourceError(Assembler& assembler, FatalError error);

// `value` in decimal, right-aligned in `width` columns (wider when it needs to be).
void writeRightAligned(OutputFile& file, std::int64_t value, int width);

}  // namespace quambo
