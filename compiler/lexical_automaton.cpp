#include "compiler/lexical_automaton.h"

#include <algorithm>
#include <bitset>
#include <map>
#include <optional>
#include <unordered_map>

#include "compiler/yup.h"

namespace brova {

namespace {

using TBytes = std::bitset<256>;

// Bounds on the work of building: past them the rule, or the whole automaton, is left to the
// rule trees.
constexpr size_t kMaxNfaStates = 1 << 16;
constexpr size_t kMaxDfaStates = 4096;

// Of a rule as a regular expression: the bytes that can begin a match that takes any, and
// whether it matches the empty text. Both may say more than the truth, never less.
struct TInfo {
  TBytes first;
  bool nullable = false;
};

struct TNfaState {
  std::vector<uint32_t> empty; // moves that take no byte
  uint8_t low = 1, high = 0;   // the bytes that lead to `next`; none when low > high
  uint32_t next = 0;
  uint32_t accepts = TLexicalAutomaton::kNoRule;
};

struct TFragment {
  uint32_t in, out;
};

// Turns rules into one automaton with empty moves, checking on the way that the rule trees'
// way of matching gives the longest match of the rule read as a regular expression. The trees
// take the first alternative of a choice that matches and repeat a group while a round
// matches, never going back to try another way. Where every choice and every repeat is
// settled by the next byte (alternatives begin with different bytes, only the last may match
// nothing, and neither they nor a repeated group may begin with a byte that can follow), the
// trees follow the one way the longest match is read, and at its end every further attempt
// fails, for it would make a longer match.
class TNfaBuilder {
public:
  std::vector<TNfaState> states;

  // The rule's automaton, its end accepting rule `number`; nullopt when the rule cannot be
  // taken (then nothing is added).
  std::optional<uint32_t> AddRule(const TRuleNode* rule, uint32_t number) {
    if (ReachesCycle(rule)) return std::nullopt;
    const size_t before = states.size();
    failed_ = false;
    TFragment f = Build(rule, TBytes(), 0);
    if (failed_) {
      states.resize(before);
      return std::nullopt;
    }
    states[f.out].accepts = number;
    return f.in;
  }

private:
  uint32_t NewState() {
    if (states.size() >= kMaxNfaStates) failed_ = true;
    states.emplace_back();
    return static_cast<uint32_t>(states.size() - 1);
  }
  void Link(uint32_t from, uint32_t to) { states[from].empty.push_back(to); }

  // Only for rules that reach no cycle.
  const TInfo& Info(const TRuleNode* node);
  bool ReachesCycle(const TRuleNode* node);
  TFragment Build(const TRuleNode* node, const TBytes& follow, int depth);
  TFragment Round(const TRuleNode* rule, const TBytes& follow, int depth);

  enum class TWalk : uint8_t { Open, Acyclic, Cyclic };

  bool failed_ = false;
  std::unordered_map<const TRuleNode*, TInfo> info_;
  std::unordered_map<const TRuleNode*, TWalk> walk_;
};

const TInfo& TNfaBuilder::Info(const TRuleNode* node) {
  const TRuleNode* rule = node->target;
  // References to the elements of an unordered map stay valid while it grows.
  auto [it, inserted] = info_.try_emplace(rule);
  TInfo& info = it->second;
  if (!inserted) return info;
  switch (rule->kind) {
  case TRuleKind::Literal:
    if (rule->name.find('\0') == std::string::npos) {
      info.nullable = rule->name.empty();
      if (!info.nullable) info.first.set(static_cast<uint8_t>(rule->name[0]));
    }
    break;
  case TRuleKind::Range:
    for (unsigned b = std::max<unsigned>(rule->low, 1); b <= rule->high; ++b) info.first.set(b);
    break;
  case TRuleKind::Choice:
    for (const TRuleNode* child : rule->children) {
      const TInfo& c = Info(child);
      info.first |= c.first;
      info.nullable |= c.nullable;
    }
    break;
  case TRuleKind::Sequence:
    info.nullable = true;
    for (const TRuleNode* child : rule->children) {
      const TInfo& c = Info(child);
      info.first |= c.first;
      if (!c.nullable) {
        info.nullable = false;
        break;
      }
    }
    info.nullable |= rule->min == 0;
    break;
  default:
    break;
  }
  return info;
}

bool TNfaBuilder::ReachesCycle(const TRuleNode* node) {
  const TRuleNode* rule = node->target;
  auto [it, inserted] = walk_.try_emplace(rule, TWalk::Open);
  if (!inserted) return it->second != TWalk::Acyclic;
  bool cycle = false;
  for (const TRuleNode* child : rule->children) cycle = cycle || ReachesCycle(child);
  walk_[rule] = cycle ? TWalk::Cyclic : TWalk::Acyclic;
  return cycle;
}

// `follow`: the bytes that may come next within the rule (the end of the rule adds none).
TFragment TNfaBuilder::Build(const TRuleNode* node, const TBytes& follow, int depth) {
  const TRuleNode* rule = node->target;
  const uint32_t in = NewState();
  if (failed_) return {in, in};
  switch (rule->kind) {
  case TRuleKind::Literal: {
    if (rule->name.find('\0') != std::string::npos) return {in, NewState()};
    uint32_t at = in;
    for (char c : rule->name) {
      uint32_t next = NewState();
      states[at].low = states[at].high = static_cast<uint8_t>(c);
      states[at].next = next;
      at = next;
    }
    return {in, at};
  }
  case TRuleKind::Range: {
    uint32_t out = NewState();
    states[in].low = std::max<uint8_t>(rule->low, 1);
    states[in].high = rule->high;
    states[in].next = out;
    return {in, out};
  }
  case TRuleKind::Choice: {
    if (depth >= kMaxSyntaxDepth) break;
    TBytes seen;
    bool nullable = false;
    for (size_t i = 0; i < rule->children.size(); ++i) {
      const TInfo& c = Info(rule->children[i]);
      if ((seen & c.first).any() || (c.nullable && i + 1 != rule->children.size())) {
        failed_ = true;
        return {in, in};
      }
      seen |= c.first;
      nullable = c.nullable;
    }
    if (nullable && (seen & follow).any()) break;
    const uint32_t out = NewState();
    for (const TRuleNode* child : rule->children) {
      TFragment f = Build(child, follow, depth + 1);
      Link(in, f.in);
      Link(f.out, out);
    }
    return {in, out};
  }
  case TRuleKind::Sequence: {
    if (depth >= kMaxSyntaxDepth) break;
    const bool repeats = rule->max > 1;
    if ((rule->min != 0 && rule->min != 1) || (rule->max != 1 && rule->max != kRepeatLimit))
      break;
    TInfo round;
    round.nullable = true;
    for (const TRuleNode* child : rule->children) {
      const TInfo& c = Info(child);
      round.first |= c.first;
      if (!c.nullable) {
        round.nullable = false;
        break;
      }
    }
    const bool optional = rule->min == 0 || repeats;
    if ((repeats && round.nullable) || (optional && (round.first & follow).any())) break;
    TFragment body = Round(rule, repeats ? follow | round.first : follow, depth);
    const uint32_t out = NewState();
    Link(in, body.in);
    Link(body.out, out);
    if (repeats) Link(body.out, body.in);
    if (rule->min == 0) Link(in, out);
    return {in, out};
  }
  default:
    return {in, NewState()};
  }
  failed_ = true;
  return {in, in};
}

// One round of a sequence: its items one after the other.
TFragment TNfaBuilder::Round(const TRuleNode* rule, const TBytes& follow, int depth) {
  const uint32_t in = NewState();
  uint32_t at = in;
  const std::vector<TRuleNode*>& items = rule->children;
  for (size_t i = 0; i < items.size() && !failed_; ++i) {
    TBytes next = follow;
    for (size_t j = items.size(); j-- > i + 1;) {
      const TInfo& c = Info(items[j]);
      if (!c.nullable) next.reset();
      next |= c.first;
    }
    TFragment f = Build(items[i], next, depth + 1);
    Link(at, f.in);
    at = f.out;
  }
  return {in, at};
}

} // namespace

TLexicalAutomaton::TLexicalAutomaton(const std::vector<const TRuleNode*>& rules) {
  TNfaBuilder nfa;
  struct TStart {
    uint32_t state;
    TBytes first;
  };
  std::vector<TStart> starts;
  for (const TRuleNode* rule : rules) {
    std::optional<uint32_t> in = nfa.AddRule(rule, rule->number);
    if (!in) continue;
    if (handled_.size() <= rule->number) handled_.resize(rule->number + 1);
    handled_[rule->number] = true;
    TBytes first;
    for (unsigned b = 1; b < 256; ++b) first[b] = rule->first.Has(static_cast<uint8_t>(b));
    starts.push_back({*in, first});
  }
  if (starts.empty()) return;

  // Classes of bytes: a new class begins wherever a move's range or a rule's first bytes
  // begin or end. The NUL that ends the text has a class of its own, which leads nowhere.
  std::bitset<257> cut;
  cut[0] = cut[1] = true;
  for (const TNfaState& s : nfa.states)
    if (s.low <= s.high) cut[s.low] = cut[s.high + 1u] = true;
  for (const TStart& s : starts)
    for (unsigned b = 2; b < 256; ++b)
      if (s.first[b] != s.first[b - 1]) cut[b] = true;
  std::vector<uint8_t> representative;
  for (unsigned b = 0, cls = 0; b < 256; ++b) {
    if (cut[b] && b > 0) ++cls;
    if (cut[b]) representative.push_back(static_cast<uint8_t>(b));
    classOf_[b] = static_cast<uint8_t>(cls);
  }
  const uint32_t classes = static_cast<uint32_t>(representative.size());

  // Sets of automaton states, closed under the moves that take no byte, become the states
  // of the deterministic automaton.
  using TSet = std::vector<uint32_t>;
  std::vector<char> inSet(nfa.states.size(), 0);
  auto close = [&](TSet& set) {
    size_t kept = 0;
    for (uint32_t s : set)
      if (!inSet[s]) {
        inSet[s] = 1;
        set[kept++] = s;
      }
    set.resize(kept);
    for (size_t i = 0; i < set.size(); ++i)
      for (uint32_t to : nfa.states[set[i]].empty)
        if (!inSet[to]) {
          inSet[to] = 1;
          set.push_back(to);
        }
    for (uint32_t s : set) inSet[s] = 0;
    std::sort(set.begin(), set.end());
  };
  // Adds to `into`, by class of bytes, the states that class leads to from `from`.
  auto move = [&](const TSet& from, std::vector<TSet>& into) {
    for (uint32_t s : from) {
      const TNfaState& st = nfa.states[s];
      if (st.low <= st.high)
        for (uint32_t cls = classOf_[st.low]; cls <= classOf_[st.high]; ++cls)
          into[cls].push_back(st.next);
    }
  };

  std::map<TSet, uint32_t> known;
  std::vector<TSet> pending;  // by row, from the start state's on
  std::vector<uint32_t> rows; // per row: the next states by class, as row numbers
  std::vector<uint32_t> accepts;
  // Sets before closing, as most bytes lead from many states to the same few: their rows.
  std::map<TSet, uint32_t> reached;
  auto rowOf = [&](TSet& set) -> uint32_t {
    if (set.empty()) return 0;
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    auto [seen, fresh] = reached.try_emplace(set, 0);
    set.clear();
    if (!fresh) return seen->second;
    TSet closed = seen->first;
    close(closed);
    auto [it, inserted] = known.try_emplace(closed, static_cast<uint32_t>(pending.size() + 2));
    if (inserted) {
      uint32_t accepting = kNoRule;
      for (uint32_t s : closed) accepting = std::min(accepting, nfa.states[s].accepts);
      accepts.push_back(accepting);
      pending.push_back(std::move(closed));
    }
    return seen->second = it->second;
  };

  // The start state: each rule begins only at its first bytes, as the trees are tried.
  std::vector<TSet> targets(classes), own(classes);
  for (const TStart& s : starts) {
    TSet from{s.state};
    close(from);
    move(from, own);
    for (uint32_t cls = 1; cls < classes; ++cls) {
      if (s.first[representative[cls]])
        targets[cls].insert(targets[cls].end(), own[cls].begin(), own[cls].end());
      own[cls].clear();
    }
  }
  std::vector<uint32_t> startRow(classes, 0);
  for (uint32_t cls = 1; cls < classes; ++cls) startRow[cls] = rowOf(targets[cls]);
  for (size_t done = 0; done < pending.size(); ++done) {
    if (pending.size() > kMaxDfaStates) {
      handled_.clear();
      return;
    }
    move(pending[done], targets);
    for (uint32_t cls = 0; cls < classes; ++cls) rows.push_back(rowOf(targets[cls]));
  }

  // Rows 0 (dead) and 1 (start), then the others; states become offsets of rows.
  const size_t total = pending.size() + 2;
  next_.assign(total * classes, kDead);
  accept_.assign(total * classes, kNoRule);
  start_ = classes;
  for (uint32_t cls = 0; cls < classes; ++cls) next_[start_ + cls] = startRow[cls] * classes;
  for (size_t row = 2; row < total; ++row) {
    for (uint32_t cls = 0; cls < classes; ++cls)
      next_[row * classes + cls] = rows[(row - 2) * classes + cls] * classes;
    accept_[row * classes] = accepts[row - 2];
  }
}

TLexicalAutomaton::TMatch TLexicalAutomaton::LastMatchBefore(const char* p,
                                                            const char* stop) const {
  TMatch match{p, kNoRule, stop};
  uint32_t state = start_;
  for (const char* q = p; q < stop;) {
    state = next_[state + classOf_[static_cast<uint8_t>(*q++)]];
    if (accept_[state] != kNoRule) {
      match.end = q;
      match.rule = accept_[state];
    }
  }
  return match;
}

} // namespace brova
