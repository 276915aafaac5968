/*
 * Keeps the current engine pointer, manages parse-tree lifetimes and builds the engine's rule
 * tables. While a TSyntaxTree has a root, it owns an arena of nodes and counts toward the
 * live-node statistic and the live-parse count. Reset gives both counts back once. BuildRules
 * reads both rule texts, applies the repeat limit and derives per-byte candidate token rules
 * before storing anything on the engine.
 */
#include "compiler/grammar_engine.h"

#include <algorithm>
#include <utility>

#include "compiler/lexical_automaton.h"
#include "compiler/rule_reader.h"
#include "runtime/statistics.h"

namespace brova {

namespace {
TYup* g_engine = nullptr;
} // namespace

TSyntaxTree::~TSyntaxTree() { Reset(); }

// The moved-from tree is left with a null root, so its destructor's Reset returns early and the
// counts are given back only once.
TSyntaxTree::TSyntaxTree(TSyntaxTree&& other) noexcept
    : arena_(std::move(other.arena_)), root_(std::exchange(other.root_, nullptr)),
      nodes_(std::exchange(other.nodes_, 0)) {}

TSyntaxTree& TSyntaxTree::operator=(TSyntaxTree&& other) noexcept {
  if (this != &other) {
    // The held tree is released first, so its counts are subtracted before the new tree's are
    // taken over.
    Reset();
    arena_ = std::move(other.arena_);
    root_ = std::exchange(other.root_, nullptr);
    nodes_ = std::exchange(other.nodes_, 0);
  }
  return *this;
}

void TSyntaxTree::Reset() {
  if (!root_) return;
  root_ = nullptr;
  // Replacing the arena frees every node it held.
  arena_ = TNodeArena();
  g_live.syntaxNodes -= std::exchange(nodes_, 0);
  --TYup::liveParses_;
}

// The newest engine becomes current. Destroying an older engine leaves the newer one registered.
TYup::TYup() { g_engine = this; }

TYup::~TYup() {
  if (g_engine == this) g_engine = nullptr;
}

TYup* TYup::Current() { return g_engine; }

// Both trees are built before either is kept: a text that fails leaves the engine unbuilt,
// and the next Lex tries again.
void TYup::BuildRules() {
  std::unique_ptr<TRuleTree> lexical = ReadLexicalRules(lexNode_);
  std::vector<std::unique_ptr<TResultList>> prototypes;
  std::unique_ptr<TRuleTree> grammar =
      ReadGrammarRules(gramNode_, *lexical, OnCreateList, prototypes);
  // Every node whose max equals kRepeatLimit takes the engine's limit instead.
  if (repeatLimit_ != kRepeatLimit)
    for (TRuleTree* tree : {lexical.get(), grammar.get()})
      for (TRuleNode& node : tree->nodes)
        if (node.max == kRepeatLimit) node.max = repeatLimit_;

  std::vector<const TRuleNode*> tokenRules;
  for (const TRuleNode* rule : lexical->TopLevel()) {
    // Rules from *Stop onward are references only and never produce tokens.
    if (rule->name == "*Stop") break;
    tokenRules.push_back(rule);
  }
  auto automaton = std::make_unique<TLexicalAutomaton>(tokenRules);
  std::array<std::vector<const TRuleNode*>, 256> candidates, treeCandidates;
  // Byte 0 is skipped because it ends the NUL-terminated input. Rules the automaton cannot handle
  // are also listed for matching by the rule trees.
  for (const TRuleNode* rule : tokenRules)
    for (unsigned b = 1; b < 256; ++b)
      if (rule->first.Has(static_cast<uint8_t>(b))) {
        candidates[b].push_back(rule);
        if (!automaton->Handles(rule->number)) treeCandidates[b].push_back(rule);
      }

  lexical_ = std::move(lexical);
  grammar_ = std::move(grammar);
  prototypes_ = std::move(prototypes);
  candidates_ = std::move(candidates);
  treeCandidates_ = std::move(treeCandidates);
  automaton_ = std::move(automaton);
  // The parser maker runs last, once the engine's trees are in place for it to use.
  predictive_ = OnBuildParser ? OnBuildParser(*this) : nullptr;
  rulesRead_ = true;
}

const TRuleNode* TYup::LexicalRule(std::string_view name) const {
  if (!lexical_) return nullptr;
  for (const TRuleNode* rule : lexical_->TopLevel())
    if (rule->name == name) return rule;
  return nullptr;
}

std::vector<std::string> SplitRuleLines(std::string_view text) {
  std::vector<std::string> lines;
  // A final line feed adds no empty line: "a\nb\n" gives "a" and "b", while "a\n\nb" keeps an
  // empty middle line.
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

} // namespace brova
