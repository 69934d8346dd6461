#pragma once
// The machine's 74 opcodes as one table in code order: the assembler's mnemonic
// table, the trace line and the show display all read these names.

#include <array>
#include <cstdint>
#include <string_view>

namespace quambo {

inline constexpr int kOpcodeCount = 74;        // codes 0 to 73 are machine opcodes
inline constexpr int kFirstTwoByteOpcode = 28;  // 0 to 27 one byte, 28 to 73 two bytes
inline constexpr std::uint8_t kMacroCode = 83;  // the MAC directive's code, shown as "MAC"

// Names of the opcodes, row i holding opcode i.
inline constexpr std::array<std::string_view, kOpcodeCount> kOpcodeNames = {
    "NOP", "HLT", "CLA", "CMA", "INC", "DEC", "SHL", "SHR", "ASR", "CLX",  //  0 -  9
    "TAX", "INX", "DEX", "CLC", "CMC", "CLV", "PSH", "POP", "RET", "INI",  // 10 - 19
    "INH", "INB", "INA", "OTI", "OTC", "OTH", "OTB", "OTA", "LDA", "LDX",  // 20 - 29
    "LDI", "LSP", "LSI", "STA", "STX", "ADD", "ADX", "ADI", "ADC", "ACX",  // 30 - 39
    "ACI", "SUB", "SBX", "SBI", "SBC", "SCX", "SCI", "CMP", "CPX", "CPI",  // 40 - 49
    "ANA", "ANX", "ANI", "ORA", "ORX", "ORI", "BRN", "BZE", "BNZ", "BNG",  // 50 - 59
    "BPZ", "BCS", "BCC", "BVS", "BVC", "BLT", "BGE", "BLE", "BGT", "JLT",  // 60 - 69
    "JGE", "JLE", "JGT", "JSR",                                            // 70 - 73
};

constexpr bool isValidOpcode(std::uint8_t code) { return code < kOpcodeCount; }
constexpr bool isTwoByteOpcode(std::uint8_t code) {
  return code >= kFirstTwoByteOpcode && code < kOpcodeCount;
}
constexpr bool isOneByteOpcode(std::uint8_t code) { return code < kFirstTwoByteOpcode; }

// "0123456789ABCDEF": every hexadecimal digit the system writes comes from here.
inline constexpr std::string_view kHexDigits = "0123456789ABCDEF";

}  // namespace quambo
