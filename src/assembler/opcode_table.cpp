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

// The lookup relies on this: from index 1 on the names rise strictly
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

// What longerThanMnemonics relies on.
constexpr bool namesAreShort() {
  for (std::size_t i = 1; i < kOpcodeTableSize; ++i)
    if (kFillOrder[i].name.size() > 3) return false;
  return true;
}

static_assert(fillOrderIsSorted(), "the mnemonic table must be in name order, each name once");
static_assert(namesAreShort(),
              "every name of the table after \"Error\" has three characters at most");
static_assert(fillOrderIsComplete(), "every code 0 to 83 must appear once in the table");

// The entries as buildOpcodeTable stores them, worked out while compiling.
constexpr std::array<OpcodeEntry, kOpcodeTableSize> kFilledEntries = [] {
  std::array<OpcodeEntry, kOpcodeTableSize> entries{};
  std::size_t next = 0;
  for (const NamedCode& named : kFillOrder)
    entries[next++] = OpcodeEntry{makeSymbolName(named.name), named.code};
  return entries;
}();

// The names are found through a perfect hash worked out while compiling: the
// multiplier below is the first that sends every name of the table to a slot
// of its own, so a lookup is one multiplication, one slot and one comparison
// (a binary search took seven steps a name, this one). The table is fixed, so no input
// can crowd a slot; a name not in the table lands on some slot and fails the
// comparison.
constexpr int kMnemonicSlotBits = mnemonic_hash::kSlotBits;
constexpr std::size_t kMnemonicSlots = std::size_t{1} << kMnemonicSlotBits;

// nameKey's number, while compiling: the bytes in the machine's own order.
constexpr std::uint64_t constantKey(const SymbolName& name) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < kNameWidth; ++i) {
    const std::size_t shift = std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i;
    key |= std::uint64_t{static_cast<unsigned char>(name[i])} << shift;
  }
  return key;
}

constexpr std::size_t mnemonicSlot(std::uint64_t key, std::uint64_t multiplier) {
  return static_cast<std::size_t>((key * multiplier) >> (64 - kMnemonicSlotBits));
}

struct MnemonicHash {
  std::uint64_t multiplier = 0;                      // 0: none found
  std::array<std::uint8_t, kMnemonicSlots> index{};  // table index per slot; 0 ("Error") when empty
};

constexpr MnemonicHash findMnemonicHash() {
  std::uint64_t multiplier = 0x9E3779B97F4A7C15u;  // odd, well mixed; the next tries step from it
  for (int attempt = 0; attempt < 4096; ++attempt, multiplier += 0x2545F4914F6CDD1Eu) {
    MnemonicHash hash{multiplier, {}};
    bool clash = false;
    // Index 0, "Error", is never found: the blank name and the 82 names from index 1 are.
    for (std::size_t i = 1; i < kOpcodeTableSize && !clash; ++i) {
      std::uint8_t& slot =
          hash.index[mnemonicSlot(constantKey(kFilledEntries[i].name), multiplier)];
      clash = slot != 0;
      slot = static_cast<std::uint8_t>(i);
    }
    if (!clash) return hash;
  }
  return {};
}

constexpr MnemonicHash kMnemonicHash = findMnemonicHash();
static_assert(kMnemonicHash.multiplier != 0,
              "no multiplier gives every mnemonic a slot of its own");
static_assert(kMnemonicHash.multiplier == mnemonic_hash::kMultiplier,
              "the table has changed: mnemonic_hash::kMultiplier must be kMnemonicHash.multiplier, "
              "the first multiplier the search now finds");
static_assert(kFilledEntries[0].code == kUnknownMnemonic && MnemonicMatch{}.index == 0 &&
                  MnemonicMatch{}.code == kUnknownMnemonic,
              "matchMnemonic gives the \"Error\" entry's index and code for no match");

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
  for (std::size_t code = 0; code < sets.rules.size(); ++code) {
    int rules = 0;
    if (sets.twoByteOpcodes.test(code) || sets.fieldDirectives.test(code)) rules |= kFieldRequired;
    if (sets.oneByteOpcodes.test(code) || sets.bareDirectives.test(code)) rules |= kFieldForbidden;
    if (code == kBegCode || code == kEndCode || code == kOrgCode || code == kIfCode)
      rules |= kLabelForbidden;
    if (code == kEquCode) rules |= kLabelRequired;
    if (code == kUnknownMnemonic) rules |= kKnownName;
    sets.rules[code] = static_cast<std::uint8_t>(rules);
  }
}

const std::array<std::uint8_t, kMnemonicSlots> mnemonic_hash::kIndex = kMnemonicHash.index;

}  // namespace quambo
