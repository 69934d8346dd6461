// The mnemonic table and its binary search.
#include "assembler/opcode_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "common/instruction_set.h"

namespace quambo {
namespace {

struct TableFixture : ::testing::Test {
  TableFixture() { buildOpcodeTable(table); }
  int find(const char* name) const { return findMnemonic(table, makeSymbolName(name)); }
  int codeOf(const char* name) const {
    return table.entries[static_cast<std::size_t>(find(name))].code;
  }
  OpcodeTable table;
};

TEST_F(TableFixture, FixedEntriesAndKnownPositions) {
  EXPECT_EQ(kOpcodeTableSize, table.fillCount);
  EXPECT_EQ(makeSymbolName("Error"), table.entries[0].name);
  EXPECT_EQ(kUnknownMnemonic, table.entries[0].code);
  EXPECT_EQ(1, find(""));
  EXPECT_EQ(kNoMnemonic, codeOf(""));
  EXPECT_EQ(2, find("ACI"));
  EXPECT_EQ(83, find("TAX"));
  EXPECT_EQ(59, find("MAC"));
  EXPECT_EQ(35, find("DC"));
  EXPECT_EQ(38, find("DS"));
}

TEST_F(TableFixture, NamesNotInTheTableGiveTheErrorEntry) {
  for (const char* name : {"ERROR", "Error", "DCX", "LD", "ZZZ", "AAA", "LDA1", "$FF", "0"}) {
    EXPECT_EQ(0, find(name)) << name;
    EXPECT_EQ(kUnknownMnemonic, codeOf(name)) << name;
  }
}

TEST_F(TableFixture, EveryEntryIsFoundAtItsOwnIndexWithItsCode) {
  for (int i = 1; i < kOpcodeTableSize; ++i)
    EXPECT_EQ(i, findMnemonic(table, table.entries[static_cast<std::size_t>(i)].name)) << i;
  for (const InstructionRow& row : kInstructions)
    EXPECT_EQ(row.code, codeOf(std::string(row.name).c_str())) << row.name;
  const char* directives[] = {"BEG", "DC", "DS", "END", "EQU", "ORG", "IF", "MAC"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(kBegCode + i, codeOf(directives[i]));
}

// What each kind of statement says about its address field, by name: the
// checks read these sets, the statement assembler emits an operand byte for
// the two-byte opcodes.
TEST_F(TableFixture, CodeSetsSayWhichStatementsTakeAnAddressField) {
  CodeSets sets;
  buildCodeSets(sets);
  enum Field { Required, Forbidden, Neither };
  const std::pair<const char*, Field> cases[] = {
      {"LDA", Required},  {"LDX", Required},  {"LDI", Required},  {"STX", Required},
      {"BRN", Required},  {"JGT", Required},  {"JSR", Required},  {"ORI", Required},
      {"DC", Required},   {"DS", Required},   {"EQU", Required},  {"ORG", Required},
      {"IF", Required},   {"NOP", Forbidden}, {"HLT", Forbidden}, {"RET", Forbidden},
      {"INI", Forbidden}, {"OTA", Forbidden}, {"CLV", Forbidden}, {"BEG", Forbidden},
      {"END", Forbidden}, {"MAC", Neither},   {"LD", Neither},    {"", Neither},
  };
  for (const auto& [name, field] : cases) {
    const int code = codeOf(name);
    const bool required = sets.twoByteOpcodes.test(code) || sets.fieldDirectives.test(code);
    const bool forbidden = sets.oneByteOpcodes.test(code) || sets.bareDirectives.test(code);
    EXPECT_EQ(required, field == Required) << name;
    EXPECT_EQ(forbidden, field == Forbidden) << name;
  }
  // The assembler and the show display agree on every byte's length.
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    EXPECT_EQ(sets.twoByteOpcodes.test(byte), isTwoByteOpcode(byte)) << code;
    EXPECT_EQ(sets.oneByteOpcodes.test(byte), isValidOpcode(byte) && !isTwoByteOpcode(byte))
        << code;
  }
}

}  // namespace
}  // namespace quambo
