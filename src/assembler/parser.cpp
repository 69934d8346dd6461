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
// Whether the symbol is something other than the end of the line or its comment.
constexpr bool isStatementKind(TermKind kind) {
  return kind != TermKind::Comment && kind != TermKind::None;
}

// Characters of the line a symbol takes, as a term's text or a comment keeps them.
std::uint8_t keptLength(const ScannedSymbol& symbol) {
  const std::ptrdiff_t length = symbol.end - symbol.start;
  return static_cast<std::uint8_t>(length < kTextWidth ? length : kTextWidth);
}

// Places the errors the scanner found in a symbol (a name too long, a bad
// number) at the symbol's first column. Out of line: few symbols have one.
[[gnu::noinline]] void placeScanErrors(Assembler& assembler, ErrorSet errors, int column) {
  for (int kind = 0; kind < kErrorKindCount; ++kind)
    if (errors.has(static_cast<ErrorKind>(kind)))
      placeError(assembler, static_cast<ErrorKind>(kind), column);
}

// Keeps the comment the line ends with, if it has one.
void keepComment(ParsedLine& line, const ScannedSymbol& last) {
  if (last.kind != TermKind::Comment) return;
  line.comment = last.start;
  line.commentLength = keptLength(last);
}

// The part of the line the parser expects next.
enum class Expect : std::uint8_t { Label, Mnemonic, AddressField };

// statement = [label] [mnemonic [address-field]] [comment]
// address-field = operand {operator operand}
// True when the line has no error of form. The line is walked once: one loop
// scans each symbol from where the one before it ended (one place, so the
// scanner is inlined once) and files it under the field it belongs to; only
// the fields the line has are filled. A field of more than 15 terms is
// refused as a bad address format; nothing is stored past the fifteenth term.
bool parseOneLine(Assembler& assembler) {
  takeLine(assembler);
  ParsedLine& line = assembler.line;
  AddressField& field = line.addressField;
  char* const text = assembler.reader.lineBuffer.data();
  char* const lineEnd = text + assembler.reader.lineLength;  // the appended blank
  assembler.statementErrors.clear();
  line.label = kBlankName;
  line.mnemonic = kBlankName;
  line.commentLength = 0;
  field.value = 0;
  field.valueKind = ValueKind::Symbolic;
  field.termCount = 0;
  field.defined = false;
  StatementColumns& columns = assembler.columns;
  columns.mnemonic = 0;
  columns.field = 0;
  columns.scanned = 0;  // the columns of scannedAt count only where a bit is set here

  // A label is a symbol in the first column; a line that begins with a blank,
  // a tab or a comment has none. (Other white space there is passed over, and
  // the symbol after it is taken as the label.)
  const char first = text[1];
  Expect expect = first != ' ' && first != '\t' && first != ';' ? Expect::Label : Expect::Mnemonic;
  bool expectOperand = true;
  char* at = text + 1;
  for (;;) {
    const ScannedSymbol symbol = scanSymbol(assembler, lineEnd, at);
    at = symbol.end;
    const auto column = static_cast<std::uint8_t>(symbol.start - text);
    if (!symbol.errors.empty()) placeScanErrors(assembler, symbol.errors, column);
    if (expect == Expect::Label) {
      if (symbol.kind == TermKind::Identifier)
        line.label = symbol.name;
      else
        placeError(assembler, ErrorKind::AlphanumericExpected, 1);
      expect = Expect::Mnemonic;
      continue;
    }
    if (expect == Expect::Mnemonic) {
      if (!isStatementKind(symbol.kind)) {
        keepComment(line, symbol);
        break;
      }
      columns.mnemonic = column;
      if (symbol.kind == TermKind::Identifier)
        line.mnemonic = symbol.name;
      else
        placeError(assembler, ErrorKind::AlphanumericExpected, column);
      expect = Expect::AddressField;
      continue;
    }
    if (!isFieldKind(symbol.kind)) {
      // The end of the line or its comment; an empty field is no error of form.
      if (field.termCount != 0 && field.termCount % 2 == 0)
        assembler.statementErrors.add(ErrorKind::BadAddressFormat);
      keepComment(line, symbol);
      break;
    }
    if (field.termCount == 0) columns.field = column;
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
    term.column = column;
  }
  return assembler.statementErrors.empty();
}

}  // namespace

void parseStatement(Assembler& assembler) {
  while (!parseOneLine(assembler)) reportLineErrors(assembler);
}

}  // namespace quambo
