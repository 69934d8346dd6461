#pragma once
// The listing: statement lines with their code area, the error block after a
// faulty statement, the compiler-style message lines of quiet mode, and the
// stop for a source that cannot be assembled at all.

#include <cstdint>
#include <string_view>

#include "assembler/diagnostics.h"
#include "assembler/error_set.h"

namespace quambo {

struct Assembler;
class OutputFile;

// The stop for an unusable source, carried out of the assembly to assemble().
struct FatalSourceStop {
  FatalError error;  // which fault made the source unusable
};

// The value as two hexadecimal digits, then `blanks` blanks (at least one),
// in the code area of a statement line; nothing in quiet mode.
void listHexByte(Assembler& assembler, std::uint8_t value, int blanks);
// `text` in the code area of a statement line; nothing in quiet mode.
void listCodeText(Assembler& assembler, std::string_view text);
// `blanks` blanks (at least one), then the current line's label, mnemonic,
// terms and comment, and the line end; nothing in quiet mode.
void listStatement(Assembler& assembler, int blanks);
// Adds an error to the statement's set with the place of the field it concerns,
// for its report to the diagnostics.
void placeError(Assembler& assembler, ErrorKind kind, FieldExtent extent);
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
