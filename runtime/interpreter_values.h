// How the interpreter reads values: cells moved as 64-bit words (the kind in the low byte,
// the payload on top), the tests the handlers share, and the branch hints of the loop.
#pragma once
#include <cstdint>
#include <cstring>

#include "runtime/class_record.h"
#include "runtime/opcodes.h"
#include "runtime/value.h"

#if defined(__GNUC__)
#define BROVA_COLD __attribute__((noinline, cold))
#define BROVA_LIKELY(x) __builtin_expect(!!(x), 1)
#define BROVA_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define BROVA_COLD
#define BROVA_LIKELY(x) (x)
#define BROVA_UNLIKELY(x) (x)
#endif

namespace brova::detail {

// Fields an object's block holds (its class's layout), 0 for any other value.
[[gnu::always_inline]] inline uint32_t FieldCountOf(const TValue& v) {
  if (v.kind != vtObject) return 0;
  const TRTTI* cls = ClassById(ObjectPtr(v)->cls);
  return cls && cls->instanceSize >= 12 ? static_cast<uint32_t>(cls->instanceSize - 12) / 8 : 0;
}

inline bool Truthy(const TValue& v) {
  switch (v.kind) {
  case vtInt: return v.i != 0;
  case vtFloat: return v.f < 0.0f || v.f > 0.0f; // NaN is false
  case vtObject:
  case vtNative: return true;
  default: return false;
  }
}

inline TValue FloatFlag(bool b) { return FloatValue(b ? 1.0f : 0.0f); }

// An integer comparison GT ... NEQ without a branch: bit k of the comparison's row is its
// outcome when the left side is below (k = 0), equal to (1) or above (2) the right side.
inline bool IntCompare(uint32_t op, int32_t a, int32_t b) {
  constexpr uint32_t kRows = 0b100u | 0b110u << 3 | 0b001u << 6 | 0b011u << 9 | 0b010u << 12 |
                             0b101u << 15;
  static_assert(Op_GT == Op_Mod + 1 && Op_GTE == Op_GT + 1 && Op_LT == Op_GT + 2 &&
                Op_LTE == Op_GT + 3 && Op_EQ == Op_GT + 4 && Op_NEQ == Op_GT + 5);
  uint32_t k = uint32_t(a > b) + uint32_t(a >= b);
  return (kRows >> (3 * (op - Op_GT) + k)) & 1;
}

inline uint64_t WordOf(const TValue* cell) {
  uint64_t w;
  std::memcpy(&w, cell, sizeof w);
  return w;
}
inline void PutWord(TValue* cell, uint64_t w) { std::memcpy(cell, &w, sizeof w); }
inline TValue ValueOfWord(uint64_t w) {
  TValue v;
  std::memcpy(&v, &w, sizeof v);
  return v;
}
// Results are stored as whole words: a narrower store followed by the next instruction's
// whole-word load of the same cell stalls the load until the store retires.
inline uint64_t IntWord(uint32_t i) { return uint64_t(vtInt) | uint64_t(i) << 32; }
inline uint32_t Payload(uint64_t w) { return static_cast<uint32_t>(w >> 32); }

} // namespace brova::detail
