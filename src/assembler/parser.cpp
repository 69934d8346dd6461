#include "assembler/parser.h"

#include "assembler/assembler.h"
#include "assembler/listing.h"
#include "assembler/macros.h"
#include "assembler/statements.h"
#include "assembler/symbol_table.h"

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

// Where a symbol begins on its line (which begins at `lineStart`), 1 for the first character.
std::uint8_t columnOf(const char* lineStart, const ScannedSymbol& symbol) {
  return static_cast<std::uint8_t>(symbol.start - lineStart + 1);
}

void noteScanErrors(Assembler& assembler, const char* lineStart, const ScannedSymbol& symbol) {
  if (!symbol.errors.empty()) [[unlikely]]
    placeScanErrors(assembler, symbol.errors, columnOf(lineStart, symbol));
}

// Keeps the comment the line ends with, if it has one.
void keepComment(ParsedLine& line, const ScannedSymbol& last) {
  if (last.kind != TermKind::Comment) return;
  line.comment = last.start;
  line.commentLength = keptLength(last);
}

// The scanner as a call, for the symbols that are not names where a name is
// expected (rare), so that the label's scan stays small; marked cold, which
// leaves the compiler's saving of registers for it on its own path.
[[gnu::noinline, gnu::cold]] ScannedSymbol scanAnySymbol(Assembler& assembler, char* lineEnd,
                                                         char* at) {
  return scanSymbol(assembler, lineEnd, at);
}

// The label, which is a name when the line is well formed: a name is
// scanned here, anything else by the call. Inlined: as a call of its own it
// saved and restored registers and handed its symbol back through memory.
[[gnu::always_inline]] inline ScannedSymbol scanLabel(Assembler& assembler, char* lineEnd,
                                                      char* at) {
  at = scanner::skipWhiteSpace(at);
  if (at >= lineEnd || !isLetter(*at)) return scanAnySymbol(assembler, lineEnd, at);
  ScannedSymbol symbol;
  symbol.start = at;
  scanner::scanIdentifier(symbol);
  return symbol;
}

// address-field = operand {operator operand}; from `at` to the end of the
// line or its comment, the symbol after the field given back. A field of
// more than 15 terms is refused as a bad address format; nothing is stored
// past the fifteenth term. The count of terms stays in a register until the
// end: the terms' byte fields are stores the compiler must assume may change
// any memory, so a count kept in the record would be loaded again each time.
ScannedSymbol parseAddressField(Assembler& assembler, const char* lineStart, char* lineEnd,
                                char* at) {
  AddressField& field = assembler.line.addressField;
  std::uint8_t count = 0;
  bool expectOperand = true;
  for (;;) {
    const ScannedSymbol symbol = scanSymbol(assembler, lineEnd, at);
    at = symbol.end;
    noteScanErrors(assembler, lineStart, symbol);
    if (!isFieldKind(symbol.kind)) {
      // The end of the line or its comment; an empty field is no error of form.
      if (count != 0 && count % 2 == 0) assembler.statementErrors.add(ErrorKind::BadAddressFormat);
      field.termCount = count;
      return symbol;
    }
    const std::uint8_t column = columnOf(lineStart, symbol);
    if (count == 0) assembler.columns.field = column;
    if (isOperandKind(symbol.kind) != expectOperand)
      assembler.statementErrors.add(ErrorKind::BadAddressFormat);
    expectOperand = !expectOperand;
    if (count == kMaxTerms) {
      assembler.statementErrors.add(ErrorKind::BadAddressFormat);
      continue;
    }
    AddressTerm& term = field.terms[count++];
    term.name = symbol.name;
    term.text = symbol.start;
    term.value = symbol.value;
    term.textLength = keptLength(symbol);
    term.kind = symbol.kind;
    term.column = column;
  }
}

// The line from its mnemonic on: the mnemonic already scanned, then the
// address field and the comment. True when the line has no error of form.
[[gnu::always_inline]] inline bool parseFromMnemonic(Assembler& assembler, char* text,
                                                     char* lineEnd, const ScannedSymbol& mnemonic) {
  ParsedLine& line = assembler.line;
  noteScanErrors(assembler, text, mnemonic);
  if (!isStatementKind(mnemonic.kind)) {
    keepComment(line, mnemonic);
    return assembler.statementErrors.empty();
  }
  assembler.columns.mnemonic = columnOf(text, mnemonic);
  if (mnemonic.kind == TermKind::Identifier)
    line.mnemonic = mnemonic.name;
  else
    placeError(assembler, ErrorKind::AlphanumericExpected, assembler.columns.mnemonic);
  keepComment(line, parseAddressField(assembler, text, lineEnd, mnemonic.end));
  return assembler.statementErrors.empty();
}

// parseFromMnemonic for a line whose mnemonic's place holds no name (a
// comment line, a label alone, a fault): a call of its own, so that the
// common line's mnemonic stays in registers instead of meeting this one's
// symbol in memory.
[[gnu::noinline]] bool parseFromOtherSymbol(Assembler& assembler, char* text, char* lineEnd,
                                            char* at) {
  return parseFromMnemonic(assembler, text, lineEnd, scanSymbol(assembler, lineEnd, at));
}

// statement = [label] [mnemonic [address-field]] [comment]; true when the
// line has no error of form. The line is walked once, each symbol scanned
// from where the one before it ended; only the fields the line has are
// filled. Always inlined, into the source's loop below and into
// parseStatement (which the macro definitions call).
[[gnu::always_inline]] inline bool parseOneLine(Assembler& assembler) {
  if (!takeLine(assembler.reader)) stopAtEndOfSource(assembler);
  ParsedLine& line = assembler.line;
  AddressField& field = line.addressField;
  char* const text = assembler.reader.lineStart;
  char* const lineEnd = assembler.reader.lineEnd;  // the stop byte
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

  // A label is a symbol in the first column; an empty line, and one that
  // begins with a blank, a tab or a comment, has none. (Other white space
  // there is passed over, and the symbol after it is taken as the label.)
  char* at = text;
  if (at != lineEnd && *at != ' ' && *at != '\t' && *at != ';') {
    const ScannedSymbol label = scanLabel(assembler, lineEnd, at);
    noteScanErrors(assembler, text, label);
    if (label.kind == TermKind::Identifier)
      line.label = label.name;
    else
      placeError(assembler, ErrorKind::AlphanumericExpected, 1);
    at = label.end;
  }
  // The mnemonic: a name, scanned here, or anything else, by the call.
  at = scanner::skipWhiteSpace(at);
  if (at >= lineEnd || !isLetter(*at)) return parseFromOtherSymbol(assembler, text, lineEnd, at);
  ScannedSymbol mnemonic;
  mnemonic.start = at;
  scanner::scanIdentifier(mnemonic);
  return parseFromMnemonic(assembler, text, lineEnd, mnemonic);
}

}  // namespace

void parseStatement(Assembler& assembler) {
  while (!parseOneLine(assembler)) reportLineErrors(assembler);
}

// The source's loop lives beside the parser, so that the line's walk is
// inlined into it: as a call per line it saved and restored six registers
// and set up its constants again every time.
void assembleSource(Assembler& assembler) {
  assembler.assembleNext = true;
  assembler.endSeen = false;
  assembler.locationCounter = 0;
  while (!assembler.endSeen) {
    while (!parseOneLine(assembler)) reportLineErrors(assembler);
    if (sameName(assembler.line.mnemonic, kMacSymbol))
      defineMacro(assembler);
    else
      assembleStatement(assembler);
  }
  listSymbolTable(assembler);
  listMacroTable(assembler);
}

}  // namespace quambo
