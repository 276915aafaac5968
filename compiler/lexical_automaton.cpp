#include "compiler/lexical_automaton.h"

#include <algorithm>
#include <bitset>
#include <map>
#include <optional>
#include <unordered_map>

#include "compiler/grammar_engine.h"

namespace brova {

namespace {

using TBytes = std::bitset<256>;

// Bounds on the work of building: past them the rule, or the whole automaton, is left to the
// rule trees.
constexpr size_t kMaxNfaStates = 1 << 16;
constexpr size_t kMaxDfaStates = 4096;

// A set of two-byte windows, as the union of products: a first byte of one set, then a second
// of the other.
struct TRect {
  TBytes first, second;
};
using TWindows = std::vector<TRect>;

bool Overlap(const TWindows& a, const TWindows& b) {
  for (const TRect& x : a)
    for (const TRect& y : b)
      if ((x.first & y.first).any() && (x.second & y.second).any()) return true;
  return false;
}

// Of a rule as a regular expression: the bytes that can begin a match that takes any, the
// matches of one byte, the first two bytes of the longer ones, and whether it matches the
// empty text. All may say more than the truth, never less.
struct TInfo {
  TBytes first;
  TBytes single;
  TWindows pairs;
  bool nullable = false;

  // The first two bytes the trees may read while matching: a match of one byte is taken
  // whatever byte comes next.
  TWindows Windows() const {
    TWindows w = pairs;
    if (single.any()) w.push_back({single, TBytes().set()});
    return w;
  }
  // This followed by `next`.
  void Append(const TInfo& next) {
    if (single.any() && next.first.any()) pairs.push_back({single, next.first});
    if (nullable) {
      first |= next.first;
      pairs.insert(pairs.end(), next.pairs.begin(), next.pairs.end());
    }
    single = (next.nullable ? single : TBytes()) | (nullable ? next.single : TBytes());
    nullable = nullable && next.nullable;
  }
};

// What may come after a part of a rule: its first two bytes, and whether the rule may end
// there.
struct TFollow {
  TWindows windows;
  bool canEnd = true;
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
// settled by the next two bytes (no two alternatives may begin with the same two, only the
// last may match nothing, and neither they nor a repeated group may begin with two that can
// follow; a match of one byte counts as beginning with it and any other), the trees follow
// the one way the longest match is read, and at its end every further attempt fails, for it
// would make a longer match. One overlap is settled before: an alternative of a byte and any
// byte but the NUL takes its first bytes from the single bytes of later alternatives, as the
// trees give those only when the text ends right after, where what must follow fails.
class TNfaBuilder {
public:
  std::vector<TNfaState> states;

  // The rule's automaton, its end accepting rule `number`; nullopt when the rule cannot be
  // taken (then nothing is added).
  std::optional<uint32_t> AddRule(const TRuleNode* rule, uint32_t number) {
    if (ReachesCycle(rule)) return std::nullopt;
    const size_t before = states.size();
    failed_ = false;
    TFragment f = Build(rule, TFollow(), 0);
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
  TFragment Build(const TRuleNode* node, const TFollow& follow, int depth);
  TFragment Round(const TRuleNode* rule, const TFollow& follow, int depth);
  TFragment Bytes(const TBytes& bytes);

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
  case TRuleKind::Literal: {
    const std::string& bytes = rule->name;
    if (bytes.find('\0') != std::string::npos) break;
    info.nullable = bytes.empty();
    if (!bytes.empty()) info.first.set(static_cast<uint8_t>(bytes[0]));
    if (bytes.size() == 1) info.single = info.first;
    if (bytes.size() > 1) {
      TBytes second;
      second.set(static_cast<uint8_t>(bytes[1]));
      info.pairs.push_back({info.first, second});
    }
    break;
  }
  case TRuleKind::Range:
    for (unsigned b = std::max<unsigned>(rule->low, 1); b <= rule->high; ++b) info.first.set(b);
    info.single = info.first;
    break;
  case TRuleKind::Choice:
    for (const TRuleNode* child : rule->children) {
      const TInfo& c = Info(child);
      info.first |= c.first;
      info.single |= c.single;
      info.pairs.insert(info.pairs.end(), c.pairs.begin(), c.pairs.end());
      info.nullable |= c.nullable;
    }
    break;
  case TRuleKind::Sequence: {
    TInfo round;
    round.nullable = true;
    for (const TRuleNode* child : rule->children) round.Append(Info(child));
    if (rule->max > 1 && round.single.any() && round.first.any())
      round.pairs.push_back({round.single, round.first});
    round.nullable |= rule->min == 0;
    info = std::move(round);
    break;
  }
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

// The bytes of the first item of an alternative that takes it and then any byte but the NUL;
// none for other alternatives.
TBytes TakenWithAnyNext(const TRuleNode* node) {
  const TRuleNode* rule = node->target;
  if (rule->kind != TRuleKind::Sequence || rule->min != 1 || rule->max != 1 ||
      rule->children.size() != 2)
    return {};
  const TRuleNode* lead = rule->children[0]->target;
  const TRuleNode* next = rule->children[1]->target;
  if (lead->kind != TRuleKind::Range || next->kind != TRuleKind::Range || next->low > 1 ||
      next->high != 0xff)
    return {};
  TBytes bytes;
  for (unsigned b = std::max<unsigned>(lead->low, 1); b <= lead->high; ++b) bytes.set(b);
  return bytes;
}

// `follow`: what may come next within the rule.
TFragment TNfaBuilder::Build(const TRuleNode* node, const TFollow& follow, int depth) {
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
    const std::vector<TRuleNode*>& alternatives = rule->children;
    // Of each alternative: the bytes earlier ones take from it, and its windows.
    std::vector<TBytes> taken(alternatives.size());
    std::vector<TWindows> windows(alternatives.size());
    TBytes shadow;
    TWindows all;
    for (size_t i = 0; i < alternatives.size(); ++i) {
      const TInfo& c = Info(alternatives[i]);
      if (alternatives[i]->target->kind == TRuleKind::Range && !follow.canEnd) {
        taken[i] = shadow & c.single;
        windows[i] = {{c.single & ~shadow, TBytes().set()}};
      } else {
        windows[i] = c.Windows();
      }
      if (c.nullable && i + 1 != alternatives.size()) {
        failed_ = true;
        return {in, in};
      }
      for (size_t j = 0; j < i; ++j)
        if (Overlap(windows[j], windows[i])) {
          failed_ = true;
          return {in, in};
        }
      shadow |= TakenWithAnyNext(alternatives[i]);
      all.insert(all.end(), windows[i].begin(), windows[i].end());
    }
    if (Info(alternatives.back()).nullable && Overlap(all, follow.windows)) break;
    const uint32_t out = NewState();
    for (size_t i = 0; i < alternatives.size(); ++i) {
      TFragment f = taken[i].any() ? Bytes(Info(alternatives[i]).single & ~taken[i])
                                   : Build(alternatives[i], follow, depth + 1);
      Link(in, f.in);
      Link(f.out, out);
    }
    return {in, out};
  }
  case TRuleKind::Sequence: {
    if (depth >= kMaxSyntaxDepth) break;
    const bool repeats = rule->max > 1;
    if ((rule->min != 0 && rule->min != 1) || (rule->max != 1 && rule->max < kRepeatLimit))
      break;
    TInfo round;
    round.nullable = true;
    for (const TRuleNode* child : rule->children) round.Append(Info(child));
    const TWindows windows = round.Windows();
    const bool optional = rule->min == 0 || repeats;
    if ((repeats && round.nullable) || (optional && Overlap(windows, follow.windows))) break;
    TFollow inner = follow;
    if (repeats) inner.windows.insert(inner.windows.end(), windows.begin(), windows.end());
    TFragment body = Round(rule, inner, depth);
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
TFragment TNfaBuilder::Round(const TRuleNode* rule, const TFollow& follow, int depth) {
  const uint32_t in = NewState();
  uint32_t at = in;
  const std::vector<TRuleNode*>& items = rule->children;
  for (size_t i = 0; i < items.size() && !failed_; ++i) {
    TFollow next = follow;
    for (size_t j = items.size(); j-- > i + 1;) {
      const TInfo& c = Info(items[j]);
      if (!c.nullable) next = TFollow{{}, false};
      const TWindows w = c.Windows();
      next.windows.insert(next.windows.end(), w.begin(), w.end());
    }
    TFragment f = Build(items[i], next, depth + 1);
    Link(at, f.in);
    at = f.out;
  }
  return {in, at};
}

// Any one of `bytes`.
TFragment TNfaBuilder::Bytes(const TBytes& bytes) {
  const uint32_t in = NewState(), out = NewState();
  for (unsigned b = 1; b < 256 && !failed_; ++b) {
    if (!bytes[b] || bytes[b - 1]) continue;
    unsigned high = b;
    while (high < 255 && bytes[high + 1]) ++high;
    const uint32_t run = NewState();
    states[run].low = static_cast<uint8_t>(b);
    states[run].high = static_cast<uint8_t>(high);
    states[run].next = out;
    Link(in, run);
  }
  return {in, out};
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
