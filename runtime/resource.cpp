/*
 * Implements the base resource: the lifetime of its script wrapper, reading from markup, lookup by
 * dotted path, repeated initialisation passes, and the collector and naming hooks that lists
 * extend. The wrapper lives in a heap cell. scriptObject makes it lazily through the snippet
 * evaluator, passing values through the scratch globals $_1 and $_2. The destructor uses $_1 again
 * to call onDestroy, so both need a root that can resolve those globals. resolve walks children by
 * name and, only at the root, falls back to class aliases and globals.
 */
#include "runtime/resource.h"

#include "platform/message_sink.h"
#include "runtime/alias_table.h"
#include "runtime/class_record.h"
#include "runtime/global_value.h"
#include "runtime/progress_note.h"
#include "runtime/resource_list.h"
#include "runtime/resource_tree.h"
#include "runtime/snippet_evaluator.h"
#include "tools/errors.h"
#include "tools/markup.h"
#include "tools/path_functions.h"
#include "tools/translate.h"

namespace brova {

TCollectorHooks& CollectorHooks() {
  static TCollectorHooks hooks;
  return hooks;
}

// The wrapper starts cleared, so the first scriptObject call sees a non-object and builds one.
TResource::TResource() : TNativeObject(kKind) { ClearValue(wrapper()); }

TResource::~TResource() {
  Aliases().Forget(this);
  TValue& w = wrapper();
  if (!IsLiveInstanceValue(w)) return; // forgotten, or its class already freed its block
  try {
    // Without a tree to hold $_1 (the whole tree going away) the script is not told.
    TValue* arg = HasSnippetEvaluator() ? GlobalSlotInTree("$_1") : nullptr;
    if (arg) {
      // The wrapper is copied into the shared scratch global so that the snippet can reach it by
      // name.
      AssignValue(*arg, w);
      EvaluateSnippet("$_1.onDestroy();");
    }
    // Checked again because onDestroy runs script that may already have released the block.
    if (IsLiveInstanceValue(w)) SetInt(w, 0);
  } catch (const std::exception& e) {
    // An exception must not leave a destructor, so a failing onDestroy only shows a message.
    platform::ShowMessage(e.what());
  }
}

void TResource::readFrom(const TSGML& element, const std::string& baseDir) {
  name = element.getAttr("name");
  const std::string& s = element.getAttr("src");
  // An empty src attribute leaves src as it was.
  if (!s.empty()) src = ResolveExistingPath(JoinPath(s, baseDir));
}

TValue& TResource::scriptObject() {
  TValue& w = wrapper();
  if (w.kind == vtObject || !HasSnippetEvaluator()) return w;
  TValue* arg = GlobalSlotInTree("$_1");
  TValue* made = GlobalSlotInTree("$_2");
  if (!arg || !made) return w;
  // The snippet's result is copied into the wrapper only when it returns 0. After a compile or
  // runtime error the wrapper stays unset, and the next call tries again.
  AssignValue(*arg, NativeValue(Handle()));
  if (EvaluateSnippet("$_2=new BuiltInResource($_1);") == 0) AssignValue(w, *made);
  return w;
}

TResource* TResource::resolve(std::string_view path) {
  TResource* at = this;
  for (;;) {
    if (path.empty()) return at;
    size_t dot = path.find('.');
    std::string_view head = path.substr(0, dot);
    TResource* child = at->findChild(head);
    if (dot != std::string_view::npos) {
      if (!child) return nullptr;
      at = child;
      path.remove_prefix(dot + 1);
      continue;
    }
    // Aliases and globals are consulted only for a single name looked up from the root itself. For
    // example, "$x" at the root with no child "$x" goes to GlobalEntry with create set, so the
    // global is made in usrglobal.
    if (child || at != ResourceRoot()) return child;
    if (TRTTI* cls = Aliases().Get(head)) return cls;
    if (!head.empty() && head[0] == '$') return GlobalEntry(head, true);
    return nullptr;
  }
}

bool TResource::initialize() {
  // Starting at -1 means the first pass can never count as making no progress.
  int previousDone = -1;
  for (;;) {
    TInitContext ctx;
    initPass(ctx);
    if (ctx.failed > 0) {
      std::string text = Translate("Initialization Failed");
      ProgressNote(text);
      throw EScriptError(text);
    }
    if (ctx.pending == 0) return true;
    // Without a new completion another pass cannot help; the guard also bounds the passes.
    if (ctx.done <= previousDone) throw EScriptError(Translate("Recursive Inheritance"));
    previousDone = ctx.done;
  }
}

void TResource::releaseObjects() {
  TValue& w = wrapper();
  if (w.kind == vtObject || w.kind == vtNative) ClearValue(w);
}

void TResource::gcMark() {
  // Does nothing until the collector installs markValue.
  if (auto mark = CollectorHooks().markValue) mark(wrapper());
}

void TResource::listNames(std::vector<std::string>& lines, const std::string& path) {
  lines.push_back(path);
}

void TResource::rename(std::string newName) {
  name = std::move(newName);
  // Only a list parent keeps a name index, so only a list is told.
  if (auto* list = dynamic_cast<TResourceList*>(parent)) list->childRenamed();
}

std::string TResource::dottedPath() const {
  std::string path;
  // The root is left out because it has no parent. For example, $player under gen under usr gives
  // "usr.gen.$player".
  for (const TResource* r = this; r->parent; r = r->parent)
    path = path.empty() ? r->name : r->name + "." + path;
  return path;
}

bool IsLiveInstanceValue(const TValue& v) {
  if (v.kind != vtObject) return false;
  const TfObject* obj = ObjectPtr(v);
  // A released object fails here before its class is looked up.
  if (obj->refCount <= 0) return false;
  const TRTTI* cls = ClassById(obj->cls);
  if (!cls || !cls->hasPool) return false;
  // The instance counts as live only if its block address is still listed in its class's pool.
  for (HeapAddr b : cls->pool)
    if (b == v.u) return true;
  return false;
}

std::string ElementLine(std::string_view tag, const TAttrList& attrs, bool selfClosed) {
  std::string line = "<";
  line += tag;
  for (const auto& [n, v] : attrs) {
    line += ' ';
    line += n;
    line += "=\"";
    line += escapeAttr(v);
    line += '"';
  }
  line += selfClosed ? "/>" : ">";
  return line;
}

} // namespace brova
