#include "assembler/listing.h"

#include "assembler/assembler.h"
#include "common/text_files.h"
#include "common/text_format.h"

namespace quambo {
namespace {

constexpr int kTermColumns = 25;  // width the terms are filled to

void writeBlanks(OutputFile& file, int count) {
  if (count > 0) file.fill(' ', static_cast<std::size_t>(count));
}

// Where the field an error concerns begins in the current statement's line;
// 1 for an error of the whole line.
int errorColumn(const Assembler& assembler, ErrorKind kind) {
  // A statement of a macro body has no place of its own on the call's line.
  if (assembler.expansion.depth > 0) return 1;
  const StatementColumns& columns = assembler.columns;
  const int k = static_cast<int>(kind);
  int column = 0;
  if ((columns.scanned >> k) & 1u) {
    column = columns.scannedAt[static_cast<std::size_t>(k)];
  } else {
    switch (kind) {
      case ErrorKind::LabelNotAllowed:
      case ErrorKind::LabelRequired:
      case ErrorKind::LabelIsMnemonic:
        column = 1;
        break;
      case ErrorKind::AddressFieldNotAllowed:
      case ErrorKind::AddressFieldUndefined:
      case ErrorKind::WrongParameterCount:
      case ErrorKind::BadAddressFormat:
      case ErrorKind::BadNumber:
        column = columns.field != 0 ? columns.field
                                    : columns.mnemonic;  // a missing field: its statement
        break;
      default:  // the statement itself: its mnemonic
        column = columns.mnemonic;
        break;
    }
  }
  return column == 0 ? 1 : column;
}

}  // namespace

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
  writeBlanks(listing, kTermColumns - termColumns);
  listing.write(std::string_view(line.comment, line.commentLength));
  writeBlanks(listing, kTextWidth - line.commentLength);
  listing.endLine();
}

void placeError(Assembler& assembler, ErrorKind kind, int column) {
  assembler.statementErrors.add(kind);
  const int k = static_cast<int>(kind);
  if ((assembler.columns.scanned >> k) & 1u) return;  // the first place found counts
  assembler.columns.scanned = static_cast<std::uint16_t>(assembler.columns.scanned | (1u << k));
  assembler.columns.scannedAt[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(column);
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
  for (int k = 0; k < kErrorKindCount; ++k) {
    const auto kind = static_cast<ErrorKind>(k);
    if (!assembler.statementErrors.has(kind)) continue;
    const std::string_view message = kErrorMessages[static_cast<std::size_t>(k)];
    writeErrorMessage(assembler, message);
    if (assembler.diagnostics != nullptr)
      assembler.diagnostics->report(assembler.reader.lineNumber, errorColumn(assembler, kind),
                                    message);
  }
  if (!quiet) listing.endLine();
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
  if (++assembler.quietMessageCount < 10) writeAltMark(assembler, "(ALT-");
}

void fatalSourceError(Assembler& assembler, FatalError error) {
  if (assembler.options.quiet) writeQuietPrefix(assembler);
  assembler.listing.writeLine(fatalMessage(error));
  if (assembler.diagnostics != nullptr) {
    // An unrecognised character is where the scanner stands; a missing END concerns no column.
    const int column =
        error == FatalError::UnrecognisedCharacter ? assembler.reader.stopPosition : 1;
    assembler.diagnostics->report(assembler.reader.lineNumber, column == 0 ? 1 : column,
                                  fatalMessage(error));
  }
  throw FatalSourceStop{error};
}

}  // namespace quambo
