#include "assembler/parser.h"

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

// Where a symbol begins on the current line, 1 for the first character.
std::uint8_t columnOf(const Assembler& assembler, const ScannedSymbol& symbol) {
  return static_cast<std::uint8_t>(symbol.start - assembler.reader.lineBuffer.data() + 1);
}

// Where a symbol lies on the current line.
FieldExtent extentOf(const Assembler& assembler, const ScannedSymbol& symbol) {
  return FieldExtent{columnOf(assembler, symbol),
                     static_cast<std::uint8_t>(symbol.end - symbol.start)};
}

// Characters of the line a symbol takes, as a term's text or a comment keeps them.
std::uint8_t keptLength(const ScannedSymbol& symbol) {
  const std::ptrdiff_t length = symbol.end - symbol.start;
  return static_cast<std::uint8_t>(length < kTextWidth ? length : kTextWidth);
}

// The next symbol from `at`, the errors the scanner found in it (a name too
// long, a bad number) placed at it, and a string without its closing quote
// warned of.
ScannedSymbol nextSymbol(Assembler& assembler, char* at) {
  const ScannedSymbol symbol = scanSymbol(assembler, at);
  if (!symbol.errors.empty()) {
    for (int kind = 0; kind < kErrorKindCount; ++kind)
      if (symbol.errors.has(static_cast<ErrorKind>(kind)))
        placeError(assembler, static_cast<ErrorKind>(kind), extentOf(assembler, symbol));
  }
  if (symbol.unclosed && assembler.warnings)
    reportOnStatement(assembler, Severity::Warning, extentOf(assembler, symbol),
                      "the string has no closing quote; it runs to the end of the line");
  return symbol;
}

// address-field = operand {operator operand}; `symbol` is its first term.
// Gives back the symbol after the field: the comment or the end of the line.
// A field of more than 15 terms is refused as a bad address format; nothing
// is stored past the fifteenth term.
ScannedSymbol parseAddressField(Assembler& assembler, ScannedSymbol symbol) {
  AddressField& field = assembler.line.addressField;
  const char* const start = symbol.start;
  const char* end = symbol.end;  // after the field's last symbol
  bool expectOperand = true;
  for (; isFieldKind(symbol.kind); symbol = nextSymbol(assembler, symbol.end)) {
    end = symbol.end;
    if (isOperandKind(symbol.kind) != expectOperand)
      assembler.statementErrors.add(ErrorKind::BadAddressFormat);
    expectOperand = !expectOperand;
    if (field.termCount == kMaxTerms) {
      assembler.statementErrors.add(ErrorKind::BadAddressFormat);
      continue;
    }
    AddressTerm& term = field.terms[field.termCount++];
    term.name = symbol.name;
    term.text = symbol.start;
    term.value = symbol.value;
    term.textLength = keptLength(symbol);
    term.kind = symbol.kind;
    term.column = columnOf(assembler, symbol);
  }
  if (field.termCount % 2 == 0) assembler.statementErrors.add(ErrorKind::BadAddressFormat);
  assembler.columns.field =
      FieldExtent{static_cast<std::uint8_t>(start - assembler.reader.lineBuffer.data() + 1),
                  static_cast<std::uint8_t>(end - start)};
  return symbol;
}

// Empties the current line and the statement's errors and columns.
void resetLine(Assembler& assembler) {
  ParsedLine& line = assembler.line;
  assembler.statementErrors.clear();
  line.label = kBlankName;
  line.mnemonic = kBlankName;
  line.comment = "";
  line.commentLength = 0;
  line.addressField.value = 0;
  line.addressField.valueKind = ValueKind::Symbolic;
  line.addressField.termCount = 0;
  line.addressField.defined = false;
  assembler.columns = StatementColumns{};
}

// statement = [label] [mnemonic [address-field]] [comment]; true when the
// next line has no error of form.
bool parseLine(Assembler& assembler) {
  if (!takeLine(assembler.reader)) stopAtEndOfSource(assembler);
  resetLine(assembler);
  ParsedLine& line = assembler.line;
  char* at = assembler.reader.lineBuffer.data();
  // A label begins in the first column; a line that begins with a blank, a
  // tab or a comment has none (other white space there is passed over, and
  // the symbol after it is taken as the label).
  if (*at != ' ' && *at != '\t' && *at != ';') {
    const ScannedSymbol label = nextSymbol(assembler, at);
    if (label.kind == TermKind::Identifier) {
      line.label = label.name;
      assembler.columns.label = extentOf(assembler, label);
    } else {
      placeError(assembler, ErrorKind::AlphanumericExpected, extentOf(assembler, label));
    }
    at = label.end;
  }
  ScannedSymbol symbol = nextSymbol(assembler, at);
  if (symbol.kind != TermKind::Comment && symbol.kind != TermKind::None) {
    assembler.columns.mnemonic = extentOf(assembler, symbol);
    if (symbol.kind == TermKind::Identifier)
      line.mnemonic = symbol.name;
    else
      placeError(assembler, ErrorKind::AlphanumericExpected, assembler.columns.mnemonic);
    symbol = nextSymbol(assembler, symbol.end);
    if (isFieldKind(symbol.kind)) symbol = parseAddressField(assembler, symbol);
  }
  if (symbol.kind == TermKind::Comment) {
    line.comment = symbol.start;
    line.commentLength = keptLength(symbol);
  }
  return assembler.statementErrors.empty();
}

}  // namespace

void parseStatement(Assembler& assembler) {
  while (!parseLine(assembler)) reportLineErrors(assembler);
}

}  // namespace quambo
