#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "compiler/grammar_engine.h"
#include "compiler/lexical_automaton.h"
#include "runtime/statistics.h"

namespace brova {

TLexList::TLexList(const char* sourceStart, const char* sourceEnd)
    : sourceStart_(sourceStart), sourceEnd_(sourceEnd) {}

TLexList::~TLexList() { g_live.tokens -= static_cast<int64_t>(tokens_.size()); }

const TRuleNode* TLexList::RuleOf(const TLexElem& token) const {
  return engine_->LexicalTree()->TopLevel()[token.rule];
}

void TLexList::RemoveTokensOf(const TRuleNode* rule) {
  if (!rule) return;
  size_t before = tokens_.size();
  const uint32_t number = rule->number;
  std::erase_if(tokens_, [number](const TLexElem& t) { return t.rule == number; });
  g_live.tokens -= static_cast<int64_t>(before - tokens_.size());
}

int TLexList::ErrorOffset() const {
  const char* at = lastMatched_ ? lastMatched_ : !tokens_.empty() ? tokens_[0].start : sourceEnd_;
  return static_cast<int>(at - sourceStart_);
}

namespace {

// Whether a rule is matched at byte b by taking b alone, found by a look at the byte: when
// the choices and sequences of that match stay within the nesting bound.
bool TakesByteAlone(const TRuleNode* rule, uint8_t b, int depth) {
  return rule->singles.Has(b) && depth + rule->levels <= kMaxSyntaxDepth;
}

const char* MatchLexical(const TRuleNode* node, const char* p, int depth);

// MatchLexical, with the matches a look at the byte settles made without a call: a single
// byte, no match, or the empty match of an optional or repeated group whose first round
// fails at its first item.
inline const char* Step(const TRuleNode* node, const char* p, int depth) {
  const TRuleNode* rule = node->target;
  auto b = static_cast<uint8_t>(*p);
  if (TakesByteAlone(rule, b, depth)) return p + 1;
  if (!rule->nullable && !rule->starts.Has(b)) return nullptr;
  if (rule->kind == TRuleKind::Sequence && rule->min == 0 && !rule->children.empty() &&
      depth < kMaxSyntaxDepth) {
    const TRuleNode* first = rule->children.front()->target;
    if (!first->nullable && !first->starts.Has(b)) return p;
  }
  return MatchLexical(node, p, depth);
}

// Matches a lexical rule at p; the position after the match, or nullptr. Nothing matches the
// NUL that ends the text, so no match reaches past it.
const char* MatchLexical(const TRuleNode* node, const char* p, int depth) {
  const TRuleNode* rule = node->target;
  auto b = static_cast<uint8_t>(*p);
  if (!rule->nullable && !rule->starts.Has(b)) return nullptr;
  if (TakesByteAlone(rule, b, depth)) return p + 1;
  switch (rule->kind) {
  case TRuleKind::Literal: {
    const std::string& bytes = rule->name;
    for (size_t k = 0; k < bytes.size(); ++k)
      if (p[k] == '\0' || p[k] != bytes[k]) return nullptr;
    return p + bytes.size();
  }
  case TRuleKind::Range:
    return b != 0 && b >= rule->low && b <= rule->high ? p + 1 : nullptr;
  case TRuleKind::Choice:
    if (depth >= kMaxSyntaxDepth) return nullptr;
    for (const TRuleNode* child : rule->children)
      if (const char* q = Step(child, p, depth + 1)) return q;
    return nullptr;
  case TRuleKind::Sequence: {
    if (depth >= kMaxSyntaxDepth) return nullptr;
    int32_t count = 0;
    const char* q = p;
    const TRuleNode* only = rule->children.size() == 1 ? rule->children[0]->target : nullptr;
    // The rounds of a single item that take their byte alone, in one tight loop.
    if (only && depth + 1 + only->levels <= kMaxSyntaxDepth)
      while (count < rule->max && only->singles.Has(static_cast<uint8_t>(*q))) {
        ++q;
        ++count;
      }
    while (count < rule->max) {
      const char* r = q;
      if (only && TakesByteAlone(only, static_cast<uint8_t>(*q), depth + 1)) {
        ++r;
      } else {
        for (const TRuleNode* child : rule->children) {
          r = Step(child, r, depth + 1);
          if (!r) break;
        }
      }
      if (!r) break;
      ++count;
      // A repetition that took nothing would repeat the same way up to the limit.
      if (r == q) {
        count = rule->max;
        break;
      }
      q = r;
    }
    return count >= rule->min ? q : nullptr;
  }
  default:
    return nullptr;
  }
}

// The trees' match at p of `rules` (listed in order) when it beats the best so far: longer,
// or as long and of a rule listed earlier. A match that takes nothing is no token.
void MatchByTrees(const std::vector<const TRuleNode*>& rules, const char* p, uint32_t& best,
                  const char*& bestEnd) {
  for (const TRuleNode* rule : rules) {
    const char* q;
    if (rule->kind == TRuleKind::Literal) {
      // A literal shorter than the best match so far cannot win.
      const std::string& bytes = rule->name;
      if (bytes.size() < static_cast<size_t>(bestEnd - p)) continue;
      size_t k = 0;
      while (k < bytes.size() && p[k] != '\0' && p[k] == bytes[k]) ++k;
      q = k == bytes.size() ? p + k : nullptr;
    } else {
      q = Step(rule, p, 0);
    }
    if (q > p && (q > bestEnd || (q == bestEnd && rule->number < best))) {
      best = rule->number;
      bestEnd = q;
    }
  }
}

} // namespace

std::unique_ptr<TLexList> TYup::Lex(const char* text, std::string_view dropped) {
  return Cut(text, false, dropped);
}

std::unique_ptr<TLexList> TYup::LexByRuleTrees(const char* text) { return Cut(text, true, {}); }

std::pair<uint32_t, const char*> TYup::MatchAt(const char* p, bool byRuleTrees) const {
  // The longest match wins; among equally long ones the rule listed first.
  uint32_t best = TLexicalAutomaton::kNoRule;
  const char* bestEnd = p;
  const auto b = static_cast<uint8_t>(*p);
  const std::vector<const TRuleNode*>* rules = &candidates_[b];
  if (!byRuleTrees && automaton_->HandlesAny()) {
    TLexicalAutomaton::TMatch match = automaton_->Scanner().Longest(p);
    // The automaton repeats a group without limit; where a group may have reached its
    // limit of rounds, the trees decide.
    if (match.stop - p < int64_t{repeatLimit_} - 1) {
      best = match.rule;
      bestEnd = match.end;
      rules = &treeCandidates_[b];
    }
  }
  MatchByTrees(*rules, p, best, bestEnd);
  return {best, bestEnd};
}

std::unique_ptr<TLexList> TYup::Cut(const char* text, bool byRuleTrees,
                                    std::string_view dropped) {
  if (!rulesRead_) BuildRules();
  const TRuleNode* droppedRule = dropped.empty() ? nullptr : LexicalRule(dropped);
  const uint32_t droppedNumber = droppedRule ? droppedRule->number : TLexicalAutomaton::kNoRule;
  if (!text) text = "";
  const char* end = text + std::strlen(text);
  auto list = std::make_unique<TLexList>(text, end);
  list->engine_ = this;
  auto& tokens = list->tokens_;
  // Every token takes at least one byte, so the list never grows past this and is never
  // copied; the room it does not fill is never touched, so it costs no memory.
  tokens.reserve(static_cast<size_t>(end - text));
  // Tokens gather here and join the list in blocks.
  TLexElem block[256];
  TLexElem* const blockEnd = std::end(block);
  TLexElem* out = block;
  auto emit = [&](const char* start, const char* stop, uint32_t rule) {
    if (rule == droppedNumber) return;
    *out++ = TLexElem{start, static_cast<uint32_t>(stop - start), rule};
    if (out == blockEnd) {
      tokens.insert(tokens.end(), block, out);
      out = block;
    }
  };
  const bool scans = !byRuleTrees && automaton_->HandlesAny();
  const TLexicalAutomaton::TScanner scanner =
      scans ? automaton_->Scanner() : TLexicalAutomaton::TScanner();
  // What a byte begins: nothing (kSkip, the automaton's dead state), a scan from the state it
  // leads to, matches of the trees, or the end of the text.
  constexpr uint32_t kSkip = TLexicalAutomaton::kDead, kTrees = UINT32_MAX - 1, kEnd = UINT32_MAX;
  std::array<uint32_t, 256> begins;
  begins[0] = kEnd;
  for (unsigned b = 1; b < 256; ++b)
    begins[b] = candidates_[b].empty()                       ? kSkip
                : scans && treeCandidates_[b].empty() ? scanner.After(static_cast<uint8_t>(b))
                                                            : kTrees;
  const char* p = text;
  for (;;) {
    uint32_t state;
    while ((state = begins[static_cast<uint8_t>(*p)]) == kSkip) ++p;
    if (state < kTrees) {
      TLexicalAutomaton::TMatch match = scanner.Longest(p, state);
      if (match.stop - p < int64_t{repeatLimit_} - 1) {
        if (match.rule == TLexicalAutomaton::kNoRule) {
          ++p;
        } else {
          emit(p, match.end, match.rule);
          p = match.end;
        }
        continue;
      }
    } else if (state == kEnd) {
      break;
    }
    auto [rule, stop] = MatchAt(p, byRuleTrees);
    if (rule == TLexicalAutomaton::kNoRule) {
      ++p;
    } else {
      emit(p, stop, rule);
      p = stop;
    }
  }
  tokens.insert(tokens.end(), block, out);
  g_live.tokens += static_cast<int64_t>(tokens.size());
  return list;
}

} // namespace brova
