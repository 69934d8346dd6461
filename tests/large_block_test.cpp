// Zero-filled blocks for large tables: small ones from the heap, large ones
// on a 2 MiB boundary where huge pages are asked for, and the plain fallback.
#include "common/large_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace quambo {
namespace {

constexpr std::size_t kHuge = LargeBlock::kHugePage;

TEST(LargeBlock, ZeroFilledAndWritableAtBothEndsOnEveryPath) {
  struct Case {
    std::size_t bytes;
    LargeBlock::Pages pages;
    bool huge;  // on a system that maps blocks for huge pages
  };
  const Case cases[] = {
      {1, LargeBlock::Pages::hugeWhereOffered, false},
      {kHuge - 1, LargeBlock::Pages::hugeWhereOffered, false},
      {kHuge, LargeBlock::Pages::hugeWhereOffered, true},
      {kHuge * 3 + 5, LargeBlock::Pages::hugeWhereOffered, true},
      {kHuge * 3 + 5, LargeBlock::Pages::plainOnly, false},  // the fallback
  };
#if defined(__linux__)
  constexpr bool kMapsHuge = true;
#else
  constexpr bool kMapsHuge = false;
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.bytes << " bytes, plain only " << (c.pages == LargeBlock::Pages::plainOnly));
    const LargeBlock block(c.bytes, c.pages);
    ASSERT_NE(nullptr, block.data());
    EXPECT_EQ(c.bytes, block.size());
    EXPECT_EQ(c.huge && kMapsHuge, block.huge());
    if (block.huge()) {
      EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(block.data()) % kHuge);
    }
    auto* const bytes = static_cast<unsigned char*>(block.data());
    const std::size_t places[] = {0, c.bytes / 2, c.bytes - 1};
    for (const std::size_t at : places) EXPECT_EQ(0, bytes[at]) << at;
    for (const std::size_t at : places) bytes[at] = 0xA5;
    for (const std::size_t at : places) EXPECT_EQ(0xA5, bytes[at]) << at;
  }
}

TEST(LargeBlock, MovingHandsTheMemoryOverAndEmptyHoldsNone) {
  const LargeBlock empty;
  EXPECT_EQ(nullptr, empty.data());
  EXPECT_EQ(0u, empty.size());

  LargeBlock first(kHuge);
  std::memset(first.data(), 7, kHuge);
  void* const memory = first.data();
  LargeBlock second = std::move(first);
  EXPECT_EQ(memory, second.data());
  EXPECT_EQ(kHuge, second.size());
  EXPECT_EQ(7, static_cast<unsigned char*>(second.data())[kHuge - 1]);
  EXPECT_EQ(nullptr, first.data());  // NOLINT(bugprone-use-after-move): moved-from is empty

  second = LargeBlock(16);  // the large block goes back to the system
  EXPECT_EQ(16u, second.size());
  EXPECT_EQ(0, static_cast<unsigned char*>(second.data())[15]);
}

}  // namespace
}  // namespace quambo
