// Ordered-choice, greedy, backtracking descent over the grammar rules.
//
// Items under construction live on one scratch stack; a node is made only when its sequence
// has completed, so failed attempts allocate nothing. No rule is tried that the next token
// cannot begin. A completed node that backtracking throws away is kept in a small cache keyed
// by (rule, token index): the grammar tries an assignment target before the value that may
// begin with the same member chain, and without the cache every level of nested calls would
// parse its arguments twice (2^n for n levels). Reusing a cached node is exact: the same rule
// at the same index always builds the same tree, and the cache also remembers what that parse
// did to the last-matched position and how deep it nested.
#include <algorithm>
#include <utility>

#include "compiler/grammar_engine.h"
#include "runtime/statistics.h"

namespace brova {

namespace {

struct TNodeInfo {
  const TRuleNode* rule; // the sequence rule that built the node
  const char* after;     // the last-matched position when it was complete
  uint32_t slot;         // where the node stands on the scratch stack
  int32_t start, end;    // token range it covers
  int32_t span;          // how much deeper than itself its parse nested
  bool matched;          // whether a token was matched while it was built
};

struct TCached {
  TResultList* node = nullptr;
  TNodeInfo info{};
};

constexpr size_t kCacheSlots = 64;

} // namespace

class TParseRun {
public:
  TParseRun(TLexList& list, TNodeArena& arena)
      : list_(list), tokens_(list.tokens_.data()), count_(list.Count()), arena_(arena) {}
  ~TParseRun();
  TParseRun(const TParseRun&) = delete;
  TParseRun& operator=(const TParseRun&) = delete;

  // The start rule's node when it matched every token, else nullptr.
  TResultList* Run(const TRuleNode* start);
  // After a successful run: uncounts what is not part of the tree (the cache) and gives the
  // number of nodes in the tree, which from now on the tree accounts for.
  int64_t HandOverTree();

private:
  // A token, and a rule the next token cannot begin, are settled here; the rest takes the
  // general step.
  bool Match(const TRuleNode* node) {
    if (aborted_) return false;
    const TRuleNode* rule = node->target;
    if (rule->kind == TRuleKind::Literal) {
      if (index_ >= count_ || tokens_[index_].rule != rule->linked) return false;
      scratch_.push_back(TResultList::ItemOf(&tokens_[index_]));
      lastMatched_ = tokens_[index_].start;
      ++matches_;
      ++index_;
      return true;
    }
    const bool begins = index_ < count_ && rule->MayStartWith(tokens_[index_].rule);
    if (!begins && !rule->nullable) return false;
    if (rule->tokenChoice) return TakeChosenToken();
    return MatchRule(rule, begins);
  }
  // A choice among tokens that can begin here: what MatchRule and MatchChoice would do,
  // where the alternative that takes the token is the first one they would try.
  bool TakeChosenToken() {
    if (depth_ >= kMaxSyntaxDepth) {
      aborted_ = true;
      return false;
    }
    deepest_ = std::max(deepest_, depth_ + 1);
    scratch_.push_back(TResultList::ItemOf(&tokens_[index_]));
    lastMatched_ = tokens_[index_].start;
    ++matches_;
    ++index_;
    return true;
  }
  bool MatchRule(const TRuleNode* rule, bool begins);
  bool MatchChoice(const TRuleNode* rule);
  bool MatchSequence(const TRuleNode* rule);
  bool PlaceAroundToken(const TRuleNode* rule);
  bool MatchLevel(const TRuleNode* rule);
  bool MatchPrefix(const TRuleNode* rule);
  const TRuleNode* EnterBelow(const TRuleNode* top, const TRuleNode* const*& levels, int& n,
                              const TRuleNode*& operand);
  bool MatchNothing(const TRuleNode* rule);
  // Inlined where a sequence ends: the call, made once a node, cost as much as its body.
  [[gnu::always_inline]] inline void Complete(const TRuleNode* rule, size_t mark, int32_t start,
                                              int32_t span, bool matched);
  // The record of the node at info.slot, the top of the scratch stack once it is complete:
  // that of its first item, when it had one, is rewritten rather than dropped and made again.
  void Record(const TNodeInfo& info) {
    if (!infos_.empty() && infos_.back().slot == info.slot) infos_.back() = info;
    else infos_.push_back(info);
  }
  bool Reuse(TCached& cached);
  // Whether a level of the chain starting at `top` left a node in the cache here.
  bool CachedInChain(const TRuleNode* top) {
    if (cached_ == 0) return false;
    for (const TRuleNode* level : top->levelChain)
      if (CachedAt(level)) return true;
    return false;
  }
  // The node `rule` left in the cache at the current token, or null.
  TCached* CachedAt(const TRuleNode* rule) {
    if (cached_ <= 0) return nullptr;
    TCached& cached = cache_[CacheSlot(rule, index_)];
    return cached.node && cached.info.rule == rule && cached.info.start == index_ ? &cached
                                                                                   : nullptr;
  }
  // An optional group the next token cannot begin, taken as nothing without the general step
  // (as MatchNothing would take it) unless the run is aborting or at its nesting bound.
  bool SkipsAtOnce(const TRuleNode* group) const {
    return (index_ >= count_ || !group->MayStartWith(tokens_[index_].rule)) && !aborted_ &&
           depth_ < kMaxSyntaxDepth;
  }
  void PushNode(TResultList* node, const TNodeInfo& info) {
    infos_.push_back(info);
    infos_.back().slot = static_cast<uint32_t>(scratch_.size());
    scratch_.push_back(TResultList::ItemOf(node));
  }
  void Discard(size_t from);
  void Cache(TResultList* node, const TNodeInfo& info);
  void Forget(TResultList* node);
  static size_t CacheSlot(const TRuleNode* rule, int32_t start) {
    return (static_cast<size_t>(start) * 31u + (reinterpret_cast<uintptr_t>(rule) >> 4)) %
           kCacheSlots;
  }

  TLexList& list_;
  const TLexElem* tokens_;
  int32_t count_;
  TNodeArena& arena_;
  int64_t made_ = 0;
  int32_t index_ = 0;
  const char* lastMatched_ = nullptr;
  uint64_t matches_ = 0; // token matches so far
  int depth_ = 0;
  int deepest_ = 0;      // deepest nesting reached within the innermost open sequence
  bool aborted_ = false; // nesting went past kMaxSyntaxDepth: everything fails from here
  std::vector<TResItem> scratch_;
  std::vector<TNodeInfo> infos_; // one per node on the scratch stack, in stack order
  std::array<TCached, kCacheSlots> cache_{};
  size_t cached_ = 0;
};

// Nodes not handed over to a tree are gone with the arena.
TParseRun::~TParseRun() { g_live.syntaxNodes -= made_; }

int64_t TParseRun::HandOverTree() {
  for (TCached& c : cache_)
    if (c.node) Forget(std::exchange(c.node, nullptr));
  return std::exchange(made_, 0);
}

TResultList* TParseRun::Run(const TRuleNode* start) {
  index_ = 0;
  lastMatched_ = list_.lastMatched_;
  bool ok = Match(start);
  list_.index_ = index_;
  list_.lastMatched_ = lastMatched_;
  if (!ok || index_ != count_ || !TResultList::ItemIsList(scratch_.back())) return nullptr;
  TResultList* root = TResultList::ItemList(scratch_.back());
  if (!infos_.empty() && infos_.back().slot + 1 == scratch_.size()) infos_.pop_back();
  scratch_.pop_back();
  return root;
}

// A rule that must take a token and cannot begin with the next one has failed before it
// matched anything, and a group whose first item must take one matches nothing: taking the
// shortcut changes nothing but the time.
bool TParseRun::MatchRule(const TRuleNode* rule, bool begins) {
  if (rule->kind != TRuleKind::Choice && rule->kind != TRuleKind::Sequence) return false;
  if (!begins && rule->emptyUnlessStarted) return MatchNothing(rule);
  if (depth_ >= kMaxSyntaxDepth) {
    aborted_ = true;
    return false;
  }
  ++depth_;
  deepest_ = std::max(deepest_, depth_);
  bool ok = rule->kind == TRuleKind::Choice ? MatchChoice(rule)
            : rule->level                   ? MatchLevel(rule)
            : rule->prefix                  ? MatchPrefix(rule)
                                            : MatchSequence(rule);
  --depth_;
  return ok;
}

// A failed child leaves the index and the scratch stack as they were, so the children that
// would fail at once before the next token are passed over.
//
// When the next token leaves one alternative and it takes the general step, the choice ends
// in that step: the table lists it only where it can begin or match nothing, all that Match
// would check before it.
bool TParseRun::MatchChoice(const TRuleNode* rule) {
  const size_t kind = index_ < count_ ? tokens_[index_].rule : rule->alternativesFrom.size() - 2;
  const TRuleNode* const* alternatives = rule->alternatives.data();
  const uint32_t from = rule->alternativesFrom[kind], end = rule->alternativesFrom[kind + 1];
  if (end == from + 1) {
    const TRuleNode* only = alternatives[from]->target;
    if ((only->kind == TRuleKind::Sequence || only->kind == TRuleKind::Choice) &&
        !only->tokenChoice)
      return MatchRule(only, index_ < count_ && only->MayStartWith(tokens_[index_].rule));
  }
  for (uint32_t i = from; i < end; ++i)
    if (Match(alternatives[i])) return true;
  return false;
}

bool TParseRun::MatchSequence(const TRuleNode* rule) {
  if (TCached* cached = CachedAt(rule)) return Reuse(*cached);
  if (rule->tokenNesting >= 0 && PlaceAroundToken(rule)) return true;
  const size_t mark = scratch_.size();
  const int32_t start = index_;
  const uint64_t matchesBefore = matches_;
  const int outerDeepest = deepest_;
  deepest_ = depth_;
  int32_t count = 0;
  while (count < rule->max) {
    const size_t repetition = scratch_.size();
    const int32_t repetitionStart = index_;
    bool complete = true;
    for (const TRuleNode* child : rule->children) {
      const TRuleNode* group = child->target;
      if (group->emptyNode && SkipsAtOnce(group)) {
        deepest_ = std::max(deepest_, depth_ + 1);
        scratch_.push_back(TResultList::ItemOf(group->emptyNode));
        continue;
      }
      if (!Match(child)) {
        complete = false;
        break;
      }
    }
    if (!complete) {
      Discard(repetition);
      index_ = repetitionStart;
      break;
    }
    ++count;
  }
  const int32_t span = deepest_ - depth_;
  deepest_ = std::max(outerDeepest, deepest_);
  if (count < rule->min || aborted_) {
    Discard(mark);
    index_ = start;
    return false;
  }
  Complete(rule, mark, start, span, matches_ != matchesBefore);
  return true;
}

// A sequence that the next token begins (as every rule matched here is) with tokenNesting
// set, when the token after it skips all their groups: what MatchSequence would do for it and
// for the sequences below it, each first item of the one above, down to the one that takes the
// token. The nodes are placed bottom up, and only the top one's record is made, as each
// Complete would rewrite the record of the one below. False, having changed nothing, where the
// general step must decide: near the nesting bound or with one of those sequences cached here.
bool TParseRun::PlaceAroundToken(const TRuleNode* rule) {
  const int nesting = rule->tokenNesting;
  const int32_t next = index_ + 1;
  if (depth_ + nesting >= kMaxSyntaxDepth ||
      (next < count_ &&
       ((rule->tokenGroups[tokens_[next].rule >> 6] >> (tokens_[next].rule & 63)) & 1u)))
    return false;
  const TRuleNode* sequences[kTokenNesting];
  sequences[0] = rule;
  for (int j = 1; j <= nesting; ++j) {
    sequences[j] = sequences[j - 1]->children[0]->target;
    if (CachedAt(sequences[j])) return false;
  }
  const TLexElem& token = tokens_[index_];
  TResItem item = TResultList::ItemOf(&token);
  for (int j = nesting; j >= 0; --j) {
    const std::vector<TRuleNode*>& children = sequences[j]->children;
    TResItem items[kTokenSequenceItems];
    items[0] = item;
    for (size_t i = 1; i < children.size(); ++i)
      items[i] = TResultList::ItemOf(children[i]->target->emptyNode);
    item = TResultList::ItemOf(sequences[j]->placer(arena_, {items, children.size()}));
  }
  made_ += nesting + 1;
  // No record stands at or above the top of the scratch stack: this one is pushed.
  infos_.push_back(TNodeInfo{rule, token.start, static_cast<uint32_t>(scratch_.size()), index_,
                             next, rule->tokenSpan, true});
  scratch_.push_back(item);
  lastMatched_ = token.start;
  ++matches_;
  index_ = next;
  deepest_ = std::max(deepest_, depth_ + rule->tokenSpan);
  return true;
}

// MatchSequence for a precedence level, where most operands apply no operator: the level is
// then its operand, and the node stays where it is with its record rewritten. A level whose
// operand is the next level down enters it as Match would, and the levels are left in the
// opposite order, without a call per level: every level of the chain starts at the same token
// and scratch position.
bool TParseRun::MatchLevel(const TRuleNode* top) {
  const TRuleNode* entered[kLevelChain];
  const TRuleNode* const* levels = entered;
  const size_t mark = scratch_.size();
  const int32_t start = index_;
  const uint64_t matchesBefore = matches_;
  const int outerDeepest = deepest_;
  const int topDepth = depth_;
  int n = 0;
  // Where a lower chain is entered too, its levels follow those of `levels` from lowerFrom on.
  const TRuleNode* lower = nullptr;
  int lowerFrom = 0;
  bool ok;
  const int chain = static_cast<int>(top->levelChain.size());
  if (topDepth + chain <= kMaxSyntaxDepth && !CachedInChain(top)) {
    // Every level of the chain begins with the token that began the top one, none of them is
    // cached here and the deepest stays within the bound: the chain is entered at once.
    levels = top->levelChain.data();
    n = chain;
    const TRuleNode* operand = levels[n - 1]->children[0];
    lower = top->chainPrefix ? EnterBelow(top, levels, n, operand) : nullptr;
    if (lower) lowerFrom = n;
    n += lower ? static_cast<int>(lower->levelChain.size()) : 0;
    depth_ = topDepth + n - 1;
    deepest_ = depth_;
    ok = Match(operand);
    // When no level's group can begin after the operand, every level leaves it in place,
    // the deepest level reaching one further, and only the top one's record is made.
    if (ok && scratch_.size() == mark + 1 && TResultList::ItemIsList(scratch_[mark]) &&
        (index_ >= count_ || (!top->ChainGroupMayStartWith(tokens_[index_].rule) &&
                              !(lower && lower->ChainGroupMayStartWith(tokens_[index_].rule))))) {
      const int deepest = std::max(deepest_, topDepth + n);
      deepest_ = std::max(outerDeepest, deepest);
      depth_ = topDepth;
      Record(TNodeInfo{top, lastMatched_, static_cast<uint32_t>(mark), start, index_,
                       deepest - topDepth, matches_ != matchesBefore});
      return true;
    }
  } else {
    for (const TRuleNode* rule = top;;) {
      if (TCached* cached = CachedAt(rule)) {
        ok = Reuse(*cached);
        if (n == 0) return ok;
        --depth_;
        break;
      }
      entered[n++] = rule;
      deepest_ = depth_;
      const TRuleNode* operand = rule->children[0];
      const TRuleNode* next = operand->target;
      if (n < static_cast<int>(kLevelChain) && next->level && index_ < count_ &&
          next->MayStartWith(tokens_[index_].rule)) {
        if (depth_ >= kMaxSyntaxDepth) {
          aborted_ = true;
          ok = false;
          break;
        }
        ++depth_;
        deepest_ = std::max(deepest_, depth_);
        rule = next;
        continue;
      }
      ok = Match(operand);
      break;
    }
  }
  // A level that leaves its operand in place rewrites the operand's record; when the level
  // above does the same straight after, nothing in between can see the first rewrite, so
  // only the last one is made.
  const TRuleNode* pending = nullptr;
  int32_t pendingSpan = 0;
  auto recordPending = [&] {
    if (!pending) return;
    Record(TNodeInfo{pending, lastMatched_, static_cast<uint32_t>(mark), start, index_,
                     pendingSpan, matches_ != matchesBefore});
    pending = nullptr;
  };
  for (int i = n - 1; i >= 0; --i) {
    const TRuleNode* rule =
        lower && i >= lowerFrom ? lower->levelChain[i - lowerFrom] : levels[i];
    // What the level's MatchLevel found in deepest_ when it was entered.
    const int levelOuterDeepest = i == 0 ? outerDeepest : topDepth + i;
    if (!rule->level) {
      // A prefix level entered with the chain skipped its group, and its operand, one
      // sequence's node, stays in its place; a choice leaves what its alternative left.
      if (ok && rule->prefix) {
        deepest_ = std::max(deepest_, depth_ + 1);
        pending = rule;
        pendingSpan = deepest_ - depth_;
      }
    } else if (!ok) {
      deepest_ = std::max(levelOuterDeepest, deepest_);
    } else if (const TRuleNode* group = rule->children[1]->target; SkipsAtOnce(group)) {
      deepest_ = std::max(deepest_, depth_ + 1);
      const int32_t span = deepest_ - depth_;
      deepest_ = std::max(levelOuterDeepest, deepest_);
      if (scratch_.size() == mark + 1 && TResultList::ItemIsList(scratch_[mark])) {
        pending = rule;
        pendingSpan = span;
      } else {
        recordPending();
        scratch_.push_back(TResultList::ItemOf(group->emptyNode));
        Complete(rule, mark, start, span, matches_ != matchesBefore);
      }
    } else {
      recordPending();
      ok = Match(rule->children[1]);
      const int32_t span = deepest_ - depth_;
      deepest_ = std::max(levelOuterDeepest, deepest_);
      if (!ok || aborted_) {
        Discard(mark);
        index_ = start;
        ok = false;
      } else {
        Complete(rule, mark, start, span, matches_ != matchesBefore);
      }
    }
    // The top level is left by MatchRule, as every level entered by Match is.
    if (i > 0) --depth_;
  }
  recordPending();
  return ok;
}

// Below a chain whose last operand is a prefix level: where the next token skips the prefix
// group and begins one sequence the choice under it (if any) leaves, those are entered with
// the chain, as are the levels of that sequence's own chain: `levels` and `n` become the
// top's chainThroughPrefix, and `operand` the one matched below what is entered. Gives the
// lower chain entered, or null; its levels follow those of `levels`. Nothing is entered that
// is cached here or would pass the nesting bound: the general steps then meet those as they
// did.
const TRuleNode* TParseRun::EnterBelow(const TRuleNode* top, const TRuleNode* const*& levels,
                                       int& n, const TRuleNode*& operand) {
  const TRuleNode* prefix = top->chainPrefix;
  const uint32_t token = tokens_[index_].rule;
  if (prefix->children[0]->target->MayStartWith(token)) return nullptr;
  const TRuleNode* choice = prefix->children[1]->target;
  const TRuleNode* below = choice;
  if (choice->kind == TRuleKind::Choice) {
    const uint32_t from = choice->alternativesFrom[token];
    if (choice->alternativesFrom[token + 1] != from + 1) return nullptr;
    below = choice->alternatives[from]->target;
  } else {
    choice = nullptr;
  }
  if (below->kind != TRuleKind::Sequence || !below->MayStartWith(token)) return nullptr;
  const int added = choice ? 2 : 1;
  if (depth_ + n + added > kMaxSyntaxDepth || CachedAt(prefix)) return nullptr;
  levels = top->chainThroughPrefix.data();
  n += added;
  operand = below;
  if (!below->level) return nullptr;
  const int lower = static_cast<int>(below->levelChain.size());
  if (depth_ + n + lower > kMaxSyntaxDepth || CachedInChain(below)) return nullptr;
  operand = below->levelChain.back()->children[0];
  return below;
}

// MatchSequence for a level whose group comes first, when the next token cannot begin the
// group: the level is then its operand, which takes its place with its record rewritten.
bool TParseRun::MatchPrefix(const TRuleNode* rule) {
  const TRuleNode* group = rule->children[0]->target;
  if (!SkipsAtOnce(group)) return MatchSequence(rule);
  if (TCached* cached = CachedAt(rule)) return Reuse(*cached);
  const size_t mark = scratch_.size();
  const int32_t start = index_;
  const uint64_t matchesBefore = matches_;
  const int outerDeepest = deepest_;
  deepest_ = depth_ + 1;
  scratch_.push_back(TResultList::ItemOf(group->emptyNode));
  const bool ok = Match(rule->children[1]);
  const int32_t span = deepest_ - depth_;
  deepest_ = std::max(outerDeepest, deepest_);
  if (!ok || aborted_) {
    Discard(mark);
    index_ = start;
    return false;
  }
  const bool matched = matches_ != matchesBefore;
  if (scratch_.size() != mark + 2 || !TResultList::ItemIsList(scratch_[mark + 1])) {
    Complete(rule, mark, start, span, matched);
    return true;
  }
  while (!infos_.empty() && infos_.back().slot > mark) infos_.pop_back();
  Record(TNodeInfo{rule, lastMatched_, static_cast<uint32_t>(mark), start, index_, span, matched});
  scratch_[mark] = scratch_[mark + 1];
  scratch_.pop_back();
  return true;
}

// The node of a completed sequence takes the place of its items.
void TParseRun::Complete(const TRuleNode* rule, size_t mark, int32_t start, int32_t span,
                         bool matched) {
  const std::span<const TResItem> items(scratch_.data() + mark, scratch_.size() - mark);
  TResultList* node;
  if (rule->placer && !items.empty()) {
    node = rule->placer(arena_, items);
    ++made_;
  } else {
    // A node that stands for a new one (an item, or one in no tree) takes no room in the arena.
    const char* before = arena_.Cursor();
    node = rule->prototype->MakeNode(arena_, items);
    if (arena_.Cursor() != before) ++made_;
  }
  const TResItem item = TResultList::ItemOf(node);
  while (!infos_.empty() && infos_.back().slot > mark) infos_.pop_back();
  Record(TNodeInfo{rule, lastMatched_, static_cast<uint32_t>(mark), start, index_, span, matched});
  if (scratch_.size() > mark) {
    scratch_.erase(scratch_.begin() + static_cast<std::ptrdiff_t>(mark) + 1, scratch_.end());
    scratch_[mark] = item;
  } else {
    scratch_.push_back(item);
  }
}


// What MatchSequence does for a group whose first item fails at once: the nesting it
// would reach, then the group's empty node.
bool TParseRun::MatchNothing(const TRuleNode* rule) {
  if (depth_ >= kMaxSyntaxDepth) {
    aborted_ = true;
    return false;
  }
  deepest_ = std::max(deepest_, depth_ + 1);
  TResultList* node = rule->prototype->MakeNode(arena_, {});
  // A node that is no tree's needs no record: it is never cached, and were it taken again it
  // would be made again as fast.
  if (!node->Placed()) {
    scratch_.push_back(TResultList::ItemOf(node));
    return true;
  }
  ++made_;
  PushNode(node, TNodeInfo{rule, lastMatched_, 0, index_, index_, 0, false});
  return true;
}

// Takes a node from the cache as if its rule had been parsed again here.
bool TParseRun::Reuse(TCached& cached) {
  const TNodeInfo info = cached.info;
  if (depth_ + info.span > kMaxSyntaxDepth) {
    aborted_ = true;
    return false;
  }
  TResultList* node = std::exchange(cached.node, nullptr);
  --cached_;
  index_ = info.end;
  if (info.matched) {
    lastMatched_ = info.after;
    ++matches_;
  }
  deepest_ = std::max(deepest_, depth_ + info.span);
  PushNode(node, info);
  return true;
}

// Gives back the items from `from` on; the nodes among them go to the cache (once the parse
// has been aborted they are of no more use: the arena takes them with the rest).
void TParseRun::Discard(size_t from) {
  while (!infos_.empty() && infos_.back().slot >= from) {
    if (!aborted_) Cache(TResultList::ItemList(scratch_[infos_.back().slot]), infos_.back());
    infos_.pop_back();
  }
  scratch_.resize(from);
}

void TParseRun::Cache(TResultList* node, const TNodeInfo& info) {
  TCached& cached = cache_[CacheSlot(info.rule, info.start)];
  if (cached.node) Forget(cached.node);
  else ++cached_;
  cached.node = node;
  cached.info = info;
}

void TParseRun::Forget(TResultList* node) {
  int64_t n = TResultList::CountNodes(node);
  made_ -= n;
  g_live.syntaxNodes -= n;
}

TSyntaxTree TYup::Parse(TLexList& tokens) {
  if (predictive_ && tokens.engine_ == this) {
    TNodeArena arena;
    int64_t made = 0;
    if (TResultList* root = predictive_->Parse(tokens, arena, made)) {
      // Where the general parse would leave the cursor after a whole match.
      tokens.index_ = tokens.Count();
      if (tokens.Count() > 0) tokens.lastMatched_ = tokens[tokens.Count() - 1].start;
      TSyntaxTree tree;
      tree.nodes_ = made;
      tree.root_ = root;
      tree.arena_ = std::move(arena);
      ++liveParses_;
      return tree;
    }
    g_live.syntaxNodes -= made;
  }
  return ParseByRules(tokens);
}

TSyntaxTree TYup::ParseByRules(TLexList& tokens) {
  TSyntaxTree tree;
  if (tokens.engine_ != this || !grammar_ || grammar_->TopLevel().empty()) return tree;
  TNodeArena arena;
  TParseRun run(tokens, arena);
  TResultList* root = run.Run(grammar_->TopLevel().front());
  if (!root) return tree;
  tree.nodes_ = run.HandOverTree();
  tree.root_ = root;
  tree.arena_ = std::move(arena);
  ++liveParses_;
  return tree;
}

} // namespace brova
