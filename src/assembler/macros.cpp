/*
 * Reads macro definitions into shared flat tables and assembles their bodies again when they are
 * called. defineMacro parses lines until the END of the outermost MAC and chains the body lines of
 * a macro by their positions in MacroTable::lines. expandMacro collects the call's actuals, then
 * loads each stored line into assembler.line, replaces the formals and passes the line to
 * assembleStatement. The state of nested calls is kept per depth in expansion.actuals and
 * expansion.levels; diagnostics read the latter through bodyLineInExpansion.
 */
#include "assembler/macros.h"

#include <algorithm>
#include <utility>

#include "assembler/assembler.h"
#include "assembler/listing.h"
#include "assembler/opcode_table.h"
#include "assembler/statements.h"
#include "assembler/symbol_table.h"
#include "common/text_files.h"

namespace quambo {
namespace {

StoredTerm storeTerm(MacroTable& table, const AddressTerm& term) {
  StoredTerm stored;
  stored.name = term.name;
  stored.value = term.value;
  stored.kind = term.kind;
  stored.textLength = term.textLength;
  // The offset is taken before the append, and an offset is kept instead of a pointer because
  // table.text may move as it grows.
  stored.textOffset = static_cast<std::uint32_t>(table.text.size());
  table.text.append(term.text, term.textLength);
  return stored;
}

void loadTerm(const MacroTable& table, const StoredTerm& stored, AddressTerm& term) {
  term.name = stored.name;
  term.value = stored.value;
  term.kind = stored.kind;
  term.textLength = stored.textLength;
  term.column = 0;  // a body's term has no place on the line being assembled
  // This pointer, like the comment's in loadBodyLine, holds only until table.text is appended to
  // again.
  term.text = table.text.data() + stored.textOffset;
}

// Makes a definition of the current (MAC) statement and puts it at the head of the table.
std::uint32_t readMacroHeader(Assembler& assembler) {
  MacroTable& table = assembler.macros;
  const ParsedLine& line = assembler.line;
  MacroDefinition definition;
  definition.name = line.label;
  definition.firstFormal = static_cast<std::uint32_t>(table.terms.size());
  for (int j = 0; j < line.addressField.termCount; ++j) {
    const AddressTerm& term = line.addressField.terms[static_cast<std::size_t>(j)];
    // Operands stand at even indices and separators at odd ones: X,Y has three terms and two
    // formals. A wrong separator is an error, yet the formals on both sides still count.
    if (j % 2 == 0) {
      table.terms.push_back(storeTerm(table, term));
      ++definition.formalCount;
    } else if (term.kind != TermKind::Comma) {
      placeError(assembler, ErrorKind::UnknownSymbol, FieldExtent{term.column, term.textLength});
    }
  }
  const auto position = static_cast<std::uint32_t>(table.definitions.size());
  table.definitions.push_back(definition);
  table.index.set(definition.name, position);
  reportLineErrors(assembler);
  return position;
}

// Appends a copy of the current line to the body of the macro.
void appendBodyLine(Assembler& assembler, std::uint32_t macro) {
  MacroTable& table = assembler.macros;
  const ParsedLine& line = assembler.line;
  MacroBodyLine stored;
  stored.label = line.label;
  stored.mnemonic = line.mnemonic;
  stored.termCount = line.addressField.termCount;
  // The line's terms, separators included, follow one another from here, so firstTerm and
  // termCount are enough to find them.
  stored.firstTerm = static_cast<std::uint32_t>(table.terms.size());
  for (int t = 0; t < line.addressField.termCount; ++t)
    table.terms.push_back(storeTerm(table, line.addressField.terms[static_cast<std::size_t>(t)]));
  stored.commentLength = line.commentLength;
  stored.commentOffset = static_cast<std::uint32_t>(table.text.size());
  table.text.append(line.comment, line.commentLength);
  stored.sourceLine = assembler.reader.lineNumber;
  stored.columns = assembler.columns;
  // Error places belong to one processing of a line; bits kept here would make placeError skip
  // recording a place during an expansion.
  stored.columns.placed = 0;
  if (assembler.diagnostics != nullptr) {
    stored.textOffset = static_cast<std::uint32_t>(table.text.size());
    stored.textLength = static_cast<std::uint8_t>(assembler.reader.lineLength - 1);
    table.text.append(assembler.reader.lineBuffer.data(), stored.textLength);
  }

  const auto position = static_cast<std::uint32_t>(table.lines.size());
  table.lines.push_back(stored);
  MacroDefinition& definition = table.definitions[macro];
  // Lines of an inner macro land between those of the outer one, hence the list: outer lines at 0
  // and 2 around an inner line at 1 give lines[0].next = 2.
  if (definition.bodyTail == kNoMacroLine)
    definition.body = position;
  else
    table.lines[definition.bodyTail].next = position;
  definition.bodyTail = position;
  ++definition.bodyLength;
}

// Copies a stored body line into the current line, as the parser delivered it,
// with the places of its fields.
void loadBodyLine(Assembler& assembler, const MacroBodyLine& stored) {
  const MacroTable& table = assembler.macros;
  ParsedLine& line = assembler.line;
  assembler.columns = stored.columns;
  line.label = stored.label;
  line.mnemonic = stored.mnemonic;
  line.comment = table.text.data() + stored.commentOffset;
  line.commentLength = stored.commentLength;
  AddressField& field = line.addressField;
  // The evaluation results are reset, or those of the previous statement would remain.
  field.value = 0;
  field.valueKind = ValueKind::Symbolic;
  field.defined = false;
  field.termCount = stored.termCount;
  for (int t = 0; t < stored.termCount; ++t)
    loadTerm(table, table.terms[stored.firstTerm + static_cast<std::uint32_t>(t)],
             field.terms[static_cast<std::size_t>(t)]);
}

// The position (1 to formalCount) of the last formal of that name, or 0.
int findFormal(const Assembler& assembler, const MacroDefinition& macro, const SymbolName& name) {
  // Searching from the end makes the last of duplicate formals win: with X,Y,X the name X gives 3.
  for (int k = macro.formalCount; k >= 1; --k)
    if (sameName(assembler.macros.terms[macro.firstFormal + static_cast<std::uint32_t>(k - 1)].name,
                 name))
      return k;
  return 0;
}

// The call's actual parameters, at the odd places of its address field; a missing
// one is the formal itself.
void gatherActuals(Assembler& assembler, const MacroDefinition& macro,
                   std::array<AddressTerm, kMaxTerms>& actuals) {
  const AddressField& field = assembler.line.addressField;
  int count = 0;
  for (int j = 0; j < field.termCount; ++j) {
    const AddressTerm& term = field.terms[static_cast<std::size_t>(j)];
    if (j % 2 == 0)
      actuals[static_cast<std::size_t>(count++)] = term;
    else if (term.kind != TermKind::Comma)
      placeError(assembler, ErrorKind::UnknownSymbol, FieldExtent{term.column, term.textLength});
  }
  // With three formals and one actual, k runs over 2 and 3 and fills slots 1 and 2 from the
  // formals. Surplus actuals stay in the array, but no formal's position reaches them.
  if (count != macro.formalCount) {
    assembler.statementErrors.add(ErrorKind::WrongParameterCount);
    for (int k = count + 1; k <= macro.formalCount; ++k)
      loadTerm(assembler.macros,
               assembler.macros.terms[macro.firstFormal + static_cast<std::uint32_t>(k - 1)],
               actuals[static_cast<std::size_t>(k - 1)]);
  }
  reportLineErrors(assembler);
}

void substituteParameters(Assembler& assembler, const MacroDefinition& macro,
                          const std::array<AddressTerm, kMaxTerms>& actuals) {
  ParsedLine& line = assembler.line;
  int k = findFormal(assembler, macro, line.label);
  if (k > 0) line.label = actuals[static_cast<std::size_t>(k - 1)].name;
  k = findFormal(assembler, macro, line.mnemonic);
  if (k > 0) line.mnemonic = actuals[static_cast<std::size_t>(k - 1)].name;
  for (int t = 0; t < line.addressField.termCount; ++t) {
    AddressTerm& term = line.addressField.terms[static_cast<std::size_t>(t)];
    k = findFormal(assembler, macro, term.name);
    // The whole term is copied, with its text pointer and column, which lets onSourceLine find it
    // in the call. A term is replaced at most once: with formals X,Y and actuals Y,1 the body
    // field X+Y becomes Y+1, not 1+1.
    if (k > 0) term = actuals[static_cast<std::size_t>(k - 1)];
  }
}

}  // namespace

// The tables hold positions into one another, so they are emptied together.
void clearMacroTable(MacroTable& table) {
  table.definitions.clear();
  table.index.clear();
  table.lines.clear();
  table.terms.clear();
  table.text.clear();
}

std::uint32_t findMacro(const MacroTable& table, const SymbolName& name) {
  const std::uint32_t found = table.index.find(name);
  return found == NameIndex::kAbsent ? kNoMacro : found;
}

void defineMacro(Assembler& assembler) {
  // The definitions being read, the innermost last: a MAC line inside a body
  // opens an inner definition, and each END closes the innermost one.
  // Each with the line of its MAC statement, for the report of a source that
  // ends inside it.
  std::vector<std::pair<std::uint32_t, std::int64_t>> open;
  listStatement(assembler, 13);
  open.emplace_back(readMacroHeader(assembler), assembler.reader.lineNumber);
  for (;;) {
    // Set before the parse, so that whyNoEnd can name the innermost open macro if the source ends
    // there.
    assembler.openMacroLine = open.back().second;
    parseStatement(assembler);
    const SymbolName& mnemonic = assembler.line.mnemonic;
    listStatement(assembler, 13);
    // Neither MAC nor END lines enter a body, so an inner macro is defined while the outer one is
    // read, not when it is called.
    if (sameName(mnemonic, kEndSymbol)) {
      assembler.macroEnd = MacroEnd{assembler.reader.lineNumber, open.back().second};
      open.pop_back();
      if (open.empty()) break;
    } else if (sameName(mnemonic, kMacSymbol)) {
      open.emplace_back(readMacroHeader(assembler), assembler.reader.lineNumber);
    } else {
      appendBodyLine(assembler, open.back().first);
    }
  }
  assembler.openMacroLine = 0;
}

void expandMacro(Assembler& assembler, std::uint32_t macroPosition) {
  MacroExpansion& expansion = assembler.expansion;
  // A copy, so that it stays good if the definitions vector grows while the body is assembled.
  const MacroDefinition macro = assembler.macros.definitions[macroPosition];
  // The check comes before any change, so a refused call defines no label. With a limit of 100
  // lines, 95 used and a body of 10, the call is refused; expandedLines is not lowered when a call
  // ends.
  if (expansion.depth >= kMaxMacroDepth ||
      expansion.expandedLines + macro.bodyLength > expansion.lineLimit) {
    listStatement(assembler, 13);
    assembler.statementErrors.add(ErrorKind::MacroNestingTooDeep);
    reportLineErrors(assembler);
    return;
  }
  expansion.expandedLines += macro.bodyLength;

  if (!sameName(assembler.line.label, kBlankName))
    defineLabel(assembler, assembler.line.label, assembler.locationCounter);
  listStatement(assembler, 13);
  const auto level = static_cast<std::size_t>(expansion.depth);
  if (expansion.actuals.size() <= level) expansion.actuals.resize(level + 1);
  gatherActuals(assembler, macro, expansion.actuals[level]);

  // Saved for the outermost call alone, before loadBodyLine overwrites the columns.
  if (level == 0) expansion.call = assembler.columns.mnemonic;
  if (expansion.levels.size() <= level) expansion.levels.resize(level + 1);
  // Raised only after gatherActuals, so that parameter errors are reported at the calling line,
  // not inside this macro's body.
  ++expansion.depth;
  // The bytes a body line places are noted at the call's line and at the body
  // line's own; an inner call's body lines note theirs.
  const std::int64_t outerBodyLine = assembler.bodyLine;
  for (std::uint32_t at = macro.body; at != kNoMacroLine; at = assembler.macros.lines[at].next) {
    // The level must name this line before it is assembled, as reports look it up. The vectors are
    // indexed afresh for each line because an inner call may resize them.
    expansion.levels[level] = ExpansionLevel{macroPosition, at};
    loadBodyLine(assembler, assembler.macros.lines[at]);
    assembler.bodyLine = assembler.macros.lines[at].sourceLine;
    substituteParameters(assembler, macro, expansion.actuals[level]);
    assembleStatement(assembler);
  }
  assembler.bodyLine = outerBodyLine;
  --expansion.depth;
}

// Needs a depth of at least 1; the reference holds until lines are added to the table.
const MacroBodyLine& bodyLineInExpansion(const Assembler& assembler) {
  const MacroExpansion& expansion = assembler.expansion;
  return assembler.macros
      .lines[expansion.levels[static_cast<std::size_t>(expansion.depth - 1)].bodyLine];
}

void listMacroTable(Assembler& assembler) {
  const MacroTable& table = assembler.macros;
  if (table.definitions.empty() || assembler.options.quiet) return;
  OutputFile& listing = assembler.listing;
  listing.endLine();
  listing.writeLine("Macro Table");
  listing.writeLine("-----------");
  for (auto macro = table.definitions.rbegin(); macro != table.definitions.rend(); ++macro) {
    listing.endLine();
    listing.endLine();
    listing.write(nameText(macro->name));
    listing.write(": ");
    for (int k = 0; k < macro->formalCount; ++k) {
      listing.write("  ");
      listing.write(nameText(table.terms[macro->firstFormal + static_cast<std::uint32_t>(k)].name));
    }
    listing.endLine();
    for (std::uint32_t at = macro->body; at != kNoMacroLine; at = table.lines[at].next) {
      // This overwrites the current line and its columns, so the current statement must be
      // finished by then. Formals appear under their own names, as nothing is substituted.
      loadBodyLine(assembler, table.lines[at]);
      listStatement(assembler, 1);
    }
  }
}

}  // namespace quambo
