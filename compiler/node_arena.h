// Bump allocation for the nodes of one syntax tree: a class source makes tens of thousands of
// small nodes that all die together, so they are carved from large chunks and never freed
// one by one.
#pragma once
#include <cstddef>
#include <cstdint>

namespace brova {

class TNodeArena {
public:
  TNodeArena() = default;
  ~TNodeArena();
  TNodeArena(TNodeArena&& other) noexcept;
  TNodeArena& operator=(TNodeArena&& other) noexcept;
  TNodeArena(const TNodeArena&) = delete;
  TNodeArena& operator=(const TNodeArena&) = delete;

  // Memory for a multiple of kWord bytes, aligned to kWord; it lives as long as the arena.
  // Every allocation being such a multiple, the cursor stays aligned without padding.
  static constexpr size_t kWord = alignof(void*);
  void* Allocate(size_t bytes) {
    if (static_cast<size_t>(limit_ - cursor_) < bytes) return AllocateInNewChunk(bytes);
    void* p = cursor_;
    cursor_ += bytes;
    return p;
  }
  size_t BytesReserved() const { return reserved_; }
  // Where the next allocation goes: it moves with every allocation.
  const char* Cursor() const { return cursor_; }

private:
  struct Chunk;
  void* AllocateInNewChunk(size_t bytes);
  void Release();

  Chunk* chunks_ = nullptr;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  size_t reserved_ = 0;
};

} // namespace brova
