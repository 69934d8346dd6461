// The name index: find, set, replace and find-or-add, as its table grows; and
// its keyed hash, which spreads names aimed at one place of a fixed hash.

#include "assembler/name_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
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
  EXPECT_EQ(NameIndex::kAbsent, index.find(nthName(0)));  // an empty index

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
  constexpr int kNames = 100000;
  for (int i = 0; i < kNames; ++i)
    ASSERT_EQ(NameIndex::kAbsent, index.findOrAdd(nthName(i), static_cast<std::uint32_t>(i))) << i;
  for (int i = 0; i < kNames; ++i) {
    ASSERT_EQ(static_cast<std::uint32_t>(i), index.findOrAdd(nthName(i), 9999)) << i;
    ASSERT_EQ(static_cast<std::uint32_t>(i), index.find(nthName(i))) << i;
  }
}

// Names whose keys are all multiples of a table's bucket count share one
// bucket under the unkeyed hash of a plain map (the key itself), so that each
// new name would walk all the names before it. Under a drawn key they spread
// over the buckets as any names do; two draws place them differently.
TEST(KeyedNameHash, SpreadsNamesAimedAtOneBucketOfAFixedHash) {
  constexpr std::size_t kNames = 160000;
  std::unordered_map<std::uint64_t, std::uint32_t> plain;
  plain.reserve(kNames);
  const std::size_t buckets = plain.bucket_count();
  std::vector<std::uint64_t> names;
  for (std::uint64_t k = 1; k <= kNames; ++k) names.push_back(k * buckets);
  ASSERT_EQ(plain.bucket(names.front()), plain.bucket(names.back()));  // aimed at one bucket

  const KeyedNameHash first = KeyedNameHash::drawn();
  const KeyedNameHash second = KeyedNameHash::drawn();
  std::vector<std::uint32_t> load(buckets);
  std::size_t moved = 0;
  for (const std::uint64_t name : names) {
    ++load[first(name) % buckets];
    if (first(name) != second(name)) ++moved;
  }
  // About one name a bucket: the fullest of them holds a dozen at most.
  EXPECT_LE(*std::max_element(load.begin(), load.end()), 12u);
  EXPECT_EQ(kNames, moved);

  NameIndex index;
  for (std::size_t i = 0; i < kNames; ++i) {
    SymbolName name;
    std::memcpy(name.data(), &names[i], sizeof names[i]);
    ASSERT_EQ(NameIndex::kAbsent, index.findOrAdd(name, static_cast<std::uint32_t>(i))) << i;
  }
}

}  // namespace
}  // namespace quambo
