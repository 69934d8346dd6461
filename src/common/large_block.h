#pragma once
// Zero-filled memory for a table that may grow large (the assembler's name
// index and symbol list). A block of 2 MiB or more is mapped on its own,
// placed on a 2 MiB boundary and, where the system offers transparent huge
// pages, marked for them: it then faults in one 2 MiB page at a time instead
// of 512 small ones. Smaller blocks, and every block where the system has no
// such pages (or mapping fails), come from calloc, whose large blocks are
// also untouched until used.

#include <cstddef>

namespace quambo {

class LargeBlock {
 public:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  // Whether a large block may be mapped for huge pages; `plainOnly` is the
  // fallback every block takes where the system has none.
  enum class Pages { hugeWhereOffered, plainOnly };

  LargeBlock() = default;
  // `bytes` of zeros; throws std::bad_alloc when there is no memory.
  explicit LargeBlock(std::size_t bytes, Pages pages = Pages::hugeWhereOffered);
  LargeBlock(LargeBlock&& other) noexcept { swap(other); }
  LargeBlock& operator=(LargeBlock&& other) noexcept {
    LargeBlock(static_cast<LargeBlock&&>(other)).swap(*this);
    return *this;
  }
  LargeBlock(const LargeBlock&) = delete;
  LargeBlock& operator=(const LargeBlock&) = delete;
  ~LargeBlock();

  void* data() const { return data_; }
  std::size_t size() const { return size_; }
  // The block was mapped on a 2 MiB boundary and marked for huge pages.
  bool huge() const { return mapped_ != nullptr; }

 private:
  void swap(LargeBlock& other) noexcept;

  void* data_ = nullptr;
  std::size_t size_ = 0;
  void* mapped_ = nullptr;  // the whole mapping, when the block has one
  std::size_t mappedSize_ = 0;
};

}  // namespace quambo
