/*
 * The script list natives, over TList. Each native takes its list from argument 1 and any other
 * inputs from argument 2 on, and writes its answer into `*result`. It returns without effect when
 * there are too few arguments or no list. An element copied in gains a reference through AddRef;
 * one taken out gives it up through Release or the list's delete. Every change in the number of
 * elements is reported to CountListElements, so that count follows the lists' sizes. kArrayNatives
 * binds each native to its script name.
 */
#include "natives/array_natives.h"

#include <algorithm>
#include <iterator>

#include "runtime/statistics.h"
#include "runtime/value_list.h"
#include "tools/errors.h"
#include "tools/translate.h"

namespace brova::natives {
namespace {

// Callers treat a null list as "not a list" and return without touching the list.
inline TList* ListArg(TValue* result) { return ListOf(Arg(result, 1)); }

// Kept cold and out of line so the throw stays out of the inlined index checks; the message shows
// the index as given, such as -1 or 5 for a 5-element list.
[[noreturn, gnu::noinline, gnu::cold]] void FailIndex(int32_t i) {
  throw EScriptError(Translate("List index out of bounds") + " (" + std::to_string(i) + ")");
}

// The index in `v`, checked against `limit` (the size, or one past it for an insertion).
inline size_t CheckedIndex(const TValue& v, size_t limit) {
  int32_t i = ListIndexOf(v);
  // For a 3-element list, ArrayGet passes 3, so 0 to 2 pass; ArrayInsert passes 4, so 3 also
  // passes and appends.
  if (!ListInRange(i, limit)) FailIndex(i);
  return static_cast<size_t>(i);
}

// The list takes its own reference on the copy, and the element count grows by one, as in
// ArrayAdd.
void InsertCopy(TList& list, size_t at, const TValue& v) {
  list.items.insert(list.items.begin() + static_cast<ptrdiff_t>(at), v);
  AddRef(v);
  CountListElements(1);
}

} // namespace

// Takes the vector's values with no AddRef of its own, and counts all of them at once.
NativeHandle NewElementList(std::vector<TValue>&& items) {
  auto* list = new TList;
  list->items = std::move(items);
  CountListElements(static_cast<int64_t>(list->items.size()));
  return list->Handle();
}

void ArrayInit(TValue* result, int32_t, int32_t) { SetNative(*result, NewElementList({})); }

void ArrayAdd(TValue* result, int32_t argc, int32_t) {
  if (argc < 2) return;
  TList* list = ListArg(result);
  if (!list) return;
  const TValue& v = Arg(result, 2);
  list->items.push_back(v);
  AddRef(v);
  CountListElements(1);
}

void ArrayInsert(TValue* result, int32_t argc, int32_t) {
  if (argc < 3) return;
  TList* list = ListArg(result);
  if (!list) return;
  // The index is checked before anything changes, so a bad index raises and leaves the list as it
  // was.
  InsertCopy(*list, CheckedIndex(Arg(result, 2), list->items.size() + 1), Arg(result, 3));
}

void ArrayGet(TValue* result, int32_t argc, int32_t) {
  if (argc < 2) return;
  TList* list = ListArg(result);
  if (!list) return SetNull(*result);
  AssignValue(*result, list->items[CheckedIndex(Arg(result, 2), list->items.size())]);
}

void ArraySet(TValue* result, int32_t argc, int32_t) {
  if (argc < 3) return;
  TList* list = ListArg(result);
  if (!list) return;
  AssignValue(list->items[CheckedIndex(Arg(result, 2), list->items.size())], Arg(result, 3));
}

void ArrayDelete(TValue* result, int32_t argc, int32_t) {
  if (argc < 2) return;
  TList* list = ListArg(result);
  if (!list) return SetNull(*result);
  size_t i = CheckedIndex(Arg(result, 2), list->items.size());
  // The copy outlives the erase; Release below gives up the reference the cell held, after the
  // result has taken its own.
  TValue removed = list->items[i];
  list->items.erase(list->items.begin() + static_cast<ptrdiff_t>(i));
  CountListElements(-1);
  AssignValue(*result, removed); // the result's reference first: the cell's never goes below 0
  Release(removed);
}

void ArraySize(TValue* result, int32_t argc, int32_t) {
  if (argc < 1) return;
  TList* list = ListArg(result);
  // Scripts receive the size as a float.
  if (list) SetFloat(*result, static_cast<float>(list->items.size()));
  else SetNull(*result);
}

namespace {

// The first index whose element matches argument 2, or -1; both index natives share it.
template <class Matches>
void IndexOfMatch(TValue* result, int32_t argc, Matches matches) {
  if (argc < 2) return;
  TList* list = ListArg(result);
  int32_t found = -1;
  if (list) {
    const TValue& v = Arg(result, 2);
    // A linear scan: the first match wins, and an empty list gives -1.
    for (size_t i = 0; i < list->items.size(); ++i) {
      if (matches(list->items[i], v)) {
        found = static_cast<int32_t>(i);
        break;
      }
    }
  }
  // Also -1 when argument 1 is not a list.
  SetInt(*result, found);
}

} // namespace

void ArrayIndexOf(TValue* result, int32_t argc, int32_t) {
  // Equal values match even when they are different cells.
  IndexOfMatch(result, argc,
               [](const TValue& e, const TValue& v) { return CompareValues(e, v) == 0; });
}

void ArrayLightIndexOf(TValue* result, int32_t argc, int32_t) {
  // Compares the kind and the raw payload `u` directly, with no call to CompareValues.
  IndexOfMatch(result, argc,
               [](const TValue& e, const TValue& v) { return e.kind == v.kind && e.u == v.u; });
}

void ArrayFree(TValue* result, int32_t argc, int32_t) {
  if (argc < 1) return;
  TList* list = ListArg(result);
  if (!list) return;
  // Counted before the delete, while the size can still be read.
  CountListElements(-static_cast<int64_t>(list->items.size()));
  delete list; // gives up the elements' references
}

void ArrayPack(TValue* result, int32_t argc, int32_t) {
  if (argc < 2) return;
  TList* list = ListArg(result);
  if (!list) return;
  // Objects count as 1, so nothing removed holds a reference.
  auto kept = std::remove_if(list->items.begin(), list->items.end(),
                             [](const TValue& v) { return ValueToInt(v) == 0; });
  // Counted before the erase, while `kept` to end still spans the removed elements; for example, 5
  // elements with 2 zeros lower the count by 2.
  CountListElements(-static_cast<int64_t>(list->items.end() - kept));
  list->items.erase(kept, list->items.end());
}

const TNativeBinding kArrayNatives[] = {
    {"native_add", ArrayAdd, ListAddShort}, {"_n_insert", ArrayInsert},
    {"native_init", ArrayInit},     {"native_get", ArrayGet, ListGetShort},
    {"native_set", ArraySet, ListSetShort}, {"native_size", ArraySize},
    {"native_free", ArrayFree},     {"native_delete", ArrayDelete},
    {"native_indexof", ArrayIndexOf}, {"native_lightindexof", ArrayLightIndexOf},
    {"_n_pack", ArrayPack},
};
const size_t kArrayNativeCount = std::size(kArrayNatives);

} // namespace brova::natives
