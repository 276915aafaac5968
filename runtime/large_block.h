// Memory for buffers that are filled to tens of megabytes at once, such as the tokens and the
// syntax tree of a large class source: mapped whole and advised to use huge pages, so filling
// them costs a page fault per 2 MiB instead of one per 4 KiB.
#pragma once
#include <cstddef>
#include <new>

namespace brova {

inline constexpr size_t kLargeBlockAlign = size_t(2) << 20;

// At least `bytes` of zeroed memory aligned to kLargeBlockAlign; throws std::bad_alloc when
// the system has none.
void* MapLargeBlock(size_t bytes);
// Gives back a block from MapLargeBlock of that many bytes.
void UnmapLargeBlock(void* block, size_t bytes) noexcept;

// For vectors that may grow large: a block of kLargeBlockAlign bytes or more is mapped as
// above, a smaller one comes from operator new as usual.
template <class T> struct TLargeBlockAllocator {
  using value_type = T;
  TLargeBlockAllocator() = default;
  template <class U> TLargeBlockAllocator(const TLargeBlockAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    return static_cast<T*>(bytes >= kLargeBlockAlign ? MapLargeBlock(bytes)
                                                     : ::operator new(bytes));
  }
  void deallocate(T* p, size_t n) noexcept {
    const size_t bytes = n * sizeof(T);
    if (bytes >= kLargeBlockAlign) UnmapLargeBlock(p, bytes);
    else ::operator delete(p);
  }
  template <class U> bool operator==(const TLargeBlockAllocator<U>&) const noexcept {
    return true;
  }
};

} // namespace brova
