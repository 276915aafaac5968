/*
 * Keeps two maps in step. byName_ maps a case-insensitive name to its class, and nameOf_ maps each
 * class to the single name it holds, so a name has one class and a class has one name.
 */
#include "runtime/alias_table.h"

#include "runtime/class_record.h"

namespace brova {
namespace {
bool g_registrationOn = true;
} // namespace

void TAlias::Add(std::string_view name, TRTTI* cls) {
  auto it = byName_.find(name);
  if (it != byName_.end()) {
    nameOf_.erase(it->second);
    it->second = cls;
  } else {
    it = byName_.emplace(std::string(name), cls).first;
  }
  auto old = nameOf_.find(cls);
  // A class entered before under a different name loses that name. A respelling of the same name
  // keeps the stored key's spelling.
  if (old != nameOf_.end() && !SameTextIgnoringCase(old->second, name)) byName_.erase(old->second);
  nameOf_[cls] = it->first;
}

TRTTI* TAlias::Get(std::string_view name) const {
  auto it = byName_.find(name);
  return it != byName_.end() ? it->second : nullptr;
}

void TAlias::Delete(std::string_view name) {
  auto it = byName_.find(name);
  if (it == byName_.end()) return;
  nameOf_.erase(it->second);
  byName_.erase(it);
}

void TAlias::Forget(const TResource* resource) {
  auto it = nameOf_.find(resource);
  if (it == nameOf_.end()) return;
  byName_.erase(it->second);
  nameOf_.erase(it);
}

TAlias& Aliases() {
  // Never deleted, so classes freed during exit can still call Forget.
  static auto* table = new TAlias; // outlives the classes freed at exit
  return *table;
}

bool AliasRegistrationOn() { return g_registrationOn; }
void SetAliasRegistration(bool on) { g_registrationOn = on; }

} // namespace brova
