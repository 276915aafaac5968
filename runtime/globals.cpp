/*
 * Routes global-variable access through three hooks installed from outside: names starting with
 * '$' resolve to value slots, declarations pass to the declarer, and text is evaluated by the
 * snippet runner. Until the matching setter has been called, lookups return null and the other
 * calls do nothing.
 */
#include "runtime/globals.h"

#include "tools/regular_expression.h"

namespace brova {
namespace {
std::function<TValue*(std::string_view)> g_resolver;
std::function<void(std::string_view, bool)> g_declarer;
std::function<void(const std::string&)> g_snippetRunner;
} // namespace

TValue* GlobalSlot(std::string_view name) {
  // A name without the leading '$' is never handed to the resolver.
  if (name.empty() || name[0] != '$' || !g_resolver) return nullptr;
  return g_resolver(name);
}

void SetGlobal(std::string_view name, const TValue& value) {
  if (TValue* slot = GlobalSlot(name)) AssignValue(*slot, value);
}

void DeclareGlobal(std::string_view name, bool add) {
  if (g_declarer) g_declarer(name, add);
}

TValue* EvaluateToValue(std::string_view text) {
  if (!g_snippetRunner) return nullptr;
  // The text is evaluated by assigning it to a scratch global; the slot returned is that global's,
  // so the next call overwrites it.
  g_snippetRunner("extends Object; $_tmp_valueOf=" + std::string(text) + ";");
  return GlobalSlot("$_tmp_valueOf");
}

void SetGlobalResolver(std::function<TValue*(std::string_view)> resolver) {
  g_resolver = std::move(resolver);
}
void SetGlobalDeclarer(std::function<void(std::string_view, bool)> declarer) {
  g_declarer = std::move(declarer);
}
void SetSnippetRunner(std::function<void(const std::string&)> runner) {
  g_snippetRunner = std::move(runner);
}

bool IsValidGlobalName(std::string_view name) {
  if (name.empty()) return false;
  // \z rather than $: "$" would also accept a name ending in a line feed.
  return GeneralRegExp().Match("/^\\$([\\_A-Za-z0-9]|([\\x80-\\x9f\\xa0-\\xff].))*\\z/", name);
}

} // namespace brova
