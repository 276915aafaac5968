/*
 * Builds and edits the resource tree by dotted name. Each operation splits off the last name,
 * resolves the parent path from ResourceRoot, and then adds, removes or saves there. New class and
 * link nodes get a starter file written when theirs is missing. Every file write goes through
 * platform::ReplaceFile, and a failure is reported by message. uniqueChildName derives a free "_N"
 * name from the numbers already in use, and mergeMissing copies in absent children as clones.
 */
#include "resources/tree_operations.h"

#include <algorithm>
#include <fstream>

#include "platform/file_replacement.h"
#include "platform/message_sink.h"
#include "resources/resource_reader.h"
#include "runtime/class_record.h"
#include "runtime/global_value.h"
#include "runtime/resource_list.h"
#include "runtime/text_case.h"
#include "tools/markup.h"
#include "tools/path_functions.h"
#include "tools/translate.h"

namespace brova {
namespace {

// The parent path and the last name of a dotted name.
std::pair<std::string_view, std::string_view> SplitLast(std::string_view dottedName) {
  // The last dot splits the name, so "a.b.c" gives ("a.b", "c"); a name without a dot gives an
  // empty parent path.
  size_t dot = dottedName.rfind('.');
  if (dot == std::string_view::npos) return {std::string_view(), dottedName};
  return {dottedName.substr(0, dot), dottedName.substr(dot + 1)};
}

// Here "exists" means the file opens for reading.
bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

// A saved resource file replaces the old one whole, so a failed save never loses the old one.
bool WriteFile(const std::string& path, const std::string& text) {
  if (platform::ReplaceFile(path, text)) return true;
  platform::ShowMessage(path + Translate(" cannot be written."));
  return false;
}

// A trailing "_" and digits: the number, or -1 when the name has none.
long long TrailingNumber(std::string_view name, size_t* numberStart = nullptr) {
  // Scans back over trailing digits. "item_12" gives 12 with *numberStart at 4, the "_". "item",
  // "12" and "item_" all give -1 and leave *numberStart untouched.
  size_t end = name.size(), i = end;
  while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
  if (i == end || i == 0 || name[i - 1] != '_') return -1;
  long long n = 0;
  for (size_t k = i; k < end; ++k) {
    n = n * 10 + (name[k] - '0');
    // Since n is at most 10^15 before each step, n * 10 + 9 stays well inside long long.
    if (n > 1000000000000000LL) n = 1000000000000000LL; // keeps N + 1 in range
  }
  if (numberStart) *numberStart = i - 1;
  return n;
}

} // namespace

// ---- building and changing the tree

TResource* newResourceNode(const std::string& path, std::string_view dottedName, TNodeKind kind) {
  TResource* root = ResourceRoot();
  if (!root) return nullptr;
  auto [parentPath, last] = SplitLast(dottedName);
  TResource* parent = root->resolve(parentPath);
  if (!parent) return nullptr;
  // An empty path gives a node with no file.
  std::string file =
      path.empty() ? std::string() : ResolveExistingPath(JoinPath(path, ResourceBaseDir()));
  std::unique_ptr<TResource> made;
  switch (kind) {
  case TNodeKind::List: made = std::make_unique<TResourceList>(); break;
  case TNodeKind::GlobalValue: {
    auto g = std::make_unique<TGlobalValue>(last);
    g->initText = "0";
    made = std::move(g);
    break;
  }
  case TNodeKind::Class: {
    // Only a class with a path gets a starter source; a class with an empty path keeps an empty
    // src.
    if (!file.empty() && !FileExists(file)) WriteFile(file, "extends classes.lang.Object;\r\n");
    TSGML element("class");
    element.setAttr("name", last);
    element.setAttr("src", file);
    // Made through createResource, so TRTTI::readFrom runs and the class can enter the alias table
    // under its name. The base folder is empty because the src is already resolved.
    made = createResource(element, std::string());
    break;
  }
  case TNodeKind::Link:
    if (file.empty()) return nullptr;
    // The starter file is an empty resourcelist named after the last name.
    if (!FileExists(file))
      WriteFile(file, ElementLine("resourcelist", {{"name", std::string(last)}}, false) +
                          "\r\n</resourcelist>\r\n");
    made = loadResourceFile(file);
    break;
  }
  // A linked file on the reading stack yields null, and then nothing is attached.
  if (!made) return nullptr;
  // Name and src are set after creation, replacing whatever name the linked file's list gave
  // itself.
  made->name = std::string(last);
  made->src = file;
  return parent->add(std::move(made));
}

TResource* attachResource(std::string_view dottedName, std::unique_ptr<TResource> resource) {
  TResource* root = ResourceRoot();
  if (!root || !resource) return nullptr;
  auto [parentPath, last] = SplitLast(dottedName);
  TResource* parent = root->resolve(parentPath);
  // On this return the unique_ptr goes out of scope and frees the resource.
  if (!parent) return nullptr;
  resource->name = std::string(last);
  return parent->add(std::move(resource));
}

void detachResource(std::string_view dottedName) {
  TResource* root = ResourceRoot();
  TResource* r = root ? root->resolve(dottedName) : nullptr;
  // The root has no parent, so detaching it does nothing.
  if (r && r->parent) r->parent->remove(r);
}

std::string SavedText(TResource& resource) {
  std::vector<std::string> lines;
  resource.save(lines, "");
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

bool saveResource(std::string_view dottedName) {
  TResource* root = ResourceRoot();
  TResource* r = root ? root->resolve(dottedName) : nullptr;
  if (!r || r->src.empty()) {
    platform::ShowMessage(std::string(dottedName) + Translate(" Cannot be saved."));
    return false;
  }
  // Reading a file resolves its relative paths against the file's folder, so they are
  // written relative to that folder too.
  std::string file = r->src;
  std::string text;
  {
    // The text is made inside the scope, so each RelativePath in save is computed against the
    // file's folder; the scope ends before the write.
    TBaseDirScope scope(ParentFolder(file));
    text = SavedText(*r);
  }
  return WriteFile(file, text);
}

std::string uniqueChildName(const TResource& list, std::string_view name) {
  if (!list.findChild(name)) return std::string(name);
  size_t cut = name.size();
  // A name with no "_digits" suffix keeps cut at its full length.
  TrailingNumber(name, &cut);
  std::string base = FoldCase(name.substr(0, cut));
  long long largest = 0;
  // The iterator is not const; the walk only reads.
  auto it = const_cast<TResource&>(list).iterator();
  while (it && it->hasNext()) {
    const TResource* child = it->next();
    // Matching is by case-folded substring. With children "btn", "btn_2" and "mybtn_5", the name
    // "btn" gives base "btn", all three match, the largest number is 5, and the result is "btn_6".
    if (FoldCase(child->name).find(base) == std::string::npos) continue;
    // largest starts at 0, so a child without a number (-1) never lowers it.
    largest = std::max(largest, TrailingNumber(child->name));
  }
  // The prefix keeps the caller's letter case; only the comparison folds it.
  return std::string(name.substr(0, cut)) + "_" + std::to_string(largest + 1);
}

bool mergeMissing(TResource& target, TResource& source) {
  // Collected first, so merging a list into itself (or into its own child) stays finite.
  std::vector<TResource*> children;
  for (auto it = source.iterator(); it && it->hasNext();) children.push_back(it->next());
  bool added = false;
  for (TResource* child : children) {
    if (target.findChild(child->name)) continue;
    // Each child is copied by CloneResource; a clone that comes back null is skipped.
    if (auto copy = CloneResource(*child))
      if (target.add(std::move(copy))) added = true;
  }
  return added;
}

} // namespace brova
