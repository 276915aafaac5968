// The native element list behind an Array's `_x` field.
#pragma once
#include <vector>

#include "runtime/native_object.h"
#include "runtime/statistics.h"
#include "runtime/value.h"

namespace brova {

class TList final : public TNativeObject {
public:
  static constexpr NativeKind kKind = NativeKind::List;
  TList() : TNativeObject(kKind) {}
  // Each element keeps a counted reference; the list gives them up when it goes.
  ~TList() override {
    for (TValue& v : items)
      if (v.kind == vtObject && ObjectPtr(v)->refCount > 0) --ObjectPtr(v)->refCount;
  }
  const char* NativeClassName() const override { return "TList"; }

  std::vector<TValue> items;
};

// The list a cell's handle names, or null.
[[gnu::always_inline]] inline TList* ListOf(const TValue& v) {
  return v.kind == vtNative ? NativeFromHandleAs<TList>(v.u) : nullptr;
}

// Every element is one value cell: both counters move together.
[[gnu::always_inline]] inline void CountListElements(int64_t n) {
  g_live.listElements += n;
  g_live.valueCells += n;
}

[[gnu::always_inline]] inline int32_t ListIndexOf(const TValue& v) {
  return v.kind == vtInt ? v.i : ValueToInt(v);
}
[[gnu::always_inline]] inline bool ListInRange(int32_t i, size_t limit) {
  return i >= 0 && static_cast<size_t>(i) < limit;
}

// The short forms (LeafBody) of an Array's add, get and set, whose operands are the list's
// handle and the call's arguments, and the same on a list already found. The interpreter
// knows them and runs them in its loop rather than through a call, so they and what they
// call are inlined whatever the caller's size. A list that would have to grow, and an index
// out of range, are left to the bodies.
[[gnu::always_inline]] inline bool ListAddTo(TList& list, const TValue& v) {
  if (list.items.size() == list.items.capacity()) return false;
  list.items.push_back(v);
  if (v.kind == vtObject) ++ObjectPtr(v)->refCount;
  CountListElements(1);
  return true;
}

[[gnu::always_inline]] inline bool ListGetFrom(const TList& list, const TValue& index,
                                               TValue& result) {
  int32_t i = ListIndexOf(index);
  if (!ListInRange(i, list.items.size())) return false;
  result = list.items[static_cast<size_t>(i)];
  return true;
}

// The cell's object, whose count is above zero, loses a reference without any check.
[[gnu::always_inline]] inline bool ListSetIn(TList& list, const TValue& index, const TValue& v) {
  int32_t i = ListIndexOf(index);
  if (!ListInRange(i, list.items.size())) return false;
  TValue& cell = list.items[static_cast<size_t>(i)];
  const TValue old = cell;
  if (old.kind == vtObject) {
    if (ObjectPtr(old)->refCount <= 0) return false;
    --ObjectPtr(old)->refCount;
  }
  cell = v;
  if (v.kind == vtObject) ++ObjectPtr(v)->refCount;
  return true;
}

[[gnu::always_inline]] inline bool ListAddShort(TValue&, const TValue* operands, int32_t count) {
  TList* list = count >= 2 ? ListOf(operands[0]) : nullptr;
  return list && ListAddTo(*list, operands[1]);
}

[[gnu::always_inline]] inline bool ListGetShort(TValue& result, const TValue* operands,
                                                int32_t count) {
  TList* list = count >= 2 ? ListOf(operands[0]) : nullptr;
  return list && ListGetFrom(*list, operands[1], result);
}

[[gnu::always_inline]] inline bool ListSetShort(TValue&, const TValue* operands, int32_t count) {
  TList* list = count >= 3 ? ListOf(operands[0]) : nullptr;
  return list && ListSetIn(*list, operands[1], operands[2]);
}

} // namespace brova
