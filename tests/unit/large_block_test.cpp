#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/node_arena.h"
#include "runtime/large_block.h"

namespace brova {
namespace {

// A vector that grows from operator new's blocks into mapped ones and back keeps its
// elements, and mapped blocks are aligned and zeroed whatever size is asked for.
TEST(LargeBlocks, VectorsKeepTheirElementsAcrossTheMappedSize) {
  std::vector<uint64_t, TLargeBlockAllocator<uint64_t>> values;
  const size_t past = 3 * kLargeBlockAlign / sizeof(uint64_t) + 5;
  for (size_t i = 0; i < past; ++i) values.push_back(i * 7);
  for (size_t i = 0; i < past; i += 4099) ASSERT_EQ(values[i], i * 7);
  values.resize(10);
  values.shrink_to_fit();
  EXPECT_EQ(values.back(), 63u);

  for (size_t bytes : {kLargeBlockAlign, kLargeBlockAlign + 1, 5 * kLargeBlockAlign - 8}) {
    auto* block = static_cast<unsigned char*>(MapLargeBlock(bytes));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kLargeBlockAlign, 0u);
    EXPECT_EQ(block[0] | block[bytes - 1], 0);
    block[bytes - 1] = 1;
    UnmapLargeBlock(block, bytes);
  }
}

// An arena that outgrows ordinary chunks goes on in large blocks, including allocations larger
// than a block, and every allocation keeps what was written to it until the arena is freed.
TEST(LargeBlocks, ArenasGoOnInLargeBlocksAndKeepEveryAllocation) {
  TNodeArena arena;
  std::vector<uint64_t*> taken;
  for (size_t bytes : {size_t(64), size_t(4000), 3 * kLargeBlockAlign, size_t(64)})
    for (size_t total = 0; total < 3 * kLargeBlockAlign; total += bytes) {
      auto* p = static_cast<uint64_t*>(arena.Allocate(bytes));
      p[0] = taken.size();
      p[bytes / 8 - 1] = taken.size();
      taken.push_back(p);
    }
  EXPECT_GE(arena.BytesReserved(), 12 * kLargeBlockAlign);
  for (size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i][0], i);
}

} // namespace
} // namespace brova
