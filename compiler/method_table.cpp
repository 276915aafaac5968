/*
 * Finds and declares a class's own methods in its method table. DeclareMethod and DeclaredMethod
 * scan the table each time, while TMethodIndex answers the same questions through per-name chains
 * of entry indices. Sync must run before each use, to bring the chains up to the table's present
 * entries.
 */
#include "compiler/method_table.h"

#include "runtime/class_record.h"

namespace brova {
namespace {

// Native and script methods share one role, so either may override the other.
FunctionKind Role(FunctionKind k) { return k == FunctionKind::Native ? FunctionKind::Normal : k; }

} // namespace

void DeclareMethod(TRTTI* cls, TFunction* fn) {
  for (TFunction* entry : cls->methods) {
    if (entry->name != fn->name) continue;
    // Only the first entry of the name decides; later ones are never compared.
    if (Role(entry->kind) == Role(fn->kind)) AddOrOverrideMethod(cls, fn);
    else AddMethod(cls, fn);
    return;
  }
  AddMethod(cls, fn);
}

TFunction* DeclaredMethod(const TRTTI* cls, std::string_view name, FunctionKind kind) {
  SymbolId sym;
  // A name with no symbol cannot name any entry.
  if (!FindSymbol(name, sym)) return nullptr;
  for (TFunction* entry : cls->methods)
    if (entry->name == sym && entry->owner == cls && entry->kind == kind) return entry;
  return nullptr;
}

TMethodIndex::TChain* TMethodIndex::ChainOf(SymbolId sym) {
  if (sym >= byName_.size() || byName_[sym].stamp != stamp_) return nullptr;
  return &byName_[sym];
}

void TMethodIndex::Sync(const TRTTI* cls) {
  const std::vector<TFunction*>& methods = cls->methods;
  if (cls != cls_ || methods.size() < indexed_) {
    cls_ = cls;
    indexed_ = 0;
    // A new stamp drops every chain at once; on wraparound the chains are cleared so that no old
    // stamp matches again.
    if (++stamp_ == 0) {
      byName_.clear();
      stamp_ = 1;
    }
    next_.clear();
  }
  for (; indexed_ < methods.size(); ++indexed_) {
    const auto entry = static_cast<uint32_t>(indexed_);
    next_.push_back(kNone);
    const SymbolId sym = methods[indexed_]->name;
    // Grows with slack, e.g. sym 10 gives size 16, so rising ids resize rarely.
    if (sym >= byName_.size()) byName_.resize(sym + 1 + sym / 2, TChain{kNone, kNone, 0});
    TChain& chain = byName_[sym];
    if (chain.stamp != stamp_) {
      chain = TChain{entry, entry, stamp_};
    } else {
      // Links the new entry after the name's last one, keeping table order.
      next_[chain.last] = entry;
      chain.last = entry;
    }
  }
}

void TMethodIndex::Declare(TRTTI* cls, TFunction* fn) {
  Sync(cls);
  const TChain* chain = ChainOf(fn->name);
  if (!chain) {
    AddMethod(cls, fn);
    return;
  }
  TFunction* entry = cls->methods[chain->first];
  if (Role(entry->kind) == Role(fn->kind)) AddOrOverrideMethod(cls, fn);
  else AddMethod(cls, fn);
}

TFunction* TMethodIndex::Declared(const TRTTI* cls, std::string_view name, FunctionKind kind) {
  SymbolId sym;
  if (!FindSymbol(name, sym)) return nullptr;
  Sync(cls);
  const TChain* chain = ChainOf(sym);
  if (!chain) return nullptr;
  // Visits only the entries of this name, in table order.
  for (uint32_t i = chain->first; i != kNone; i = next_[i]) {
    TFunction* entry = cls->methods[i];
    if (entry->owner == cls && entry->kind == kind) return entry;
  }
  return nullptr;
}

} // namespace brova
