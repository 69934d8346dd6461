/*
 * Maps names to list positions through a hash table whose hash function carries a random key. The
 * constructor draws that key once and clear() keeps it, dropping only the entries. Names are
 * hashed and compared as the 64-bit integers nameKey makes of them.
 */
#include "assembler/name_index.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace quambo {
namespace {

// `bits` must lie in 1 to 63, since a shift by 64 is undefined.
constexpr std::uint64_t rotate(std::uint64_t x, int bits) {
  return (x << bits) | (x >> (64 - bits));
}

}  // namespace

// 16 bytes from the system's random source. Should it give none (no
// getrandom), the clock and the process number still keep a source written in
// advance from aiming at this run's key.
KeyedNameHash KeyedNameHash::drawn() {
  std::uint64_t words[2] = {};
  std::size_t done = 0;
  while (done < sizeof words) {
    const ssize_t n = ::getrandom(reinterpret_cast<char*>(words) + done, sizeof words - done, 0);
    // A signal may interrupt the call before it gives any bytes; the loop then asks again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done < sizeof words) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // XOR keeps whatever random bytes did arrive.
    words[0] ^= static_cast<std::uint64_t>(now);
    words[1] ^= static_cast<std::uint64_t>(::getpid()) * 0x9e3779b97f4a7c15ULL;
  }
  return KeyedNameHash{words[0], words[1]};
}

std::size_t KeyedNameHash::operator()(std::uint64_t name) const {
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
  v3 ^= name;
  round();
  v0 ^= name;
  // A name fills one 8-byte block exactly, so the final block holds just the length in its top
  // byte: 0x0800000000000000.
  const std::uint64_t last = std::uint64_t{8} << 56;  // the length, in the final block
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return static_cast<std::size_t>(v0 ^ v1 ^ v2 ^ v3);
}

NameIndex::NameIndex() : positions_(0, KeyedNameHash::drawn()) {}

std::uint32_t NameIndex::find(const SymbolName& name) const {
  const auto found = positions_.find(nameKey(name));
  return found == positions_.end() ? kAbsent : found->second;
}

void NameIndex::set(const SymbolName& name, std::uint32_t position) {
  positions_.insert_or_assign(nameKey(name), position);
}

// On an empty index, adding a name at 5 gives kAbsent; adding it again at 9 gives 5 and leaves 5
// stored.
std::uint32_t NameIndex::findOrAdd(const SymbolName& name, std::uint32_t position) {
  const auto [entry, added] = positions_.try_emplace(nameKey(name), position);
  return added ? kAbsent : entry->second;
}

void NameIndex::clear() {
  positions_.clear();
}

}  // namespace quambo
