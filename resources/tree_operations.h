// The operations that build and change the resource tree by dotted name: attach, detach,
// save to files and merge.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "runtime/resource_tree.h"

namespace brova {

// ---- building and changing the tree

enum class TNodeKind { List, GlobalValue, Class, Link };

// Makes a resource of `kind` whose src is `path` (resolved against the resource folder) and
// attaches it under the parent path of `dottedName` with its last name. A class whose source
// is missing gets one ("extends classes.lang.Object;"); a link to a missing file gets an
// empty list file. Returns the attached resource; null (and nothing kept) when the parent
// path resolves to nothing or the linked file gives no resource.
TResource* newResourceNode(const std::string& path, std::string_view dottedName, TNodeKind kind);

// Renames the resource to the last name of `dottedName` and adds it under the parent path.
// Returns it, or null when there is no parent (the resource is then freed).
TResource* attachResource(std::string_view dottedName, std::unique_ptr<TResource> resource);
// Removes the resource at `dottedName` from its parent and frees it.
void detachResource(std::string_view dottedName);

// Writes the resource to its `src` with CR LF after every line, relative paths made against
// the file's own folder. A resource without `src` shows "... Cannot be saved.".
bool saveResource(std::string_view dottedName);
// The resource's lines joined with CR LF after each, as saveResource writes them.
std::string SavedText(TResource& resource);

// `name` when no child of `list` has it; otherwise the base (without a trailing "_digits")
// followed by "_" and one more than the largest such number among the children whose name
// contains the base.
std::string uniqueChildName(const TResource& list, std::string_view name);
// Adds to `target` a clone of every child of `source` whose name `target` lacks; whether
// anything was added.
bool mergeMissing(TResource& target, TResource& source);

} // namespace brova
