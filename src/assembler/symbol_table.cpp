#include "assembler/symbol_table.h"

#include <string>

#include "assembler/assembler.h"
#include "assembler/listing.h"
#include "assembler/opcode_table.h"
#include "common/text_files.h"
#include "common/text_format.h"

namespace quambo {

void clearSymbolTable(SymbolTable& table) {
  table.entries.clear();
  table.index.clear();
  table.references.clear();
  table.freeReferences = kNoReference;
  table.useTexts.clear();
}

namespace {

// The position of the entry of that name in table.entries, created when new.
std::uint32_t findOrAddSymbol(SymbolTable& table, const SymbolName& name, bool& existed) {
  const auto position = static_cast<std::uint32_t>(table.entries.size());
  const std::uint32_t found = table.index.findOrAdd(name, position);
  existed = found != NameIndex::kAbsent;
  if (existed) return found;
  SymbolEntry& entry = table.entries.emplace_back();
  entry.name = name;
  return position;
}

// "LOOP is defined again", at the label, with a note at its first definition.
void warnDefinedAgain(Assembler& assembler, const SymbolEntry& entry, std::uint8_t value) {
  DiagnosticSink* const sink = assembler.diagnostics;
  if (!assembler.warnings) return;
  const std::string name(trimmedName(entry.name));
  reportOnStatement(assembler, Severity::Warning, assembler.columns.label,
                    name + " is defined again, as " + std::to_string(value) + " (it was " +
                        std::to_string(entry.value) + "); the later value is used from here on");
  sink->report(Diagnostic{Severity::Note, SourcePlace{entry.definedLine, 1, 0, {}},
                          "the first definition of " + name});
}

// Keeps where a name without a value is first used: the term on the source
// line (or, for a term of a macro's body, the outermost call), and during an
// expansion the body line too.
void keepFirstUse(Assembler& assembler, FirstUse& use, FieldExtent term) {
  const SourceReader& reader = assembler.reader;
  const MacroExpansion& expansion = assembler.expansion;
  use.line = reader.lineNumber;
  use.term = term;
  if (expansion.depth > 0) {
    const ExpansionLevel& level = expansion.levels[static_cast<std::size_t>(expansion.depth - 1)];
    if (term.column == 0) use.term = expansion.call;  // a term of the body: the call stands for it
    use.macro = level.macro;
    use.bodyLine = level.bodyLine;
  }
  if (assembler.diagnostics != nullptr) {
    std::string& texts = assembler.symbols.useTexts;
    use.textOffset = static_cast<std::uint32_t>(texts.size());
    use.textLength = static_cast<std::uint8_t>(reader.lineLength - 1);
    texts.append(reader.lineBuffer.data(), use.textLength);
  }
}

// "NAME not defined" at its first use.
void reportUndefined(Assembler& assembler, const SymbolEntry& entry) {
  DiagnosticSink* const sink = assembler.diagnostics;
  if (sink == nullptr) return;
  const FirstUse& use = entry.firstUse;
  const SourcePlace place{
      use.line, use.term.column == 0 ? 1 : use.term.column, use.term.length,
      std::string_view(assembler.symbols.useTexts.data() + use.textOffset, use.textLength)};
  sink->report(
      Diagnostic{Severity::Error, place, std::string(trimmedName(entry.name)) + " not defined"});
  if (use.bodyLine != 0xFFFFFFFF) {
    const MacroBodyLine& body = assembler.macros.lines[use.bodyLine];
    reportExpansionNote(assembler, use.macro, body, body.columns.field);
  }
}

}  // namespace

void defineLabel(Assembler& assembler, const SymbolName& name, std::uint8_t value) {
  if (assembler.options.mnemonicsReserved && findMnemonic(assembler.opcodes, name) != 0) {
    assembler.statementErrors.add(ErrorKind::LabelIsMnemonic);
    return;
  }
  SymbolTable& table = assembler.symbols;
  bool existed = false;
  const std::uint32_t position = findOrAddSymbol(table, name, existed);
  if (existed) backpatch(table, assembler.memory, table.entries[position].references, value);
  SymbolEntry& entry = table.entries[position];
  // A macro's labels are defined anew by every expansion, which is no slip.
  if (assembler.expansion.depth == 0) {
    if (entry.definedLine != 0 && entry.defined && entry.value != value)
      warnDefinedAgain(assembler, entry, value);
    if (entry.definedLine == 0) entry.definedLine = assembler.reader.lineNumber;
  }
  entry.defined = true;
  entry.value = value;
  entry.references = kNoReference;
}

SymbolUse useSymbol(Assembler& assembler, const SymbolName& name, int sign, FieldExtent term) {
  SymbolTable& table = assembler.symbols;
  bool existed = false;
  const std::uint32_t position = findOrAddSymbol(table, name, existed);
  SymbolEntry& entry = table.entries[position];
  if (entry.defined) return SymbolUse{entry.value, true};
  if (entry.firstUse.line == 0) keepFirstUse(assembler, entry.firstUse, term);
  // The label has no value yet: remember the byte being built, to patch it at the definition.
  std::uint32_t reference = table.freeReferences;
  if (reference != kNoReference) {
    table.freeReferences = table.references[reference].next;
  } else {
    reference = static_cast<std::uint32_t>(table.references.size());
    table.references.emplace_back();
  }
  table.references[reference] = ForwardReference{
      assembler.locationCounter, static_cast<std::int8_t>(sign < 0 ? -1 : 1), entry.references};
  entry.references = reference;
  return SymbolUse{0, false};
}

void backpatch(SymbolTable& table, Memory& memory, std::uint32_t chain, std::uint8_t value) {
  while (chain != kNoReference) {
    ForwardReference& reference = table.references[chain];
    std::uint8_t& byte = memory[reference.address];
    // The byte already holds the rest of the expression: with 5 stored, sign -1 and value 7, 5 - 7
    // = -2 is kept as 254.
    byte = static_cast<std::uint8_t>(byte + reference.sign * value);  // modulo 256
    // The link is read before the free list overwrites it, or the walk would continue into freed
    // records.
    const std::uint32_t next = reference.next;
    reference.next = table.freeReferences;
    table.freeReferences = chain;
    chain = next;
  }
}

void listSymbolTable(Assembler& assembler) {
  OutputFile& listing = assembler.listing;
  const bool quiet = assembler.options.quiet;
  if (!quiet) {
    listing.endLine();
    listing.writeLine("Symbol Table");
    listing.writeLine("------------");
  }
  const std::vector<SymbolEntry>& entries = assembler.symbols.entries;
  // The entries are listed newest first.
  for (std::size_t position = entries.size(); position-- > 0;) {
    const SymbolEntry* const entry = &entries[position];
    if (entry->defined) {
      if (quiet) continue;
      // "NAME     HH   ddd": the name, the value in hexadecimal, and in decimal
      // right-aligned in five columns (a blank and the 4-column field of a byte).
      listing.write(nameText(entry->name));
      listing.put(' ');
      listing.write(hexByte(entry->value));
      listing.write("  ");
      listing.write(decimalField(entry->value));
      listing.endLine();
      continue;
    }
    assembler.errorsFound = true;
    reportUndefined(assembler, *entry);
    if (quiet) {
      writeQuietLocation(assembler);
      if (++assembler.quietMessageCount < 10) writeAltMark(assembler, " (ALT-");
      listing.write(nameText(entry->name));
      listing.writeLine(" not defined");
    } else {
      listing.write(nameText(entry->name));
      listing.writeLine(" +++++++++++++++++++ undefined");
    }
  }
  if (!quiet) listing.endLine();
}

}  // namespace quambo
