// The mnemonic table and its lookup.
#include "assembler/opcode_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/instruction_set.h"

namespace quambo {
namespace {

// GoogleTest constructs a new fixture for each TEST_F, so every test starts from a table freshly
// filled by buildOpcodeTable and none sees another's changes.
struct TableFixture : ::testing::Test {
  TableFixture() { buildOpcodeTable(table); }
  int find(const char* name) const { return findMnemonic(table, makeSymbolName(name)); }
  // The result of find is used as an index without a check. This works because a miss gives 0, not
  // a negative number, so an unknown name reads the code of entry 0.
  int codeOf(const char* name) const {
    return table.entries[static_cast<std::size_t>(find(name))].code;
  }
  OpcodeTable table;
};

TEST_F(TableFixture, FixedEntriesAndKnownPositions) {
  EXPECT_EQ(kOpcodeTableSize, table.fillCount);
  EXPECT_EQ(makeSymbolName("Error"), table.entries[0].name);
  EXPECT_EQ(kUnknownMnemonic, table.entries[0].code);
  // The empty name has an entry of its own, at index 1, so a blank mnemonic stays distinct from an
  // unknown one, which gives index 0.
  EXPECT_EQ(1, find(""));
  EXPECT_EQ(kNoMnemonic, codeOf(""));
  // These indexes are pinned: a mnemonic added ahead of one of them shifts it, and the number here
  // must then change too.
  EXPECT_EQ(2, find("ACI"));
  EXPECT_EQ(83, find("TAX"));
  EXPECT_EQ(59, find("MAC"));
  EXPECT_EQ(35, find("DC"));
  EXPECT_EQ(38, find("DS"));
}

TEST_F(TableFixture, NamesNotInTheTableGiveTheErrorEntry) {
  // Several of these are near misses: "DCX" extends DC, "LD" is a prefix of LDA, and "LDA1" adds a
  // digit to it. "Error" is the name stored in entry 0, so looking it up gives the same result as
  // a miss.
  for (const char* name : {"ERROR", "Error", "DCX", "LD", "ZZZ", "AAA", "LDA1", "$FF", "0"}) {
    EXPECT_EQ(0, find(name)) << name;
    EXPECT_EQ(kUnknownMnemonic, codeOf(name)) << name;
  }
}

TEST_F(TableFixture, EveryEntryIsFoundAtItsOwnIndexWithItsCode) {
  // Starts at 1 because index 0 means not found. Two entries with the same name would fail here,
  // as the lookup can return only one of their indexes.
  for (int i = 1; i < kOpcodeTableSize; ++i)
    EXPECT_EQ(i, findMnemonic(table, table.entries[static_cast<std::size_t>(i)].name)) << i;
  for (const InstructionRow& row : kInstructions)
    EXPECT_EQ(row.code, codeOf(std::string(row.name).c_str())) << row.name;
  // The order matters: each directive's code is kBegCode plus its place in this list, so BEG is
  // kBegCode itself and MAC is kBegCode + 7.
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
    // Both flags are compared for every case, so a Neither name must be outside all four sets.
    // That covers MAC as well as the codes for an unknown and an empty mnemonic.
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

namespace quambo {
namespace {

// The instruction reference a student reads is written by hand; it must name
// every opcode as the table does, and list each addressing kind's instructions.
TEST(InstructionReference, NamesEveryOpcodeAsTheTableDoes) {
  std::ifstream in(std::string(QUAMBO_TESTS_DIR) + "/../docs/instructions.md");
  ASSERT_TRUE(in) << "docs/instructions.md not found";
  // Indexed by opcode; an empty string means that no row has named the code yet, which is how both
  // repeated and omitted codes show up below.
  std::vector<std::string> named(kOpcodeCount);
  std::map<std::string, std::vector<std::string>> addressing;  // kind -> names
  std::string line;
  while (std::getline(in, line)) {
    // "| 28-30 | LDA LDX LDI | ..." or "| 0 | NOP | ..."; "| direct | LDA ... | ..."
    std::vector<std::string> cells;
    std::stringstream row(line);
    std::string cell;
    // The leading bar yields an empty first cell, so "| 0 | NOP | ..." gives "", "0", "NOP" and so
    // on: the key is in cells[1] and the names are in cells[2].
    while (std::getline(row, cell, '|')) {
      const auto first = cell.find_first_not_of(' ');
      const auto last = cell.find_last_not_of(' ');
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    if (cells.size() < 3 || !cells[0].empty()) continue;
    std::vector<std::string> names;
    std::stringstream words(cells[2]);
    for (std::string word; words >> word;) names.push_back(word);
    if (cells[1] == "direct" || cells[1] == "indexed" || cells[1] == "immediate") {
      addressing[cells[1]] = names;
      continue;
    }
    // Skips headings and separator rows, whose first column does not start with a digit. The cast
    // is needed because isdigit is undefined for negative char values, which non-ASCII bytes can
    // be.
    if (cells[1].empty() || std::isdigit(static_cast<unsigned char>(cells[1][0])) == 0) continue;
    const std::size_t dash = cells[1].find('-');
    // Without a dash, substr up to npos takes the whole cell. "28-30" gives 28 and 30, so the row
    // must hold three names, and the second of them goes to code 29.
    const int from = std::stoi(cells[1].substr(0, dash));
    const int to = dash == std::string::npos ? from : std::stoi(cells[1].substr(dash + 1));
    ASSERT_EQ(static_cast<std::size_t>(to - from + 1), names.size()) << line;
    for (int code = from; code <= to; ++code) {
      // Must come before named is indexed: a code past the end stops the test here instead of
      // reaching outside the vector.
      ASSERT_LT(code, kOpcodeCount) << line;
      EXPECT_TRUE(named[static_cast<std::size_t>(code)].empty()) << "code " << code << " twice";
      named[static_cast<std::size_t>(code)] = names[static_cast<std::size_t>(code - from)];
    }
  }
  // A code that the document leaves out still has an empty name and fails this comparison.
  for (const InstructionRow& row : kInstructions)
    EXPECT_EQ(std::string(row.name), named[row.code]) << "code " << int{row.code};

  const std::pair<const char*, OperandKind> kinds[] = {{"direct", OperandKind::Address},
                                                       {"indexed", OperandKind::Indexed},
                                                       {"immediate", OperandKind::Immediate}};
  for (const auto& [kind, operand] : kinds) {
    std::vector<std::string> expected;
    for (const InstructionRow& row : kInstructions)
      if (row.operand == operand) expected.emplace_back(row.name);
    // A kind with no row in the document gives an empty list here, so it fails the comparison.
    // Both lists are sorted because only membership counts, not the order in which the document
    // lists the names.
    std::vector<std::string> listed = addressing[kind];
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(expected, listed) << kind;
  }
}

}  // namespace
}  // namespace quambo
