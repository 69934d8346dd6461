#pragma once
// The mnemonic table: the 74 machine mnemonics and 8 directive names, kept in
// name order behind two fixed entries and found by a binary search, and the
// sets of codes that the statement checks use.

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
// The name that ends the program and a macro definition.
inline constexpr SymbolName kEndSymbol = makeSymbolName("END");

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

struct CodeSets {
  CodeSet oneByteOpcodes;   // opcodes without an operand: an address field is forbidden
  CodeSet twoByteOpcodes;   // opcodes with an operand: an address field is required and emitted
  CodeSet fieldDirectives;  // DC, DS, EQU, ORG, IF: an address field is required
  CodeSet bareDirectives;   // BEG, END: an address field is forbidden
};

// Stores the pair at the next free index of the table.
void addOpcode(OpcodeTable& table, const SymbolName& name, OpcodeCode code);
// Fills the table with its 84 entries in their fixed order.
void buildOpcodeTable(OpcodeTable& table);
void buildCodeSets(CodeSets& sets);

// The index of the entry of that name, or 0 (the "Error" entry, code 74) when none.
std::uint8_t findMnemonic(const OpcodeTable& table, const SymbolName& name);

}  // namespace quambo
