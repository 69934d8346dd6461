#pragma once
// The machine's 74 opcodes as one table in code order, each with its name and
// the kind of its operand. The assembler's mnemonic table and code sets, the
// instruction switch, the program's input and output, the trace line and the
// show display all read it; nothing else says which code is which.

#include <array>
#include <cstdint>
#include <string_view>

namespace quambo {

// What follows an opcode, and so how long the instruction is.
enum class OperandKind : std::uint8_t {
  None,         // one byte: works on the registers, the flags or the stack
  Stop,         // one byte: HLT, ends the run
  BreakPoint,   // one byte: NOP, the break point question in show mode
  InputOutput,  // one byte: reads or writes the program's data
  Immediate,    // two bytes: the operand is the value
  Address,      // two bytes: the operand is the address of the value
  Indexed,      // two bytes: the operand plus X is the address of the value
  Branch,       // two bytes: the operand is where the program goes when the condition holds
  Call,         // two bytes: JSR, the operand is the subroutine's address
};

struct InstructionRow {
  std::uint8_t code;      // the opcode, equal to the row's index
  std::string_view name;  // three capital letters, as written in a source
  OperandKind operand;    // what follows the opcode
};

inline constexpr int kOpcodeCount = 74;  // codes 0 to 73 are machine opcodes

// One row per line, like a reference card.
// clang-format off
inline constexpr std::array<InstructionRow, kOpcodeCount> kInstructions = {{
    {0,  "NOP", OperandKind::BreakPoint},
    {1,  "HLT", OperandKind::Stop},
    {2,  "CLA", OperandKind::None},
    {3,  "CMA", OperandKind::None},
    {4,  "INC", OperandKind::None},
    {5,  "DEC", OperandKind::None},
    {6,  "SHL", OperandKind::None},
    {7,  "SHR", OperandKind::None},
    {8,  "ASR", OperandKind::None},
    {9,  "CLX", OperandKind::None},
    {10, "TAX", OperandKind::None},
    {11, "INX", OperandKind::None},
    {12, "DEX", OperandKind::None},
    {13, "CLC", OperandKind::None},
    {14, "CMC", OperandKind::None},
    {15, "CLV", OperandKind::None},
    {16, "PSH", OperandKind::None},
    {17, "POP", OperandKind::None},
    {18, "RET", OperandKind::None},
    {19, "INI", OperandKind::InputOutput},
    {20, "INH", OperandKind::InputOutput},
    {21, "INB", OperandKind::InputOutput},
    {22, "INA", OperandKind::InputOutput},
    {23, "OTI", OperandKind::InputOutput},
    {24, "OTC", OperandKind::InputOutput},
    {25, "OTH", OperandKind::InputOutput},
    {26, "OTB", OperandKind::InputOutput},
    {27, "OTA", OperandKind::InputOutput},
    {28, "LDA", OperandKind::Address},
    {29, "LDX", OperandKind::Indexed},
    {30, "LDI", OperandKind::Immediate},
    {31, "LSP", OperandKind::Address},
    {32, "LSI", OperandKind::Immediate},
    {33, "STA", OperandKind::Address},
    {34, "STX", OperandKind::Indexed},
    {35, "ADD", OperandKind::Address},
    {36, "ADX", OperandKind::Indexed},
    {37, "ADI", OperandKind::Immediate},
    {38, "ADC", OperandKind::Address},
    {39, "ACX", OperandKind::Indexed},
    {40, "ACI", OperandKind::Immediate},
    {41, "SUB", OperandKind::Address},
    {42, "SBX", OperandKind::Indexed},
    {43, "SBI", OperandKind::Immediate},
    {44, "SBC", OperandKind::Address},
    {45, "SCX", OperandKind::Indexed},
    {46, "SCI", OperandKind::Immediate},
    {47, "CMP", OperandKind::Address},
    {48, "CPX", OperandKind::Indexed},
    {49, "CPI", OperandKind::Immediate},
    {50, "ANA", OperandKind::Address},
    {51, "ANX", OperandKind::Indexed},
    {52, "ANI", OperandKind::Immediate},
    {53, "ORA", OperandKind::Address},
    {54, "ORX", OperandKind::Indexed},
    {55, "ORI", OperandKind::Immediate},
    {56, "BRN", OperandKind::Branch},
    {57, "BZE", OperandKind::Branch},
    {58, "BNZ", OperandKind::Branch},
    {59, "BNG", OperandKind::Branch},
    {60, "BPZ", OperandKind::Branch},
    {61, "BCS", OperandKind::Branch},
    {62, "BCC", OperandKind::Branch},
    {63, "BVS", OperandKind::Branch},
    {64, "BVC", OperandKind::Branch},
    {65, "BLT", OperandKind::Branch},
    {66, "BGE", OperandKind::Branch},
    {67, "BLE", OperandKind::Branch},
    {68, "BGT", OperandKind::Branch},
    {69, "JLT", OperandKind::Branch},
    {70, "JGE", OperandKind::Branch},
    {71, "JLE", OperandKind::Branch},
    {72, "JGT", OperandKind::Branch},
    {73, "JSR", OperandKind::Call},
}};
// clang-format on

// The MAC directive: not a machine opcode, but its code is shown by that name
// in the show display and the trace line.
inline constexpr std::uint8_t kMacCode = 83;
inline constexpr std::string_view kMacName = "MAC";

constexpr bool isValidOpcode(std::uint8_t code) {
  return code < kOpcodeCount;
}

// The kind of a valid opcode's operand; None for a byte that is no opcode.
constexpr OperandKind operandKind(std::uint8_t code) {
  return isValidOpcode(code) ? kInstructions[code].operand : OperandKind::None;
}

constexpr bool hasOperand(OperandKind kind) {
  return kind >= OperandKind::Immediate;
}

// An opcode followed by an operand byte.
constexpr bool isTwoByteOpcode(std::uint8_t code) {
  return hasOperand(operandKind(code));
}

constexpr bool isInputOutputOpcode(std::uint8_t code) {
  return operandKind(code) == OperandKind::InputOutput;
}

// The code of a mnemonic, found in the table while compiling: a misspelt name
// does not compile.
consteval std::uint8_t opcodeOf(std::string_view name) {
  for (const InstructionRow& row : kInstructions)
    if (row.name == name) return row.code;
  throw "not a mnemonic";
}

namespace instruction_table_checks {

constexpr bool rowsAreInCodeOrder() {
  for (int i = 0; i < kOpcodeCount; ++i)
    if (kInstructions[static_cast<std::size_t>(i)].code != i) return false;
  return true;
}

constexpr bool namesAreThreeCapitalsEachOnce() {
  for (const InstructionRow& row : kInstructions) {
    if (row.name.size() != 3) return false;
    for (const char c : row.name)
      if (c < 'A' || c > 'Z') return false;
    for (const InstructionRow& other : kInstructions)
      if (other.code != row.code && other.name == row.name) return false;
  }
  return true;
}

static_assert(rowsAreInCodeOrder(), "row i of the instruction table must hold opcode i");
static_assert(namesAreThreeCapitalsEachOnce(), "every mnemonic is three capitals, used once");
static_assert(!isValidOpcode(kMacCode), "the MAC directive's code is no machine opcode");

}  // namespace instruction_table_checks

}  // namespace quambo
