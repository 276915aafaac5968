/*
 * Calls the string natives through TNativeFrame, which runs one native with a receiver and
 * arguments and returns its result. The tests cover byte and character substrings and lengths,
 * character codes, concatenation, freeing of text holders, and splitting. Character-counting
 * natives treat a lead byte as starting a two-byte character, as the constants below set up.
 * Splitting into a script array goes through two process-wide services, a global resolver and a
 * snippet evaluator. SplitWithServices installs both around each of its tests and clears them
 * afterwards.
 */
#include "natives/string_natives.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "natives/script_services.h"
#include "runtime/globals.h"
#include "runtime/heap_cell.h"
#include "runtime/snippet_evaluator.h"
#include "runtime/value_list.h"
#include "class_builder.h"
#include "native_frame.h"

namespace brova {
namespace {

using namespace natives;
using testing::Held;
using testing::StringClassForTests;
using testing::TNativeFrame;

// Makes sure the String class exists before the string is created, then wraps it through Held.
TValue Str(const std::string& text) {
  StringClassForTests();
  return Held(MakeString(text));
}

// Half-width katakana (0xb1) is one byte to substring but pairs with the next byte when
// characters are counted; 0x82 starts a double-byte character to both.
const std::string kTwoWide = "\x82\xa0\x82\xa2";
const std::string kKatakana = "a\xb1"
                              "b";

TEST(StringNatives, SubstringsClipTheirRange) {
  // The second argument ends the span. {-2, 3} expects 3 − (−2) = 5 bytes taken from the clipped
  // start 0, giving "abcde". An end at or before the start, or a start at the end, gives empty
  // text. {INT_MIN, INT_MAX}, whose width does not fit in 32 bits, still yields the whole text.
  struct Case {
    NativeBody body;
    std::string text;
    std::vector<int32_t> args;
    std::string expected;
  } cases[] = {
      {StringSubstring, "abcdef", {2, 4}, "cd"},
      {StringSubstring, "abcdef", {-2, 3}, "abcde"},
      {StringSubstring, "abcdef", {4}, "ef"},
      {StringSubstring, "abcdef", {5, 2}, ""},
      {StringSubstring, "abcdef", {6, 9}, ""},
      {StringSubstring, "abcdef", {1, 2147483647}, "bcdef"},
      {StringSubstring, "abcdef", {-2147483647 - 1, 2147483647}, "abcdef"},
      {StringWSubstring, "abcdef", {-2, 3}, "abcde"},
      {StringWSubstring, kTwoWide + "c", {1, 2}, "\x82\xa2"},
      {StringWSubstring, kTwoWide + "c", {1}, "\x82\xa2"
                                              "c"},
      {StringWSubstring, kTwoWide + "c", {2, 99}, "c"},
      {StringWSubstring, kKatakana, {1, 2}, "\xb1"},
      {StringWSubstring, kKatakana, {2, 3}, "b"},
      {StringWSubstring, "\x82", {0, 1}, "\x82"},
  };
  TNativeFrame frame;
  for (const Case& c : cases) {
    std::vector<TValue> args;
    for (int32_t a : c.args) args.push_back(IntValue(a));
    // Each case passes one or two integer arguments, matching the two call shapes of the substring
    // natives.
    const TValue& r = args.size() == 1 ? frame.Call(c.body, Str(c.text), {args[0]})
                                       : frame.Call(c.body, Str(c.text), {args[0], args[1]});
    // Every result must be a string object, empty results included.
    EXPECT_TRUE(IsStringObject(r));
    EXPECT_EQ(ValueToText(r), c.expected) << c.text << " " << c.args[0];
  }
}

TEST(StringNatives, LengthsCharactersAndBytes) {
  TNativeFrame frame;
  EXPECT_EQ(frame.Call(StringLength, Str(kTwoWide), {}).i, 4);
  EXPECT_EQ(frame.Call(StringWLength, Str(kTwoWide), {}).i, 2);
  EXPECT_EQ(frame.Call(StringWLength, Str(kKatakana), {}).i, 2);
  // A lead byte with nothing after it still counts as one character, so "ab\x82" has 3.
  EXPECT_EQ(frame.Call(StringWLength, Str("ab\x82"), {}).i, 3);
  EXPECT_EQ(frame.Call(StringLength, Str(""), {}).i, 0);

  EXPECT_EQ(frame.Call(StringCharAt, Str("ab"), {IntValue(1)}).i, 98);
  // Character codes come back unsigned: byte 0xff reads as 255.
  EXPECT_EQ(frame.Call(StringCharAt, Str("\xff"), {IntValue(0)}).i, 255);
  TValue self = Str("ab");
  // A position past the end, a negative position, or no position at all returns the receiver
  // itself, compared by its raw bits.
  for (int32_t pos : {2, -1})
    EXPECT_EQ(frame.Call(StringCharAt, self, {IntValue(pos)}).u, self.u) << pos;
  EXPECT_EQ(frame.Call(StringCharAt, self, {}).u, self.u);

  // The integer argument is turned into its decimal text before being joined.
  EXPECT_EQ(ValueToText(frame.Call(StringStrcat, Str("ab"), {IntValue(12)})), "ab12");
}

TEST(StringNatives, DestroyingAStringFreesItsTextUnlessItsClassHasADestructor) {
  // Fresh classes below String, so no earlier test's dead blocks are in their pools.
  TRTTI* string = StringClassForTests();
  TRTTI* plain = testing::MakeClass("PlainText", {}, string);
  TRTTI* guarded = testing::MakeClass("GuardedText", {}, string);
  AddMethod(guarded, new TDestructor(guarded, "GuardedText"));
  // The runner does nothing, so destroying a guarded block runs no code of its own. It is reset to
  // null after the loop so later tests see no runner.
  SetDestructorRunner([](TfObject*) {});
  for (TRTTI* cls : {plain, guarded}) {
    size_t live = LiveNativeObjects();
    TValue s = Held(NewInstance(cls));
    TfObject* o = ObjectPtr(s);
    auto* text = new TfString("text");
    // The text holder's handle goes into field 0, where the string body lives; StringFreeBody
    // below reads it from there too.
    o->fields[0] = NativeValue(text->Handle());
    // Dropping the only reference leaves the block dead but not destroyed, so its text is still
    // counted as live.
    Release(s);
    EXPECT_EQ(LiveNativeObjects(), live + 1) << cls->name << ": a dead block keeps its text";
    // The next instance request reuses the dead block and destroys it first.
    TValue next = Held(NewInstance(cls));
    EXPECT_EQ(next.u, s.u);
    // Reusing a plain block frees its text. A block whose class has a destructor leaves the text
    // alone, so the test deletes it itself.
    EXPECT_EQ(LiveNativeObjects(), cls == guarded ? live + 1 : live) << cls->name;
    if (cls == guarded) delete text;
    Release(next);
  }
  SetDestructorRunner(nullptr);
}

TEST(StringNatives, InitAndFreeTheTextHolder) {
  TNativeFrame frame;
  TRTTI* cls = StringClassForTests();
  TValue s = Held(NewInstance(cls));
  // Init hands back its receiver and gives it text.
  EXPECT_EQ(frame.Call(StringInit, s, {IntValue(321)}).u, s.u);
  EXPECT_EQ(ValueToText(s), "A");

  size_t live = LiveNativeObjects();
  TValue body = ObjectPtr(s)->fields[0];
  // Frees the holder through the body value taken from field 0; the receiver passed is null.
  frame.Call(StringFreeBody, NullValue(), {body});
  EXPECT_EQ(LiveNativeObjects(), live - 1);
  EXPECT_EQ(ValueToText(s), "") << "a freed holder reads as no text";
  EXPECT_EQ(frame.Call(StringLength, s, {}).i, 0);
  // A second free of the same body changes nothing: the live count stays where the first free left
  // it.
  frame.Call(StringFreeBody, NullValue(), {body});
  EXPECT_EQ(LiveNativeObjects(), live - 1);
}

TEST(StringNatives, SplitMatchesTheSeparatorLiterally) {
  using Pieces = std::vector<std::string>;
  // An empty separator splits on commas, and empty text yields no pieces. Separators are matched
  // as literal bytes, never as patterns. A limit of 2 keeps the rest, commas included, in the last
  // piece. Trailing empty pieces are dropped.
  struct Case {
    std::string text, separator;
    int32_t limit;
    Pieces expected;
  } cases[] = {
      {"a,b,c", "", 0, {"a", "b", "c"}},
      {"", ",", 0, {}},
      {"a.b.c", ".", 0, {"a", "b", "c"}},
      {"a..b.c", "..", 0, {"a", "b.c"}},
      {"a|b/c", "|", 0, {"a", "b/c"}},
      {"a/b", "/", 0, {"a", "b"}},
      {"a[1]b", "[1]", 0, {"a", "b"}},
      {"a,b,c", ",", 2, {"a", "b,c"}},
      {"a,b,,", ",", 0, {"a", "b"}},
      {"x" + kTwoWide + "y", "\x82\xa2", 0, {"x\x82\xa0", "y"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitText(c.text, c.separator, c.limit), c.expected) << c.text << c.separator;
}

class SplitWithServices : public ::testing::Test {
protected:
  void SetUp() override {
    // Each name gets one heap cell, made on first lookup and owned by the map, so the returned
    // pointers stay valid for the whole test.
    SetGlobalResolver([this](std::string_view name) {
      auto& cell = globals[std::string(name)];
      if (!cell) cell = std::make_unique<THeapCell>();
      return &cell->value();
    });
    // Records each snippet and copies $_1 into $_2, so the value StringSplit reads back from $_2
    // is the list it stored in $_1.
    SetSnippetEvaluator([this](std::string_view text, bool) {
      snippets.emplace_back(text);
      AssignValue(*ResolveGlobal("$_2"), *ResolveGlobal("$_1"));
      return 0;
    });
  }
  // Both services are process-wide, so they are cleared for the tests that run without them.
  void TearDown() override {
    SetGlobalResolver(nullptr);
    SetSnippetEvaluator(nullptr);
  }

  std::map<std::string, std::unique_ptr<THeapCell>> globals;
  std::vector<std::string> snippets;
  TNativeFrame frame;
};

TEST_F(SplitWithServices, ResultIsTheArrayMadeAroundANewListOfStrings) {
  const TValue& r = frame.Call(StringSplit, Str("a;b;c"), {Str(";")});
  ASSERT_EQ(snippets, std::vector<std::string>{"$_2=new Array();$_2._setBody($_1);"});
  // Because the evaluator only copies $_1 to $_2, the result is the native list itself.
  auto* list = NativeOfKind<TList>(r);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->items.size(), 3u);
  for (const TValue& item : list->items) {
    EXPECT_TRUE(IsStringObject(item));
    EXPECT_EQ(ObjectPtr(item)->refCount, 1) << "the list holds the only reference";
  }
  EXPECT_EQ(ValueToText(list->items[2]), "c");

  // A null separator means the default ",".
  auto* byComma = NativeOfKind<TList>(frame.Call(StringSplit, Str("a,b"), {NullValue()}));
  ASSERT_TRUE(byComma);
  EXPECT_EQ(byComma->items.size(), 2u);
  // With no separator argument, empty text still yields a list, but one with no items.
  auto* empty = NativeOfKind<TList>(frame.Call(StringSplit, Str(""), {}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->items.empty());
}

TEST(StringNatives, SplitWithoutServicesLeavesTheReceiver) {
  TNativeFrame frame;
  TValue self = Str("a,b");
  // With no services installed, StringSplit returns the receiver itself.
  EXPECT_EQ(frame.Call(StringSplit, self, {}).u, self.u);
}

} // namespace
} // namespace brova
