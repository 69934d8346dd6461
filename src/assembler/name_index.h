#pragma once
// A hash index from 8-character names to positions in a list, beside the
// symbol and macro lists, so that a lookup does not walk the list.
//
// The hash is keyed with a number drawn from the system's random source when
// the index first takes a name, so no source can choose names that all land
// in one place and make every lookup walk them (a fixed hash lets a source of
// such names make the assembly take time quadratic in its length). Nothing
// the program writes depends on the key: the lists keep their own order.
//
// In front of the table sit the names found or stored last, one per place of
// a small direct-mapped array chosen by a plain hash: a source uses a name a
// few times within a few lines, and a name found there costs no keyed hash
// and no visit to a large table. A source that aims its names at one place
// of it only makes them push each other out; each then goes on to the keyed
// table, so the most it can cost is this look.

#include <array>
#include <cstdint>

#include "assembler/symbol_name.h"
#include "common/large_block.h"

namespace quambo {

class NameIndex {
 public:
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFF;

  // The position stored for the name, or kAbsent.
  // The filter comes first: it needs no load that depends on the name, and
  // a name it leaves out is neither among the recent names nor in the table
  // (every name stored has its bit set), which is the commonest answer for
  // the small index that is asked at every statement (the macros').
  std::uint32_t find(const SymbolName& name) const {
    const std::uint64_t key = nameKey(name);
    if ((filter_ & filterBit(key)) == 0) return kAbsent;  // also an index that never grew
    const Recent& recent = recent_[recentPlace(key)];
    if (recent.key == key && recent.position != kAbsent) return recent.position;
    return findInTable(key);
  }
  // The position stored for the name when it is among the names found or
  // stored last, else kAbsent (which says nothing of the table): the few
  // instructions of a lookup that its caller can take inline.
  std::uint32_t findRecent(const SymbolName& name) const {
    const std::uint64_t key = nameKey(name);
    const Recent& recent = recent_[recentPlace(key)];
    return recent.key == key ? recent.position : kAbsent;
  }
  // Stores (or replaces) the position for the name.
  void set(const SymbolName& name, std::uint32_t position);
  // The position stored for the name; when there is none, stores `position`
  // for it and gives kAbsent. One hash and one probe for both.
  std::uint32_t findOrAdd(const SymbolName& name, std::uint32_t position) {
    const std::uint64_t key = nameKey(name);
    const Recent& recent = recent_[recentPlace(key)];
    if (recent.key == key && recent.position != kAbsent) return recent.position;
    return findOrAddInTable(key, position);
  }
  void clear();

 private:
  struct HashKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
  };
  // A name's search starts at the low 32 bits of its keyed hash, taken
  // modulo the table's size. The slot keeps them (in what would otherwise be
  // padding), so that growing the table needs no new hash. (A table of more
  // than 2^32 slots would start names only in its first 2^32, which is still
  // correct.) A slot is read only where its tag says it is in use, so a new
  // table's slots are never filled.
  struct Slot {
    std::uint64_t key;       // the name's 8 bytes
    std::uint32_t position;  // what the index holds for the name
    std::uint32_t start;     // the low 32 bits of the name's keyed hash
  };
  // Beside the slots, one byte a slot: 0 for an empty one, else 0x80 and
  // seven more bits of the name's keyed hash. A probe walks these bytes (a
  // sixteenth of the slots' size, so they stay in the cache when the slots
  // do not) and reads a slot only where the tag matches: a new name, the
  // commonest case in a large source, is stored without waiting for any
  // slot to come from memory, and a name looked for is compared with one
  // slot nearly always.
  static std::uint8_t tagOf(std::uint32_t start) {
    return static_cast<std::uint8_t>(0x80u | (start >> 25));
  }
  void grow();
  // The slot that holds `name`, or a new one for it (counted, its position not yet set).
  [[gnu::always_inline]] inline Slot& slotToStore(std::uint64_t key, bool& added);
  // find and findOrAdd past the recent names and the filter (which the two
  // look at inline).
  std::uint32_t findInTable(std::uint64_t key) const;
  std::uint32_t findOrAddInTable(std::uint64_t key, std::uint32_t position);
  std::uint8_t* tags() const { return static_cast<std::uint8_t*>(tags_.data()); }
  Slot* slots() const { return static_cast<Slot*>(slots_.data()); }
  // The keyed hash's low 32 bits; inlined into its callers in name_index.cpp,
  // the only place that calls it.
  [[gnu::always_inline]] inline std::uint32_t startOf(std::uint64_t key) const;
  // One of 64 bits for the name, from a plain (unkeyed) hash: find() asks
  // this before the table, so that a name of a small index that is not there (a
  // statement's mnemonic in the macro table, at every statement) costs no
  // keyed hash. A source that aims at these bits only sends its names on to
  // the keyed index, which they cannot crowd.
  static std::uint64_t filterBit(std::uint64_t key) {
    return std::uint64_t{1} << ((key * 0x9E3779B97F4A7C15u) >> 58);
  }

  struct Recent {
    std::uint64_t key = 0;             // a name's 8 bytes
    std::uint32_t position = kAbsent;  // its position; kAbsent for a place never used
  };
  static constexpr int kRecentBits = 8;
  static std::size_t recentPlace(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> (64 - kRecentBits));
  }
  void remember(std::uint64_t key, std::uint32_t position) const {
    recent_[recentPlace(key)] = Recent{key, position};
  }

  HashKey hashKey_;  // drawn once, at the first growth
  // Open addressing, a power of two in size (`size_`, 0 before the first
  // growth); both come zero-filled (a zero tag: empty), and a large table's
  // slots are faulted in as huge pages where the system has them.
  LargeBlock tags_;
  LargeBlock slots_;
  std::size_t size_ = 0;
  std::size_t used_ = 0;      // slots holding a name
  std::uint64_t filter_ = 0;  // the filterBit of every name stored
  bool keyed_ = false;        // hashKey_ has been drawn
  // The names found or stored last, by recentPlace; a copy of what the table
  // says, kept up to date by every call that stores.
  mutable std::array<Recent, std::size_t{1} << kRecentBits> recent_{};
};

}  // namespace quambo
