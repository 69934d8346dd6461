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
#include <vector>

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

struct SymbolEntry {
  SymbolName name = kBlankName;             // the label
  std::int64_t firstUseLine = 0;            // the source line of its first use while undefined
  std::uint32_t references = kNoReference;  // first of its forward references, newest first
  bool defined = false;                     // the label has a value
  std::uint8_t value = 0;                   // its value, while defined
  std::uint8_t firstUseColumn = 0;          // and that use's column (0 for none known)
};

struct SymbolTable {
  std::vector<SymbolEntry> entries;             // in order of creation; the listing runs backwards
  NameIndex index;                              // name to position in entries
  std::vector<ForwardReference> references;     // storage of every reference chain
  std::uint32_t freeReferences = kNoReference;  // chain of patched references, for reuse
};

// What a use of a name gives.
struct SymbolUse {
  std::uint8_t value = 0;  // the label's value, or 0 while it has none
  bool defined = false;    // it had a value
};

void clearSymbolTable(SymbolTable& table);

// Gives the name a value, patching every byte that used it; refuses a name of
// the mnemonic table while mnemonics are reserved.
void defineLabel(Assembler& assembler, const SymbolName& name, std::uint8_t value);

// Reads a label for the byte at the location counter; a label without a value
// gives 0 and leaves a forward reference to that byte with the given sign. The
// first such use is kept (the line, and `column`, where the term begins) for the
// report of a name that stays undefined.
SymbolUse useSymbol(Assembler& assembler, const SymbolName& name, int sign, std::uint8_t column);

// Adds sign times value into every byte of the chain; the chain's records go
// back to the table's store for reuse.
void backpatch(SymbolTable& table, Memory& memory, std::uint32_t chain, std::uint8_t value);

// The symbol table section of the listing (or, quiet, the undefined-name lines).
void listSymbolTable(Assembler& assembler);

}  // namespace quambo
