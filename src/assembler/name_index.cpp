#include "assembler/name_index.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace quambo {
namespace {

constexpr std::uint64_t rotate(std::uint64_t x, int bits) {
  return (x << bits) | (x >> (64 - bits));
}

// SipHash-1-3 of one 8-byte word: a keyed hash whose output tells nothing of
// how to find colliding inputs without the key. Always inlined into its few
// callers: a call costs a fair share of its seventy-odd instructions.
[[gnu::always_inline]] inline std::uint64_t sipHash(std::uint64_t k0, std::uint64_t k1,
                                                    std::uint64_t word) {
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = k1 ^ 0x7465646279746573ULL;
  auto round = [&] {
    v0 += v1;
    v1 = rotate(v1, 13) ^ v0;
    v0 = rotate(v0, 32);
    v2 += v3;
    v3 = rotate(v3, 16) ^ v2;
    v0 += v3;
    v3 = rotate(v3, 21) ^ v0;
    v2 += v1;
    v1 = rotate(v1, 17) ^ v2;
    v2 = rotate(v2, 32);
  };
  v3 ^= word;
  round();
  v0 ^= word;
  const std::uint64_t last = std::uint64_t{8} << 56;  // the length, in the final block
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// 16 bytes from the system's random source. Should it give none (no
// getrandom, no /dev/urandom), the clock and the process number still keep a
// source written in advance from aiming at this run's key.
void drawKey(std::uint64_t& k0, std::uint64_t& k1) {
  std::uint64_t words[2] = {};
  std::size_t done = 0;
  while (done < sizeof words) {
    const ssize_t n = ::getrandom(reinterpret_cast<char*>(words) + done, sizeof words - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done < sizeof words) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    words[0] ^= static_cast<std::uint64_t>(now);
    words[1] ^= static_cast<std::uint64_t>(::getpid()) * 0x9e3779b97f4a7c15ULL;
  }
  k0 = words[0];
  k1 = words[1];
}

}  // namespace

std::uint32_t NameIndex::startOf(std::uint64_t key) const {
  return static_cast<std::uint32_t>(sipHash(hashKey_.k0, hashKey_.k1, key));
}

std::uint32_t NameIndex::findInTable(std::uint64_t key) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = startOf(key) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.position == kAbsent) return kAbsent;
    if (slot.key == key) {
      remember(key, slot.position);
      return slot.position;
    }
  }
}

NameIndex::Slot& NameIndex::slotToStore(std::uint64_t key) {
  if ((used_ + 1) * 2 > slots_.size()) grow();
  filter_ |= filterBit(key);
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t start = startOf(key);
  for (std::size_t i = start & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.position == kAbsent) {
      slot.key = key;  // a new entry: its position is set by the caller
      slot.start = start;
      ++used_;
      return slot;
    }
    if (slot.key == key) return slot;
  }
}

void NameIndex::set(const SymbolName& name, std::uint32_t position) {
  const std::uint64_t key = nameKey(name);
  slotToStore(key).position = position;
  remember(key, position);
}

std::uint32_t NameIndex::findOrAddInTable(std::uint64_t key, std::uint32_t position) {
  Slot& slot = slotToStore(key);
  const std::uint32_t found = slot.position;
  if (found == kAbsent) slot.position = position;
  remember(key, slot.position);
  return found;
}

void NameIndex::clear() {
  slots_.clear();
  used_ = 0;
  filter_ = 0;
  recent_.fill(Recent{});
}

void NameIndex::grow() {
  if (!keyed_) {
    drawKey(hashKey_.k0, hashKey_.k1);
    keyed_ = true;
  }
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.position == kAbsent) continue;
    std::size_t i = slot.start & mask;
    while (slots_[i].position != kAbsent) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

}  // namespace quambo
