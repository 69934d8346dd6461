#pragma once
// The symbol table. The source is read once, so a label may be used before
// its definition: such a use cannot be resolved yet, so it leaves a forward
// reference naming the byte that got the partly computed value and the sign
// with which the label entered it. Defining the label walks its chain and adds
// the value into every recorded byte; what is still undefined after END is
// reported by the table listing.
//
// The entries are kept in the order they were made (the listing runs from the
// newest), with a hash index beside them for lookup.

#include <cstdint>
#include <string>
#include <vector>

#include "assembler/diagnostics.h"
#include "assembler/name_index.h"
#include "assembler/symbol_name.h"
#include "common/machine_memory.h"

namespace quambo {

struct Assembler;

inline constexpr std::uint32_t kNoReference = 0xFFFFFFFF;  // the end of a reference chain

struct ForwardReference {
  std::uint8_t address = 0;           // the Memory address of the byte to patch
  std::int8_t sign = 1;               // +1 or -1: how the name entered that byte's value
  std::uint32_t next = kNoReference;  // the next (older) reference of the same name
};

// Where a name was first used while it had no value, for the report of a name
// that stays undefined.
struct FirstUse {
  std::int64_t line = 0;         // the source line; 0 while there is none
  FieldExtent term;              // the term on that line (during an expansion, the outermost call)
  std::uint32_t textOffset = 0;  // the line's text in SymbolTable::useTexts (kept for a sink)
  std::uint8_t textLength = 0;   // characters of it; 0 without a sink
  std::uint32_t macro = 0;       // during an expansion: the innermost macro expanded
  std::uint32_t bodyLine = 0xFFFFFFFF;  // and its body line that used the name; none outside
};

struct SymbolEntry {
  SymbolName name = kBlankName;             // the label
  std::uint32_t references = kNoReference;  // first of its forward references, newest first
  bool defined = false;                     // the label has a value
  std::uint8_t value = 0;                   // its value, while defined
  std::int64_t definedLine = 0;  // the line of its first definition outside macros; 0 for none
  FirstUse firstUse;             // its first use while undefined
};

struct SymbolTable {
  std::vector<SymbolEntry> entries;             // in order of creation; the listing runs backwards
  NameIndex index;                              // name to position in entries
  std::vector<ForwardReference> references;     // storage of every reference chain
  std::uint32_t freeReferences = kNoReference;  // chain of patched references, for reuse
  std::string useTexts;                         // the lines of the first uses, for a sink
};

// What a use of a name gives.
struct SymbolUse {
  std::uint8_t value = 0;  // the label's value, or 0 while it has none
  bool defined = false;    // it had a value
};

void clearSymbolTable(SymbolTable& table);

// Gives the name a value, patching every byte that used it; refuses a name of
// the mnemonic table while mnemonics are reserved. A name defined again with
// another value in the source (not by a macro's expansion) is warned of.
void defineLabel(Assembler& assembler, const SymbolName& name, std::uint8_t value);

// Reads a label for the byte at the location counter; a label without a value
// gives 0 and leaves a forward reference to that byte with the given sign. The
// first such use is kept (its line, and `term`, where it lies on the source
// line, or column 0 for none) for the report of a name that stays undefined.
SymbolUse useSymbol(Assembler& assembler, const SymbolName& name, int sign, FieldExtent term);

// Adds sign times value into every byte of the chain; the chain's records go
// back to the table's store for reuse.
void backpatch(SymbolTable& table, Memory& memory, std::uint32_t chain, std::uint8_t value);

// The symbol table section of the listing (or, quiet, the undefined-name lines).
void listSymbolTable(Assembler& assembler);

}  // namespace quambo
