/*
 * Runtime operations on result lists laid out by Place: walking and comparing whole trees through
 * the tagged items, bounds-checked item access, in-place removal and the default node placement.
 */
#include "compiler/result_list.h"

#include <string>
#include <typeinfo>

#include "runtime/statistics.h"
#include "tools/errors.h"
#include "tools/translate.h"

namespace brova {

int64_t TResultList::CountNodes(const TResultList* node) {
  // Unplaced nodes, such as prototypes and shared empty nodes, count as none and are not walked
  // into.
  if (!node->placed_) return 0;
  int64_t n = 1;
  for (uint32_t i = 0; i < node->count_; ++i)
    if (ItemIsList(node->Items()[i])) n += CountNodes(ItemList(node->Items()[i]));
  return n;
}

bool TResultList::SameTree(const TResultList& a, const TResultList& b) {
  if (typeid(a) != typeid(b) || a.placed_ != b.placed_ || a.count_ != b.count_) return false;
  // An unplaced node matches only the very same node.
  if (!a.placed_) return &a == &b;
  for (uint32_t i = 0; i < a.count_; ++i) {
    const TResItem x = a.Items()[i], y = b.Items()[i];
    if (ItemIsList(x) != ItemIsList(y)) return false;
    if (!ItemIsList(x) ? x != y : !SameTree(*ItemList(x), *ItemList(y))) return false;
  }
  return true;
}

TResItem TResultList::At(int i) const {
  if (i < 0 || static_cast<uint32_t>(i) >= count_)
    throw EScriptError(Translate("List index out of bounds (") + std::to_string(i) + ")");
  return Items()[i];
}

void TResultList::NotAList(int i) const {
  // Checking bounds first makes an out-of-range index raise the bounds message rather than the
  // kind message.
  At(i);
  throw EScriptError(Translate("Syntax tree item is a token, not a list: ") + std::to_string(i));
}

void TResultList::NotAToken(int i) const {
  At(i);
  throw EScriptError(Translate("Syntax tree item is a list, not a token: ") + std::to_string(i));
}

void TResultList::Delete(int i) {
  At(i);
  TResItem* items = Items();
  // Later items move down one slot; only count_ drops, and the node's memory keeps its size.
  for (uint32_t k = static_cast<uint32_t>(i) + 1; k < count_; ++k) items[k - 1] = items[k];
  --count_;
}

TResultList* TResultList::MakeNode(TNodeArena& arena, std::span<const TResItem> items) const {
  return Place<TResultList>(arena, items);
}

} // namespace brova
