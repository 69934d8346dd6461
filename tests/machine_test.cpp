/*
 * Checks an emulated machine with 256 bytes of memory, first one instruction at a time and then in
 * its run loop. A test fills Memory and MachineState, calls fetchInstruction and then
 * executeInstruction, and compares registers, flags, PC and whatever reached the ports. Fetching
 * has to come first, because it puts the opcode and operand into the state. The run loop is held
 * to the result of that stepping, and consoles that report a key or a signal after a set number of
 * questions show how soon it stops.
 */
#include "emulator/machine.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/instruction_set.h"
#include "common/pending_signal.h"
#include "common/program_exit.h"
#include "console/plain_console.h"
#include "support/key_after_calls.h"
#include "support/same_run.h"
#include "support/test_screen.h"

namespace quambo {
namespace {

// The opcode of a mnemonic, checked while compiling.
consteval int op(std::string_view mnemonic) {
  // Being consteval, this accepts only names fixed in the source; names taken from a table at run
  // time go through opcodeByName.
  return opcodeOf(mnemonic);
}

// The opcode of a mnemonic known only at run time.
std::uint8_t opcodeByName(std::string_view mnemonic) {
  for (const InstructionRow& row : kInstructions)
    if (row.name == mnemonic) return row.code;
  // The failure is recorded but the test goes on, so an illegal opcode is returned: a program
  // containing it stops there instead of running some other instruction.
  ADD_FAILURE() << "no opcode " << mnemonic;
  return 255;
}

// Records what an instruction reached outside the machine.
class RecordingPorts final : public MachinePorts {
 public:
  // Only the opcode is noted and the state is left alone, so an input instruction changes no
  // register in tests that use these ports.
  void inputOutput(MachineState& state) override { inputOutputs.push_back(state.currentOpcode); }
  void breakPoint() override { ++breakPoints; }
  void cellAccessed(std::uint8_t address) override { marks.push_back(address); }

  std::vector<int> inputOutputs;  // opcodes of the input and output instructions performed
  int breakPoints = 0;            // break point questions asked
  std::vector<int> marks;         // addresses marked as accessed, in order
};

// Registers and flags; flags written "ZNCV" as four digits, "0101" meaning N and V set.
struct Registers {
  // The zero defaults let a case name only what matters: {127} is A = 127 with X, SP and all flags
  // clear.
  int a = 0;                   // A
  int x = 0;                   // X
  int sp = 0;                  // SP
  // Exactly four digits are needed, since setRegisters reads positions 0 to 3 without checking the
  // length.
  const char* flags = "0000";  // Z, N, C, V
};

// PC and the run status are not touched, so a caller sets PC itself.
void setRegisters(MachineState& state, const Registers& r) {
  state.accumulator = static_cast<std::uint8_t>(r.a);
  state.indexRegister = static_cast<std::uint8_t>(r.x);
  state.stackPointer = static_cast<std::uint8_t>(r.sp);
  state.zeroFlag = r.flags[0] == '1';
  state.negativeFlag = r.flags[1] == '1';
  state.carryFlag = r.flags[2] == '1';
  state.overflowFlag = r.flags[3] == '1';
}

// Gives the flags in the same four-digit form the tables use, so a mismatch is printed as two
// short texts such as "0101" and "0100".
std::string flagsOf(const MachineState& state) {
  return {state.zeroFlag ? '1' : '0', state.negativeFlag ? '1' : '0', state.carryFlag ? '1' : '0',
          state.overflowFlag ? '1' : '0'};
}

using Bytes = std::vector<std::pair<int, int>>;  // (address, value) pairs

// One instruction: the bytes and registers before, one fetch and execute, what must follow.
struct InstructionCase {
  const char* what;        // the edge case shown
  // Addresses wrap at 256. The JSR at 254 has its operand at 255, which is also where the first
  // push lands: the return address 254 + 2 = 256 is stored there as 0, yet the jump still goes to
  // 64, so the operand must be taken before the push.
  int at;                  // address of the opcode
  std::vector<int> code;   // the instruction's bytes, from `at` on (wrapping)
  // These are stored before the instruction's own bytes, so the instruction wins where both name
  // one address.
  Bytes memoryBefore;      // further bytes set before
  Registers before;        // registers and flags before
  Registers after;         // registers and flags after
  int pcAfter;             // PC after
  // Only the listed cells are compared; an empty list does not claim that memory stayed unchanged.
  Bytes memoryAfter;       // bytes that must hold these values after
  // Reading the instruction itself is never listed, and neither are the cells LSP and RET read,
  // though both take a byte from memory. PSH, POP and JSR do mark their stack cell.
  std::vector<int> marks;  // cells the instruction reads or writes, in order
};

// After a subtraction C means borrow. SUB 128 from 0 gives -128, stored as 128: N is set, C is set
// because 0 < 128, and V is set because 0 - (-128) = 128 does not fit a signed byte. The carry
// joins the operand before V is decided: ACI 127 with carry adds 128, read as -128, so 1 + 128 =
// 129 leaves V clear, where 1 + 127 + 1 taken as three signed numbers would overflow. SCI 255 with
// borrow takes away 256, leaving A at 0 with C set.
const InstructionCase kInstructionCases[] = {
    // Arithmetic and the carry-as-borrow convention.
    {"ADD 127 + 1 overflows",
     0,
     {op("ADD"), 100},
     {{100, 1}},
     {127},
     {128, 0, 0, "0101"},
     2,
     {},
     {100}},
    {"ADD 255 + 1 carries",
     0,
     {op("ADD"), 100},
     {{100, 1}},
     {255},
     {0, 0, 0, "1010"},
     2,
     {},
     {100}},
    {"ADX indexed wraps", 0, {op("ADX"), 250}, {{4, 6}}, {1, 10}, {7, 10, 0, "0000"}, 2, {}, {4}},
    {"ADI leaves V clear for a small sum",
     0,
     {op("ADI"), 2},
     {},
     {3},
     {5, 0, 0, "0000"},
     2,
     {},
     {}},
    {"ADC of 255 with carry leaves A",
     0,
     {op("ADC"), 100},
     {{100, 255}},
     {5, 0, 0, "0010"},
     {5, 0, 0, "0010"},
     2,
     {},
     {100}},
    {"ACX adds the carry",
     0,
     {op("ACX"), 10},
     {{12, 3}},
     {4, 2, 0, "0010"},
     {8, 2, 0, "0000"},
     2,
     {},
     {12}},
    {"ACI 127 with carry counts as negative",
     0,
     {op("ACI"), 127},
     {},
     {1, 0, 0, "0010"},
     {129, 0, 0, "0100"},
     2,
     {},
     {}},
    {"SUB 128 from 0", 0, {op("SUB"), 100}, {{100, 128}}, {0}, {128, 0, 0, "0111"}, 2, {}, {100}},
    {"SUB 1 from 0 borrows",
     0,
     {op("SUB"), 100},
     {{100, 1}},
     {0},
     {255, 0, 0, "0110"},
     2,
     {},
     {100}},
    {"SUB 0 leaves A, C and V clear",
     0,
     {op("SUB"), 100},
     {{100, 0}},
     {77, 0, 0, "0011"},
     {77, 0, 0, "0000"},
     2,
     {},
     {100}},
    {"SBX indexed", 0, {op("SBX"), 0}, {{255, 5}}, {5, 255}, {0, 255, 0, "1000"}, 2, {}, {255}},
    {"SBI signed overflow", 0, {op("SBI"), 1}, {}, {128}, {127, 0, 0, "0001"}, 2, {}, {}},
    {"SBC takes the borrow in",
     0,
     {op("SBC"), 100},
     {{100, 3}},
     {5, 0, 0, "0010"},
     {1, 0, 0, "0000"},
     2,
     {},
     {100}},
    {"SCX indexed with borrow",
     0,
     {op("SCX"), 100},
     {{101, 1}},
     {1, 1, 0, "0010"},
     {255, 1, 0, "0110"},
     2,
     {},
     {101}},
    {"SCI of 255 with borrow subtracts 256",
     0,
     {op("SCI"), 255},
     {},
     {0, 0, 0, "0010"},
     {0, 0, 0, "1010"},
     2,
     {},
     {}},
    {"CMP of equal values",
     0,
     {op("CMP"), 100},
     {{100, 9}},
     {9, 0, 0, "0010"},
     {9, 0, 0, "1000"},
     2,
     {},
     {100}},
    {"CMP 5 with 7 borrows, A kept",
     0,
     {op("CMP"), 100},
     {{100, 7}},
     {5},
     {5, 0, 0, "0110"},
     2,
     {},
     {100}},
    {"CPX indexed", 0, {op("CPX"), 100}, {{103, 1}}, {2, 3}, {2, 3, 0, "0000"}, 2, {}, {103}},
    {"CPI immediate", 0, {op("CPI"), 200}, {}, {100}, {100, 0, 0, "0111"}, 2, {}, {}},
    // Logic and loads: V cleared, Z and N from A.
    {"ANA direct",
     0,
     {op("ANA"), 100},
     {{100, 0x0F}},
     {0xF0, 0, 0, "0011"},
     {0, 0, 0, "1010"},
     2,
     {},
     {100}},
    {"ANX indexed",
     0,
     {op("ANX"), 100},
     {{101, 0xC0}},
     {0x81, 1},
     {0x80, 1, 0, "0100"},
     2,
     {},
     {101}},
    {"ANI immediate", 0, {op("ANI"), 0x3C}, {}, {0xFF}, {0x3C, 0, 0, "0000"}, 2, {}, {}},
    {"ORA direct",
     0,
     {op("ORA"), 100},
     {{100, 0x80}},
     {1, 0, 0, "0001"},
     {0x81, 0, 0, "0100"},
     2,
     {},
     {100}},
    {"ORX indexed", 0, {op("ORX"), 100}, {{102, 0}}, {0, 2}, {0, 2, 0, "1000"}, 2, {}, {102}},
    {"ORI immediate", 0, {op("ORI"), 1}, {}, {2}, {3, 0, 0, "0000"}, 2, {}, {}},
    {"LDA direct",
     0,
     {op("LDA"), 100},
     {{100, 200}},
     {0, 0, 0, "1011"},
     {200, 0, 0, "0110"},
     2,
     {},
     {100}},
    {"LDX loads A, X only indexes",
     0,
     {op("LDX"), 250},
     {{4, 0}},
     {9, 10},
     {0, 10, 0, "1000"},
     2,
     {},
     {4}},
    {"LDI immediate", 0, {op("LDI"), 5}, {}, {0, 0, 0, "1001"}, {5, 0, 0, "0000"}, 2, {}, {}},
    {"LSP direct, no mark", 0, {op("LSP"), 100}, {{100, 77}}, {}, {0, 0, 77, "0000"}, 2, {}, {}},
    {"LSI immediate", 0, {op("LSI"), 200}, {}, {}, {0, 0, 200, "0000"}, 2, {}, {}},
    {"STA direct",
     0,
     {op("STA"), 100},
     {},
     {42, 0, 0, "0101"},
     {42, 0, 0, "0101"},
     2,
     {{100, 42}},
     {100}},
    {"STX indexed wraps", 0, {op("STX"), 255}, {}, {42, 2}, {42, 2, 0, "0000"}, 2, {{1, 42}}, {1}},
    // One-byte instructions.
    {"NOP", 0, {op("NOP")}, {}, {1, 2, 3, "1111"}, {1, 2, 3, "1111"}, 1, {}, {}},
    {"CLA leaves Z", 0, {op("CLA")}, {}, {5}, {0, 0, 0, "0000"}, 1, {}, {}},
    {"CMA", 0, {op("CMA")}, {}, {0, 0, 0, "0001"}, {255, 0, 0, "0100"}, 1, {}, {}},
    {"INC of 255 keeps C", 0, {op("INC")}, {}, {255, 0, 0, "0011"}, {0, 0, 0, "1011"}, 1, {}, {}},
    {"DEC of 0", 0, {op("DEC")}, {}, {0}, {255, 0, 0, "0100"}, 1, {}, {}},
    {"SHL of 129", 0, {op("SHL")}, {}, {129, 0, 0, "0001"}, {2, 0, 0, "0010"}, 1, {}, {}},
    {"SHR of 129", 0, {op("SHR")}, {}, {129}, {64, 0, 0, "0010"}, 1, {}, {}},
    {"ASR of 129 keeps bit 7", 0, {op("ASR")}, {}, {129}, {192, 0, 0, "0110"}, 1, {}, {}},
    {"CLX", 0, {op("CLX")}, {}, {1, 5, 0, "0100"}, {1, 0, 0, "0100"}, 1, {}, {}},
    {"TAX sets no flag", 0, {op("TAX")}, {}, {0, 5}, {0, 0, 0, "0000"}, 1, {}, {}},
    {"INX of 255", 0, {op("INX")}, {}, {0, 255, 0, "0010"}, {0, 0, 0, "1010"}, 1, {}, {}},
    {"DEX of 0", 0, {op("DEX")}, {}, {0, 0, 0, "1000"}, {0, 255, 0, "0100"}, 1, {}, {}},
    {"CLC", 0, {op("CLC")}, {}, {0, 0, 0, "1111"}, {0, 0, 0, "1101"}, 1, {}, {}},
    {"CMC", 0, {op("CMC")}, {}, {0, 0, 0, "0000"}, {0, 0, 0, "0010"}, 1, {}, {}},
    {"CLV", 0, {op("CLV")}, {}, {0, 0, 0, "1111"}, {0, 0, 0, "1110"}, 1, {}, {}},
    // The stack.
    {"first PSH goes to 255",
     0,
     {op("PSH")},
     {},
     {42},
     {42, 0, 255, "0000"},
     1,
     {{255, 42}},
     {255}},
    {"POP at 255 wraps SP to 0",
     0,
     {op("POP")},
     {{255, 128}},
     {0, 0, 255, "0001"},
     {128, 0, 0, "0100"},
     1,
     {},
     {255}},
    {"RET", 10, {op("RET")}, {{200, 77}}, {0, 0, 200}, {0, 0, 201, "0000"}, 77, {}, {}},
    {"JSR pushes the next address",
     10,
     {op("JSR"), 50},
     {},
     {0, 0, 0},
     {0, 0, 255, "0000"},
     50,
     {{255, 12}},
     {255}},
    {"JSR at 254 pushes 0 over its own operand",
     254,
     {op("JSR"), 64},
     {},
     {},
     {0, 0, 255, "0000"},
     64,
     {{255, 0}},
     {255}},
    // Wrapping of the program counter.
    {"operand of an instruction at 255 is at 0",
     255,
     {op("LDI"), 9},
     {},
     {},
     {9, 0, 0, "0000"},
     1,
     {},
     {}},
    {"BRN", 0, {op("BRN"), 40}, {}, {}, {0, 0, 0, "0000"}, 40, {}, {}},
    {"HLT moves PC past itself", 255, {op("HLT")}, {}, {}, {0, 0, 0, "0000"}, 0, {}, {}},
};

class InstructionTest : public ::testing::TestWithParam<InstructionCase> {};

TEST_P(InstructionTest, OneStepHasTheTableEffect) {
  const InstructionCase& c = GetParam();
  Memory memory{};
  for (const auto& [address, value] : c.memoryBefore)
    memory[address] = static_cast<std::uint8_t>(value);
  for (std::size_t i = 0; i < c.code.size(); ++i) {
    // The remainder carries an instruction over the end of memory: for the LDI at 255 the operand
    // goes to (255 + 1) % 256 = 0.
    memory[(c.at + i) % 256] = static_cast<std::uint8_t>(c.code[i]);
  }
  MachineState state;
  setRegisters(state, c.before);
  state.programCounter = static_cast<std::uint8_t>(c.at);
  RecordingPorts ports;

  fetchInstruction(state, memory);
  EXPECT_EQ(state.currentOpcode, c.code[0]);
  // The byte after the opcode is expected as operand for one-byte instructions too; they ignore
  // it, and NOP at 0 still ends with PC at 1.
  EXPECT_EQ(state.currentOperand, memory[(c.at + 1) % 256]);
  executeInstruction(state, memory, ports);

  EXPECT_EQ(state.accumulator, c.after.a);
  EXPECT_EQ(state.indexRegister, c.after.x);
  EXPECT_EQ(state.stackPointer, c.after.sp);
  EXPECT_EQ(flagsOf(state), c.after.flags);
  EXPECT_EQ(state.programCounter, c.pcAfter);
  for (const auto& [address, value] : c.memoryAfter) EXPECT_EQ(memory[address], value);
  // The whole list is compared, so an extra mark, a missing one or a wrong order fails.
  EXPECT_EQ(ports.marks, c.marks);
  // HLT is the only instruction in the table that may change the run status; every other case must
  // leave it at Running.
  const bool halts = c.code[0] == op("HLT");
  EXPECT_EQ(state.status, halts ? RunStatus::Halted : RunStatus::Running);
}

// A case is shown by what it shows.
void PrintTo(const InstructionCase& c, std::ostream* out) {
  *out << c.what;
}

// A case is named by what it shows: "ADD_127___1_overflows".
std::string caseName(const ::testing::TestParamInfo<InstructionCase>& info) {
  std::string name;
  // GoogleTest allows only letters, digits and underscores in these names and needs them to be
  // unique, so two cases must not differ in punctuation or spaces alone.
  for (const char* c = info.param.what; *c != '\0'; ++c)
    name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, InstructionTest, ::testing::ValuesIn(kInstructionCases), caseName);

// A byte read as a signed number.
int s(int value) {
  // For example 127 stays 127, 128 becomes -128 and 200 becomes 200 - 256 = -56.
  return value < 128 ? value : value - 256;
}

// Each branch after comparing two values (CPI), taken exactly when the plain
// comparison of the values it stands for holds: B.. read the values as signed
// numbers, J.. as unsigned ones, BCS and BCC the borrow, BNG and BPZ the sign
// of the difference, BVS and BVC whether the signed difference fits a byte.
TEST(Branches, FollowTheComparisonTheyStandFor) {
  struct Branch {
    const char* mnemonic;         // the branch
    // A plain function pointer is enough because none of the lambdas below captures anything.
    bool (*taken)(int a, int b);  // whether it is taken after comparing A = a with b
  };
  // Comparing 0 with 128 tells the two families apart. Unsigned, 0 < 128, so JLT and BCS are
  // taken. Signed, 128 is -128, so BGT is taken and BLT is not. The signed difference 128 does not
  // fit a byte, so BVS is taken, and the low byte 128 has its top bit set, so BNG is taken as
  // well.
  static const Branch branches[] = {
      {"BRN", [](int, int) { return true; }},
      {"BZE", [](int a, int b) { return a == b; }},
      {"BNZ", [](int a, int b) { return a != b; }},
      {"BNG", [](int a, int b) { return ((a - b) & 0xFF) >= 128; }},
      {"BPZ", [](int a, int b) { return ((a - b) & 0xFF) < 128; }},
      {"BCS", [](int a, int b) { return a < b; }},
      {"BCC", [](int a, int b) { return a >= b; }},
      {"BVS", [](int a, int b) { return s(a) - s(b) < -128 || s(a) - s(b) > 127; }},
      {"BVC", [](int a, int b) { return s(a) - s(b) >= -128 && s(a) - s(b) <= 127; }},
      {"BLT", [](int a, int b) { return s(a) < s(b); }},
      {"BGE", [](int a, int b) { return s(a) >= s(b); }},
      {"BLE", [](int a, int b) { return s(a) <= s(b); }},
      {"BGT", [](int a, int b) { return s(a) > s(b); }},
      {"JLT", [](int a, int b) { return a < b; }},
      {"JGE", [](int a, int b) { return a >= b; }},
      {"JLE", [](int a, int b) { return a <= b; }},
      {"JGT", [](int a, int b) { return a > b; }},
  };
  // These are the ends of the unsigned range and both sides of the step from 127 to 128 where the
  // sign changes. Each branch is tried with all 25 pairs, equal ones included.
  const int values[] = {0, 1, 127, 128, 255};
  for (const Branch& branch : branches) {
    for (const int a : values) {
      for (const int b : values) {
        Memory memory{};
        // The comparison takes cells 20 and 21 and the branch 22 and 23, so a branch that is not
        // taken ends at 24, well away from the target 99.
        memory[20] = op("CPI");
        memory[21] = static_cast<std::uint8_t>(b);
        memory[22] = opcodeByName(branch.mnemonic);
        memory[23] = 99;
        MachineState state;
        state.programCounter = 20;
        state.accumulator = static_cast<std::uint8_t>(a);
        RecordingPorts ports;
        fetchInstruction(state, memory);
        executeInstruction(state, memory, ports);
        // Kept so that the check after the branch can show that branching, taken or not, changes
        // no flag.
        const std::string flagsAfterCompare = flagsOf(state);
        fetchInstruction(state, memory);
        executeInstruction(state, memory, ports);
        EXPECT_EQ(state.programCounter, branch.taken(a, b) ? 99 : 24)
            << branch.mnemonic << " after comparing " << a << " with " << b;
        EXPECT_EQ(flagsOf(state), flagsAfterCompare) << branch.mnemonic;
        EXPECT_EQ(state.accumulator, a);
      }
    }
  }
}

TEST(Branches, JltIsTakenAfterComparingFiveWithSevenAndJgeIsNot) {
  Memory memory{};
  // CPI 7; JLT 30 / CPI 7; JGE 30
  for (const auto& [branch, target] : {std::pair{op("JLT"), 30}, std::pair{op("JGE"), 4}}) {
    // Clears what the previous round stored, so each branch starts from a memory holding only its
    // own program.
    memory = {};
    memory[0] = op("CPI");
    memory[1] = 7;
    memory[2] = static_cast<std::uint8_t>(branch);
    memory[3] = 30;
    MachineState state;
    state.accumulator = 5;
    RecordingPorts ports;
    // Two steps, the comparison and then the branch. 5 - 7 borrows, so JLT goes to 30, while JGE
    // falls through to 4, the cell after its operand.
    for (int i = 0; i < 2; ++i) {
      fetchInstruction(state, memory);
      executeInstruction(state, memory, ports);
    }
    EXPECT_EQ(state.programCounter, target);
    EXPECT_EQ(state.accumulator, 5);
  }
}

TEST(IllegalOpcodes, StopTheRunWithPcPastTheByteAndNothingElse) {
  // Legal opcodes fill the numbers below kOpcodeCount without gaps, so everything from there up to
  // 255 must be refused.
  for (int code = kOpcodeCount; code <= 255; ++code) {
    Memory memory{};
    memory[7] = static_cast<std::uint8_t>(code);
    MachineState state;
    state.programCounter = 7;
    state.accumulator = 3;
    RecordingPorts ports;
    fetchInstruction(state, memory);
    executeInstruction(state, memory, ports);
    EXPECT_EQ(state.status, RunStatus::IllegalOpcode) << code;
    // One past the byte at 7: an illegal byte is stepped over alone, with no operand.
    EXPECT_EQ(state.programCounter, 8);
    EXPECT_EQ(state.accumulator, 3);
    EXPECT_EQ(flagsOf(state), "0000");
  }
}

TEST(DisplayMnemonics, NameTheOpcodesAndMacAndNothingElse) {
  DisplayMnemonics names;
  buildDisplayMnemonics(names);
  // The length 3 is given outright, so the entry need not end in a zero byte.
  auto name = [&](int i) { return std::string(names[i].data(), 3); };
  for (const char* mnemonic : {"NOP", "HLT", "OTA", "LDA", "JSR"})
    EXPECT_EQ(name(opcodeByName(mnemonic)), mnemonic);
  EXPECT_EQ(name(83), "MAC");
  for (int i = kOpcodeCount; i < 256; ++i) {
    // Entry 83 is named MAC, as checked above, so it is left out of the run of question marks.
    if (i != 83) {
      EXPECT_EQ(name(i), "???") << i;
    }
  }
}

TEST(InputOutputAndBreakPoints, GoToThePorts) {
  Memory memory{};
  const std::vector<int> io = {op("INI"), op("INH"), op("INB"), op("INA"), op("OTI"),
                               op("OTC"), op("OTH"), op("OTB"), op("OTA")};
  // Each of these instructions is one byte long, so nine of them fill cells 0 to 8 and PC ends at
  // 9.
  for (std::size_t i = 0; i < io.size(); ++i) memory[i] = static_cast<std::uint8_t>(io[i]);
  MachineState state;
  RecordingPorts ports;
  for (std::size_t i = 0; i < io.size(); ++i) {
    fetchInstruction(state, memory);
    executeInstruction(state, memory, ports);
  }
  EXPECT_EQ(ports.inputOutputs, io);
  EXPECT_EQ(state.programCounter, 9);

  // Executing NOP is what asks the break point question. None of the nine instructions before it
  // did, since the count is exactly 1 afterwards.
  memory[9] = op("NOP");
  fetchInstruction(state, memory);
  executeInstruction(state, memory, ports);
  EXPECT_EQ(ports.breakPoints, 1);
  EXPECT_EQ(state.programCounter, 10);
}

TEST(ExecuteInstruction, OnlyMovesPcWhenTheRunHasStoppedAlready) {
  Memory memory{};
  memory[0] = op("LDI");
  memory[1] = 9;
  MachineState state;
  RecordingPorts ports;
  fetchInstruction(state, memory);
  state.status = RunStatus::Halted;  // Q at the interrupt question
  executeInstruction(state, memory, ports);
  // PC passes the opcode only, not the operand, and A stays 0: LDI 9 takes no effect once the
  // status is no longer Running.
  EXPECT_EQ(state.programCounter, 1);
  EXPECT_EQ(state.accumulator, 0);
}

// A keyboard without keys for the run loop.
class SilentKeyboard final : public PlainConsole {
 public:
  using Console::write;
  void write(std::string_view) override {}
};

// The run-mode loop against one step at a time, on random programs that stop.
TEST(RunUntilKeyOrStop, EndsInTheSameStateAsSteppingOneInstructionAtATime) {
  // The fixed seed repeats the same programs on every run, so a failing program number can be
  // looked up again. The distribution is left to the standard library, so another library may
  // produce other programs.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> byte(0, 255);
  int compared = 0;
  for (int program = 0; program < 400; ++program) {
    Memory image{};
    for (auto& b : image) {
      auto code = static_cast<std::uint8_t>(byte(random) % 80);  // mostly opcodes, a few illegal
      // Input and output are left to a test of their own; turning these bytes into HLT also gives
      // the random programs more places to stop.
      if (isInputOutputOpcode(code)) code = op("HLT");           // no input or output here
      b = code;
    }
    MachineState start;
    start.accumulator = static_cast<std::uint8_t>(byte(random));
    start.stackPointer = static_cast<std::uint8_t>(byte(random));

    // Stepping works on copies, because a program can store into its own code and the run loop
    // must start from the same untouched image and registers.
    Memory stepped = image;
    MachineState expected = start;
    RecordingPorts ports;
    int steps = 0;
    // Stepping comes first because it shows whether the program stops at all; the limit ends the
    // ones that do not.
    while (expected.status == RunStatus::Running && steps < 100000) {
      fetchInstruction(expected, stepped);
      executeInstruction(expected, stepped, ports);
      ++steps;
    }
    // Such a program must not reach the run loop: with a keyboard that never reports a key, the
    // call would not return.
    if (expected.status == RunStatus::Running) continue;  // loops for ever

    ++compared;
    Memory fast = image;
    MachineState actual = start;
    SilentKeyboard keyboard;
    runUntilKeyOrStop(actual, fast, ports, keyboard);
    SCOPED_TRACE(::testing::Message() << "program " << program);
    // All of memory is compared, so a store that the loop lost or put in the wrong cell is found
    // even when the registers agree.
    EXPECT_EQ(fast, stepped);
    testing::expectSameRun(actual, expected);
  }
  // Guards against a hollow pass: if a change to the generator left few programs that stop, nearly
  // every round would be skipped and nothing compared.
  EXPECT_GT(compared, 100);
}

using testing::KeyAfterCalls;

// INC, BRN 0 for ever.
Memory endlessLoop() {
  // One round is two instructions, so after an even number of them PC is back at 0. Nothing in it
  // halts or does input or output, so only a key or a signal can end a run.
  Memory memory{};
  memory[0] = op("INC");
  memory[1] = op("BRN");
  memory[2] = 0;
  return memory;
}

// A key is seen within a batch of its coming, however long the program runs
// without input or output: Escape stops a runaway program at once.
TEST(RunUntilKeyOrStop, SeesAKeyWithinABatchOfItsComing) {
  for (const int calls : {1, 2, 50}) {
    SCOPED_TRACE(calls);
    Memory memory = endlessLoop();
    MachineState state;
    RecordingPorts ports;
    KeyAfterCalls keyboard(calls);
    runUntilKeyOrStop(state, memory, ports, keyboard);
    // A key does not change the status; Running tells the caller that the program was interrupted
    // and can go on from here.
    EXPECT_EQ(state.status, RunStatus::Running);
    // stepsLeft starts at kNoStepLimit and falls by one per instruction, so the difference is the
    // number of instructions run.
    const std::uint64_t ran = kNoStepLimit - state.stepsLeft;
    // With a key after 2 calls, more than one batch and at most two must have run; with 1 call, at
    // least one instruction and at most one batch.
    EXPECT_GT(ran, static_cast<std::uint64_t>(calls - 1) * kInstructionsPerBatch);
    EXPECT_LE(ran, static_cast<std::uint64_t>(calls) * kInstructionsPerBatch);
  }
}

// A keyboard during whose third question a terminating signal comes.
class SignalOnThirdQuestion final : public PlainConsole {
 public:
  using Console::write;
  void write(std::string_view) override {}
  bool keyPressed() override {
    // The count goes up before the test, so the signal is recorded during the third call. That
    // call still answers false, so it cannot be a key that ends the run.
    if (++questions == 3) pendingSignal = SIGTERM;  // as the signal's handler records it
    return false;
  }
  int questions = 0;  // keyPressed calls
};

// A terminating signal recorded while a program runs without input or output
// ends the program from the loop, with the caller's record up to date.
TEST(RunUntilKeyOrStop, APendingSignalEndsTheProgramFromTheLoop) {
  Memory memory = endlessLoop();
  MachineState state;
  RecordingPorts ports;
  SignalOnThirdQuestion keyboard;
  try {
    runUntilKeyOrStop(state, memory, ports, keyboard);
    ADD_FAILURE() << "the run went on";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.signal, SIGTERM);
    // The shell's convention for a program ended by a signal, here 128 + 15 = 143.
    EXPECT_EQ(exit.status, 128 + SIGTERM);
  }
  // The variable is global and outlives this test, so leaving it set would end the next run in the
  // same process too.
  pendingSignal = 0;
  EXPECT_EQ(keyboard.questions, 3);
  // The first two questions were each followed by a full batch, and the third ended the run before
  // another began. The count is read from the caller's own state, so it must have been written
  // back before the exception was thrown.
  EXPECT_EQ(kNoStepLimit - state.stepsLeft, 2u * kInstructionsPerBatch);
  // Two equal batches make an even number of instructions, which is a whole number of rounds of
  // the loop.
  EXPECT_EQ(state.programCounter, 0);
}

TEST(RunUntilKeyOrStop, ReturnsBeforeAnyInstructionWhenAKeyIsWaiting) {
  Memory memory{};
  memory[0] = op("INC");
  MachineState state;
  RecordingPorts ports;
  // With 0 the very first question already finds a key, so not even the INC may run.
  KeyAfterCalls keyboard(0);
  runUntilKeyOrStop(state, memory, ports, keyboard);
  EXPECT_EQ(state.status, RunStatus::Running);
  EXPECT_EQ(state.programCounter, 0);
  EXPECT_EQ(state.accumulator, 0);
}

TEST(RunUntilKeyOrStop, PutsAnInputInstructionBackWhenAKeyIsWaiting) {
  Memory memory{};
  memory[0] = op("INC");
  memory[1] = op("INI");  // the key typed while running is not program input
  MachineState state;
  RecordingPorts ports;
  // The first question finds no key, so INC runs and INI is reached. The keyboard is asked again
  // before the input is handed to the ports, and now a key waits.
  KeyAfterCalls keyboard(1);
  runUntilKeyOrStop(state, memory, ports, keyboard);
  EXPECT_EQ(state.status, RunStatus::Running);
  // PC points at the INI again, not past it, so a later run performs the input that was held back.
  EXPECT_EQ(state.programCounter, 1);
  EXPECT_EQ(state.accumulator, 1);
  EXPECT_TRUE(ports.inputOutputs.empty());
}

TEST(RunUntilKeyOrStop, HandsInputAndOutputToThePortsWithTheStateUpToDate) {
  Memory memory{};
  // LDI fills cells 0 and 1, so the two OTA instructions stand at 2 and 4 and the ports see PC
  // already moved on to 3 and 5.
  const std::vector<int> program = {op("LDI"), 'A', op("OTA"), op("INC"), op("OTA"), op("HLT")};
  for (std::size_t i = 0; i < program.size(); ++i)
    memory[i] = static_cast<std::uint8_t>(program[i]);

  class Output final : public MachinePorts {
   public:
    void inputOutput(MachineState& state) override {
      text.push_back(static_cast<char>(state.accumulator));
      pcs.push_back(state.programCounter);
      // The change has to reach the instructions that follow: 'A' is 65 and becomes 75, INC makes
      // it 76, and the second output is therefore 'L', not 'B'.
      state.accumulator = static_cast<std::uint8_t>(state.accumulator + 10);  // seen afterwards
    }
    void breakPoint() override {}
    void cellAccessed(std::uint8_t) override {}
    std::string text;      // characters written
    std::vector<int> pcs;  // PC at each output
  } ports;
  MachineState state;
  TestScreen keyboard;
  runUntilKeyOrStop(state, memory, ports, keyboard);
  EXPECT_EQ(ports.text, "AL");
  EXPECT_EQ(ports.pcs, (std::vector<int>{3, 5}));
  EXPECT_EQ(state.status, RunStatus::Halted);
  // The second output added 10 as well and HLT leaves A alone, so the change made by the last port
  // call is kept when the loop returns.
  EXPECT_EQ(state.accumulator, 'L' + 10);
  EXPECT_EQ(state.currentOpcode, op("HLT"));
  EXPECT_EQ(state.programCounter, 6);
}

}  // namespace
}  // namespace quambo
