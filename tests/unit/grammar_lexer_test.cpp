// Cutting text into tokens: longest match, rule order, "*Stop", skipped bytes, the end of text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "compiler/grammar_engine.h"
#include "compiler/language.h"
#include "compiler/lexical_automaton.h"
#include "runtime/statistics.h"
#include "tests/unit/grammar_test_support.h"

namespace brova {
namespace {

using testing_support::EngineFor;
using testing_support::Kinds;
using testing_support::MessageLog;
using testing_support::PlainLists;
using testing_support::Texts;
using Strings = std::vector<std::string>;

constexpr const char* kOneToken = "Grammar\n Start\n  'a\n@\n";

TEST(Lexer, LanguageTokens) {
  struct Case {
    const char* what;
    std::string source;
    Strings texts;
    Strings kinds;
  };
  const Case cases[] = {
      {"keyword wins a tie, a longer name stays a name",
       "whilex while",
       {"whilex", "while"},
       {"SYMBOL", "while"}},
      {"longest operator", "a+=1", {"a", "+=", "1"}, {"SYMBOL", "+=", "NUM"}},
      {"unused operators are tokens", "fork*=x", {"fork", "*=", "x"}, {"fork", "*=", "SYMBOL"}},
      {"byte that begins no token", "a#b", {"a", "b"}, {"SYMBOL", "SYMBOL"}},
      {"empty text", "", {}, {}},
      {"numbers", "1.5 2. 07", {"1.5", "2", ".", "07"}, {"NUM", "NUM", ".", "NUM"}},
      {"names",
       "$score _a1 \x82\xa0z",
       {"$score", "_a1", "\x82\xa0z"},
       {"SYMBOL", "SYMBOL", "SYMBOL"}},
      {"escaped quote", R"("a\"b" c)", {R"("a\"b")", "c"}, {"STRING", "SYMBOL"}},
      {"line comment ends at a tab", "// a\tb", {"// a", "b"}, {"COMM", "SYMBOL"}},
      {"block comment", "/* a\n*b */c", {"/* a\n*b */", "c"}, {"COMM", "SYMBOL"}},
      {"unclosed block comment is code", "/* x", {"/", "*", "x"}, {"/", "*", "SYMBOL"}},
      {"**/ does not close", "/* a **/ b */ c", {"/* a **/ b */", "c"}, {"COMM", "SYMBOL"}},
      {"**/ and no later close",
       "/* a **/ b",
       {"/", "*", "a", "*", "*", "/", "b"},
       {"/", "*", "SYMBOL", "*", "*", "/", "SYMBOL"}},
      {"tab in a string: the quote is skipped", "\"a\tb\"", {"a", "b"}, {"SYMBOL", "SYMBOL"}},
      // 0xb1 (half-width katakana) takes the next byte as its second, even a closing quote.
      {"half-width katakana swallows the quote",
       "\"\xb1\" x \"y",
       {"\"\xb1\" x \"", "y"},
       {"STRING", "SYMBOL"}},
  };
  TYup& engine = LanguageEngine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto tokens = engine.Lex(c.source.c_str());
    EXPECT_EQ(Texts(*tokens), c.texts);
    EXPECT_EQ(Kinds(*tokens), c.kinds);
  }
}

TEST(Lexer, TokensPointIntoTheTextUpToItsFirstNul) {
  const char text[] = "ab cd\0ef";
  auto tokens = LanguageEngine().Lex(text);
  ASSERT_EQ(tokens->Count(), 2);
  EXPECT_EQ((*tokens)[0].start, text);
  EXPECT_EQ((*tokens)[1].start, text + 3);
  EXPECT_EQ((*tokens)[1].End(), text + 5);
  EXPECT_EQ(TYup::TokenText((*tokens)[1]), "cd");
}

TEST(Lexer, LongestMatchThenEarlierRule) {
  auto engine = EngineFor(R"(Lexical
 'ab
 Word
  [}
   -
    'a
    'z
 'abc
 Pair
  'a
  'b
@
)",
                          kOneToken, PlainLists);
  auto tokens = engine->Lex("ab abc abcd");
  EXPECT_EQ(Texts(*tokens), (Strings{"ab", "abc", "abcd"}));
  // 'ab and Word tie on "ab": the earlier wins; 'abc ties Word on "abc" and comes later.
  EXPECT_EQ(Kinds(*tokens), (Strings{"ab", "Word", "Word"}));
}

TEST(Lexer, RulesAfterStopMakeNoTokensAndEmptyMatchesAreSkipped) {
  auto engine = EngineFor(R"(Lexical
 Maybe
  []
   'x
 Num
  Digit
 *Stop
 -Digit
  '0
  '9
 'y
@
)",
                          kOneToken, PlainLists);
  auto tokens = engine->Lex("y7x");
  EXPECT_EQ(Texts(*tokens), (Strings{"7", "x"}));
  EXPECT_EQ(Kinds(*tokens), (Strings{"Num", "Maybe"}));
}

// A range with a low bound of 0 would match the NUL that ends the text and run on into
// whatever memory follows it.
TEST(Lexer, NoRuleMatchesTheEndOfText) {
  MessageLog log; // the zero bound is reported
  auto engine =
      EngineFor("Lexical\n All\n  [}\n   -\n    $00\n    $ff\n 'ab\n@\n", kOneToken, PlainLists);
  const char text[] = "xy\0zw";
  auto tokens = engine->Lex(text);
  EXPECT_EQ(Texts(*tokens), Strings{"xy"});
  auto partial = engine->Lex("a");
  EXPECT_EQ(Texts(*partial), Strings{"a"});
}

// A rule that recurses once per byte must not take the host's stack with it.
TEST(Lexer, DeeplyRecursiveRuleIsBounded) {
  auto engine = EngineFor("Lexical\n Run\n  'a\n  []\n   Run\n@\n", kOneToken, PlainLists);
  std::string text(100000, 'a');
  auto tokens = engine->Lex(text.c_str());
  ASSERT_GT(tokens->Count(), 1);
  EXPECT_EQ((*tokens)[tokens->Count() - 1].End(), text.c_str() + text.size());
  for (int i = 1; i < tokens->Count(); ++i) EXPECT_EQ((*tokens)[i].start, (*tokens)[i - 1].End());
}

// The lexer skips a rule that cannot begin with the next byte and tests a rule of single
// bytes by a look at the byte; neither may change what matches: a part that matches nothing
// lets the next one begin, and the nesting bound holds for rules of single bytes too.
TEST(Lexer, ShortcutsMatchWhatTheRulesMatch) {
  auto nestedChoices = [](int levels) {
    std::string text = "Lexical\n Deep\n";
    for (int i = 0; i < levels; ++i) text += std::string(static_cast<size_t>(i) + 2, ' ') + "|\n";
    return text + std::string(static_cast<size_t>(levels) + 2, ' ') + "'a\n 'b\n@\n";
  };
  // An optional group, nested `levels` choices deep, that cannot begin at the byte after 'a.
  auto nestedOptional = [](int levels) {
    std::string text = "Lexical\n Deep\n  'a\n";
    for (int i = 0; i < levels; ++i) text += std::string(static_cast<size_t>(i) + 2, ' ') + "|\n";
    return text + std::string(static_cast<size_t>(levels) + 2, ' ') + "[]\n" +
           std::string(static_cast<size_t>(levels) + 3, ' ') + "'c\n 'b\n@\n";
  };
  struct Case {
    const char* what;
    std::string lexical;
    const char* source;
    Strings texts;
  };
  const Case cases[] = {
      {"an empty literal before the byte",
       "Lexical\n T\n  []\n   'a\n  |\n   Odd\n   'c\n Odd\n  '\n  'b\n@\n",
       "b c",
       {"b", "c"}},
      {"a rule without items", "Lexical\n T\n  'x\n  |\n   Empty\n   'y\n  'z\n Empty\n@\n",
       "xz xy",
       {"xz"}},
      {"single bytes within the nesting bound", nestedChoices(kMaxSyntaxDepth - 1), "ab",
       {"a", "b"}},
      {"single bytes past the nesting bound", nestedChoices(kMaxSyntaxDepth), "ab", {"b"}},
      {"a choice that takes the byte alone only where its first fitting alternative does",
       "Lexical\n T\n  |\n   Two\n   -\n    'a\n    'z\n  'x\n Two\n  'q\n  'q\n@\n", "qqx ax q",
       {"qqx", "ax"}},
      {"an optional group that cannot begin matches nothing", nestedOptional(3), "ab ac",
       {"a", "b", "ac"}},
      {"an optional group within the nesting bound", nestedOptional(kMaxSyntaxDepth - 2), "ab",
       {"a", "b"}},
      {"an optional group past the nesting bound", nestedOptional(kMaxSyntaxDepth - 1), "ab",
       {"b"}},
      {"a group that needs a round", "Lexical\n T\n  'x\n  [}\n   'y\n 'z\n@\n", "xy xz",
       {"xy", "z"}},
      {"rules that hold themselves", "Lexical\n X\n  []\n   X\n Y\n  |\n   Y\n   'y\n@\n", "y",
       {"y"}},
  };
  MessageLog log; // the grammar's 'a is linked to no rule
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto engine = EngineFor(c.lexical, kOneToken, PlainLists);
    EXPECT_EQ(Texts(*engine->Lex(c.source)), c.texts);
  }
}

// Each token as (offset, length, rule number).
std::vector<std::tuple<long, uint32_t, uint32_t>> Cuts(const TLexList& tokens) {
  std::vector<std::tuple<long, uint32_t, uint32_t>> out;
  for (int i = 0; i < tokens.Count(); ++i)
    out.emplace_back(tokens[i].start - tokens.SourceStart(), tokens[i].length, tokens[i].rule);
  return out;
}

// Texts of bytes drawn mostly from those the rules single out, so that tokens begin, end
// and break off often.
Strings RandomTexts(std::string_view alphabet, int count, size_t length) {
  std::mt19937 random(20240611);
  Strings texts;
  for (int i = 0; i < count; ++i) {
    std::string text;
    for (size_t k = 0; k < length; ++k)
      text += random() % 8 ? alphabet[random() % alphabet.size()]
                           : static_cast<char>(1 + random() % 255);
    texts.push_back(text);
  }
  return texts;
}

// The automaton that Lex runs and the rule trees it stands for cut every text alike.
TEST(Lexer, AutomatonCutsWhatTheRuleTreesCut) {
  struct Case {
    const char* what;
    std::string lexical; // empty: the language's rules
    Strings texts;
    std::string_view alphabet;
  };
  const Case cases[] = {
      {"the language",
       "",
       {"whilex while fork for forkx if1 in is", "a+=1;b-- c!=d e==f g<=h i||j&&k",
        "1. 1.5 1.x 12.34.5 .5 007", "\"abc\" \"a\\\"b\" \"unterminated", "\"a\tb\" \"\x81\"\"",
        "\"\x82\xa0\" \"\xb1\" \"\x9f", "// line\tx // \x81\x40\n/* a */ /* a **/ b */ /*/ */",
        "/* never closed", "/* a **/ b", "/**/ /***/ /****/ x/*", "/* **/ */ x /* *\x01*/ /* *",
        "\"\x80\" x", "\"\x80\"\" \"a\\\x01\" \"\\", "\"\xff", "\x82\xa0\x82\xa2 $a _b \x81",
        "\x81\x01 \x7f\x80 \x1f#@`~^", "x = y / z % w;", "new native return var null else"},
       "ab1.9 /*\"\\\t\n$_\x81\x82\xa0\xb1\xe0\xff=+-<>!|&;(){},%"},
      {"literals and a word",
       "Lexical\n 'ab\n Word\n  [}\n   -\n    'a\n    'z\n 'abc\n Pair\n  'a\n  'b\n@\n",
       {"ab abc abcd", "aab ba"},
       "abcd "},
      {"optional parts, a rule after *Stop, a rule without items",
       "Lexical\n Maybe\n  []\n   'x\n Num\n  Digit\n  []\n   '.\n   [}\n    Digit\n"
       " Empty\n *Stop\n -Digit\n  '0\n  '9\n 'y\n@\n",
       {"y7x 1.2 3. .4 x.5"},
       "xy.0123 "},
      {"a range from zero and an empty literal",
       "Lexical\n All\n  [}\n   -\n    $00\n    $61\n  '\n 'ab\n $62\n@\n",
       {"xy ab b"},
       "ab_ "},
      {"first-fit choices and greedy repeats the automaton leaves to the trees",
       "Lexical\n First\n  |\n   'a\n   'ab\n Greedy\n  {}\n   'c\n  'c\n Run\n  'd\n  []\n   Run\n"
       " Pairs\n  {}\n   'e\n   'e\n@\n",
       {"ab abc ccc ddd eee eeee"},
       "abcde "},
      {"choices and repeats settled by the next two bytes",
       "Lexical\n Note\n  '<\n  {}\n   |\n    -\n     $01\n     $3d\n    Close\n     '>\n"
       "     -\n      $01\n      $3d\n    -\n     $3f\n     $ff\n  '>>\n Tag\n  |\n   '<!\n"
       "   '<?\n '>\n@\n",
       {"<a>b>> <>> <a>>> <!x <? <>=>> <a> <", "<<>> >< <a>>>b>>"},
       "<>!?=ab "},
      {"an alternative of a byte and any other, before single bytes",
       "Lexical\n Quoted\n  '!\n  {}\n   |\n    Wide\n     -\n      'a\n      'c\n     -\n"
       "      $01\n      $ff\n    -\n     'a\n     'z\n  '!\n Open\n  '#\n  {}\n   |\n"
       "    Wide2\n     -\n      'a\n      'c\n     -\n      $01\n      $ff\n    -\n     'a\n"
       "     'z\n 'x\n@\n",
       {"!abc! !a!! !a!x! !xy! !c", "#ab!c #a #b# #xa", "!a"},
       "abcxyz!# "},
  };
  MessageLog log; // the zero bound, and the grammar's 'a linked to no rule
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TYup> own;
    TYup* engine = &LanguageEngine();
    if (!c.lexical.empty()) {
      own = EngineFor(c.lexical, kOneToken, PlainLists);
      engine = own.get();
    }
    Strings texts = c.texts;
    for (const std::string& text : RandomTexts(c.alphabet, 200, 60)) texts.push_back(text);
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      EXPECT_EQ(Cuts(*engine->Lex(text.c_str())), Cuts(*engine->LexByRuleTrees(text.c_str())));
    }
  }
}

// Rules whose matches the automaton could not give exactly stay with the rule trees, and the
// others still go through the automaton around them.
TEST(Lexer, RulesTheAutomatonCannotMatchStayWithTheTrees) {
  auto engine = EngineFor("Lexical\n First\n  |\n   'a\n   'ab\n Greedy\n  {}\n   'c\n  'c\n"
                          " Run\n  'd\n  []\n   Run\n Word\n  [}\n   -\n    'a\n    'z\n@\n",
                          kOneToken, PlainLists);
  MessageLog log;
  auto tokens = engine->Lex("ab ccc dd");
  // The first alternative that matches wins, and the repeat takes every c, so Greedy never
  // matches; a longest-match reading would make "ab" a First and "ccc" a Greedy.
  EXPECT_EQ(Texts(*tokens), (Strings{"ab", "ccc", "dd"}));
  EXPECT_EQ(Kinds(*tokens), (Strings{"Word", "Word", "Run"}));
  const TLexicalAutomaton* automaton = engine->LexicalAutomaton();
  for (const char* name : {"First", "Greedy", "Run"})
    EXPECT_FALSE(automaton->Handles(engine->LexicalRule(name)->number)) << name;
  EXPECT_TRUE(automaton->Handles(engine->LexicalRule("Word")->number));
  // The language's tokens, strings and comments included.
  TYup& language = LanguageEngine();
  language.Lex("");
  for (const char* name : {"while", "==", "NUM", "SYMBOL", "STRING", "COMM"})
    EXPECT_TRUE(language.LexicalAutomaton()->Handles(language.LexicalRule(name)->number))
        << name;
}

// A group repeats at most kRepeatLimit rounds, which the automaton does not count: a longer
// run is cut where the trees cut it.
TEST(Lexer, LongRunsStopAtTheRepeatLimit) {
  std::string text(kRepeatLimit + 5, 'x');
  text = "// " + text + " " + text;
  auto tokens = LanguageEngine().Lex(text.c_str());
  EXPECT_EQ(Cuts(*tokens), Cuts(*LanguageEngine().LexByRuleTrees(text.c_str())));
  auto engine = EngineFor("Lexical\n Word\n  [}\n   'x\n@\n", kOneToken, PlainLists);
  MessageLog log;
  auto words = engine->Lex(text.c_str());
  ASSERT_EQ(words->Count(), 4);
  EXPECT_EQ((*words)[0].length, static_cast<uint32_t>(kRepeatLimit));
  EXPECT_EQ((*words)[1].length, 5u);
}

// The language sets no limit of rounds: a string literal or a name of any length is one token
// (of twenty megabytes here, which a lexer retrying at every byte would never finish).
TEST(Lexer, LanguageTokensOfAnyLengthAreOneToken) {
  TYup& language = LanguageEngine();
  for (const char* rule : {"STRING", "SYMBOL"}) {
    SCOPED_TRACE(rule);
    std::string text = std::string(20u << 20, 'x');
    if (std::string_view(rule) == "STRING") text = "\"" + text + "\"";
    auto tokens = language.Lex((text + ";").c_str());
    ASSERT_EQ(tokens->Count(), 2);
    EXPECT_EQ((*tokens)[0].length, text.size());
    EXPECT_EQ((*tokens)[0].rule, language.LexicalRule(rule)->number);
  }
}

// Leaving comments out while cutting gives the list that dropping them afterwards gives, so
// a syntax error is reported at the same place, also when nothing but comments was cut.
TEST(Lexer, DroppedTokensAreNeverStored) {
  TYup& language = LanguageEngine();
  for (const char* text : {"// only\n/* comments */", "/* a */ x = ; // b", "a = b; // c\nd",
                           "// a\n)"}) {
    SCOPED_TRACE(text);
    auto dropped = language.Lex(text, "COMM");
    auto removed = language.Lex(text);
    removed->RemoveTokensOf(language.LexicalRule("COMM"));
    EXPECT_EQ(Cuts(*dropped), Cuts(*removed));
    const bool parsed = static_cast<bool>(language.Parse(*dropped));
    EXPECT_EQ(parsed, static_cast<bool>(language.Parse(*removed)));
    if (!parsed) EXPECT_EQ(dropped->ErrorOffset(), removed->ErrorOffset());
  }
  const int64_t before = g_live.tokens;
  auto tokens = language.Lex("// a\nb /* c */", "COMM");
  EXPECT_EQ(g_live.tokens, before + 1);
}

TEST(Lexer, LiveTokenCountFollowsTheList) {
  int64_t before = g_live.tokens;
  {
    auto tokens = LanguageEngine().Lex("a = b + 1;");
    EXPECT_EQ(g_live.tokens, before + 6);
  }
  EXPECT_EQ(g_live.tokens, before);
}

} // namespace
} // namespace brova
