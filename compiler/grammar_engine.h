// The grammar engine: reads a lexical and a grammar rule text written in the indented tree
// notation, cuts source text into tokens with the first and builds a typed syntax tree from
// the tokens with the second. It knows nothing of the script language; compiler/language.h
// gives it the language's texts and node classes.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/lex_list.h"
#include "compiler/node_arena.h"
#include "compiler/result_list.h"
#include "compiler/rule_node.h"

namespace brova {

class TLexicalAutomaton;

// How deeply rule matches may nest while lexing or parsing. It bounds the depth of every
// syntax tree, so whatever walks a tree recursively (code generation, freeing) stays within
// the host's stack when it recurses at most this deep. A source text nested deeper does not
// parse; it is reported as a syntax error.
inline constexpr int kMaxSyntaxDepth = 2048;

// A parser written for one grammar, which the engine tries before its general one. It gives
// the tree the general parse would give, or null where it cannot be sure of that (a text that
// does not parse among them): the general parse then decides, and reports any error.
class TPredictiveParser {
public:
  virtual ~TPredictiveParser() = default;
  // The root of the tree of every token, its nodes placed in `arena` and counted in `made`
  // (also when it gives null: those nodes are dropped with the arena).
  virtual TResultList* Parse(const TLexList& tokens, TNodeArena& arena, int64_t& made) const = 0;
};
class TYup;
// Asked once the engine's rule trees are built: a predictive parser for them, or null.
using TPredictiveMaker = std::function<std::unique_ptr<TPredictiveParser>(const TYup& engine)>;

// What the engine asks its owner for each line of the grammar text: a prototype whose class
// every node built for that rule will have.
struct TResListGetter {
  std::string name;                       // in: the rule node's name (empty for a bare marker)
  std::unique_ptr<TResultList> prototype; // out
};
using PResListGetter = TResListGetter*;
using TCrLst = std::function<void(PResListGetter)>;

// The tree of one successful parse. It owns the nodes placed in it; the tokens stay with their
// token list and nodes that stand for several (a prototype as every empty node of its rule)
// with the engine, which must both outlive the tree.
class TSyntaxTree {
public:
  TSyntaxTree() = default;
  ~TSyntaxTree();
  TSyntaxTree(TSyntaxTree&& other) noexcept;
  TSyntaxTree& operator=(TSyntaxTree&& other) noexcept;

  explicit operator bool() const { return root_ != nullptr; }
  TResultList* Root() const { return root_; }
  // Frees the tree now.
  void Reset();

private:
  friend class TYup;
  TNodeArena arena_;
  TResultList* root_ = nullptr;
  int64_t nodes_ = 0;
};

class TYup {
public:
  TYup(); // becomes the program's engine, replacing an earlier one
  ~TYup();
  TYup(const TYup&) = delete;
  TYup& operator=(const TYup&) = delete;

  // The engine made last and still alive, or nullptr.
  static TYup* Current();

  // The rule texts, one string a line. Setting copies; once the rules are built (by the
  // first Lex), changes have no effect.
  const std::vector<std::string>& LexNode() const { return lexNode_; }
  void SetLexNode(const std::vector<std::string>& lines) { lexNode_ = lines; }
  const std::vector<std::string>& GramNode() const { return gramNode_; }
  void SetGramNode(const std::vector<std::string>& lines) { gramNode_ = lines; }

  // Called once for every line of the grammar text while it is read.
  TCrLst OnCreateList;
  // Called once the rules are built; what it gives parses before the general parser.
  TPredictiveMaker OnBuildParser;

  bool RulesRead() const { return rulesRead_; }

  // The rounds an open-ended group may repeat (kRepeatLimit unless set, at least that many);
  // set before the rules are built.
  void SetRepeatLimit(int32_t limit) { repeatLimit_ = limit; }
  int32_t RepeatLimit() const { return repeatLimit_; }

  // Cuts a NUL-terminated text into tokens; bytes that begin no token are skipped. The first
  // call builds the rule trees and throws EScriptError when a rule text is unusable. The
  // tokens of the top-level rule named `dropped` are left out of the list, as RemoveTokensOf
  // would drop them, without being stored first.
  std::unique_ptr<TLexList> Lex(const char* text, std::string_view dropped = {});
  // The same tokens, cut by walking the rule trees alone: the reference the automaton that
  // Lex uses must agree with.
  std::unique_ptr<TLexList> LexByRuleTrees(const char* text);

  // Parses a whole token list made by this engine's Lex. An empty tree means the text does
  // not parse; tokens.ErrorOffset() then tells where.
  TSyntaxTree Parse(TLexList& tokens);
  // The same parse by the rule trees alone: the reference the predictive parser must agree
  // with, and what decides where it declines.
  TSyntaxTree ParseByRules(TLexList& tokens);
  // The predictive parser made for the rules, once they are built; null when there is none.
  const TPredictiveParser* PredictiveParser() const { return predictive_.get(); }

  static std::string TokenText(const TLexElem& token) { return std::string(token.Text()); }

  // Parses whose tree is still alive (for the statistics line).
  static int64_t LiveParses() { return liveParses_; }

  // The first top-level lexical rule of that name, once the rules are built.
  const TRuleNode* LexicalRule(std::string_view name) const;
  const TRuleTree* LexicalTree() const { return lexical_.get(); }
  const TRuleTree* GrammarTree() const { return grammar_.get(); }
  // The automaton that cuts the tokens of the rules it handles, once the rules are built.
  const TLexicalAutomaton* LexicalAutomaton() const { return automaton_.get(); }

private:
  friend class TSyntaxTree;
  void BuildRules();
  std::unique_ptr<TLexList> Cut(const char* text, bool byRuleTrees, std::string_view dropped);
  // The longest match at p, ties to the rule listed first: its rule number (none:
  // TLexicalAutomaton::kNoRule) and end.
  std::pair<uint32_t, const char*> MatchAt(const char* p, bool byRuleTrees) const;

  static inline int64_t liveParses_ = 0;

  std::vector<std::string> lexNode_;
  std::vector<std::string> gramNode_;
  bool rulesRead_ = false;
  int32_t repeatLimit_ = kRepeatLimit;
  std::unique_ptr<TRuleTree> lexical_;
  std::unique_ptr<TRuleTree> grammar_;
  std::vector<std::unique_ptr<TResultList>> prototypes_;
  // For each byte, the top-level lexical rules before "*Stop" whose first set holds it; and
  // those of them the automaton leaves to the rule trees.
  std::array<std::vector<const TRuleNode*>, 256> candidates_;
  std::array<std::vector<const TRuleNode*>, 256> treeCandidates_;
  std::unique_ptr<TLexicalAutomaton> automaton_;
  std::unique_ptr<TPredictiveParser> predictive_;
};

// Splits a text into lines at line feeds (a carriage return before one is dropped); a final
// line feed ends the last line.
std::vector<std::string> SplitRuleLines(std::string_view text);

} // namespace brova
