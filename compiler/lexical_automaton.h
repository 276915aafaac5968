// The top-level lexical rules merged into one deterministic automaton over bytes, so that
// cutting a token reads each of its bytes once instead of walking every candidate rule's tree.
#pragma once
#include <cstdint>
#include <vector>

#include "compiler/rule_node.h"

namespace brova {

class TLexicalAutomaton {
public:
  static constexpr uint32_t kNoRule = UINT32_MAX;
  // The state no byte leads out of.
  static constexpr uint32_t kDead = 0;

  // Takes, of `rules` (the top-level rules that make tokens, in order), those whose matches it
  // gives exactly as the rule trees do. The others are left to the trees: rules that refer to
  // themselves, nest deeper than the trees may, or where the trees' first-fit choices and
  // greedy repeats could end elsewhere than the longest match; and all of them when the
  // automaton would grow too big.
  explicit TLexicalAutomaton(const std::vector<const TRuleNode*>& rules);

  bool Handles(uint32_t ruleNumber) const {
    return ruleNumber < handled_.size() && handled_[ruleNumber];
  }
  bool HandlesAny() const { return !next_.empty(); }

  struct TMatch {
    const char* end;  // of the longest match; the start when none
    uint32_t rule;    // the rule listed first among those that match that far, or kNoRule
    const char* stop; // the byte at which the scan stopped
  };

  // A scan's view of the tables, to be copied into a loop that scans many times.
  class TScanner {
  public:
    // The state after the first byte of a match; kDead when no match begins with it.
    uint32_t After(uint8_t b) const { return next_[start_ + classOf_[b]]; }

    // The longest match at p (a NUL-terminated text) of the rules the automaton handles,
    // given the state its first byte led to.
    TMatch Longest(const char* p, uint32_t state) const {
      auto q = reinterpret_cast<const uint8_t*>(p) + 1;
      for (uint32_t to; (to = next_[state + classOf_[*q]]) != kDead; ++q) state = to;
      const char* stop = reinterpret_cast<const char*>(q);
      // Most scans stop where a match ends; the others go back to the last one.
      if (accept_[state] != kNoRule) return {stop, accept_[state], stop};
      return owner_->LastMatchBefore(p, stop);
    }
    TMatch Longest(const char* p) const {
      uint32_t state = After(static_cast<uint8_t>(*p));
      return state == kDead ? TMatch{p, kNoRule, p} : Longest(p, state);
    }

  private:
    friend class TLexicalAutomaton;
    const uint32_t* next_;
    const uint32_t* accept_;
    const uint8_t* classOf_;
    uint32_t start_;
    const TLexicalAutomaton* owner_;
  };

  // Only when it HandlesAny.
  TScanner Scanner() const {
    TScanner scanner;
    scanner.next_ = next_.data();
    scanner.accept_ = accept_.data();
    scanner.classOf_ = classOf_;
    scanner.start_ = start_;
    scanner.owner_ = this;
    return scanner;
  }

private:
  TMatch LastMatchBefore(const char* p, const char* stop) const;

  // A state is the offset of its row in next_: the dead state's row comes first, the start
  // state's second.
  uint32_t start_ = 0;

  uint8_t classOf_[256] = {}; // bytes that every rule treats alike share a class
  std::vector<uint32_t> next_;   // row of a state, then the byte's class: the next state
  std::vector<uint32_t> accept_; // at a state's offset: the rule that matches there, or kNoRule
  std::vector<bool> handled_;
};

} // namespace brova
