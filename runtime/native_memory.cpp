#include "runtime/native_memory.h"

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "runtime/process.h"

namespace brova {
namespace {

std::atomic<size_t> g_inUse{0};
size_t g_limit = kDefaultNativeMemoryLimit;
// After a refusal the script's error is reported (and its process unwound) with allocations of
// its own: they may go this far over the limit until use falls below it again.
constexpr size_t kReportRoom = size_t{16} << 20;
std::atomic<bool> g_refused{false};
thread_local bool t_bounded = false;
char g_message[160];

void FormatMessage() {
  std::snprintf(g_message, sizeof g_message,
                "Memory outside the script heap is over its limit of %zu bytes", g_limit);
}

struct TFormatAtStart {
  TFormatAtStart() { FormatMessage(); }
} g_formatAtStart;

bool Refused(size_t bytes) {
  if (!t_bounded || !currentProcess) return false;
  size_t after = g_inUse.load(std::memory_order_relaxed) + bytes;
  if (after <= g_limit) return false;
  if (g_refused.load(std::memory_order_relaxed) && after <= g_limit + kReportRoom) return false;
  g_refused.store(true, std::memory_order_relaxed);
  return true;
}

} // namespace

const char* ENativeMemoryLimit::what() const noexcept { return g_message; }

void SetNativeMemoryLimit(size_t bytes) {
  g_limit = bytes;
  t_bounded = true;
  FormatMessage();
}

size_t NativeMemoryLimit() { return g_limit; }

size_t NativeMemoryInUse() { return g_inUse.load(std::memory_order_relaxed); }

} // namespace brova

// Every allocation of the program goes through these two. The array and nothrow forms are
// written out too: the library's own would call them, but a sanitizer's runtime replaces
// each form it does not see defined, and its new would then meet our delete.
void* operator new(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  size_t got = malloc_usable_size(p);
  if (brova::Refused(got)) {
    std::free(p);
    throw brova::ENativeMemoryLimit();
  }
  brova::g_inUse.fetch_add(got, std::memory_order_relaxed);
  return p;
}

void operator delete(void* p) noexcept {
  if (!p) return;
  size_t left = brova::g_inUse.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  if (left < brova::g_limit) brova::g_refused.store(false, std::memory_order_relaxed);
  std::free(p);
}

void operator delete(void* p, size_t) noexcept { operator delete(p); }
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
