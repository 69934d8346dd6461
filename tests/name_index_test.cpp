// The name index: find, set, replace and find-or-add, across the growths of its table.

#include "assembler/name_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quambo {
namespace {

// The i-th of a run of names that differ in as few characters as names can
// ("N0", "N1", ..., then longer ones), padded like the assembler's.
SymbolName nthName(int i) {
  return makeSymbolName("N" + std::to_string(i));
}

TEST(NameIndex, FindsWhatWasSetAndTheNewestReplacement) {
  NameIndex index;
  EXPECT_EQ(NameIndex::kAbsent, index.find(nthName(0)));  // an index that never grew

  // Through several growths of the table (it starts at 64 slots, three quarters used at most).
  constexpr int kNames = 1000;
  for (int i = 0; i < kNames; ++i) {
    index.set(nthName(i), static_cast<std::uint32_t>(i * 3));
    ASSERT_EQ(static_cast<std::uint32_t>(i * 3), index.find(nthName(i))) << i;
  }
  // Replacing keeps one entry per name, found with its newest position.
  for (int i = 0; i < kNames; i += 7) index.set(nthName(i), static_cast<std::uint32_t>(i + 1));

  struct Case {
    SymbolName name;
    std::uint32_t position;
  };
  const Case cases[] = {
      {nthName(0), 1},                            // replaced
      {nthName(1), 3},                            // set once
      {nthName(7), 8},                            // replaced
      {nthName(999), 2997},                       // the last set
      {nthName(1000), NameIndex::kAbsent},        // never set
      {makeSymbolName("N1 "), 3},                 // the same name, padded
      {makeSymbolName("N"), NameIndex::kAbsent},  // a prefix of them all
      {makeSymbolName("N10000000"), NameIndex::kAbsent},
      {kBlankName, NameIndex::kAbsent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(nameText(c.name)));
    EXPECT_EQ(c.position, index.find(c.name));
  }
  for (int i = 0; i < kNames; ++i) {
    const std::uint32_t expected = static_cast<std::uint32_t>(i % 7 == 0 ? i + 1 : i * 3);
    ASSERT_EQ(expected, index.find(nthName(i))) << i;
  }

  index.clear();
  EXPECT_EQ(NameIndex::kAbsent, index.find(nthName(1)));
  index.set(nthName(1), 5);
  EXPECT_EQ(5u, index.find(nthName(1)));
}

// findOrAdd stores a new name's position and gives back an old one's, unchanged.
TEST(NameIndex, FindOrAddStoresOnlyNewNames) {
  NameIndex index;
  // Through the small tables' growths, the step from 256 KiB of slots straight
  // to a 2 MiB table, and that table's own doubling.
  constexpr int kNames = 100000;
  for (int i = 0; i < kNames; ++i)
    ASSERT_EQ(NameIndex::kAbsent, index.findOrAdd(nthName(i), static_cast<std::uint32_t>(i))) << i;
  for (int i = 0; i < kNames; ++i) {
    ASSERT_EQ(static_cast<std::uint32_t>(i), index.findOrAdd(nthName(i), 9999)) << i;
    ASSERT_EQ(static_cast<std::uint32_t>(i), index.find(nthName(i))) << i;
  }
}

}  // namespace
}  // namespace quambo
