#include "assembler/opcode_table.h"

#include <algorithm>
#include <bit>
#include <string_view>

namespace quambo {
namespace {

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
    {kMacName, kMacCode},
}};

// Compares two names as blank-padded 8-byte strings, byte by byte, unsigned:
// the order findMnemonic searches in.
constexpr int comparePadded(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < kNameWidth; ++i) {
    const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
    const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// A name of the table with its code, before it is padded.
struct NamedCode {
  std::string_view name;  // the name as written
  OpcodeCode code;        // what it stands for
};

// The table in index order: "Error", the blank name, then every machine
// mnemonic and directive name in ascending byte order of its 8-character
// name, sorted while compiling.
constexpr bool comesBefore(const NamedCode& a, const NamedCode& b) {
  return comparePadded(a.name, b.name) < 0;
}

constexpr std::array<NamedCode, kOpcodeTableSize> fillOrder() {
  std::array<NamedCode, kOpcodeTableSize> order{};
  order[0] = {"Error", kUnknownMnemonic};
  order[1] = {"", kNoMnemonic};
  std::size_t next = 2;
  for (const InstructionRow& row : kInstructions) order[next++] = {row.name, row.code};
  for (const Directive& directive : kDirectives) order[next++] = {directive.name, directive.code};
  std::sort(order.begin() + 2, order.end(), comesBefore);
  return order;
}
constexpr std::array<NamedCode, kOpcodeTableSize> kFillOrder = fillOrder();

// The binary search relies on this: from index 1 on the names rise strictly
// (no name twice, none padded to the blank name).
constexpr bool fillOrderIsSorted() {
  for (int i = 2; i < kOpcodeTableSize; ++i)
    if (comparePadded(kFillOrder[static_cast<std::size_t>(i - 1)].name,
                      kFillOrder[static_cast<std::size_t>(i)].name) >= 0)
      return false;
  return true;
}

// Every code 0 to 83 appears exactly once.
constexpr bool fillOrderIsComplete() {
  std::array<int, kOpcodeTableSize> seen{};
  for (const NamedCode& entry : kFillOrder) {
    if (entry.code >= kOpcodeTableSize) return false;
    ++seen[entry.code];
  }
  for (int count : seen)
    if (count != 1) return false;
  return true;
}

static_assert(fillOrderIsSorted(), "the mnemonic table must be in name order, each name once");
static_assert(fillOrderIsComplete(), "every code 0 to 83 must appear once in the table");

// The entries as buildOpcodeTable stores them, worked out while compiling.
constexpr std::array<OpcodeEntry, kOpcodeTableSize> kFilledEntries = [] {
  std::array<OpcodeEntry, kOpcodeTableSize> entries{};
  std::size_t next = 0;
  for (const NamedCode& named : kFillOrder)
    entries[next++] = OpcodeEntry{makeSymbolName(named.name), named.code};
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
  for (const InstructionRow& row : kInstructions)
    (hasOperand(row.operand) ? sets.twoByteOpcodes : sets.oneByteOpcodes).set(row.code);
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
