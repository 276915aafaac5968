/*
 * Implements the owning child list. Children sit in a vector in insertion order. A
 * case-insensitive index maps each name to its first child; it is built on demand and marked stale
 * by take and childRenamed. Tree-wide operations (initialisation, saving, marking, sweeping, name
 * listing and visiting) recurse into the children in list order. The iterator walks by position,
 * and its removeCurrent steps back so that the child after the removed one comes next.
 */
#include "runtime/resource_list.h"

#include <algorithm>

namespace brova {

TResourceList::~TResourceList() {
  // Unlinked first, so nothing found through the list during a child's teardown is half gone.
  std::vector<std::unique_ptr<TResource>> children;
  children.swap(children_);
  index_.clear();
  // Reset explicitly so the children are freed in list order.
  for (auto& c : children) c.reset();
}

std::unique_ptr<TIterator> TResourceList::iterator() {
  return std::make_unique<TResListIterator>(*this);
}

TResource* TResourceList::add(std::unique_ptr<TResource> child) {
  if (!child) return nullptr;
  TResource* raw = child.get();
  // A null child is ignored, and the list becomes the child's parent. A valid index is updated in
  // place rather than invalidated.
  raw->parent = this;
  children_.push_back(std::move(child));
  if (indexValid_) index_.emplace(raw->name, raw); // an earlier child of that name stays first
  return raw;
}

void TResourceList::buildIndex() const {
  index_.clear();
  index_.reserve(children_.size());
  for (const auto& c : children_) index_.emplace(c->name, c.get());
  indexValid_ = true;
}

TResource* TResourceList::findChild(std::string_view childName) const {
  // At most two attempts. If a hit's current name no longer matches, the index is rebuilt once.
  // Example: a child "Foo" whose name is set to "Bar" directly stays under the key "Foo".
  // findChild("foo") sees "Bar", rebuilds, and then misses or finds another "Foo".
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!indexValid_) buildIndex();
    auto it = index_.find(childName);
    // A miss is trusted. A child renamed to this name without childRenamed is not found until
    // something forces a rebuild.
    if (it == index_.end()) return nullptr;
    // A child renamed without rename() leaves a stale entry behind; a rebuild mends it.
    if (SameTextIgnoringCase(it->second->name, childName)) return it->second;
    indexValid_ = false;
  }
  return nullptr;
}

std::unique_ptr<TResource> TResourceList::take(TResource* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [child](const auto& c) { return c.get() == child; });
  // A pointer not owned by this list gives null, so remove of a stranger frees nothing.
  if (it == children_.end()) return nullptr;
  std::unique_ptr<TResource> out = std::move(*it);
  children_.erase(it);
  indexValid_ = false;
  out->parent = nullptr;
  return out;
}

void TResourceList::remove(TResource* child) { take(child).reset(); }

void TResourceList::initPass(TInitContext& ctx) {
  // The size is reread on every step, so a child added during a pass is visited in that same pass.
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->initPass(ctx);
}

void TResourceList::save(std::vector<std::string>& lines, const std::string& indent) {
  // Example: with indent "  ", the list is written as '  <resourcelist name="x">'. Its children
  // follow one space deeper, then the closing tag.
  lines.push_back(indent + ElementLine("resourcelist", {{"name", name}}, false));
  const std::string inner = indent + " ";
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->save(lines, inner);
  lines.push_back(indent + "</resourcelist>");
}

void TResourceList::releaseObjects() {
  TResource::releaseObjects();
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->releaseObjects();
}

void TResourceList::gcMark() {
  TResource::gcMark();
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->gcMark();
}

void TResourceList::gcSweep() {
  TResource::gcSweep();
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->gcSweep();
}

void TResourceList::listNames(std::vector<std::string>& lines, const std::string& path) {
  // The root list has an empty path and appears as "<root>". Its children get bare names; deeper
  // resources get dotted paths.
  lines.push_back(path.empty() ? "<root>" : path);
  for (size_t i = 0; i < children_.size(); ++i) {
    TResource* c = children_[i].get();
    c->listNames(lines, path.empty() ? c->name : path + "." + c->name);
  }
}

void TResourceList::accept(TResourceIterator& visitor) {
  visitor.visit(*this);
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->accept(visitor);
}

TResource* TResListIterator::next() {
  if (!hasNext()) return nullptr;
  return list_.children_[next_++].get();
}

void TResListIterator::removeCurrent() {
  // Does nothing before the first next(). Otherwise it steps back onto the returned child, so
  // after remove shifts the vector, next() yields the following child.
  if (next_ == 0) return;
  --next_;
  list_.remove(list_.children_[next_].get());
}

} // namespace brova
