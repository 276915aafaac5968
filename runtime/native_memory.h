// The bound on memory outside the script heap: text holders, lists, tables, streams and
// everything else the program allocates count against it. Going over it while a script runs
// (on the main thread) fails that allocation with ENativeMemoryLimit, which the interpreter
// reports as a runtime error of the script that asked. Allocations outside script code are
// counted but never refused: the program's own work must not fail for a script's excess.
#pragma once
#include <cstddef>
#include <new>

namespace brova {

inline constexpr size_t kDefaultNativeMemoryLimit = size_t{4} << 30;

class ENativeMemoryLimit : public std::bad_alloc {
public:
  const char* what() const noexcept override;
};

// Also marks the calling thread as the one whose script allocations are bounded.
void SetNativeMemoryLimit(size_t bytes);
size_t NativeMemoryLimit();
// Bytes allocated and not yet freed, as the allocator sized them.
size_t NativeMemoryInUse();

} // namespace brova
