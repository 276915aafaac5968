#include "runtime/large_block.h"

#include <sys/mman.h>

#include <cstdint>

namespace brova {

namespace {
size_t RoundUp(size_t bytes) { return (bytes + kLargeBlockAlign - 1) & ~(kLargeBlockAlign - 1); }
} // namespace

void* MapLargeBlock(size_t bytes) {
  const size_t size = RoundUp(bytes);
  // Mapped one alignment more than needed, then trimmed to an aligned block: huge pages are
  // used only where a whole aligned 2 MiB lies inside the mapping.
  const size_t mapped = size + kLargeBlockAlign;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + kLargeBlockAlign - 1) & ~uintptr_t(kLargeBlockAlign - 1);
  if (aligned > start) munmap(p, aligned - start);
  if (const size_t tail = start + mapped - (aligned + size); tail > 0)
    munmap(reinterpret_cast<void*>(aligned + size), tail);
#ifdef MADV_HUGEPAGE
  // Only advice: where huge pages are off, the block is ordinary memory.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void UnmapLargeBlock(void* block, size_t bytes) noexcept {
  if (block) munmap(block, RoundUp(bytes));
}

} // namespace brova
