// The mnemonic table and its binary search.
#include "assembler/opcode_table.h"

#include <gtest/gtest.h>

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
  for (int code = 0; code < kOpcodeCount; ++code) {
    const SymbolName name = makeSymbolName(kOpcodeNames[static_cast<std::size_t>(code)]);
    EXPECT_EQ(code, table.entries[findMnemonic(table, name)].code) << code;
  }
  const char* directives[] = {"BEG", "DC", "DS", "END", "EQU", "ORG", "IF", "MAC"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(kBegCode + i, codeOf(directives[i]));
}

TEST(CodeSets, HoldTheirCodes) {
  CodeSets sets;
  buildCodeSets(sets);
  EXPECT_EQ(28u, sets.oneByteOpcodes.count());
  EXPECT_TRUE(sets.oneByteOpcodes.test(27));
  EXPECT_TRUE(sets.twoByteOpcodes.test(28));
  EXPECT_TRUE(sets.twoByteOpcodes.test(73));
  EXPECT_EQ(46u, sets.twoByteOpcodes.count());
  EXPECT_EQ(74u, sets.validOpcodes.count());
  EXPECT_EQ(5u, sets.fieldDirectives.count());
  EXPECT_FALSE(sets.fieldDirectives.test(kMacCode));
  EXPECT_EQ(2u, sets.bareDirectives.count());
  EXPECT_TRUE(sets.bareDirectives.test(kEndCode));
}

}  // namespace
}  // namespace quambo
