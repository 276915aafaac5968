/*
 * Holds the process-wide resource root and base folder in statics that are never freed, and builds
 * the global-variable and lookup helpers on them. Globals are TGlobalValue entries in the root's
 * usrglobal list. GlobalEntry finds or makes them, and GlobalSlotInTree reaches them through
 * resolve, which makes a missing "$" name there. DeclareGlobalInTree maintains a separate list,
 * usr.global. Each helper returns null or does nothing while no root is set.
 */
#include "runtime/resource_tree.h"

#include <algorithm>

#include "platform/message_sink.h"
#include "runtime/class_record.h"
#include "runtime/global_value.h"
#include "runtime/resource_list.h"
#include "runtime/text_case.h"
#include "tools/markup.h"
#include "tools/path_functions.h"
#include "tools/translate.h"

namespace brova {
namespace {

// Never destroyed at exit: freeing the tree then would touch the script heap and handle
// table after their own teardown.
std::unique_ptr<TResource>& Root() {
  static auto* root = new std::unique_ptr<TResource>;
  return *root;
}

std::string& BaseDir() {
  static auto* dir = new std::string;
  return *dir;
}

} // namespace

// ---- shared state

TResource* ResourceRoot() { return Root().get(); }

void SetResourceRoot(std::unique_ptr<TResource> root) { Root() = std::move(root); }

// Leaves the root slot empty; the caller then owns the whole tree.
std::unique_ptr<TResource> TakeResourceRoot() { return std::move(Root()); }

const std::string& ResourceBaseDir() { return BaseDir(); }

void SetResourceBaseDir(std::string dir) { BaseDir() = std::move(dir); }

TResourceList* GlobalsList() {
  TResource* root = ResourceRoot();
  // The result is also null when usrglobal exists but is not a list.
  return root ? dynamic_cast<TResourceList*>(root->findChild("usrglobal")) : nullptr;
}

TGlobalValue* GlobalEntry(std::string_view name, bool create) {
  TResourceList* list = GlobalsList();
  if (!list) return nullptr;
  // An existing entry of that name that is not a TGlobalValue gives null rather than a new entry.
  if (TResource* found = list->findChild(name)) return dynamic_cast<TGlobalValue*>(found);
  if (!create) return nullptr;
  // A list's add returns the child it was given, so the cast sees the new TGlobalValue.
  return static_cast<TGlobalValue*>(list->add(std::make_unique<TGlobalValue>(name)));
}

// ---- globals for the runtime

TValue* GlobalSlotInTree(std::string_view name) {
  // Only "$" names reach resolve, so a plain name can never create a global.
  if (name.empty() || name[0] != '$') return nullptr;
  TResource* root = ResourceRoot();
  if (!root) return nullptr;
  TResource* r = root->resolve(name);
  return r ? r->valuePtr() : nullptr;
}

void SetGlobalInTree(std::string_view name, const TValue& value) {
  if (TValue* slot = GlobalSlotInTree(name)) AssignValue(*slot, value);
}

void DeclareGlobalInTree(std::string_view name, bool add) {
  TResource* root = ResourceRoot();
  TResource* usr = root ? root->findChild("usr") : nullptr;
  if (!usr) return;
  TResource* list = usr->findChild("global");
  if (!list) {
    auto made = std::make_unique<TResourceList>();
    made->name = "global";
    // If usr holds no children, its add discards the new list and returns null.
    list = usr->add(std::move(made));
    if (!list) return;
  }
  TResource* entry = list->findChild(name);
  if (!add) {
    if (entry) list->remove(entry);
    return;
  }
  // Declaring an existing name again leaves its value untouched.
  if (!entry) list->add(std::make_unique<TGlobalValue>(name));
}

// ---- lookups

TResourceList* findList(std::string_view path) {
  TResource* root = ResourceRoot();
  // The cast rejects a path that resolves to a resource of another kind.
  return root ? dynamic_cast<TResourceList*>(root->resolve(path)) : nullptr;
}

TRTTI* findClass(std::string_view path) {
  TResource* root = ResourceRoot();
  return root ? dynamic_cast<TRTTI*>(root->resolve(path)) : nullptr;
}

} // namespace brova
