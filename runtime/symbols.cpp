#include "runtime/symbols.h"

#include <vector>

#include "runtime/text_case.h"

namespace brova {
namespace {

// Open addressing over the ids, each slot holding an id with its name's hash, so that a name
// is hashed once per call and a new one costs no node of its own.
struct SymbolTable {
  std::vector<std::string> names;
  struct TSlot {
    uint32_t hash;
    SymbolId id;
  };
  static constexpr SymbolId kEmpty = UINT32_MAX;
  std::vector<TSlot> slots = std::vector<TSlot>(64, TSlot{0, kEmpty});

  SymbolTable() {
    for (const char* n : {"_body", "gc_mark", "_generator", "_errorHook"}) Intern(n);
  }

  // The slot holding `name`, or the empty slot where it belongs.
  TSlot& Find(std::string_view name, uint32_t hash) {
    const size_t mask = slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      TSlot& s = slots[i];
      if (s.id == kEmpty) return s;
      if (s.hash == hash && SameTextIgnoringCase(names[s.id], name)) return s;
    }
  }

  SymbolId Intern(std::string_view name) {
    const auto hash = static_cast<uint32_t>(HashIgnoringCase(name));
    TSlot& s = Find(name, hash);
    if (s.id != kEmpty) return s.id;
    const auto id = static_cast<SymbolId>(names.size());
    names.emplace_back(name);
    s = TSlot{hash, id};
    if (names.size() * 2 > slots.size()) Grow();
    return id;
  }

  void Grow() {
    std::vector<TSlot> old = std::move(slots);
    slots.assign(old.size() * 2, TSlot{0, kEmpty});
    const size_t mask = slots.size() - 1;
    for (const TSlot& s : old) {
      if (s.id == kEmpty) continue;
      size_t i = s.hash & mask;
      while (slots[i].id != kEmpty) i = (i + 1) & mask;
      slots[i] = s;
    }
  }
};

SymbolTable& Table() {
  static SymbolTable* table = new SymbolTable;
  return *table;
}

} // namespace

SymbolId Intern(std::string_view name) { return Table().Intern(name); }

bool FindSymbol(std::string_view name, SymbolId& id) {
  SymbolTable& t = Table();
  const SymbolTable::TSlot& s = t.Find(name, static_cast<uint32_t>(HashIgnoringCase(name)));
  if (s.id == SymbolTable::kEmpty) return false;
  id = s.id;
  return true;
}

const std::string& SymbolName(SymbolId id) {
  static const std::string empty;
  SymbolTable& t = Table();
  return id < t.names.size() ? t.names[id] : empty;
}

size_t SymbolCount() { return Table().names.size(); }

} // namespace brova
