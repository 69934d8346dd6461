#include "assembler/name_index.h"

namespace quambo {
namespace {

std::size_t hashKey(std::uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ULL;
  key ^= key >> 33;
  return static_cast<std::size_t>(key);
}

}  // namespace

std::uint32_t NameIndex::find(const SymbolName& name) const {
  if (slots_.empty()) return kAbsent;
  const std::uint64_t key = nameKey(name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hashKey(key) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.position == kAbsent) return kAbsent;
    if (slot.key == key) return slot.position;
  }
}

void NameIndex::set(const SymbolName& name, std::uint32_t position) {
  if ((used_ + 1) * 2 > slots_.size()) grow();
  const std::uint64_t key = nameKey(name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hashKey(key) & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.position == kAbsent) {
      slot = Slot{key, position};
      ++used_;
      return;
    }
    if (slot.key == key) {
      slot.position = position;
      return;
    }
  }
}

void NameIndex::clear() {
  slots_.clear();
  used_ = 0;
}

void NameIndex::grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.position == kAbsent) continue;
    std::size_t i = hashKey(slot.key) & mask;
    while (slots_[i].position != kAbsent) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

}  // namespace quambo
