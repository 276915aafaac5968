/*
 * Thin adapters that give the natives access to runtime globals, the snippet evaluator and
 * built-in lists.
 */
#include "natives/script_services.h"

#include "natives/array_natives.h"
#include "runtime/globals.h"
#include "runtime/snippet_evaluator.h"

namespace brova::natives {

int EvaluateSnippet(const std::string& text) {
  // Without an evaluator, reports 1, the "did not compile" code.
  if (!HasSnippetEvaluator()) return 1;
  return brova::EvaluateSnippet(text, true);
}

TValue* ResolveGlobal(std::string_view name) { return GlobalSlot(name); }

bool CanMakeLists() { return HasSnippetEvaluator(); }

NativeHandle MakeList(std::vector<TValue>&& items) { return NewElementList(std::move(items)); }

TValue* EvaluateExpression(const std::string& expression) {
  TValue* slot = ResolveGlobal("$_tmp_valueOf");
  if (!slot) return nullptr;
  // The evaluation status is ignored, so when the expression fails the slot keeps its previous
  // value.
  EvaluateSnippet("extends Object; $_tmp_valueOf=" + expression + ";");
  return slot;
}

} // namespace brova::natives
