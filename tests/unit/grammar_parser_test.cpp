// The grammar-driven parser on small grammars: ordered choice, greedy repetition, node
// ownership and counts, error positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "compiler/grammar_engine.h"
#include "compiler/syntax_tree.h"
#include "runtime/statistics.h"
#include "tests/unit/grammar_test_support.h"
#include "tools/errors.h"

namespace brova {
namespace {

using testing_support::Dump;
using testing_support::EngineFor;
using testing_support::PlainLists;

constexpr const char* kLetters = "Lexical\n 'a\n 'b\n 'c\n@\n";

struct Outcome {
  bool parsed;
  std::string tree; // when parsed
  int errorOffset;  // when not
};

Outcome ParseWith(const char* grammar, const char* source) {
  auto engine = EngineFor(kLetters, grammar, PlainLists);
  auto tokens = engine->Lex(source);
  TSyntaxTree tree = engine->Parse(*tokens);
  if (tree) return {true, Dump(*tree.Root()), -1};
  return {false, "", tokens->ErrorOffset()};
}

TEST(Parser, OrderedChoiceGreedyRepetitionAndGivingBack) {
  struct Case {
    const char* what;
    const char* grammar;
    const char* source;
    Outcome expected;
  };
  const char* pairs = "Grammar\n Start\n  {}\n   'a\n   'b\n  'a\n@\n";
  const char* firstWins = "Grammar\n Start\n  {}\n   |\n    'a\n    Pair\n Pair\n  'a\n  'b\n@\n";
  const char* longerFirst = "Grammar\n Start\n  {}\n   |\n    Pair\n    'a\n Pair\n  'a\n  'b\n@\n";
  const char* optional = "Grammar\n Start\n  []\n   'a\n  [}\n   'b\n@\n";
  // A choice whose alternative that can take nothing stands before one that takes the token.
  const char* emptyBeforeToken = "Grammar\n Start\n  |\n   'b\n   []\n    'c\n   'a\n  {}\n   'a\n@\n";
  // At a and at c the choice has one alternative it can try, at b none.
  const char* oneEach =
      "Grammar\n Start\n  {}\n   |\n    Pair\n    Tail\n  'b\n Pair\n  'a\n  'b\n Tail\n"
      "  'c\n  []\n   'a\n@\n";
  const Case cases[] = {
      // The third repetition takes a, fails at the end, and gives the a back to the last 'a.
      {"repetition gives back a failed round",
       pairs,
       "a b a b a",
       {true, "TResultList(TResultList(a b a b) a)", -1}},
      {"a repetition never gives back a completed round", pairs, "a b", {false, "", 2}},
      // The earlier alternative wins though the later one would go further; the choice is
      // not tried again when the group cannot go on at b.
      {"earlier alternative wins", firstWins, "a b", {false, "", 0}},
      {"order decides",
       longerFirst,
       "a b a",
       {true, "TResultList(TResultList(TResultList(a b) a))", -1}},
      {"optional and repeated parts",
       optional,
       "b b",
       {true, "TResultList(TResultList() TResultList(b b))", -1}},
      {"one-or-more needs one", optional, "a", {false, "", 0}},
      {"nothing accepts the first token", optional, "c a", {false, "", 0}},
      {"an empty alternative wins over a later one that takes the token",
       emptyBeforeToken,
       "a a",
       {true, "TResultList(TResultList() TResultList(a a))", -1}},
      {"an empty alternative at the end of the tokens",
       emptyBeforeToken,
       "",
       {true, "TResultList(TResultList() TResultList())", -1}},
      {"the alternative that takes the token", emptyBeforeToken, "c a",
       {true, "TResultList(TResultList(c) TResultList(a))", -1}},
      {"no alternative but the empty one, and nothing after it", emptyBeforeToken, "b b",
       {false, "", 0}},
      {"the one alternative a token leaves, in turn",
       oneEach,
       "a b c a c b",
       {true,
        "TResultList(TResultList(TResultList(a b) TResultList(c TResultList(a)) "
        "TResultList(c TResultList())) b)",
        -1}},
      // The error is where the one alternative at a stopped, after the a it took.
      {"the one alternative fails after taking a token", oneEach, "a b a c", {false, "", 4}},
      {"no alternative ends the group", oneEach, "c b b", {false, "", 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome got = ParseWith(c.grammar, c.source);
    EXPECT_EQ(got.parsed, c.expected.parsed);
    EXPECT_EQ(got.tree, c.expected.tree);
    EXPECT_EQ(got.errorOffset, c.expected.errorOffset);
  }
}

TEST(Parser, EveryNodeIsANewObjectOfItsRulesPrototype) {
  struct TPair : TResultList {
    TResultList* MakeNode(TNodeArena& arena, std::span<const TResItem> items) const override {
      return Place<TPair>(arena, items);
    }
  };
  auto engine = EngineFor(kLetters, "Grammar\n Start\n  {}\n   Pair\n Pair\n  'a\n  'b\n@\n",
                          [](PResListGetter g) {
                            if (g->name == "Pair") g->prototype = std::make_unique<TPair>();
                            else g->prototype = std::make_unique<TResultList>();
                          });
  auto tokens = engine->Lex("a b a b");
  TSyntaxTree tree = engine->Parse(*tokens);
  ASSERT_TRUE(tree);
  const TResultList* group = tree.Root()->ListAt(0);
  ASSERT_EQ(group->Count(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(dynamic_cast<const TPair*>(group->ListAt(i)), nullptr);
    EXPECT_EQ(group->ListAt(i)->TokenAt(1), &(*tokens)[2 * i + 1]);
  }
}

// The parser places the nodes of the language's classes without calling MakeNode; they must
// come out as MakeNode makes them: of the class, with the items, counted, and the prototype
// itself for an empty match.
TEST(Parser, NodesPlacedDirectlyAreThoseMakeNodeMakes) {
  struct TPlain : TNodeOf<TPlain> {};
  auto engine = EngineFor(kLetters,
                          "Grammar\n Start\n  {}\n   Pair\n  Opt\n Pair\n  'a\n  'b\n  'c\n"
                          " []Opt\n  'c\n@\n",
                          [](PResListGetter g) { g->prototype = std::make_unique<TPlain>(); });
  auto tokens = engine->Lex("a b c a b c");
  engine->Parse(*tokens);
  const int64_t nodes = g_live.syntaxNodes;
  TSyntaxTree tree = engine->Parse(*tokens);
  ASSERT_TRUE(tree);
  EXPECT_EQ(Dump(*tree.Root()), "TPlain(TPlain(TPlain(a b c) TPlain(a b c)) TPlain())");
  const TResultList* pair = tree.Root()->ListAt(0)->ListAt(1);
  EXPECT_NE(dynamic_cast<const TPlain*>(pair), nullptr);
  EXPECT_TRUE(pair->Placed());
  EXPECT_EQ(pair->TokenAt(2), &(*tokens)[5]);
  EXPECT_FALSE(tree.Root()->ListAt(1)->Placed());
  EXPECT_EQ(TResultList::CountNodes(tree.Root()), 4);
  EXPECT_EQ(g_live.syntaxNodes, nodes + 4);
}

TEST(Parser, TreesAndParsesAreCountedUntilFreed) {
  auto engine = EngineFor(kLetters, "Grammar\n Start\n  {}\n   'a\n   'b\n  'a\n@\n", PlainLists);
  auto tokens = engine->Lex("a b a b a");
  engine->Parse(*tokens); // builds the rules and their prototypes
  int64_t nodes = g_live.syntaxNodes, tokenCount = g_live.tokens, parses = TYup::LiveParses();
  {
    TSyntaxTree tree = engine->Parse(*tokens);
    ASSERT_TRUE(tree);
    EXPECT_EQ(g_live.syntaxNodes, nodes + TResultList::CountNodes(tree.Root()));
    EXPECT_EQ(TYup::LiveParses(), parses + 1);
    TSyntaxTree moved = std::move(tree);
    EXPECT_FALSE(tree);
    EXPECT_EQ(TYup::LiveParses(), parses + 1);
  }
  EXPECT_EQ(g_live.syntaxNodes, nodes);
  EXPECT_EQ(g_live.tokens, tokenCount);
  EXPECT_EQ(TYup::LiveParses(), parses);
  auto bad = engine->Lex("a b");
  EXPECT_FALSE(engine->Parse(*bad));
  EXPECT_EQ(g_live.syntaxNodes, nodes);
  EXPECT_EQ(TYup::LiveParses(), parses);
}

// A prototype may hand back a node that stands for the new one: an item of the match or
// itself when the match is empty. Only the nodes placed in the tree are counted, also when
// backtracking throws such a match away and takes it again.
TEST(Parser, NodesThatStandForOthersAreNotCounted) {
  struct TFolding : TResultList {
    TResultList* MakeNode(TNodeArena& arena, std::span<const TResItem> items) const override {
      if (items.empty()) return const_cast<TFolding*>(this);
      if (items.size() == 2 && ItemIsList(items[0]) && ItemIsList(items[1]) &&
          ItemList(items[1])->Count() == 0)
        return ItemList(items[0]);
      return Place<TFolding>(arena, items);
    }
  };
  // Wrap is tried first inside Pair, which fails at a token other than b.
  auto engine = EngineFor(
      kLetters,
      "Grammar\n Start\n  {}\n   |\n    Pair\n    Wrap\n Pair\n  Wrap\n  'b\n Wrap\n  Inner\n"
      "  []\n   'c\n Inner\n  'a\n@\n",
      [](PResListGetter g) { g->prototype = std::make_unique<TFolding>(); });
  auto tokens = engine->Lex("a a b a c");
  engine->Parse(*tokens);
  int64_t nodes = g_live.syntaxNodes;
  {
    TSyntaxTree tree = engine->Parse(*tokens);
    ASSERT_TRUE(tree);
    EXPECT_EQ(Dump(*tree.Root()), "TFolding(TFolding(TFolding(a) TFolding(TFolding(a) b) "
                                  "TFolding(TFolding(a) TFolding(c))))");
    EXPECT_EQ(g_live.syntaxNodes, nodes + TResultList::CountNodes(tree.Root()));
  }
  EXPECT_EQ(g_live.syntaxNodes, nodes);
  // The whole tree may be such a node.
  auto optional = EngineFor(kLetters, "Grammar\n {}Start\n  'a\n@\n",
                            [](PResListGetter g) { g->prototype = std::make_unique<TFolding>(); });
  auto none = optional->Lex("");
  TSyntaxTree empty = optional->Parse(*none);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty.Root()->Placed());
  EXPECT_EQ(TResultList::CountNodes(empty.Root()), 0);
}

TEST(Parser, ItemAccessChecksIndexAndKind) {
  auto engine =
      EngineFor(kLetters, "Grammar\n Start\n  'a\n  Inner\n Inner\n  'b\n@\n", PlainLists);
  auto tokens = engine->Lex("a b");
  TSyntaxTree tree = engine->Parse(*tokens);
  ASSERT_TRUE(tree);
  TResultList* root = tree.Root();
  EXPECT_TRUE(root->IsToken(0));
  EXPECT_THROW(root->ListAt(0), EScriptError);
  EXPECT_THROW(root->TokenAt(1), EScriptError);
  EXPECT_THROW(root->TokenAt(2), EScriptError);
  root->Delete(0);
  ASSERT_EQ(root->Count(), 1);
  EXPECT_EQ(root->ListAt(0)->TokenAt(0)->Text(), "b");
}

TEST(Parser, RefusesWhatItCannotMakeATreeOf) {
  // The start rule's result is a token, not a node.
  auto engine = EngineFor(kLetters, "Grammar\n |Start\n  'a\n@\n", PlainLists);
  auto tokens = engine->Lex("a");
  EXPECT_FALSE(engine->Parse(*tokens));
  // Tokens cut by another engine's rules.
  auto other = EngineFor(kLetters, "Grammar\n Start\n  'a\n@\n", PlainLists);
  auto foreign = other->Lex("a");
  auto own = EngineFor(kLetters, "Grammar\n Start\n  'a\n@\n", PlainLists);
  own->Lex("");
  EXPECT_FALSE(own->Parse(*foreign));
  EXPECT_TRUE(other->Parse(*foreign));
}

// A choice among tokens alone takes its token without the general step, and a choice the
// token leaves one alternative of matches it in its own step; both must nest and fail at the
// bound exactly as a choice that tries its alternatives one by one.
TEST(Parser, TokenChoiceNestsLikeAnyChoice) {
  const char* lexical = "Lexical\n 'a\n 'b\n 'c\n '(\n ')\n@\n";
  auto grammar = [](const char* extra) {
    return std::string("Grammar\n |Start\n  Paren\n  |\n   'a\n   'b\n") + extra +
           " Paren\n  '(\n  Start\n  ')\n Seq\n  'c\n@\n";
  };
  auto tokensOnly = EngineFor(lexical, grammar(""), PlainLists);
  auto general = EngineFor(lexical, grammar("   Seq\n"), PlainLists);
  // At ( the choice tries two alternatives, Dead first, instead of the one Paren.
  auto tried = EngineFor(lexical,
                         "Grammar\n |Start\n  Dead\n  Paren\n  |\n   'a\n   'b\n Paren\n  '(\n"
                         "  Start\n  ')\n Dead\n  '(\n  'c\n@\n",
                         PlainLists);
  int parsed = 0, refused = 0;
  for (int levels = kMaxSyntaxDepth / 2 - 4; levels <= kMaxSyntaxDepth / 2 + 4; ++levels) {
    const std::string source = std::string(levels, '(') + "b" + std::string(levels, ')');
    auto shortTokens = tokensOnly->Lex(source.c_str());
    auto longTokens = general->Lex(source.c_str());
    auto triedTokens = tried->Lex(source.c_str());
    TSyntaxTree shortTree = tokensOnly->Parse(*shortTokens);
    TSyntaxTree longTree = general->Parse(*longTokens);
    TSyntaxTree triedTree = tried->Parse(*triedTokens);
    ASSERT_EQ(bool(shortTree), bool(longTree)) << levels;
    ASSERT_EQ(bool(shortTree), bool(triedTree)) << levels;
    if (shortTree) {
      EXPECT_EQ(Dump(*shortTree.Root()), Dump(*longTree.Root())) << levels;
      EXPECT_EQ(Dump(*shortTree.Root()), Dump(*triedTree.Root())) << levels;
      ++parsed;
    } else {
      EXPECT_EQ(shortTokens->ErrorOffset(), longTokens->ErrorOffset()) << levels;
      EXPECT_EQ(shortTokens->ErrorOffset(), triedTokens->ErrorOffset()) << levels;
      ++refused;
    }
  }
  EXPECT_GT(parsed, 0);
  EXPECT_GT(refused, 0);
}

// Precedence levels are entered together and left in place without the general sequence
// step; that must give the trees, the errors and the nesting bound of the general step. Both
// engines make the same nodes; only the announced one tells the parser that its levels pass
// their operand on. The assignment target is tried first and thrown away, and the value
// takes it again from the cache, which must know how deep it went.
TEST(Parser, LevelsMatchAsTheGeneralStepWould) {
  struct Folding : TResultList {
    TResultList* MakeNode(TNodeArena& arena, std::span<const TResItem> items) const override {
      if (items.empty()) return const_cast<Folding*>(this);
      if (items.size() == 2 && ItemIsList(items[0]) && ItemIsList(items[1]) &&
          ItemList(items[1])->Count() == 0)
        return ItemList(items[0]);
      return Place<Folding>(arena, items);
    }
    const TResultList* EmptyNode() const override { return this; }
  };
  struct Announced : Folding {
    bool PassesOperand(int operand, int group) const override {
      return operand == 0 && group == 1;
    }
  };
  const char* lexical = "Lexical\n 'a\n '(\n ')\n '+\n '*\n '=\n@\n";
  // The value is as deep as the target, which is reused at the depth it was made.
  const char* expressions = " Start\n  []\n   Sum\n   '=\n  Value\n Value\n  Sum\n"
                            " Sum\n  Product\n  {}\n   '+\n   Product\n"
                            " Product\n  Atom\n  {}\n   '*\n   Atom\n"
                            " |Atom\n  'a\n  Paren\n Paren\n  '(\n  Start\n  ')\n@\n";
  const char* opens[][2] = {
      {"(", ")"}, {"(a + ", ")"}, {"(a * ", " + a)"}, {"(a = ", ")"}, {"(a * (", ") = a)"}};
  auto nested = [](const char* open, const char* close, int depth) {
    std::string source;
    for (int i = 0; i < depth; ++i) source += open;
    source += "a";
    for (int i = 0; i < depth; ++i) source += close;
    return source;
  };
  // Rules of one item above the start move the depth at which the innermost operand meets
  // the bound.
  for (int wrapping = 0; wrapping <= 6; ++wrapping) {
    std::string grammar = "Grammar\n";
    for (int i = 0; i < wrapping; ++i)
      grammar += " W" + std::to_string(i) + "\n  " +
                 (i + 1 < wrapping ? "W" + std::to_string(i + 1) : std::string("Start")) + "\n";
    grammar += expressions;
    auto levels = EngineFor(lexical, grammar, [](PResListGetter g) {
      g->prototype = std::make_unique<Announced>();
    });
    auto general = EngineFor(lexical, grammar, [](PResListGetter g) {
      g->prototype = std::make_unique<Folding>();
    });
    for (const auto& [open, close] : opens) {
      // The deepest nesting that parses, found by halving, and the depths around it.
      int low = 0, high = kMaxSyntaxDepth;
      while (low + 1 < high) {
        const int middle = (low + high) / 2;
        auto tokens = levels->Lex(nested(open, close, middle).c_str());
        (levels->Parse(*tokens) ? low : high) = middle;
      }
      int parsed = 0, refused = 0;
      for (int depth = std::max(0, low - 4); depth <= low + 4; ++depth) {
        const std::string source = nested(open, close, depth);
        auto levelTokens = levels->Lex(source.c_str());
        auto generalTokens = general->Lex(source.c_str());
        TSyntaxTree levelTree = levels->Parse(*levelTokens);
        TSyntaxTree generalTree = general->Parse(*generalTokens);
        ASSERT_EQ(bool(levelTree), bool(generalTree)) << wrapping << open << depth;
        if (levelTree) {
          std::string shape = Dump(*levelTree.Root());
          for (size_t at; (at = shape.find("Announced")) != std::string::npos;)
            shape.replace(at, 9, "Folding");
          ASSERT_TRUE(shape == Dump(*generalTree.Root())) << wrapping << open << depth;
          ++parsed;
        } else {
          ASSERT_EQ(levelTokens->ErrorOffset(), generalTokens->ErrorOffset())
              << wrapping << open << depth;
          ++refused;
        }
      }
      EXPECT_GT(parsed, 0) << open;
      EXPECT_GT(refused, 0) << open;
    }
  }
}

// Nodes that fold an operand with an empty group in its place as the language's levels do.
// The general ones do not tell the parser, which then takes its general steps for them.
template <int Group, int Operand> struct GeneralNode : TResultList {
  TResultList* MakeNode(TNodeArena& arena, std::span<const TResItem> items) const override {
    if (items.empty()) return const_cast<GeneralNode*>(this);
    if (Group >= 0 && items.size() == 2 && ItemIsList(items[Group]) &&
        ItemList(items[Group])->Count() == 0 && ItemIsList(items[Operand]))
      return ItemList(items[Operand]);
    return Place<GeneralNode>(arena, items);
  }
  const TResultList* EmptyNode() const override { return this; }
};
struct FastPlain : TNodeOf<FastPlain> {};
struct FastLevel : TNodeOf<FastLevel> {
  static constexpr int kGroup = 1, kOperand = 0;
};
struct FastPrefix : TNodeOf<FastPrefix> {
  static constexpr int kGroup = 0, kOperand = 1;
};

// Below a chain of levels, a prefix level whose group the next token skips, a choice that
// token leaves one sequence of, and that sequence's own levels are entered with the chain;
// sequences above a token whose groups the token after it skips are placed at once. Both
// must give what the general steps give: the trees, the error offsets, the nesting bound,
// and the nodes met in the cache, which here the assignment target leaves: at each turn a
// rule of another layer.
TEST(Parser, OperandsBelowTheLevelsMatchAsTheGeneralStepWould) {
  auto kindOf = [](const std::string& name) {
    return name == "Sum" || name == "Product" || name == "Inc" ? 1 : name == "Neg" ? 2 : 0;
  };
  auto fastLists = [&](PResListGetter g) {
    const int kind = kindOf(g->name);
    if (kind == 1) g->prototype = std::make_unique<FastLevel>();
    else if (kind == 2) g->prototype = std::make_unique<FastPrefix>();
    else g->prototype = std::make_unique<FastPlain>();
  };
  auto generalLists = [&](PResListGetter g) {
    const int kind = kindOf(g->name);
    if (kind == 1) g->prototype = std::make_unique<GeneralNode<1, 0>>();
    else if (kind == 2) g->prototype = std::make_unique<GeneralNode<0, 1>>();
    else g->prototype = std::make_unique<GeneralNode<-1, -1>>();
  };
  std::function<std::string(const TResultList&)> shape = [&](const TResultList& node) {
    std::string out = "(";
    for (int i = 0; i < node.Count(); ++i)
      out += (i ? " " : "") +
             (node.IsToken(i) ? std::string(node.TokenAt(i)->Text()) : shape(*node.ListAt(i)));
    return out + ")";
  };
  const char* lexical = "Lexical\n 'a\n '(\n ')\n '+\n '*\n '-\n '.\n '=\n '^\n@\n";
  auto grammarWith = [](const std::string& target, int wrapping) {
    std::string grammar = "Grammar\n";
    for (int i = 0; i < wrapping; ++i)
      grammar += " W" + std::to_string(i) + "\n  " +
                 (i + 1 < wrapping ? "W" + std::to_string(i + 1) : std::string("Start")) + "\n";
    return grammar + " Start\n  []\n   " + target +
           "\n   '=\n  Sum\n Sum\n  Product\n  {}\n   '+\n   Product\n Product\n  Neg\n"
           "  {}\n   '*\n   Neg\n Neg\n  []\n   '-\n  Atom\n |Atom\n  Inc\n  Paren\n"
           " Inc\n  Path\n  []\n   '^\n Paren\n  '(\n  Start\n  ')\n Path\n  Name\n  {}\n"
           "   '.\n   Name\n Name\n  'a\n  []\n   '(\n   ')\n@\n";
  };
  const char* sources[] = {
      "a", "a.a", "a()", "a^", "a.a()^", "-a", "- -a.a", "(a)", "a + a * -a^", "a = a",
      "a.a() = a^ * (a.a + -a)", "(a.a)^", "a +", "a.", "a.a(", "a * -", "a = = a", "(a",
      "a ^ ^", "a.a a"};
  // Nested around operands that end each layer's way, at depths around the deepest that
  // parses.
  const char* opens[][2] = {{"(", ")"}, {"(a + ", ")"}, {"(-", ")"}, {"(a.a()^ * -", ")"}};
  const char* cores[] = {"a", "a.a", "a()^"};
  for (const char* target : {"Sum", "Neg", "Inc", "Path", "Name"}) {
    for (int wrapping = 0; wrapping <= 3; ++wrapping) {
      const std::string grammar = grammarWith(target, wrapping);
      auto fast = EngineFor(lexical, grammar, fastLists);
      auto general = EngineFor(lexical, grammar, generalLists);
      int parsed = 0, refused = 0;
      auto compare = [&](const std::string& source) {
        SCOPED_TRACE(std::string(target) + " " + std::to_string(wrapping) + " " + source);
        auto fastTokens = fast->Lex(source.c_str());
        auto generalTokens = general->Lex(source.c_str());
        TSyntaxTree fastTree = fast->Parse(*fastTokens);
        TSyntaxTree generalTree = general->Parse(*generalTokens);
        ASSERT_EQ(bool(fastTree), bool(generalTree));
        if (fastTree) {
          EXPECT_EQ(shape(*fastTree.Root()), shape(*generalTree.Root()));
          ++parsed;
        } else {
          EXPECT_EQ(fastTokens->ErrorOffset(), generalTokens->ErrorOffset());
          ++refused;
        }
      };
      for (const char* source : sources) compare(source);
      for (const auto& [open, close] : opens) {
        for (const char* core : cores) {
          auto nested = [&](int depth) {
            std::string source;
            for (int i = 0; i < depth; ++i) source += open;
            source += core;
            for (int i = 0; i < depth; ++i) source += close;
            return source;
          };
          int low = 0, high = kMaxSyntaxDepth;
          while (low + 1 < high) {
            const int middle = (low + high) / 2;
            auto tokens = fast->Lex(nested(middle).c_str());
            (fast->Parse(*tokens) ? low : high) = middle;
          }
          for (int depth = std::max(0, low - 3); depth <= low + 3; ++depth) compare(nested(depth));
        }
      }
      EXPECT_GT(parsed, 0);
      EXPECT_GT(refused, 0);
    }
  }
}

// A left-recursive grammar would recurse without end.
TEST(Parser, LeftRecursionEndsAtTheDepthBound) {
  Outcome got = ParseWith("Grammar\n |Start\n  Pair\n  'a\n Pair\n  Start\n  'b\n@\n", "a b");
  EXPECT_FALSE(got.parsed);
}

} // namespace
} // namespace brova
