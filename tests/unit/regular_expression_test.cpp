/*
 * Runs Perl-style commands through TBRegExp: "/pattern/flags" (or "m/.../") for Match,
 * "s/pattern/replacement/flags" for Subst, and Split with a piece limit. The results of a Match or
 * Split stay on the object for Count, Item, ItemStart and ItemEnd until the next call. Table rows
 * feed parameterized tests that check each command's return value and then every listed item.
 * Separate tests cover range errors, malformed commands, the second instance reached through
 * PathRegExp, and the cache of compiled commands beneath both.
 */
#include "tools/regular_expression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brova {
namespace {

// A group written as "-" is expected unset or empty.
struct MatchCase {
  const char* command;
  std::string text;
  bool matches;
  // The expected Count, which stops at the first unset or empty group, as the rows show.
  int count;
  // Only these leading items are checked, so a row may list fewer items than its count, or none.
  std::vector<std::string> items;
};

class RegExpMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(RegExpMatch, CountAndItems) {
  const MatchCase& c = GetParam();
  TBRegExp re;
  EXPECT_EQ(re.Match(c.command, c.text), c.matches);
  EXPECT_EQ(re.Count(), c.count);
  // Indexes are compared only up to the listed items.
  for (std::size_t i = 0; i < c.items.size(); ++i)
    EXPECT_EQ(re.Item(static_cast<int>(i)), c.items[i] == "-" ? "" : c.items[i]) << "item " << i;
}

// An unmatched optional group is not counted. "$" does not match before a trailing "\r". m/.../i
// ignores case but returns the subject's own letters. The m flag lets ^ and $ match at line
// breaks. An empty whole match gives Count 0. In the global-name rows, Count is 2 for "$a_1" (only
// the first group set), 3 when the second alternative took a lead byte and the byte after it, and
// 1 for a bare "$".
INSTANTIATE_TEST_SUITE_P(
    Table, RegExpMatch,
    testing::Values(
        MatchCase{"/a(b)(c)?/", "xabz", true, 2, {"ab", "b", "-"}},
        MatchCase{"/(\\w+)-(\\d+)/", "id: name_2-42;", true, 3, {"name_2-42", "name_2", "42"}},
        MatchCase{"/^b/", "ab", false, 0, {}},
        MatchCase{"/b$/", "ab\r", false, 0, {}},
        MatchCase{"m/ABC/i", "xabc", true, 1, {"abc"}},
        MatchCase{"/^(a)$/m", "x\na\ny", true, 2, {"a", "a"}},
        // Bytes above 0x7f are neither word characters nor lower than a hex class bound.
        MatchCase{"/([\\x80-\\x9f].)(\\W)/", "ab\x83\x41\xa0", true, 3,
                  {"\x83\x41\xa0", "\x83\x41", "\xa0"}},
        MatchCase{"/\\W/", "ab\x83", true, 1, {"\x83"}},
        // An empty group ends the count, though later groups matched.
        MatchCase{"/(a)()(b)/", "ab", true, 2, {"ab", "a", "-"}},
        MatchCase{"/x*/", "abc", true, 0, {"-"}},
        // The global-name test of the runtime.
        MatchCase{"/^\\$([\\_A-Za-z0-9]|([\\x80-\\x9f\\xa0-\\xff].))*$/", "$a_1", true, 2, {}},
        MatchCase{"/^\\$([\\_A-Za-z0-9]|([\\x80-\\x9f\\xa0-\\xff].))*$/", "$\x83=", true, 3, {}},
        MatchCase{"/^\\$([\\_A-Za-z0-9]|([\\x80-\\x9f\\xa0-\\xff].))*$/", "$", true, 1, {"$"}},
        MatchCase{"/^\\$([\\_A-Za-z0-9]|([\\x80-\\x9f\\xa0-\\xff].))*$/", "a", false, 0, {}},
        MatchCase{"/^\\$([\\_A-Za-z0-9]|([\\x80-\\x9f\\xa0-\\xff].))*$/", "$a-b", false, 0, {}}));

// After "/(a)()(b)/", index 2 returns empty, but 3 throws although the third group matched. After
// "/a(b)/", index 2 and negative indexes throw. A failed match leaves no items at all.
TEST(RegExp, ItemPastAnEmptyGroupOrThePatternIsOutOfRange) {
  TBRegExp re;
  ASSERT_TRUE(re.Match("/(a)()(b)/", "ab"));
  EXPECT_EQ(re.Item(2), "");
  EXPECT_THROW(re.Item(3), EBRegExpError);
  ASSERT_TRUE(re.Match("/a(b)/", "ab"));
  EXPECT_THROW(re.Item(2), EBRegExpError);
  EXPECT_THROW(re.Item(-1), EBRegExpError);
  ASSERT_FALSE(re.Match("/z/", "ab"));
  EXPECT_THROW(re.Item(0), EBRegExpError);
}

// Positions are byte offsets into the subject, with the end exclusive: "<tag" spans 2 to 6 in "
// <tag a>", and group 1 starts just after the "<".
TEST(RegExp, ItemPositions) {
  TBRegExp re;
  ASSERT_TRUE(re.Match("/<(\\w*)/", "  <tag a>"));
  EXPECT_EQ(re.ItemStart(0), 2u);
  EXPECT_EQ(re.ItemEnd(0), 6u);
  EXPECT_EQ(re.ItemStart(1), 3u);
}

struct SubstCase {
  const char* command;
  std::string text;
  bool replaced;
  std::string result;
};

class RegExpSubst : public testing::TestWithParam<SubstCase> {};

TEST_P(RegExpSubst, Result) {
  const SubstCase& c = GetParam();
  TBRegExp re;
  std::string text = c.text;
  // Subst changes the text in place and returns whether any replacement happened.
  EXPECT_EQ(re.Subst(c.command, text), c.replaced);
  EXPECT_EQ(text, c.result);
}

// Without g only the first match is replaced. $& is the whole match and $1, $2 are groups, an
// unset group giving nothing. An empty match is replaced at every position, including the end and
// right after a non-empty match, so "axc" gives "-a--c-". A backslash escapes the delimiter, "$"
// and "n". "^" on empty text still counts as a replacement.
INSTANTIATE_TEST_SUITE_P(
    Table, RegExpSubst,
    testing::Values(SubstCase{"s/a/b/", "aaa", true, "baa"},
                    SubstCase{"s/a/b/g", "aaa", true, "bbb"},
                    SubstCase{"s/A/b/gi", "aAa", true, "bbb"},
                    SubstCase{"s/z/y/g", "abc", false, "abc"},
                    SubstCase{"s/\\d+/<$&>/g", "a1b22", true, "a<1>b<22>"},
                    SubstCase{"s/(\\w+)@(\\w+)/$2 at $1/", "me@host", true, "host at me"},
                    SubstCase{"s/(a)|(b)/[$2]/g", "ab", true, "[][b]"},
                    SubstCase{"s/x*/-/g", "abc", true, "-a-b-c-"},
                    SubstCase{"s/x*/-/g", "axc", true, "-a--c-"},
                    SubstCase{"s/\\//\\\\/g", "a/b/c", true, "a\\b\\c"},
                    SubstCase{"s/a/\\$&\\n/", "a", true, "$&\n"},
                    SubstCase{"s/[^@a-zA-Z0-9_]//g", "Usr\\in-dex.cmml", true, "Usrindexcmml"},
                    SubstCase{"s/^/>/g", "", true, ">"}));

struct SplitCase {
  const char* command;
  std::string text;
  int limit;
  std::vector<std::string> pieces;
};

class RegExpSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(RegExpSplit, Pieces) {
  const SplitCase& c = GetParam();
  TBRegExp re;
  // Split returns true exactly when it produced pieces.
  EXPECT_EQ(re.Split(c.command, c.text, c.limit), !c.pieces.empty());
  ASSERT_EQ(re.Count(), static_cast<int>(c.pieces.size()));
  for (std::size_t i = 0; i < c.pieces.size(); ++i)
    EXPECT_EQ(re.Item(static_cast<int>(i)), c.pieces[i]) << "piece " << i;
  // An item one past the last piece raises.
  EXPECT_THROW(re.Item(re.Count()), EBRegExpError);
}

// Limit 0 drops trailing empty pieces and -1 keeps them. A positive limit caps the number of
// pieces, the last one keeping the rest unsplit. Text made only of separators, or empty text,
// gives no pieces, and an empty pattern splits between characters.
INSTANTIATE_TEST_SUITE_P(
    Table, RegExpSplit,
    testing::Values(SplitCase{"/,/", "a,b,c", 0, {"a", "b", "c"}},
                    SplitCase{"/,/", "abc", 0, {"abc"}},
                    SplitCase{"/,/", ",a", 0, {"", "a"}},
                    SplitCase{"/,/", "a,b,,,", 0, {"a", "b"}},
                    SplitCase{"/,/", "a,b,,,", -1, {"a", "b", "", "", ""}},
                    SplitCase{"/,/", "a,b,c", 2, {"a", "b,c"}},
                    SplitCase{"/,/", "a,b,c", 1, {"a,b,c"}},
                    SplitCase{"/,/", ",,,", 0, {}},
                    SplitCase{"/,/", "", 0, {}},
                    SplitCase{"//", "abc", 0, {"a", "b", "c"}},
                    SplitCase{"/,*/", "a,,b", 0, {"a", "b"}},
                    SplitCase{"/\\./", "a.b", 0, {"a", "b"}},
                    SplitCase{"/\\.\\./", "a..b.c", 0, {"a", "b.c"}}));

TEST(RegExp, MalformedCommandsRaise) {
  TBRegExp re;
  std::string text = "abc";
  // An unbalanced "(", missing delimiters, an unknown flag, empty text and a reversed range each
  // raise.
  for (const char* command : {"/(a/", "abc", "/a", "/a/q", "", "/[z-a]/"})
    EXPECT_THROW(re.Match(command, text), EBRegExpError) << command;
  // Subst needs the leading "s" and all three delimiters, and a failed Subst leaves the text as it
  // was.
  EXPECT_THROW(re.Subst("s/a/b", text), EBRegExpError);
  EXPECT_THROW(re.Subst("/a/b/", text), EBRegExpError);
  EXPECT_THROW(re.Split("/(/", text, 0), EBRegExpError);
  EXPECT_EQ(text, "abc");
  // A failed call leaves no results of an earlier one behind.
  ASSERT_TRUE(re.Match("/b/", text));
  EXPECT_THROW(re.Match("/(/", text), EBRegExpError);
  EXPECT_THROW(re.Count(), EBRegExpError);
}

// Before any call, Count and Item raise with their own messages. A Subst also discards the results
// of the Split before it.
TEST(RegExp, ResultsExistOnlyAfterAMatchOrSplit) {
  TBRegExp re;
  try {
    re.Count();
    ADD_FAILURE();
  } catch (const EBRegExpError& e) {
    EXPECT_STREQ(e.what(), "no count now");
  }
  try {
    re.Item(0);
    ADD_FAILURE();
  } catch (const EBRegExpError& e) {
    EXPECT_STREQ(e.what(), "no strings now");
  }
  ASSERT_TRUE(re.Split("/,/", "a,b", 0));
  std::string text = "x";
  ASSERT_TRUE(re.Subst("s/x/y/", text));
  EXPECT_THROW(re.Count(), EBRegExpError);
}

// For empty text the instance behind PathRegExp answers false and Count 0 without compiling, so
// even the malformed "/(/" raises nothing and a Subst leaves the text empty. With text it matches
// normally. GeneralRegExp returns the same object on every call.
TEST(RegExp, SecondInstanceAnswersFalseForAnEmptyTextWithoutCompiling) {
  TBRegExp2& re = PathRegExp();
  std::string empty;
  EXPECT_FALSE(re.Match("/(/", ""));
  EXPECT_EQ(re.Count(), 0);
  EXPECT_FALSE(re.Subst("s/^/x/", empty));
  EXPECT_EQ(empty, "");
  EXPECT_FALSE(re.Split("//", "", 0));
  EXPECT_EQ(re.Count(), 0);
  EXPECT_TRUE(re.Match("/a/", "a"));
  EXPECT_EQ(&GeneralRegExp(), &GeneralRegExp());
}

// Compiled commands are cached by kind and text: the same pair returns the same pointer, and
// another kind gets a separate entry. The group count includes the whole match, hence 2 for one
// group.
TEST(RegExp, EachCommandIsCompiledOnce) {
  using platform::CompileRegexCommand;
  using platform::RegexKind;
  auto first = CompileRegexCommand(RegexKind::Match, "/cached(x)/");
  EXPECT_EQ(CompileRegexCommand(RegexKind::Match, "/cached(x)/"), first);
  EXPECT_NE(CompileRegexCommand(RegexKind::Split, "/cached(x)/"), first);
  EXPECT_EQ(platform::RegexGroupCount(*first), 2);
}

} // namespace
} // namespace brova
