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
      term.textLength = static_cast<std::int16_t>(length);
      std::copy_n(reader.lineBuffer.begin() + symbol.startPosition, length, term.text.begin());
    }
    expectOperand = !expectOperand;
    scanSymbol(assembler);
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
  line.comment.fill(' ');
  line.addressField.value = 0;
  line.addressField.valueKind = ValueKind::Symbolic;
  line.addressField.termCount = 0;
  line.addressField.defined = false;

  readChar(assembler);
  const char first = assembler.reader.currentChar;
  if (first != ' ' && first != ';') {
    scanSymbol(assembler);
    if (symbol.kind == TermKind::Identifier)
      line.label = symbol.name;
    else
      assembler.statementErrors.add(ErrorKind::AlphanumericExpected);
  }
  scanSymbol(assembler);
  if (symbol.kind == TermKind::Identifier) {
    line.mnemonic = symbol.name;
  } else if (symbol.kind != TermKind::Comment && symbol.kind != TermKind::None) {
    assembler.statementErrors.add(ErrorKind::AlphanumericExpected);
  }
  if (symbol.kind != TermKind::Comment && symbol.kind != TermKind::None) {
    scanSymbol(assembler);
    if (symbol.kind != TermKind::Comment && symbol.kind != TermKind::None)
      parseAddressField(assembler);
  }
  if (symbol.kind == TermKind::Comment) line.comment = symbol.commentText;
  return assembler.statementErrors.empty();
}

}  // namespace

void parseStatement(Assembler& assembler) {
  while (!parseOneLine(assembler)) reportLineErrors(assembler);
}

}  // namespace quambo
