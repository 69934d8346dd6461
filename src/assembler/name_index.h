#pragma once
// A hash index from 8-character names to positions in a list, beside the
// symbol and macro lists, so that a lookup does not walk the list.

#include <cstdint>
#include <vector>

#include "assembler/symbol_name.h"

namespace quambo {

class NameIndex {
 public:
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFF;

  // The position stored for the name, or kAbsent.
  std::uint32_t find(const SymbolName& name) const;
  // Stores (or replaces) the position for the name.
  void set(const SymbolName& name, std::uint32_t position);
  void clear();

 private:
  struct Slot {
    std::uint64_t key = 0;             // the name's 8 bytes
    std::uint32_t position = kAbsent;  // kAbsent for an empty slot
  };
  void grow();

  std::vector<Slot> slots_;  // open addressing, a power of two in size
  std::size_t used_ = 0;     // slots holding a name
};

}  // namespace quambo
