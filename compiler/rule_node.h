// A rule tree: one node per line of a rule text. The lexical and the grammar rules share the
// record; each reads the fields that concern it.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "compiler/result_list.h"

namespace brova {

// The bytes that can begin a match of a lexical rule: bit b is set when byte b can.
struct TFirst {
  std::array<uint32_t, 8> bits{};

  bool Has(uint8_t b) const { return (bits[b >> 5] >> (b & 31)) & 1u; }
  bool Empty() const { return bits == std::array<uint32_t, 8>{}; }
  void Add(uint8_t b) { bits[b >> 5] |= 1u << (b & 31); }
  void AddRange(uint8_t low, uint8_t high);
  void AddAll();
  // Adds the other set; true when that added a bit.
  bool Merge(const TFirst& other);
};

enum class TRuleKind : uint8_t {
  Sequence = 0,
  Choice = 1,
  Literal = 2,
  Range = 3,
  Name = 4, // a plain name until names are resolved; afterwards a reference to `target`
};

// The repetition limit of the open-ended groups ([} and {}), unless an engine sets its own.
inline constexpr int32_t kRepeatLimit = 123456;
// A limit no text reaches: the rounds are counted in 32 bits and a token's length too.
inline constexpr int32_t kUnboundedRepeat = INT32_MAX;

// How many precedence levels the parser enters at once, each the operand of the one above.
inline constexpr size_t kLevelChain = 16;

// How many sequences above a token the parser places at once (TRuleNode::tokenNesting), and
// how many items each may have.
inline constexpr int kTokenNesting = 4;
inline constexpr size_t kTokenSequenceItems = 4;

// The fields the matchers read on every step come first.
struct TRuleNode {
  TRuleNode* target = this; // the node matched in this one's place
  TRuleKind kind = TRuleKind::Name;
  uint8_t low = 0, high = 0;         // range bounds, inclusive
  bool nullable = false;             // may match without taking a token (or byte)
  // Lexical: at these bytes a match takes the byte alone, nesting at most `levels` choices
  // and sequences deep.
  uint16_t levels = 0;
  // Grammar: an optional or repeated group whose first item must take a token, so that it
  // matches nothing at once when the next token cannot begin it.
  bool emptyUnlessStarted = false;
  // Grammar, such a group (which is nullable): the node its empty match gives when that is
  // fixed, else null.
  const TResultList* emptyNode = nullptr;
  // Grammar: a precedence level, an operand and then such a group whose empty match leaves
  // the operand alone in the level's place.
  bool level = false;
  // Grammar: a level whose group comes first (prefix operators), such a group and then an
  // operand; the group's empty match leaves the operand alone in the level's place.
  bool prefix = false;
  // Grammar, a level: it and the levels below it, each the operand of the one before, at most
  // kLevelChain; they all begin with the same tokens. And the tokens that can begin the
  // group of any of them.
  std::vector<const TRuleNode*> levelChain;
  std::vector<uint64_t> chainGroupTokens;
  // Grammar, a level: the operand of its chain's last level when that is a prefix level whose
  // operand is a sequence or a choice among rules, else null. Where the next token skips the
  // prefix group and leaves the choice one sequence, the parser enters those with the chain.
  const TRuleNode* chainPrefix = nullptr;
  // Grammar, a level with chainPrefix set: its levelChain, then chainPrefix and, when that
  // one's operand is a choice, the choice; what is entered with the chain before any lower one.
  std::vector<const TRuleNode*> chainThroughPrefix;
  // Grammar, a sequence of one repetition that is neither kind of level: how many such
  // sequences, each the first item of the one before, stand above a token that is the first
  // item of the last, every other item of them all being a group `emptyNode` is set for; else
  // -1. Where the token after the first one can begin none of those groups (`tokenGroups`),
  // the parser places the nodes of them all at once, and `tokenSpan` is how much deeper than
  // the sequence their parse nests.
  int8_t tokenNesting = -1;
  uint8_t tokenSpan = 0;
  std::vector<uint64_t> tokenGroups;
  // Grammar: a choice among tokens alone. Where it can begin, it takes the next token, the
  // first of its alternatives that can, nesting one level deeper than itself.
  bool tokenChoice = false;
  int32_t min = 1, max = 1;          // repetition counts of a sequence
  std::vector<TRuleNode*> children;  // in line order
  const TRuleNode* link = nullptr;   // grammar literal: the lexical rule of its tokens
  uint32_t linked = UINT32_MAX;      // and that rule's number (none: no token has it)
  TResultList* prototype = nullptr;  // grammar: owned by the engine
  TResultList::TPlacer placer = nullptr; // grammar: the prototype's Placer()
  uint32_t number = 0;               // lexical top-level rule: its position among them
  std::vector<uint64_t> firstTokens; // grammar: bit n set when a token of lexical rule
                                     // number n can begin a match
  // Grammar, a choice: the children that can match before a token of lexical rule number n
  // (and, at n = the number of lexical rules, at the end of the tokens), in order, are
  // alternatives[alternativesFrom[n]] up to alternatives[alternativesFrom[n + 1]]; every
  // other child would fail there at once.
  std::vector<const TRuleNode*> alternatives;
  std::vector<uint32_t> alternativesFrom;
  TFirst first;                      // lexical
  TFirst starts;                     // lexical: the bytes a match that takes any can begin with
  TFirst singles;
  std::string name;                  // a literal's name is the bytes it matches

  TRuleNode() = default;
  TRuleNode(const TRuleNode&) = delete;
  TRuleNode& operator=(const TRuleNode&) = delete;

  bool MayStartWith(uint32_t tokenRule) const {
    return (firstTokens[tokenRule >> 6] >> (tokenRule & 63)) & 1u;
  }
  bool ChainGroupMayStartWith(uint32_t tokenRule) const {
    return (chainGroupTokens[tokenRule >> 6] >> (tokenRule & 63)) & 1u;
  }
};

// The nodes of one rule text, in line order; the root is the first.
struct TRuleTree {
  std::deque<TRuleNode> nodes;

  TRuleNode* Root() { return &nodes.front(); }
  const TRuleNode* Root() const { return &nodes.front(); }
  const std::vector<TRuleNode*>& TopLevel() const { return nodes.front().children; }
};

} // namespace brova
