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
  // (A size near the address space's is left to calloc, which refuses it.)
  if (pages == Pages::hugeWhereOffered && bytes >= kHugePage && bytes <= SIZE_MAX / 2) {
    // One huge page more than asked for, so that a 2 MiB boundary lies
    // within; the parts before and after it go back to the system.
    const std::size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    const std::size_t length = rounded + kHugePage;
    void* const map =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map != MAP_FAILED) {
      char* const base = static_cast<char*>(map);
      const std::size_t past = reinterpret_cast<std::uintptr_t>(map) % kHugePage;
      const std::size_t before = past == 0 ? 0 : kHugePage - past;
      if (before != 0) ::munmap(base, before);
      const std::size_t after = length - before - rounded;
      if (after != 0) ::munmap(base + before + rounded, after);
      mapped_ = base + before;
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
