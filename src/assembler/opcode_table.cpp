#include "assembler/opcode_table.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "common/instruction_set.h"

namespace quambo {
namespace {

// The table in index order: "Error", the blank name, then every machine
// mnemonic and directive name in ascending byte order of its 8-character name.
constexpr std::array<std::string_view, kOpcodeTableSize> kFillOrder = {
    "Error", "",    "ACI", "ACX", "ADC", "ADD", "ADI", "ADX", "ANA", "ANI", "ANX", "ASR",
    "BCC",   "BCS", "BEG", "BGE", "BGT", "BLE", "BLT", "BNG", "BNZ", "BPZ", "BRN", "BVC",
    "BVS",   "BZE", "CLA", "CLC", "CLV", "CLX", "CMA", "CMC", "CMP", "CPI", "CPX", "DC",
    "DEC",   "DEX", "DS",  "END", "EQU", "HLT", "IF",  "INA", "INB", "INC", "INH", "INI",
    "INX",   "JGE", "JGT", "JLE", "JLT", "JSR", "LDA", "LDI", "LDX", "LSI", "LSP", "MAC",
    "NOP",   "ORA", "ORG", "ORI", "ORX", "OTA", "OTB", "OTC", "OTH", "OTI", "POP", "PSH",
    "RET",   "SBC", "SBI", "SBX", "SCI", "SCX", "SHL", "SHR", "STA", "STX", "SUB", "TAX",
};

// Directive names with their codes.
struct Directive {
  std::string_view name;  // as written in a source
  OpcodeCode code;        // its pseudo code
};
constexpr std::array<Directive, 8> kDirectives = {{
    {"BEG", kBegCode},
    {"DC", kDcCode},
    {"DS", kDsCode},
    {"END", kEndCode},
    {"EQU", kEquCode},
    {"ORG", kOrgCode},
    {"IF", kIfCode},
    {"MAC", kMacCode},
}};

// The code of the entry at `index` of the fill order.
constexpr OpcodeCode codeOfEntry(int index) {
  if (index == 0) return kUnknownMnemonic;
  if (index == 1) return kNoMnemonic;
  const std::string_view name = kFillOrder[static_cast<std::size_t>(index)];
  for (int code = 0; code < kOpcodeCount; ++code)
    if (kOpcodeNames[static_cast<std::size_t>(code)] == name) return static_cast<OpcodeCode>(code);
  for (const Directive& directive : kDirectives)
    if (directive.name == name) return directive.code;
  return 255;  // not a name of either list: the checks below fail
}

// Compares two names as blank-padded 8-byte strings, byte by byte, unsigned.
constexpr int comparePadded(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < kNameWidth; ++i) {
    const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
    const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The binary search relies on this: from index 1 on the names rise strictly.
constexpr bool fillOrderIsSorted() {
  for (int i = 2; i < kOpcodeTableSize; ++i)
    if (comparePadded(kFillOrder[static_cast<std::size_t>(i - 1)],
                      kFillOrder[static_cast<std::size_t>(i)]) >= 0)
      return false;
  return true;
}

// Every machine opcode and every directive appears exactly once, each with its code.
constexpr bool fillOrderIsComplete() {
  std::array<int, kOpcodeTableSize> seen{};
  for (int i = 0; i < kOpcodeTableSize; ++i) {
    const OpcodeCode code = codeOfEntry(i);
    if (code >= kOpcodeTableSize) return false;
    ++seen[code];
  }
  for (int count : seen)
    if (count != 1) return false;
  return true;
}

static_assert(fillOrderIsSorted(), "the mnemonic table must be in name order");
static_assert(fillOrderIsComplete(), "every code 0 to 83 must appear once in the table");

// The entries as buildOpcodeTable stores them, worked out while compiling.
constexpr std::array<OpcodeEntry, kOpcodeTableSize> kFilledEntries = [] {
  std::array<OpcodeEntry, kOpcodeTableSize> entries{};
  for (int i = 0; i < kOpcodeTableSize; ++i)
    entries[static_cast<std::size_t>(i)] =
        OpcodeEntry{makeSymbolName(kFillOrder[static_cast<std::size_t>(i)]), codeOfEntry(i)};
  return entries;
}();

}  // namespace

void addOpcode(OpcodeTable& table, const SymbolName& name, OpcodeCode code) {
  table.entries[static_cast<std::size_t>(table.fillCount)] = OpcodeEntry{name, code};
  ++table.fillCount;
}

void buildOpcodeTable(OpcodeTable& table) {
  table.fillCount = 0;
  for (const OpcodeEntry& entry : kFilledEntries) addOpcode(table, entry.name, entry.code);
}

void buildCodeSets(CodeSets& sets) {
  sets = CodeSets{};
  for (int code = 0; code < kOpcodeCount; ++code) {
    (code < kFirstTwoByteOpcode ? sets.oneByteOpcodes : sets.twoByteOpcodes).set(code);
    sets.validOpcodes.set(code);
  }
  for (OpcodeCode code : {kDcCode, kDsCode, kEquCode, kOrgCode, kIfCode})
    sets.fieldDirectives.set(code);
  sets.bareDirectives.set(kBegCode);
  sets.bareDirectives.set(kEndCode);
}

namespace {

// The name as a number that orders like its bytes compared one by one (the
// first byte the most significant), so that one comparison orders two names.
std::uint64_t orderKey(const SymbolName& name) {
  const std::uint64_t key = nameKey(name);
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(key);
  return key;
}

}  // namespace

std::uint8_t findMnemonic(const OpcodeTable& table, const SymbolName& name) {
  const std::uint64_t key = orderKey(name);
  int lo = 1;
  int hi = kOpcodeTableSize - 1;
  int mid = 0;
  bool found = false;
  do {
    mid = (lo + hi) / 2;
    const std::uint64_t entry = orderKey(table.entries[static_cast<std::size_t>(mid)].name);
    found = key == entry;
    if (key > entry)
      lo = mid + 1;
    else
      hi = mid - 1;
  } while (!found && lo <= hi);
  return found ? static_cast<std::uint8_t>(mid) : 0;
}

}  // namespace quambo
