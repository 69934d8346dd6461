#include "assembler/name_index.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <utility>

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
  const std::size_t mask = size_ - 1;
  const std::uint8_t* const tags = tags_.get();
  const std::uint32_t start = startOf(key);
  const std::uint8_t tag = tagOf(start);
  for (std::size_t i = start & mask;; i = (i + 1) & mask) {
    if (tags[i] == 0) return kAbsent;
    if (tags[i] == tag && slots_.get()[i].key == key) {
      const std::uint32_t position = slots_.get()[i].position;
      remember(key, position);
      return position;
    }
  }
}

NameIndex::Slot& NameIndex::slotToStore(std::uint64_t key, bool& added) {
  if ((used_ + 1) * 4 > size_ * 3) grow();
  filter_ |= filterBit(key);
  const std::size_t mask = size_ - 1;
  std::uint8_t* const tags = tags_.get();
  Slot* const slots = slots_.get();
  const std::uint32_t start = startOf(key);
  const std::uint8_t tag = tagOf(start);
  for (std::size_t i = start & mask;; i = (i + 1) & mask) {
    if (tags[i] == 0) {
      tags[i] = tag;
      slots[i].key = key;  // a new entry: its position is set by the caller
      slots[i].start = start;
      ++used_;
      added = true;
      return slots[i];
    }
    if (tags[i] == tag && slots[i].key == key) {
      added = false;
      return slots[i];
    }
  }
}

void NameIndex::set(const SymbolName& name, std::uint32_t position) {
  const std::uint64_t key = nameKey(name);
  bool added = false;
  slotToStore(key, added).position = position;
  remember(key, position);
}

std::uint32_t NameIndex::findOrAddInTable(std::uint64_t key, std::uint32_t position) {
  bool added = false;
  Slot& slot = slotToStore(key, added);
  if (added) {
    slot.position = position;
    remember(key, position);
    return kAbsent;
  }
  remember(key, slot.position);
  return slot.position;
}

void NameIndex::FreeMemory::operator()(void* memory) const {
  std::free(memory);
}

void NameIndex::clear() {
  tags_.reset();
  slots_.reset();
  size_ = 0;
  used_ = 0;
  filter_ = 0;
  recent_.fill(Recent{});
}

void NameIndex::grow() {
  if (!keyed_) {
    drawKey(hashKey_.k0, hashKey_.k1);
    keyed_ = true;
  }
  const std::size_t size = size_ == 0 ? 64 : size_ * 2;
  // calloc's zeros are the empty tags; a large block comes from the system
  // already zero, untouched until used. The slots are written before they
  // are read, so they are not filled at all.
  std::unique_ptr<std::uint8_t, FreeMemory> tags(static_cast<std::uint8_t*>(std::calloc(size, 1)));
  std::unique_ptr<Slot, FreeMemory> slots(static_cast<Slot*>(std::malloc(size * sizeof(Slot))));
  if (!tags || !slots) throw std::bad_alloc();
  const std::size_t mask = size - 1;
  for (std::size_t old = 0; old < size_; ++old) {
    const std::uint8_t tag = tags_.get()[old];
    if (tag == 0) continue;
    const Slot& slot = slots_.get()[old];
    std::size_t i = slot.start & mask;
    while (tags.get()[i] != 0) i = (i + 1) & mask;
    tags.get()[i] = tag;
    slots.get()[i] = slot;
  }
  tags_ = std::move(tags);
  slots_ = std::move(slots);
  size_ = size;
}

}  // namespace quambo
