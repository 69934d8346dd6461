/*
 * Writes the listing and feeds the same errors to the diagnostics. While a statement is processed,
 * placeError gathers the kinds in statementErrors and their places in columns; reportLineErrors
 * then prints them in ErrorKind order, passes them to the sink and empties the set. In quiet mode
 * the statement text and code area are left out, and a message line starts with the source name
 * and line number instead. A source that cannot be used ends in fatalSourceError, which writes its
 * message and throws.
 */
#include "assembler/listing.h"

#include <string>

#include "assembler/assembler.h"
#include "common/text_files.h"
#include "common/text_format.h"

namespace quambo {
namespace {

constexpr int kTermColumns = 25;  // width the terms are filled to

// A count of zero or less writes nothing; callers rely on this when a text is already wider than
// its column.
void writeBlanks(OutputFile& file, int count) {
  if (count > 0) file.fill(' ', static_cast<std::size_t>(count));
}

// Where the field an error concerns lies on the current statement's line.
FieldExtent errorExtent(const Assembler& assembler, ErrorKind kind) {
  const StatementColumns& columns = assembler.columns;
  const int k = static_cast<int>(kind);
  // A recorded place wins even when it is empty, as placeError leaves it during an expansion;
  // reportOnStatement then falls back to the address field.
  if ((columns.placed >> k) & 1u) return columns.placedAt[static_cast<std::size_t>(k)];
  switch (kind) {
    case ErrorKind::LabelNotAllowed:
    case ErrorKind::LabelRequired:
    case ErrorKind::LabelIsMnemonic:
      // Without a label the point in column 1 is given explicitly, since an empty extent would be
      // moved to the address field.
      return columns.label.column != 0 ? columns.label : FieldExtent{1, 0};
    case ErrorKind::AddressFieldNotAllowed:
    case ErrorKind::AddressFieldUndefined:
    case ErrorKind::WrongParameterCount:
    case ErrorKind::BadAddressFormat:
    case ErrorKind::BadNumber:
      return columns.field.column != 0 ? columns.field
                                       : columns.mnemonic;  // a missing field: its statement
    default:                                                // the statement itself: its mnemonic
      return columns.mnemonic;
  }
}

// The notes that tell a beginner what an error means for this statement.
void noteOnError(Assembler& assembler, ErrorKind kind, FieldExtent extent) {
  const ParsedLine& line = assembler.line;
  if (kind == ErrorKind::LabelIsMnemonic && !sameName(line.label, kBlankName)) {
    reportOnStatement(assembler, Severity::Note, extent,
                      std::string(trimmedName(line.label)) +
                          " in column 1 is read as a label; indent an instruction with a "
                          "blank or a tab");
  }
  // A wrong separator in a macro's parameters raises UnknownSymbol too; the flag keeps the
  // spelling hint for mnemonics from appearing there.
  if (kind == ErrorKind::UnknownSymbol && assembler.columns.unknownMnemonic) {
    const std::string_view nearest = nearestMnemonic(assembler, trimmedName(line.mnemonic));
    if (!nearest.empty())
      reportOnStatement(assembler, Severity::Note, extent,
                        "did you mean " + std::string(nearest) + "?");
  }
}

// Why the source ended before END, for the note on "Incomplete program".
std::string whyNoEnd(const Assembler& assembler) {
  // The order matters: macroEnd is set by an END that closes any macro, so it is also set in a
  // program whose macros are complete, and it counts as the reason only after the more specific
  // ones.
  if (assembler.openMacroLine != 0)
    return "the source ends inside the macro defined on line " +
           std::to_string(assembler.openMacroLine) +
           ": a macro needs an END of its own, before the program's";
  if (assembler.skippedEndLine != 0)
    return "the END on line " + std::to_string(assembler.skippedEndLine) +
           " was skipped by the IF before it";
  if (assembler.labelEndLine != 0)
    return "the END on line " + std::to_string(assembler.labelEndLine) +
           " is in column 1, where it is read as a label";
  if (assembler.macroEnd.line != 0)
    return "the END on line " + std::to_string(assembler.macroEnd.line) +
           " closes the macro defined on line " + std::to_string(assembler.macroEnd.opened) +
           "; the program needs an END of its own";
  return "the source has no END line";
}

}  // namespace

// A width of 2 turns 7 into one blank and the digit, while 123 is written in full and pushes what
// follows to the right.
void writeRightAligned(OutputFile& file, std::int64_t value, int width) {
  const DecimalText text(value);
  writeBlanks(file, width - static_cast<int>(text.view().size()));
  file.write(text.view());
}

void listHexByte(Assembler& assembler, std::uint8_t value, int blanks) {
  if (assembler.options.quiet) return;
  assembler.listing.write(hexByte(value));
  writeBlanks(assembler.listing, blanks < 1 ? 1 : blanks);
}

void listCodeText(Assembler& assembler, std::string_view text) {
  if (!assembler.options.quiet) assembler.listing.write(text);
}

void listStatement(Assembler& assembler, int blanks) {
  if (assembler.options.quiet) return;
  OutputFile& listing = assembler.listing;
  const ParsedLine& line = assembler.line;
  writeBlanks(listing, blanks < 1 ? 1 : blanks);
  listing.write(nameText(line.label));
  listing.write(nameText(line.mnemonic));
  int termColumns = 0;
  for (int t = 0; t < line.addressField.termCount; ++t) {
    const AddressTerm& term = line.addressField.terms[static_cast<std::size_t>(t)];
    listing.write(std::string_view(term.text, term.textLength));
    termColumns += term.textLength;
  }
  // The terms are padded as one group: A, + and 10 take 4 columns and get 21 blanks. Terms wider
  // than 25 columns shift the comment instead of being cut.
  writeBlanks(listing, kTermColumns - termColumns);
  listing.write(std::string_view(line.comment, line.commentLength));
  writeBlanks(listing, kTextWidth - line.commentLength);
  listing.endLine();
}

void placeError(Assembler& assembler, ErrorKind kind, FieldExtent extent) {
  assembler.statementErrors.add(kind);
  const int k = static_cast<int>(kind);
  if ((assembler.columns.placed >> k) & 1u) return;  // the first place found counts
  assembler.columns.placed = static_cast<std::uint16_t>(assembler.columns.placed | (1u << k));
  // A term of a body line keeps no place of its own: the field stands for it.
  if (assembler.expansion.depth > 0) extent = FieldExtent{};
  assembler.columns.placedAt[static_cast<std::size_t>(k)] = extent;
}

void reportLineErrors(Assembler& assembler) {
  if (assembler.statementErrors.empty()) return;
  assembler.errorsFound = true;
  OutputFile& listing = assembler.listing;
  const bool quiet = assembler.options.quiet;
  if (!quiet) {
    listing.endLine();
    listing.writeLine("The following line contains errors");
    listStatement(assembler, 13);
  }
  // Walking the kinds by number gives the messages in enum order, whatever order the errors were
  // found in.
  for (int k = 0; k < kErrorKindCount; ++k) {
    const auto kind = static_cast<ErrorKind>(k);
    if (!assembler.statementErrors.has(kind)) continue;
    const std::string_view message = kErrorMessages[static_cast<std::size_t>(k)];
    writeErrorMessage(assembler, message);
    if (assembler.diagnostics != nullptr) {
      const FieldExtent extent = errorExtent(assembler, kind);
      reportOnStatement(assembler, Severity::Error, extent, message);
      // The notes follow their error at once, because a note refers to the message reported just
      // before it.
      noteOnError(assembler, kind, extent);
    }
  }
  if (!quiet) listing.endLine();
  // Emptying the set lets a statement report in stages without repeating messages, as a macro call
  // does for its parameters before its body is assembled.
  assembler.statementErrors.clear();
}

void writeErrorMessage(Assembler& assembler, std::string_view text) {
  if (assembler.options.quiet) writeQuietPrefix(assembler);
  assembler.listing.writeLine(text);
}

void writeQuietLocation(Assembler& assembler) {
  OutputFile& listing = assembler.listing;
  listing.write(assembler.sourceName);
  listing.write(" (");
  writeRightAligned(listing, assembler.reader.lineNumber, 2);
  listing.write(", 0)");
}

void writeAltMark(Assembler& assembler, std::string_view lead) {
  OutputFile& listing = assembler.listing;
  listing.write(lead);
  listing.write(DecimalText(assembler.quietMessageCount).view());
  listing.write(") ");
}

void writeQuietPrefix(Assembler& assembler) {
  writeQuietLocation(assembler);
  assembler.listing.put(' ');
  // The count goes up for each prefixed message, also past nine: 8 becomes 9 and gives (ALT-9), 9
  // becomes 10 and gives no mark.
  if (++assembler.quietMessageCount < 10) writeAltMark(assembler, "(ALT-");
}

void fatalSourceError(Assembler& assembler, FatalError error) {
  if (assembler.options.quiet) writeQuietPrefix(assembler);
  assembler.listing.writeLine(fatalMessage(error));
  if (DiagnosticSink* const sink = assembler.diagnostics) {
    const SourceReader& reader = assembler.reader;
    const std::string stopped = "assembly stopped here; lines after " +
                                std::to_string(reader.lineNumber) + " were not checked";
    if (error == FatalError::UnrecognisedCharacter) {
      // Where the scanner stands, on the line it was reading.
      const SourcePlace place{reader.lineNumber, reader.stopPosition, 1,
                              std::string_view(reader.lineBuffer.data(), reader.lineLength - 1u)};
      sink->report(Diagnostic{Severity::Error, place, fatalMessage(error)});
      const int at = reader.stopPosition - 1;  // the character's index in the line
      // For "ABC:" with the scanner at position 4, `at` is 3 and `before` is C, so the note about
      // the colon is given. A colon in column 1 has no character before it; the blank stands in
      // and fails the test.
      const char before = at > 0 ? reader.lineBuffer[static_cast<std::size_t>(at - 1)] : ' ';
      if (reader.lineBuffer[static_cast<std::size_t>(at)] == ':' &&
          (isLetter(before) || (before >= '0' && before <= '9')))
        sink->report(Diagnostic{Severity::Note, place, "a label is written without a colon"});
      sink->report(Diagnostic{Severity::Note, place, stopped});
    } else {
      // The line after the last one: there is nothing to show.
      const SourcePlace place{reader.lineNumber, 1, 0, {}};
      sink->report(Diagnostic{Severity::Error, place, fatalMessage(error)});
      sink->report(Diagnostic{Severity::Note, place, whyNoEnd(assembler)});
    }
  }
  // The listing and the sink have their messages before the throw, and control does not return to
  // the caller.
  throw FatalSourceStop{error};
}

}  // namespace quambo
