#pragma once
// The listing: statement lines with their code area, the error block after a
// faulty statement, the compiler-style message lines of quiet mode, and the
// stop for a source that cannot be assembled at all.

#include <array>
#include <cstddef>
#include <cstdint>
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

// The columns in front of a statement's label in its listing line: the
// location and the bytes the statement placed, each as two hexadecimal digits
// at a fixed column, blanks between and after them. The statement assembler
// fills them while it works; the line is written in one piece at the end.
struct CodeColumns {
  static constexpr std::size_t kWidth = 13;       // columns before the label
  static constexpr std::size_t kLocation = 0;     // the location counter
  static constexpr std::size_t kFirstByte = 6;    // the opcode, or a DC's first byte
  static constexpr std::size_t kOperandByte = 9;  // an instruction's operand byte

  // Blanks at first. Sixteen characters, so that the line writer copies them
  // in one 16-byte move; the three past kWidth are always blank.
  std::array<char, 16> text{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                            ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

  void setHex(std::size_t column, std::uint8_t value) {
    const std::string_view digits = hexByte(value);
    text[column] = digits[0];
    text[column + 1] = digits[1];
  }
};

// The code columns, then the current line's label, mnemonic, terms and
// comment, and the line end; nothing in quiet mode.
void listStatement(Assembler& assembler, const CodeColumns& code);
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
