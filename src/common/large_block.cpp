#include "common/large_block.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#define QUAMBO_HUGE_PAGES 1
#endif

namespace quambo {

LargeBlock::LargeBlock(std::size_t bytes, Pages pages) {
#ifdef QUAMBO_HUGE_PAGES
  if (pages == Pages::hugeWhereOffered && bytes >= kHugePage) {
    // One huge page more than asked for, so that a 2 MiB boundary lies
    // within; the parts before and after it go back to the system.
    const std::size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    const std::size_t length = rounded + kHugePage;
    void* const map =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map != MAP_FAILED) {
      const auto start = reinterpret_cast<std::uintptr_t>(map);
      const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
      const std::size_t before = aligned - start;
      if (before != 0) ::munmap(map, before);
      const std::size_t after = length - before - rounded;
      if (after != 0) ::munmap(reinterpret_cast<void*>(aligned + rounded), after);
      mapped_ = reinterpret_cast<void*>(aligned);
      mappedSize_ = rounded;
      // Only advice: a system without huge pages refuses it and the block
      // stays in small pages, zero and usable all the same.
      (void)::madvise(mapped_, mappedSize_, MADV_HUGEPAGE);
      data_ = mapped_;
      size_ = bytes;
      return;
    }
  }
#else
  (void)pages;
#endif
  if (bytes == 0) return;
  data_ = std::calloc(bytes, 1);
  if (data_ == nullptr) throw std::bad_alloc();
  size_ = bytes;
}

LargeBlock::~LargeBlock() {
#ifdef QUAMBO_HUGE_PAGES
  if (mapped_ != nullptr) {
    ::munmap(mapped_, mappedSize_);
    return;
  }
#endif
  std::free(data_);
}

void LargeBlock::swap(LargeBlock& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(mapped_, other.mapped_);
  std::swap(mappedSize_, other.mappedSize_);
}

}  // namespace quambo
