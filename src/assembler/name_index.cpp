#include "assembler/name_index.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace quambo {
namespace {

constexpr std::size_t kJumpFrom = std::size_t{256} << 10;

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
  const std::uint8_t* const tags = this->tags();
  const std::uint32_t start = startOf(key);
  const std::uint8_t tag = tagOf(start);
  for (std::size_t i = start & mask;; i = (i + 1) & mask) {
    if (tags[i] == 0) return kAbsent;
    if (tags[i] == tag && slots()[i].key == key) {
      const std::uint32_t position = slots()[i].position;
      remember(key, position);
      return position;
    }
  }
}

NameIndex::Slot& NameIndex::slotToStore(std::uint64_t key, bool& added) {
  if ((used_ + 1) * 4 > size_ * 3) grow();
  filter_ |= filterBit(key);
  const std::size_t mask = size_ - 1;
  std::uint8_t* const tags = this->tags();
  Slot* const slots = this->slots();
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

void NameIndex::clear() {
  tags_ = LargeBlock();
  slots_ = LargeBlock();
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
  std::size_t size = size_ == 0 ? 64 : size_ * 2;
  // A table past 256 KiB goes straight to one huge page's worth (2 MiB): the
  // sizes between would each be faulted in page by page and filled again,
  // for a source already on its way to tens of thousands of names.
  constexpr std::size_t kHugeSlots = LargeBlock::kHugePage / sizeof(Slot);
  if (size * sizeof(Slot) > kJumpFrom && size < kHugeSlots) size = kHugeSlots;
  // The zeros are the empty tags; the slots are written before they are
  // read, and a large block comes from the system untouched until used.
  LargeBlock tags(size);
  LargeBlock slots(size * sizeof(Slot));
  auto* const newTags = static_cast<std::uint8_t*>(tags.data());
  auto* const newSlots = static_cast<Slot*>(slots.data());
  const std::size_t mask = size - 1;
  for (std::size_t old = 0; old < size_; ++old) {
    const std::uint8_t tag = this->tags()[old];
    if (tag == 0) continue;
    const Slot& slot = this->slots()[old];
    std::size_t i = slot.start & mask;
    while (newTags[i] != 0) i = (i + 1) & mask;
    newTags[i] = tag;
    newSlots[i] = slot;
  }
  tags_ = std::move(tags);
  slots_ = std::move(slots);
  size_ = size;
}

}  // namespace quambo
