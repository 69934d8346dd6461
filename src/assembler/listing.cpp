#include "assembler/listing.h"

#include <string>

#include "assembler/assembler.h"
#include "common/text_files.h"
#include "common/text_format.h"

namespace quambo {
namespace {

constexpr int kTermColumns = 25;  // width the terms are filled to

void writeBlanks(OutputFile& file, int count) {
  if (count > 0) file.fill(' ', static_cast<std::size_t>(count));
}

}  // namespace

void writeRightAligned(OutputFile& file, std::int64_t value, int width) {
  const std::string digits = std::to_string(value);
  writeBlanks(file, width - static_cast<int>(digits.size()));
  file.write(digits);
}

void listHexByte(Assembler& assembler, std::uint8_t value, int blanks) {
  if (assembler.options.quiet) return;
  OutputFile& listing = assembler.listing;
  listing.write(hexByte(value));
  writeBlanks(listing, blanks < 1 ? 1 : blanks);
}

void listStatement(Assembler& assembler, int blanks) {
  if (assembler.options.quiet) return;
  OutputFile& listing = assembler.listing;
  const ParsedLine& line = assembler.line;
  writeBlanks(listing, blanks < 1 ? 1 : blanks);
  listing.write(nameText(line.label));
  listing.write(nameText(line.mnemonic));
  int width = 0;
  for (int t = 0; t < line.addressField.termCount; ++t) {
    const AddressTerm& term = line.addressField.terms[static_cast<std::size_t>(t)];
    listing.write(std::string_view(term.text.data(), static_cast<std::size_t>(term.textLength)));
    width += term.textLength;
  }
  if (width < kTermColumns) writeBlanks(listing, kTermColumns - width);
  listing.write(std::string_view(line.comment.data(), line.comment.size()));
  listing.endLine();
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
  for (int kind = 0; kind < kErrorKindCount; ++kind)
    if (assembler.statementErrors.has(static_cast<ErrorKind>(kind)))
      writeErrorMessage(assembler, kErrorMessages[static_cast<std::size_t>(kind)]);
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
  listing.write(std::to_string(assembler.quietMessageCount));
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
  throw FatalSourceStop{error};
}

}  // namespace quambo
