#pragma once
// The mnemonic table: the 74 machine mnemonics and 8 directive names, kept in
// name order behind two fixed entries and found by a perfect hash, and the sets
// of codes that the statement checks use.

#include <array>
#include <bitset>
#include <cstdint>

#include "assembler/symbol_name.h"
#include "common/instruction_set.h"

namespace quambo {

// 0 to 73 machine opcodes; 74 to 83 codes that steer the statement assembler.
using OpcodeCode = std::uint8_t;

inline constexpr OpcodeCode kUnknownMnemonic = 74;  // every name not in the table
inline constexpr OpcodeCode kNoMnemonic = 75;       // the blank name
inline constexpr OpcodeCode kBegCode = 76;
inline constexpr OpcodeCode kDcCode = 77;
inline constexpr OpcodeCode kDsCode = 78;
inline constexpr OpcodeCode kEndCode = 79;
inline constexpr OpcodeCode kEquCode = 80;
inline constexpr OpcodeCode kOrgCode = 81;
inline constexpr OpcodeCode kIfCode = 82;
static_assert(kMacCode == 83);  // MAC, the last directive, is shared with the show display

// The name that opens a macro definition.
inline constexpr SymbolName kMacSymbol = makeSymbolName(kMacName);

inline constexpr int kOpcodeTableSize = 84;

struct OpcodeEntry {
  SymbolName name = kBlankName;  // upper case, blank padded
  OpcodeCode code = 0;           // the name's code
};

struct OpcodeTable {
  std::array<OpcodeEntry, kOpcodeTableSize> entries{};  // "Error", blank, then 82 names in order
  int fillCount = 0;                                    // entries stored so far by addOpcode
};

using CodeSet = std::bitset<256>;

// What the checks of a statement ask of its label and address field, as bits
// of one byte per code (worked out from the sets below, so each statement's
// checks take one look instead of one per set).
enum StatementRule : std::uint8_t {
  kFieldRequired = 1,   // a two-byte opcode, DC, DS, EQU, ORG, IF
  kFieldForbidden = 2,  // a one-byte opcode, BEG, END
  kLabelForbidden = 4,  // BEG, END, ORG, IF
  kLabelRequired = 8,   // EQU
  kKnownName = 16,      // the "Error" entry's code: a name not in the table is an error
};

struct CodeSets {
  CodeSet oneByteOpcodes;   // opcodes without an operand: an address field is forbidden
  CodeSet twoByteOpcodes;   // opcodes with an operand: an address field is required and emitted
  CodeSet fieldDirectives;  // DC, DS, EQU, ORG, IF: an address field is required
  CodeSet bareDirectives;   // BEG, END: an address field is forbidden
  std::array<std::uint8_t, kOpcodeTableSize> rules{};  // the StatementRule bits of each code
};

// Stores the pair at the next free index of the table.
void addOpcode(OpcodeTable& table, const SymbolName& name, OpcodeCode code);
// Fills the table with its 84 entries in their fixed order.
void buildOpcodeTable(OpcodeTable& table);
void buildCodeSets(CodeSets& sets);

// The perfect hash matchMnemonic uses, worked out while compiling (opcode_table.cpp
// says how); here so that the lookup, which runs for nearly every name of a
// source, is inlined where it is asked.
namespace mnemonic_hash {
inline constexpr int kSlotBits = 10;
// The hash's factor, a constant here so that the lookup multiplies by an
// immediate rather than loading it; opcode_table.cpp checks while compiling
// that it is the first multiplier its search finds.
inline constexpr std::uint64_t kMultiplier = 0xF78072C7A21259C7u;
extern const std::array<std::uint8_t, std::size_t{1} << kSlotBits> kIndex;  // table index per slot
}  // namespace mnemonic_hash

// The index of the entry of that name and its code (0 and kUnknownMnemonic
// when none). The entry's name and code are loaded together and the choice
// made last, so that the code comes one load after the slot rather than two:
// a statement's checks and its assembly wait on it.
struct MnemonicMatch {
  std::uint8_t index = 0;
  OpcodeCode code = kUnknownMnemonic;
};
inline MnemonicMatch matchMnemonic(const OpcodeTable& table, const SymbolName& name) {
  const std::uint64_t key = nameKey(name);
  const std::uint8_t index = mnemonic_hash::kIndex[static_cast<std::size_t>(
      (key * mnemonic_hash::kMultiplier) >> (64 - mnemonic_hash::kSlotBits))];
  const OpcodeEntry& entry = table.entries[index];
  // An empty slot holds index 0, the "Error" entry, whose index and code
  // (kUnknownMnemonic) are what no match gives: a name equal to its name
  // gets the same answer, so the index needs no test of its own.
  if (nameKey(entry.name) == key) return MnemonicMatch{index, entry.code};
  return MnemonicMatch{};
}

// Whether the name has a fourth character. Every name of the table from
// index 1 on has three at most (checked in opcode_table.cpp), so such a name
// is none of them: a label's definition and use (nearly every label is
// longer than that) are spared the lookup.
inline bool longerThanMnemonics(const SymbolName& name) {
  return name[3] != ' ';
}

// The index of the entry of that name, or 0 (the "Error" entry, code 74) when none.
inline std::uint8_t findMnemonic(const OpcodeTable& table, const SymbolName& name) {
  return matchMnemonic(table, name).index;
}

}  // namespace quambo
