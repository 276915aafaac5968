// The resource tree as a whole: its root, the folder relative paths resolve against, the
// global variables (found, or made on first use, in the kernel list `usrglobal`), and the
// operations that attach, detach, save and merge resources by dotted name.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/resource.h"

namespace brova {

class TGlobalValue;
class TResourceList;
class TRTTI;

// ---- shared state

TResource* ResourceRoot();
// Frees the previous root.
void SetResourceRoot(std::unique_ptr<TResource> root);
std::unique_ptr<TResource> TakeResourceRoot();

// The folder against which relative `src` paths of parsed text resolve: the program folder
// at boot, the page's folder while a page is open.
const std::string& ResourceBaseDir();
void SetResourceBaseDir(std::string dir);

// Sets the resource folder for a scope and restores the previous one.
class TBaseDirScope {
public:
  explicit TBaseDirScope(std::string dir) : saved_(ResourceBaseDir()) {
    SetResourceBaseDir(std::move(dir));
  }
  ~TBaseDirScope() { SetResourceBaseDir(std::move(saved_)); }
  TBaseDirScope(const TBaseDirScope&) = delete;
  TBaseDirScope& operator=(const TBaseDirScope&) = delete;

private:
  std::string saved_;
};

// The root's list `usrglobal`; null when there is none.
TResourceList* GlobalsList();
// The global value `name` of GlobalsList(); made there (unset) when `create` is set and it
// is missing.
TGlobalValue* GlobalEntry(std::string_view name, bool create);

// ---- globals for the runtime

// The heap slot of the global "$name" resolved from the root (the entry is made on first
// use); null for a name without "$", an empty name, or a path that resolves to nothing.
TValue* GlobalSlotInTree(std::string_view name);
// AssignValue into GlobalSlotInTree(name) when there is a slot.
void SetGlobalInTree(std::string_view name, const TValue& value);
// Keeps the page's declared globals in usr.global: the list is made when missing (nothing
// happens without `usr`); `add` makes an entry with an empty value unless one exists,
// otherwise the entry of that name is removed.
void DeclareGlobalInTree(std::string_view name, bool add);

// ---- lookups

TResourceList* findList(std::string_view path);
TRTTI* findClass(std::string_view path);

} // namespace brova
