#pragma once
// A hash index from 8-character names to positions in a list, beside the
// symbol and macro lists, so that a lookup does not walk the list.
//
// The hash is keyed with a number drawn from the system's random source when
// the index is made, so no source can choose names that all land in one
// place and make every lookup walk them (a fixed hash lets a source of such
// names make the assembly take time quadratic in its length). Nothing the
// program writes depends on the key: the lists keep their own order.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "assembler/symbol_name.h"

namespace quambo {

// SipHash-1-3 of a name's 8 bytes under a 128-bit key: without the key, its
// values tell nothing of how to find names that collide.
struct KeyedNameHash {
  std::uint64_t k0 = 0;  // the key's two halves
  std::uint64_t k1 = 0;

  // A key drawn from the system's random source.
  static KeyedNameHash drawn();
  std::size_t operator()(std::uint64_t name) const;
};

class NameIndex {
 public:
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFF;

  NameIndex();

  // The position stored for the name, or kAbsent.
  std::uint32_t find(const SymbolName& name) const;
  // Stores (or replaces) the position for the name.
  void set(const SymbolName& name, std::uint32_t position);
  // The position stored for the name; when there is none, stores `position`
  // for it and gives kAbsent.
  std::uint32_t findOrAdd(const SymbolName& name, std::uint32_t position);
  void clear();

 private:
  std::unordered_map<std::uint64_t, std::uint32_t, KeyedNameHash> positions_;  // by nameKey
};

}  // namespace quambo
