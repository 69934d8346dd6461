// Forward references and back-patching, and the evaluation of address fields.
#include "assembler/symbol_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "assembler/assembler.h"
#include "assembler/evaluation.h"
#include "assembler/statements.h"
#include "common/text_files.h"

namespace quambo {
namespace {

// Assembles a whole source in memory; bytes and listing can be inspected after.
struct Assembly {
  // The whole assembly runs in the constructor, so both files have to be open in memory before
  // assemble is called. With `reserved` false, mnemonics may also serve as labels.
  explicit Assembly(const std::string& text, bool reserved = true) {
    options.mnemonicsReserved = reserved;
    source.openInMemory("t.asm", text);
    listing.createInMemory("t.lst");
    result = assemble(AssemblerInput{source, listing, options, "t.asm", memory});
  }
  InputFile source;
  OutputFile listing;
  CommandOptions options;
  Memory memory{};
  AssemblyResult result;
};

// X gets its value only after its four uses, so every address byte here is patched later. Each LDA
// takes two bytes, which puts the address bytes at 1, 3, 5 and 7. With X = 16 they become 16+5 =
// 21, 3-16 = -13 or 243, 16+16 = 32, and 16-16+16 = 16.
TEST(Backpatch, AddsTheValueWithTheSignOfEveryUse) {
  Assembly a(" LDA X+5\n LDA 3-X\n LDA X+X\n LDA X-X+X\nX EQU 16\n END\n");
  EXPECT_FALSE(a.result.errorsFound);
  EXPECT_EQ(21, a.memory[1]);
  EXPECT_EQ((3 - 16 + 256) % 256, a.memory[3]);
  EXPECT_EQ(32, a.memory[5]);
  EXPECT_EQ(16, a.memory[7]);
}

// The first two uses are patched and the third, after the EQU, is evaluated at once; both routes
// must wrap alike, 3-5 = -2 giving 254 each time.
TEST(Backpatch, WrapsModulo256) {
  Assembly a(" LDA 250+X\n LDA 3-X\nX EQU 5\n LDA 3-X\n END\n");
  EXPECT_EQ(255, a.memory[1]);
  EXPECT_EQ(254, a.memory[3]);
  EXPECT_EQ(254, a.memory[5]);
}

// The chain starts at index 0, whose last member leads to index 1, where kNoReference ends it.
// Adding 100 gives 200+100 = 300, kept as 44; subtracting it gives 3-100 = -97, kept as 159.
TEST(Backpatch, PatchesTheBytesDirectly) {
  SymbolTable table;
  Memory memory{};
  memory[10] = 200;
  memory[20] = 3;
  table.references = {ForwardReference{10, 1, 1}, ForwardReference{20, -1, kNoReference}};
  backpatch(table, memory, 0, 100);
  EXPECT_EQ(44, memory[10]);
  EXPECT_EQ(159, memory[20]);
}

// Each LDA keeps the value X had when it was reached, while the listed table shows just the last
// one.
TEST(SymbolTable, RedefinitionReplacesTheValueForLaterUses) {
  Assembly a("X EQU 1\n LDA X\nX EQU 2\n LDA X\n END\n");
  EXPECT_FALSE(a.result.errorsFound);
  EXPECT_EQ(1, a.memory[1]);
  EXPECT_EQ(2, a.memory[3]);
  EXPECT_NE(std::string::npos, a.listing.contents().find("X        02     2\r\n"));
}

TEST(SymbolTable, LabelsNamedLikeTableNamesNeedTheRSwitch) {
  Assembly reserved("END HLT\nLDA HLT\n END\n");
  EXPECT_TRUE(reserved.result.errorsFound);
  EXPECT_NE(std::string::npos,
            reserved.listing.contents().find("Labels may not duplicate mnemonics"));
  // The labels END and LDA stand at 0 and 1, before one-byte HLTs, so the two DC bytes at 2 and 3
  // hold 1 and 0. A label therefore wins over the mnemonic, which would give 28 for LDA.
  Assembly free("END HLT\nLDA HLT\n DC LDA\n DC END\n END\n", false);
  EXPECT_FALSE(free.result.errorsFound);
  EXPECT_EQ(1, free.memory[2]);
  EXPECT_EQ(0, free.memory[3]);
}

// A use enters a name in the table just as a label does: A, then B at address 2, then C, listed in
// reverse.
TEST(SymbolTable, UndefinedNamesFailTheAssemblyAndListNewestFirst) {
  Assembly a(" LDA A\nB LDA C\n END\n");
  EXPECT_TRUE(a.result.errorsFound);
  EXPECT_NE(std::string::npos,
            a.listing.contents().find("Symbol Table\r\n------------\r\n"
                                      "C        +++++++++++++++++++ undefined\r\n"
                                      "B        02     2\r\n"
                                      "A        +++++++++++++++++++ undefined\r\n\r\n"));
}

// One address field in a DC statement at address 20 (with /R off unless said).
struct FieldCase {
  const char* field;  // the address field
  int value;          // the byte DC places
  bool defined;       // every label had a value
  ValueKind kind;     // the kind of the field
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FieldCase; a failure then names the field instead of dumping the struct's bytes.
void PrintTo(const FieldCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(std::string(c.field));
}

class Evaluation : public ::testing::TestWithParam<FieldCase> {};

TEST_P(Evaluation, GivesValueDefinedAndKind) {
  const FieldCase& c = GetParam();
  InputFile source;
  OutputFile listing;
  CommandOptions options;
  Memory memory{};
  source.openInMemory("t.asm", std::string("K EQU 7\n ORG 20\n DC ") + c.field + "\n");
  listing.createInMemory("t.lst");
  auto assembler = std::make_unique<Assembler>(source, listing, options, "t.asm", memory);
  initAssembler(*assembler);
  // K EQU and ORG are parsed and assembled, which defines K and moves to address 20. The DC is
  // only parsed, leaving its field for the direct call below.
  for (int i = 0; i < 3; ++i) {
    parseStatement(*assembler);
    if (i < 2) assembleStatement(*assembler);
  }
  EXPECT_EQ(c.value, evaluateAddressField(*assembler));
  EXPECT_EQ(c.value, assembler->line.addressField.value);
  EXPECT_EQ(c.defined, assembler->line.addressField.defined);
  EXPECT_EQ(c.kind, assembler->line.addressField.valueKind);
}

// An undefined name counts as 0, so K+U+1 is 7+0+1 = 8, and a comma adds, so K,K,1 is 15. $FF+* is
// 255+20 = 275, kept as 19. Test names use the index because GoogleTest does not accept characters
// such as * in them.
INSTANTIATE_TEST_SUITE_P(Fields, Evaluation,
                         ::testing::Values(FieldCase{"*", 20, true, ValueKind::Constant},
                                           FieldCase{"300", 44, true, ValueKind::Constant},
                                           FieldCase{"2-3", 255, true, ValueKind::Expression},
                                           FieldCase{"LDA", 28, true, ValueKind::Symbolic},
                                           FieldCase{"K", 7, true, ValueKind::Symbolic},
                                           FieldCase{"K,K,1", 15, true, ValueKind::Expression},
                                           FieldCase{"K-10", 253, true, ValueKind::Expression},
                                           FieldCase{"'A'", 65, true, ValueKind::Constant},
                                           FieldCase{"'AB'", 65, true, ValueKind::CharacterString},
                                           FieldCase{"'A'+1", 66, true, ValueKind::Expression},
                                           FieldCase{"''", 39, true, ValueKind::CharacterString},
                                           FieldCase{"\"\"", 34, true, ValueKind::CharacterString},
                                           FieldCase{"U", 0, false, ValueKind::Symbolic},
                                           FieldCase{"K+U+1", 8, false, ValueKind::Expression},
                                           FieldCase{"END", 0, false, ValueKind::Symbolic},
                                           FieldCase{"$FF+*", 19, true, ValueKind::Expression}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// This plain test does not use the parameterised fixture, whose cases run under Fields/Evaluation.
TEST(Evaluation, EmptyFieldIsZeroUndefinedSymbolic) {
  Assembly a(" LDA\n END\n");
  EXPECT_EQ(0, a.memory[1]);
  EXPECT_NE(std::string::npos, a.listing.contents().find("Addressfield must be present"));
}

}  // namespace
}  // namespace quambo
