// Writes a source of `NAME EQU 1` lines whose names all fall into one small
// corner of the table under the unkeyed hash the name index once used (the
// 64-bit "fmix" finaliser, taken modulo the table size): with such names every
// new symbol walked all the earlier ones, and the assembly took time quadratic
// in the number of lines. The keyed index takes them in linear time.
//
//   c++ -O2 -o flood_names fuzz/flood_names.cpp && ./flood_names 160000 >flood.asm
//   time quambo flood.asm /A
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::uint64_t unkeyedHash(std::uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ULL;
  key ^= key >> 33;
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  const long wanted = argc > 1 ? std::atol(argv[1]) : 160000;
  // Every table up to 2^20 slots (a million names) puts these names in its
  // first 4096 slots.
  constexpr std::uint64_t kTableMask = (1u << 20) - 1;
  constexpr std::uint64_t kCorner = 4096;
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  long found = 0;
  for (std::uint64_t n = 0; found < wanted; ++n) {
    char name[8];
    std::uint64_t rest = n;
    for (char& c : name) {  // eight letters, counting in base 26
      c = kLetters[rest % 26];
      rest /= 26;
    }
    std::uint64_t key = 0;
    std::memcpy(&key, name, sizeof key);
    if ((unkeyedHash(key) & kTableMask) >= kCorner) continue;
    std::printf("%.8s EQU 1\n", name);
    ++found;
  }
  std::printf(" END\n");
  return 0;
}
