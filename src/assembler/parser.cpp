#include "assembler/parser.h"

#include <algorithm>

#include "assembler/assembler.h"
#include "assembler/listing.h"

namespace quambo {
namespace {

constexpr bool isOperandKind(TermKind kind) {
  return kind == TermKind::Identifier || kind == TermKind::Number || kind == TermKind::Star ||
         kind == TermKind::String;
}
constexpr bool isOperatorKind(TermKind kind) {
  return kind == TermKind::Plus || kind == TermKind::Minus || kind == TermKind::Comma;
}
constexpr bool isFieldKind(TermKind kind) {
  return isOperandKind(kind) || isOperatorKind(kind);
}

// Scans the next symbol; an error the scanner finds in it (a name too long, a
// bad number) is placed at the symbol's first column.
void scanField(Assembler& assembler) {
  const std::uint16_t before = assembler.statementErrors.bits;
  scanSymbol(assembler);
  const auto found = static_cast<std::uint16_t>(assembler.statementErrors.bits & ~before);
  if (found == 0) return;
  for (int kind = 0; kind < kErrorKindCount; ++kind) {
    if ((found >> kind) & 1u) {
      assembler.statementErrors.bits &= static_cast<std::uint16_t>(~(1u << kind));
      placeError(assembler, static_cast<ErrorKind>(kind), assembler.symbol.startPosition);
    }
  }
}

// address-field = operand {operator operand}; called with the first symbol scanned.
// A field of more than 15 terms is refused as a bad address format; nothing is
// stored past the fifteenth term.
void parseAddressField(Assembler& assembler) {
  AddressField& field = assembler.line.addressField;
  const ScannedSymbol& symbol = assembler.symbol;
  const SourceReader& reader = assembler.reader;
  bool expectOperand = true;
  while (isFieldKind(symbol.kind)) {
    if (isOperandKind(symbol.kind) != expectOperand)
      assembler.statementErrors.add(ErrorKind::BadAddressFormat);
    if (field.termCount == kMaxTerms) {
      assembler.statementErrors.add(ErrorKind::BadAddressFormat);
    } else {
      AddressTerm& term = field.terms[field.termCount++];
      term.name = symbol.name;
      term.value = symbol.value;
      term.kind = symbol.kind;
      const int length = std::min(reader.readPosition - symbol.startPosition, kTextWidth);
      term.textLength = static_cast<std::uint8_t>(length);
      term.text = &reader.lineBuffer[symbol.startPosition];
      term.column = symbol.startPosition;
    }
    expectOperand = !expectOperand;
    scanField(assembler);
  }
  if (field.termCount % 2 == 0) assembler.statementErrors.add(ErrorKind::BadAddressFormat);
}

// statement = [label] [mnemonic [address-field]] [comment]; true when the line has no
// error of form.
bool parseOneLine(Assembler& assembler) {
  ParsedLine& line = assembler.line;
  const ScannedSymbol& symbol = assembler.symbol;
  assembler.statementErrors.clear();
  line.label = kBlankName;
  line.mnemonic = kBlankName;
  line.commentLength = 0;
  line.addressField.value = 0;
  line.addressField.valueKind = ValueKind::Symbolic;
  line.addressField.termCount = 0;
  line.addressField.defined = false;
  StatementColumns& columns = assembler.columns;
  columns = StatementColumns{};

  readChar(assembler);
  const char first = assembler.reader.currentChar;
  if (first != ' ' && first != ';') {
    scanField(assembler);
    if (symbol.kind == TermKind::Identifier) {
      line.label = symbol.name;
    } else {
      placeError(assembler, ErrorKind::AlphanumericExpected, 1);
    }
  }
  scanField(assembler);
  const bool hasMnemonic = symbol.kind != TermKind::Comment && symbol.kind != TermKind::None;
  if (hasMnemonic) columns.mnemonic = symbol.startPosition;
  if (symbol.kind == TermKind::Identifier) {
    line.mnemonic = symbol.name;
  } else if (hasMnemonic) {
    placeError(assembler, ErrorKind::AlphanumericExpected, symbol.startPosition);
  }
  if (hasMnemonic) {
    scanField(assembler);
    if (symbol.kind != TermKind::Comment && symbol.kind != TermKind::None) {
      columns.field = symbol.startPosition;
      parseAddressField(assembler);
    }
  }
  if (symbol.kind == TermKind::Comment) {
    line.comment = symbol.commentText.data();
    line.commentLength = static_cast<std::uint8_t>(
        std::min(assembler.reader.lineLength - symbol.startPosition, kTextWidth));
  }
  return assembler.statementErrors.empty();
}

}  // namespace

void parseStatement(Assembler& assembler) {
  while (!parseOneLine(assembler)) reportLineErrors(assembler);
}

}  // namespace quambo
