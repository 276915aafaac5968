// The language's predictive parser against the general parser (ParseByRules), which is the
// reference: on the repository's scripts, on programs drawn from the grammar and mutated, near
// the nesting bound and at the repetition limit. Where the predictive parser gives a tree it
// must be the general parser's tree node for node; where the general parser fails it must
// give none; and the nodes it places must be counted and uncounted like the general ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "compiler/language.h"
#include "compiler/syntax_tree.h"
#include "runtime/statistics.h"
#include "tests/unit/grammar_test_support.h"

namespace brova {
namespace {

namespace fs = std::filesystem;
using testing_support::Dump;

constexpr const char* kNoParser = "the language has no predictive parser";

const TPredictiveParser* Predictive() {
  LanguageEngine().Lex(""); // the first Lex builds the rules, and with them the parser
  return LanguageEngine().PredictiveParser();
}

std::string Shown(const TResultList& node) {
  std::string text = Dump(node);
  return text.size() > 240 ? text.substr(0, 240) + "..." : text;
}

// Where two trees differ, or empty when they are one tree: the same class, placement and
// items at every node, the very same tokens, and the very same node where it is unplaced
// (a prototype standing for every empty node of its rule). The place is given as the path of
// classes and item numbers from the root.
std::string Difference(const TResultList& general, const TResultList& predicted) {
  if (!general.Placed() && &general == &predicted) return {};
  auto both = [&](const std::string& what) {
    return what + ": general " + Shown(general) + ", predictive " + Shown(predicted);
  };
  if (!general.Placed() || !predicted.Placed())
    return both(general.Placed() != predicted.Placed() ? "placed in one tree only"
                                                       : "another rule's empty node");
  if (typeid(general) != typeid(predicted) || general.Count() != predicted.Count())
    return both("another class or item count");
  for (int i = 0; i < general.Count(); ++i) {
    if (general.IsToken(i) != predicted.IsToken(i) ||
        (general.IsToken(i) && general.TokenAt(i) != predicted.TokenAt(i)))
      return both("item " + std::to_string(i));
    if (general.IsToken(i)) continue;
    std::string inner = Difference(*general.ListAt(i), *predicted.ListAt(i));
    if (!inner.empty())
      return testing_support::ClassName(general) + "/" + std::to_string(i) + " " + inner;
  }
  return {};
}

struct Verdict {
  bool general = false;   // the general parser gave a tree
  bool predicted = false; // and so did the predictive parser
  std::string fault;      // how the two disagree; empty when they agree
};

// Both parsers on the same token list: the predictive parser called alone, then through
// Parse, which must give the reference tree whether it takes the predictive one or not.
Verdict Compare(TLexList& tokens) {
  TYup& engine = LanguageEngine();
  Verdict v;
  auto fault = [&](const std::string& what) {
    if (v.fault.empty()) v.fault = what;
  };
  const int64_t before = g_live.syntaxNodes;
  {
    TSyntaxTree reference = engine.ParseByRules(tokens);
    v.general = static_cast<bool>(reference);
    const int32_t referenceIndex = tokens.NextIndex();
    {
      TNodeArena arena;
      int64_t made = 0;
      const int64_t mark = g_live.syntaxNodes;
      const TResultList* root = engine.PredictiveParser()->Parse(tokens, arena, made);
      v.predicted = root != nullptr;
      if (g_live.syntaxNodes - mark != made)
        fault("the predictive parser made " + std::to_string(g_live.syntaxNodes - mark) +
              " nodes but reported " + std::to_string(made));
      if (root && !reference) fault("a tree where the general parser fails: " + Shown(*root));
      if (root && reference) fault(Difference(*reference.Root(), *root));
      g_live.syntaxNodes -= made; // as the engine uncounts a dropped arena
    }
    TSyntaxTree tree = engine.Parse(tokens);
    if (static_cast<bool>(tree) != v.general)
      fault(std::string("Parse ") + (tree ? "succeeds" : "fails") + " unlike ParseByRules");
    else if (tree)
      fault(Difference(*reference.Root(), *tree.Root()));
    const int32_t expected = v.general ? tokens.Count() : referenceIndex;
    if (tokens.NextIndex() != expected)
      fault("Parse left the cursor at " + std::to_string(tokens.NextIndex()) + ", not " +
            std::to_string(expected));
  }
  if (g_live.syntaxNodes != before)
    fault("live syntax nodes off by " + std::to_string(g_live.syntaxNodes - before) +
          " once both trees are gone");
  return v;
}

// The tokens point into the text, which must outlive them.
std::unique_ptr<TLexList> Lex(const std::string& text, bool dropComments) {
  return LanguageEngine().Lex(text.c_str(), dropComments ? "COMM" : "");
}
std::unique_ptr<TLexList> Lex(std::string&&, bool) = delete;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The compile benchmark's class: methods of one shape.
std::string GeneratedClass(int methods) {
  std::string text = "// Generated: " + std::to_string(methods) + " methods of one shape.\n";
  for (int k = 0; k < methods; ++k)
    text += "function m" + std::to_string(k) + "(a, b) {\n  var t, i;\n  t = a * " +
            std::to_string(k % 997 + 1) +
            " + b;\n  for (i = 0; i < 3; i++) {\n    if (t % 2 == 0) t = t + i;\n"
            "    else t = t - 1;\n  }\n  while (t > 1000) t = t - 1000;\n  return t;\n}\n";
  return text + "print(m0(1, 2));\nprint(m" + std::to_string(methods - 1) + "(3, 4));\n";
}

TEST(LanguageParser, AgreesOnTheRepositoryScripts) {
  if (!Predictive()) GTEST_SKIP() << kNoParser;
  std::vector<std::pair<std::string, std::string>> sources; // name, text
  const fs::path root(BROVA_SOURCE_DIR);
  for (const char* dir : {"kernel", "tests/scripts", "tests/fixtures", "Usr", "bench/scripts"})
    for (const auto& entry : fs::recursive_directory_iterator(root / dir))
      if (entry.is_regular_file() && entry.path().extension() == ".brova")
        sources.emplace_back(fs::relative(entry.path(), root).string(), ReadFile(entry.path()));
  ASSERT_GT(sources.size(), 80u);
  std::sort(sources.begin(), sources.end());
  sources.emplace_back("a generated class of 300 methods", GeneratedClass(300));

  std::vector<std::string> declined;
  for (const auto& [name, text] : sources)
    for (bool dropComments : {true, false}) {
      std::unique_ptr<TLexList> tokens = Lex(text, dropComments);
      Verdict v = Compare(*tokens);
      EXPECT_EQ(v.fault, "") << name << (dropComments ? "" : ", comments kept");
      if (dropComments && v.general && !v.predicted) declined.push_back(name);
    }
  // What the class compiler parses should not fall back to the general parser.
  EXPECT_EQ(declined, std::vector<std::string>{}) << "declined although they parse";
}

// Programs drawn from the grammar's rule trees: every choice and repetition is taken at random
// while the depth budget allows, and the shallowest way once it does not, so each program is
// a sentence of the grammar (which the ordered choice may still reject).
class TProgramMaker {
public:
  explicit TProgramMaker(uint32_t seed) : random_(seed) {
    const TRuleTree& grammar = *LanguageEngine().GrammarTree();
    // The least depth at which each node can be matched, by repeated relaxation.
    for (const TRuleNode& node : grammar.nodes) height_[&node] = INT_MAX / 2;
    for (bool changed = true; changed;) {
      changed = false;
      for (const TRuleNode& node : grammar.nodes) {
        int h = Height(node);
        if (h < height_[&node]) height_[&node] = h, changed = true;
      }
    }
    for (const TRuleNode* rule : LanguageEngine().LexicalTree()->TopLevel()) {
      if (rule->name == "*Stop") break;
      tokenRules_.push_back(rule);
    }
    for (const TRuleNode* item : grammar.TopLevel().front()->children)
      if (item->max > 1) statements_ = item;
  }

  int Pick(size_t n) { return static_cast<int>(random_() % n); }

  std::vector<std::string> Make(int budget, size_t tokenCap) {
    out_.clear();
    tokenCap_ = tokenCap;
    const TRuleNode* start = LanguageEngine().GrammarTree()->TopLevel().front();
    Walk(*start, std::max(budget, height_[start]));
    return out_;
  }

  std::string AnyToken() { return TokenOf(*tokenRules_[Pick(tokenRules_.size())]); }

  // A token dropped, swapped with another, replaced or inserted, or a few repeated.
  std::vector<std::string> Mutate(std::vector<std::string> t) {
    const size_t n = t.size();
    const size_t at = n ? Pick(n) : 0;
    switch (n ? Pick(5) : 4) {
    case 0: t.erase(t.begin() + at); break;
    case 1: std::swap(t[at], t[Pick(n)]); break;
    case 2: t[at] = AnyToken(); break;
    case 3: {
      const size_t end = std::min(n, at + 1 + Pick(3));
      const std::vector<std::string> span(t.begin() + at, t.begin() + end);
      t.insert(t.begin() + at, span.begin(), span.end());
      break;
    }
    default: t.insert(t.begin() + Pick(n + 1), AnyToken()); break;
    }
    return t;
  }

private:
  int Height(const TRuleNode& node) const {
    auto of = [&](const TRuleNode* n) { return height_.at(n); };
    switch (node.kind) {
    case TRuleKind::Literal: return 1;
    case TRuleKind::Name: return of(node.target) + 1;
    case TRuleKind::Choice: {
      int least = INT_MAX / 2;
      for (const TRuleNode* c : node.children) least = std::min(least, of(c));
      return least + 1;
    }
    default: {
      if (node.min == 0) return 1;
      int most = 0;
      for (const TRuleNode* c : node.children) most = std::max(most, of(c));
      return most + 1;
    }
    }
  }

  std::string TokenOf(const TRuleNode& rule) {
    if (rule.kind == TRuleKind::Literal) return rule.name;
    auto any = [&](std::initializer_list<const char*> texts) {
      return std::string(texts.begin()[Pick(texts.size())]);
    };
    if (rule.name == "SYMBOL") return any({"a", "b", "x", "f", "_t", "$v", "obj2", "infor"});
    if (rule.name == "NUM") return any({"0", "7", "42", "3.25"});
    if (rule.name == "STRING") return any({"\"\"", "\"s\"", "\"a b\"", "\"q\\\"t\""});
    if (rule.name == "COMM") return any({"/* c */", "// c\n"});
    ADD_FAILURE() << "no sample text for tokens of " << rule.name;
    return rule.name;
  }

  // Requires budget >= the node's height.
  void Walk(const TRuleNode& node, int budget) {
    const bool shallow = out_.size() > tokenCap_;
    switch (node.kind) {
    case TRuleKind::Literal: out_.push_back(TokenOf(*node.link)); return;
    case TRuleKind::Name: Walk(*node.target, budget - 1); return;
    case TRuleKind::Choice: {
      std::vector<const TRuleNode*> fits;
      for (const TRuleNode* c : node.children)
        if (height_[c] < budget) fits.push_back(c);
      if (shallow)
        fits = {*std::min_element(fits.begin(), fits.end(), [&](auto* a, auto* b) {
          return height_[a] < height_[b];
        })};
      Walk(*fits[Pick(fits.size())], budget - 1);
      return;
    }
    default: {
      int most = 0;
      for (const TRuleNode* c : node.children) most = std::max(most, height_[c]);
      int times = node.min;
      if (&node == statements_) times = 1 + Pick(5);
      else if (!shallow && most < budget && node.min < node.max)
        while (times < node.max && times < node.min + 3 && Pick(node.max == 1 ? 2 : 4) == 0)
          ++times;
      for (int r = 0; r < times; ++r)
        for (const TRuleNode* c : node.children) Walk(*c, budget - 1);
    }
    }
  }

  std::mt19937 random_;
  std::unordered_map<const TRuleNode*, int> height_;
  std::vector<const TRuleNode*> tokenRules_;
  const TRuleNode* statements_ = nullptr; // the program's repeated group, never left empty
  size_t tokenCap_ = 0;                   // past it every choice takes the shallowest way
  std::vector<std::string> out_;
};

std::string Join(const std::vector<std::string>& tokens) {
  std::string text;
  for (const std::string& t : tokens) text += (text.empty() ? "" : " ") + t;
  return text;
}

TEST(LanguageParser, AgreesOnGeneratedAndMutatedPrograms) {
  if (!Predictive()) GTEST_SKIP() << kNoParser;
  TProgramMaker maker(20261213);
  struct Tally {
    int texts = 0, parsed = 0, predicted = 0;
  } programs, mutants;
  int faults = 0, declined = 0;
  std::string smallest, smallestFault;     // the shortest text the two disagree on
  std::vector<std::string> declinedSamples; // and the first programs declined
  for (int n = 0; n < 4000; ++n) {
    const std::vector<std::string> program = maker.Make(20 + maker.Pick(30), 20 + maker.Pick(150));
    const std::vector<std::string> variants[] = {program, maker.Mutate(program),
                                                 maker.Mutate(program), maker.Mutate(program)};
    for (const std::vector<std::string>& variant : variants)
      for (bool dropComments : {true, false}) {
        const std::string text = Join(variant);
        std::unique_ptr<TLexList> tokens = Lex(text, dropComments);
        Verdict v = Compare(*tokens);
        Tally& tally = &variant == &variants[0] ? programs : mutants;
        ++tally.texts;
        tally.parsed += v.general;
        tally.predicted += v.predicted;
        if (!v.fault.empty() && (!faults++ || text.size() < smallest.size()))
          smallest = text, smallestFault = v.fault + (dropComments ? "" : " (comments kept)");
        // Generated programs stay far from the nesting bound, so every one should be taken.
        if (&variant == &variants[0] && dropComments && v.general && !v.predicted &&
            declined++ < 5)
          declinedSamples.push_back(text);
      }
  }
  std::cout << "generated: " << programs.texts << " texts, " << programs.parsed << " parse, "
            << programs.predicted << " predicted; mutated: " << mutants.texts << " texts, "
            << mutants.parsed << " parse, " << mutants.predicted << " predicted\n";
  EXPECT_EQ(faults, 0) << "smallest: " << smallest << "\n" << smallestFault;
  EXPECT_EQ(declined, 0) << "among them: " << ::testing::PrintToString(declinedSamples);
  // The corpus must hold both kinds, or half the check is idle.
  EXPECT_GT(programs.parsed, programs.texts * 9 / 10);
  EXPECT_GT(mutants.texts - mutants.parsed, mutants.texts / 3);
}

// Nesting one unit deeper at a time around the deepest the general parser takes, at the top
// level and inside a method body (the bound counts from the root).
TEST(LanguageParser, AgreesNearTheNestingBound) {
  if (!Predictive()) GTEST_SKIP() << kNoParser;
  struct Case {
    const char *before, *open, *middle, *close, *after;
  };
  const Case cases[] = {
      {"x = ", "(", "1", ")", ";"},
      {"x = ", "-(", "1", ")", ";"},
      {"x = ", "!(", "a", ")", ";"},
      {"x = ", "(1 * 2 + ", "3", ")", ";"},
      {"x = ", "a + (b * (c || (", "d", ")))", ";"},
      {"x = ", "(y = ", "1", ")", ";"},
      {"x = ", "f(", "1", ")", ";"},
      {"", "a.f(1, ", "b", ")", ";"},
      {"x = ", "new a.B(", "", ")", ";"},
      {"", "{ ", "x;", " }", ""},
      {"", "if (a) ", "x; else y;", "", ""},
      {"", "while (a) ", "break;", "", ""},
      {"", "for (i = 0; i < 3; i++) ", "x++;", "", ""},
  };
  const std::pair<const char*, const char*> contexts[] = {
      {"", ""}, {"function f(a) { var t; if (a) { ", " } }"}};
  for (const auto& [head, tail] : contexts)
    for (const Case& c : cases) {
      auto text = [&](int levels) {
        std::string s = std::string(head) + c.before;
        for (int i = 0; i < levels; ++i) s += c.open;
        s += c.middle;
        for (int i = 0; i < levels; ++i) s += c.close;
        return s + c.after + tail;
      };
      auto parses = [&](int levels) {
        const std::string source = text(levels);
        std::unique_ptr<TLexList> tokens = Lex(source, true);
        return static_cast<bool>(LanguageEngine().ParseByRules(*tokens));
      };
      const std::string name = std::string(head) + c.before + c.open;
      int fits = 1, fails = 2 * kMaxSyntaxDepth;
      ASSERT_TRUE(parses(fits)) << name;
      ASSERT_FALSE(parses(fails)) << name;
      while (fails - fits > 1) {
        const int mid = (fits + fails) / 2;
        (parses(mid) ? fits : fails) = mid;
      }
      for (int levels = fits - 3; levels <= fits + 3; ++levels) {
        const std::string source = text(levels);
        std::unique_ptr<TLexList> tokens = Lex(source, true);
        Verdict v = Compare(*tokens);
        EXPECT_EQ(v.fault, "") << name << " nested " << levels << " deep";
        EXPECT_EQ(v.general, levels <= fits) << name << " nested " << levels << " deep";
      }
    }
}

// The language's open-ended groups have no limit of rounds: a page's construction script of
// more than kRepeatLimit statements, or a call with as many arguments, parses, and both
// parsers agree on it.
TEST(LanguageParser, AgreesPastTheRepetitionLimitOfOtherGrammars) {
  if (!Predictive()) GTEST_SKIP() << kNoParser;
  struct Case {
    const char *name, *before, *repeated, *after;
  };
  const Case cases[] = {
      {"statements", "", "x; ", ""},
      {"arguments", "f(x", ", x", ");"},
  };
  for (const Case& c : cases)
    for (int times : {kRepeatLimit, kRepeatLimit + 1}) {
      std::string text = c.before;
      for (int i = 0; i < times; ++i) text += c.repeated;
      text += c.after;
      std::unique_ptr<TLexList> tokens = Lex(text, true);
      Verdict v = Compare(*tokens);
      EXPECT_EQ(v.fault, "") << c.name << " repeated " << times << " times";
      EXPECT_TRUE(v.general) << c.name << " repeated " << times << " times";
    }
}

} // namespace
} // namespace brova
