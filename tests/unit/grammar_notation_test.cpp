// Reading rule texts in the tree notation: items, names, bounds, messages and faulty texts.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "compiler/grammar_engine.h"
#include "tests/unit/grammar_test_support.h"
#include "tools/errors.h"

namespace brova {
namespace {

using testing_support::EngineFor;
using testing_support::MessageLog;
using testing_support::PlainLists;

// A grammar of one rule that takes 'a, enough to build an engine where only the lexical rules are
// under test.
constexpr const char* kOneToken = "Grammar\n Start\n  'a\n@\n";

TEST(RuleNotation, ItemsGiveKindsNamesCountsAndBounds) {
  auto engine = EngineFor(R"(Lexical
 'ab
 []Opt
  'x
 [}More
  'y
 {}Any
  'z
 |Alt
  'p
  'q
 -Low
  'a
  $7a
 Word
  Low
  label
   'k
 $41
 ab
 AB
@
 'after
)",
                          kOneToken, PlainLists);
  // Rules are read on the first Lex, even of empty text, so the tree can be looked at only after
  // this call.
  engine->Lex("");
  const std::vector<TRuleNode*>& top = engine->LexicalTree()->TopLevel();
  ASSERT_EQ(top.size(), 10u); // nothing after the closing line is read

  struct Expect {
    TRuleKind kind;
    std::string name;
    int32_t min, max;
  };
  // Open-ended groups report 123456 as their upper bound, and the $41 line reads as the one-byte
  // literal "A"; the last two top-level items, ab and AB, are checked by hand below.
  const Expect expected[] = {
      {TRuleKind::Literal, "ab", 1, 1},         {TRuleKind::Sequence, "Opt", 0, 1},
      {TRuleKind::Sequence, "More", 1, 123456}, {TRuleKind::Sequence, "Any", 0, 123456},
      {TRuleKind::Choice, "Alt", 1, 1},         {TRuleKind::Range, "Low", 1, 1},
      {TRuleKind::Sequence, "Word", 1, 1},      {TRuleKind::Literal, "A", 1, 1},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(top[i]->kind, expected[i].kind);
    EXPECT_EQ(top[i]->name, expected[i].name);
    // Every node but a name reference is its own target.
    EXPECT_EQ(top[i]->target, top[i]);
    // Only groups carry bounds worth comparing; for other kinds min and max are left unchecked.
    if (expected[i].kind == TRuleKind::Sequence) {
      EXPECT_EQ(top[i]->min, expected[i].min);
      EXPECT_EQ(top[i]->max, expected[i].max);
    }
  }
  // The bound lines are the range's bounds and also its ordinary children.
  EXPECT_EQ(top[5]->low, 'a');
  EXPECT_EQ(top[5]->high, 0x7a);
  EXPECT_EQ(top[5]->children.size(), 2u);
  // Inside Word: Low names a top-level rule, label names none and is a sequence of its own.
  const TRuleNode* low = top[6]->children[0];
  const TRuleNode* label = top[6]->children[1];
  EXPECT_EQ(low->kind, TRuleKind::Name);
  EXPECT_EQ(low->target, top[5]);
  EXPECT_EQ(label->kind, TRuleKind::Sequence);
  EXPECT_EQ(label->target, label);
  // A top-level plain name refers to an earlier rule of that name; names compare exactly.
  EXPECT_EQ(top[8]->kind, TRuleKind::Name);
  EXPECT_EQ(top[8]->target, top[0]);
  EXPECT_EQ(top[9]->kind, TRuleKind::Sequence);
  EXPECT_EQ(top[9]->target, top[9]);
}

TEST(RuleNotation, FirstSetsFollowReferencesAndGroups) {
  auto engine = EngineFor(R"(Lexical
 Word
  Letter
  {}
   Letter
 Num
  [}
   Digit
 Maybe
  []
   'x
  'y
 *Stop
 -Letter
  'a
  'c
 |Digit
  '0
  '1
@
)",
                          kOneToken, PlainLists);
  engine->Lex("");
  // Collects a rule's first set in byte order: Word begins with Letter, whose range 'a..'c gives
  // "abc", and Num's repeated Digit choice gives "01", though both Letter and Digit stand after
  // *Stop.
  auto bytes = [&](const char* name) {
    std::string set;
    for (int b = 0; b < 256; ++b)
      if (engine->LexicalRule(name)->first.Has(static_cast<uint8_t>(b)))
        set += static_cast<char>(b);
    return set;
  };
  EXPECT_EQ(bytes("Word"), "abc");
  EXPECT_EQ(bytes("Num"), "01");
  EXPECT_EQ(bytes("Maybe").size(), 256u); // an optional first child lets any byte begin
}

TEST(RuleNotation, FaultsInATextAreReportedAndReadingGoesOn) {
  struct Case {
    const char* what;
    const char* lexical;
    const char* grammar;
    std::string message;
  };
  // Prefix the fault messages carry, compared byte for byte.
  const std::string bug = "\x83\x6f\x83\x4f\x94\xad\x90\xb6:";
  const Case cases[] = {
      {"trailing space", "Lexical\n 'if \n 'a\n@\n", kOneToken, "Wanring: extra space in  'if "},
      {"bound without marker", "Lexical\n -R\n  x\n  'z\n 'a\n@\n", kOneToken,
       bug + "Please Put '' or $ at the first letters of each children"},
      {"bound of zero", "Lexical\n -R\n  $00\n  'z\n 'a\n@\n", kOneToken,
       bug + "Please Put '' or $ at the first letters of each children"},
      {"literal without a lexical rule", "Lexical\n 'a\n@\n",
       "Grammar\n Start\n  'a\n  'nothing\n@\n", bug + "nothing is not linked."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageLog log;
    auto engine = EngineFor(c.lexical, c.grammar, PlainLists);
    auto tokens = engine->Lex("a");
    // Each faulty text yields exactly one message, and reading goes on, so "a" still lexes as one
    // token.
    ASSERT_EQ(log.seen.size(), 1u);
    EXPECT_EQ(log.seen[0], c.message);
    EXPECT_EQ(tokens->Count(), 1);
  }
}

TEST(RuleNotation, TrailingSpaceStaysPartOfTheLiteral) {
  MessageLog log;
  auto engine =
      EngineFor("Lexical\n 'if \n SYMBOL\n  [}\n   -\n    'a\n    'z\n@\n", kOneToken, PlainLists);
  // With the space part of the literal, "if" alone can only be a SYMBOL.
  auto alone = engine->Lex("if");
  ASSERT_EQ(alone->Count(), 1);
  EXPECT_EQ(alone->RuleOf((*alone)[0])->name, "SYMBOL");
  // Here "if " matches the literal with its space, three bytes that tie the two-byte SYMBOL run
  // "if" and win as the longer match.
  auto spaced = engine->Lex("if x");
  ASSERT_EQ(spaced->Count(), 2);
  EXPECT_EQ(spaced->RuleOf((*spaced)[0])->name, "if ");
  EXPECT_EQ((*spaced)[0].Text(), "if ");
}

// A text whose root never ends would be read past its last line: it is refused instead, and
// the engine stays unbuilt so that a mended text can still be used.
TEST(RuleNotation, TextWithoutClosingLineIsRefused) {
  struct Case {
    const char* what;
    const char* lexical;
    const char* grammar;
    const char* label;
  };
  const Case cases[] = {
      {"lexical", "Lexical\n 'a\n  'b", kOneToken, "Lexical"},
      {"grammar", "Lexical\n 'a\n@\n", "Grammar\n Start\n  'a\n", "Grammar"},
      {"empty lexical", "", kOneToken, ""},
      {"only a root", "Lexical\n 'a\n@\n", "Grammar", "Grammar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto engine = EngineFor(c.lexical, c.grammar, PlainLists);
    // The refusal is thrown from Lex, when the texts are first read, not when they are set.
    try {
      engine->Lex("a");
      ADD_FAILURE() << "no error";
    } catch (const EScriptError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Rule text ended before its closing line at depth 0: ") + c.label);
    }
    // The refused texts leave the rules unread, so the texts set next are read afresh by the
    // following Lex.
    EXPECT_FALSE(engine->RulesRead());
    engine->SetLexNode(SplitRuleLines("Lexical\n 'a\n@\n"));
    engine->SetGramNode(SplitRuleLines(kOneToken));
    EXPECT_EQ(engine->Lex("a")->Count(), 1);
  }
}

TEST(RuleNotation, LinesMayEndWithCarriageReturns) {
  // A carriage return before each line break is dropped, so these texts build the same rules as
  // the plain ones.
  auto engine =
      EngineFor("Lexical\r\n 'a\r\n@\r\n", "Grammar\r\n Start\r\n  'a\r\n@\r\n", PlainLists);
  auto tokens = engine->Lex("a");
  ASSERT_EQ(tokens->Count(), 1);
  EXPECT_TRUE(engine->Parse(*tokens));
}

TEST(RuleNotation, GrammarNeedsAHandlerThatGivesPrototypes) {
  // A null handler is refused when the grammar is first read, with the message checked here.
  auto without = EngineFor("Lexical\n 'a\n@\n", kOneToken, nullptr);
  EXPECT_THROW(
      {
        try {
          without->Lex("a");
        } catch (const EScriptError& e) {
          EXPECT_STREQ(e.what(), "No onCreateList Assigned");
          throw;
        }
      },
      EScriptError);
  // A handler that sets no prototype is refused too.
  auto empty = EngineFor("Lexical\n 'a\n@\n", kOneToken, [](PResListGetter) {});
  EXPECT_THROW(empty->Lex("a"), EScriptError);
}

TEST(RuleNotation, HandlerIsAskedOncePerGrammarLineInOrder) {
  std::vector<std::string> names;
  auto engine = EngineFor("Lexical\n 'a\n 'b\n@\n", R"(Grammar
 Start
  []
   'a
  Item
 |Item
  'b
@
 Ignored
)",
                          [&](PResListGetter g) {
                            names.push_back(g->name);
                            g->prototype = std::make_unique<TResultList>();
                          });
  // Two Lex calls but one reading: the handler is asked once per grammar line in text order, the
  // unnamed [] group giving "" and Item once as a reference and once as a rule, while Ignored
  // after the closing line is never asked.
  engine->Lex("");
  engine->Lex("a");
  EXPECT_EQ(names, (std::vector<std::string>{"Grammar", "Start", "", "a", "Item", "Item", "b"}));
}

TEST(RuleNotation, RulesAreReadOnceAndLaterTextChangesAreIgnored) {
  int asked = 0;
  auto engine = EngineFor("Lexical\n 'a\n@\n", kOneToken, [&](PResListGetter g) {
    ++asked;
    g->prototype = std::make_unique<TResultList>();
  });
  EXPECT_FALSE(engine->RulesRead());
  engine->Lex("a");
  EXPECT_TRUE(engine->RulesRead());
  // Rules are already read, so this new text is ignored and "b" stays without a rule.
  engine->SetLexNode(SplitRuleLines("Lexical\n 'b\n@\n"));
  auto tokens = engine->Lex("b a");
  EXPECT_EQ(testing_support::Texts(*tokens), std::vector<std::string>{"a"});
  // Three asks, for Grammar, Start and 'a, all from the first reading; the second Lex asked
  // nothing.
  EXPECT_EQ(asked, 3);
}

} // namespace
} // namespace brova
