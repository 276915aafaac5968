/*
 * Tests script values: the text and literal forms ValueToText and ValueToLiteral give for each
 * kind, and comparison by CompareValues. It also covers conversion to integer, float and truth,
 * reference counting through the value setters, symbol interning, native handles, and the rules
 * for global names. Objects come from classes built by MakeClass. Strings need the String class,
 * which Str makes sure of before creating each one.
 */
#include "runtime/value.h"

#include <gtest/gtest.h>

#include "runtime/class_record.h"
#include "tools/errors.h"
#include "class_builder.h"

namespace brova {
namespace {

using testing::MakeClass;
using testing::StringClassForTests;

// Held values: a block at count 0 is dead and the next instance request reuses it.
TValue Held(HeapAddr obj) {
  TValue v = ObjectValue(obj);
  AddRef(v);
  return v;
}

TValue Str(const char* text) {
  StringClassForTests();
  return Held(MakeString(text));
}

TEST(ValueText, FormsOfEveryKind) {
  THeapCell seven;
  seven.value() = IntValue(7);
  // Floats print with 15 significant digits, drop trailing zeros, and switch to E notation for
  // large or small exponents, so 0.1f shows its nearest float value. Unset values print as
  // Variable followed by their name, and references print their target in brackets.
  struct Case {
    TValue v;
    const char* text;
  } cases[] = {
      {NullValue(), "null"},
      {IntValue(-42), "-42"},
      {FloatValue(0.1f), "0.100000001490116"},
      {FloatValue(3.0f), "3"},
      {FloatValue(-2.5f), "-2.5"},
      {FloatValue(0.0f), "0"},
      {FloatValue(1e20f), "1.00000002004088E20"},
      {FloatValue(0.0001f), "9.99999974737875E-5"},
      {FloatValue(123456.5f), "123456.5"},
      {ErrorValue(3), "Error #3"},
      {UnsetValue(Intern("x")), "Variablex"},
      {RefValue(seven.addr()), "[7]"},
      {Str("hello"), "hello"},
  };
  for (const Case& c : cases) EXPECT_EQ(ValueToText(c.v), c.text) << c.text;
}

TEST(ValueText, SelfReferenceDoesNotRecurseForever) {
  THeapCell cell;
  cell.value() = RefValue(cell.addr());
  // Each level of reference adds a bracket. The text must still end, so only its start is checked.
  EXPECT_EQ(ValueToText(cell.value()).substr(0, 3), "[[[");
}

TEST(ValueText, JoinedTextsStopAtTheLongestString) {
  EXPECT_EQ(JoinTexts(IntValue(12), FloatValue(0.5f)), "120.5");
  // Lengths that sum to exactly kMaxStringBytes are accepted.
  EXPECT_NO_THROW(CheckJoinedLength(kMaxStringBytes - 1, 1));
  EXPECT_NO_THROW(CheckJoinedLength(0, kMaxStringBytes));
  // Any sum above the limit throws. SIZE_MAX + 2 would wrap to 1 in size_t arithmetic and must
  // still be refused.
  for (auto [first, second] : {std::pair<size_t, size_t>{kMaxStringBytes, 1},
                               {1, kMaxStringBytes},
                               {kMaxStringBytes + 1, 0},
                               {SIZE_MAX, 2}})
    EXPECT_THROW(CheckJoinedLength(first, second), EScriptError) << first << " + " << second;
}

TEST(ValueText, ObjectsShowClassAndIdentityAndLiteral) {
  TRTTI* cls = MakeClass("Ship", {"x"});
  HeapAddr obj = NewInstance(cls);
  TValue v = ObjectValue(obj);
  // The object's text is its class name, "@" and its ObjectId; the literal form passes that same
  // id to objectFromID.
  std::string id = std::to_string(ObjectId(ObjectPtr(v)));
  EXPECT_EQ(ValueToText(v), "Ship@" + id);
  EXPECT_EQ(ValueToLiteral(v), "objectFromID(" + id + ")");
  // A fresh instance's field holds an unset value named after the field.
  EXPECT_EQ(ValueToText(ObjectPtr(v)->fields[0]), "Variablex");
  EXPECT_EQ(ValueToLiteral(Str("a\"b")), "\"a\"b\"");
  EXPECT_EQ(ValueToLiteral(UnsetValue(Intern("y"))), "");
}

TEST(ValueCompare, RulesAndAsymmetries) {
  TRTTI* cls = MakeClass("Thing", {});
  TValue obj = Held(NewInstance(cls));
  TValue other = Held(NewInstance(cls));
  TValue nat = StringClassForTests()->classValue();
  struct Case {
    TValue a, b;
    // d is CompareValues' result: a signed difference for numbers, and otherwise 0 for equal or 1
    // for unequal. It is not symmetric: "5" against 5 gives 0, but 5 against "5" gives 1.
    // Differing strings give 1 either way, and class and error values never equal even themselves.
    // 2147483647 − (−1) lies outside int32, so the difference must be formed wider than 32 bits.
    float d;
  } cases[] = {
      {NullValue(), UnsetValue(0), 0.0f},
      {NullValue(), IntValue(0), 1.0f},
      {IntValue(5), FloatValue(5.0f), 0.0f},
      {IntValue(3), IntValue(5), -2.0f},
      {FloatValue(2.5f), IntValue(1), 1.5f},
      {Str("abc"), Str("abd"), 1.0f},
      {Str("abd"), Str("abc"), 1.0f},
      {Str("5"), IntValue(5), 0.0f},
      {IntValue(5), Str("5"), 1.0f},
      {obj, obj, 0.0f},
      {obj, other, 1.0f},
      {nat, nat, 1.0f},
      {ErrorValue(0), ErrorValue(0), 1.0f},
      // the difference of extreme integers keeps its sign
      {IntValue(2147483647), IntValue(-1), 2147483648.0f},
      {IntValue(-2147483647 - 1), IntValue(1), -2147483649.0f},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(CompareValues(cases[i].a, cases[i].b), cases[i].d) << "case " << i;
}

TEST(ValueConvert, IntFloatTruth) {
  TValue str = Str("");
  // Float to integer conversion truncates toward zero and saturates at the int32 limits.
  EXPECT_EQ(ValueToInt(FloatValue(2.9f)), 2);
  EXPECT_EQ(ValueToInt(FloatValue(-2.9f)), -2);
  EXPECT_EQ(ValueToInt(FloatValue(1e30f)), INT32_MAX);
  EXPECT_EQ(ValueToInt(FloatValue(-1e30f)), INT32_MIN);
  // A string object converts to integer 1 and float 0, even when empty.
  EXPECT_EQ(ValueToInt(str), 1);
  EXPECT_EQ(ValueToInt(NullValue()), 0);
  EXPECT_EQ(ValueToFloat(IntValue(3)), 3.0f);
  EXPECT_EQ(ValueToFloat(str), 0.0f);

  THeapCell cell;
  // Errors, references, null, unset, zero and NaN are false. A string object, nonzero numbers and
  // a class value are true.
  for (TValue v : {ErrorValue(1), RefValue(cell.addr()), NullValue(), UnsetValue(0),
                   IntValue(0), FloatValue(0.0f), FloatValue(__builtin_nanf(""))})
    EXPECT_FALSE(IsTruthy(v)) << ValueToText(v);
  for (TValue v : {str, IntValue(-1), FloatValue(0.5f), StringClassForTests()->classValue()})
    EXPECT_TRUE(IsTruthy(v)) << ValueToText(v);
}

TEST(ValueRefCount, SettersCountAndReleaseBelowZeroRaises) {
  TRTTI* cls = MakeClass("Counted", {});
  HeapAddr addr = NewInstance(cls);
  TfObject* obj = HeapPtr<TfObject>(addr);
  THeapCell a, b;
  ClearValue(a.value());
  ClearValue(b.value());
  SetObject(a.value(), addr);
  AssignValue(b.value(), a.value());
  EXPECT_EQ(obj->refCount, 2);
  AssignValue(a.value(), a.value()); // self-assignment keeps the count
  EXPECT_EQ(obj->refCount, 2);
  // Overwriting the cells with an integer and null releases both references, down to count 0.
  SetInt(a.value(), 1);
  SetNull(b.value());
  EXPECT_EQ(obj->refCount, 0);
  try {
    // Releasing at count 0 raises EScriptError with the object's text followed by ":negative
    // reference count ", and leaves the count at -1.
    Release(ObjectValue(addr));
    FAIL() << "no error";
  } catch (const EScriptError& e) {
    EXPECT_EQ(std::string(e.what()), ValueToText(ObjectValue(addr)) + ":negative reference count ");
  }
  EXPECT_EQ(obj->refCount, -1);
}

TEST(Symbols, InternIgnoresCaseKeepsFirstSpelling) {
  EXPECT_EQ(Intern("_body"), kSymBody);
  // Lookup ignores letter case, so reserved symbols match when written in capitals too.
  EXPECT_EQ(Intern("_ERRORHOOK"), kSymErrorHook);
  SymbolId a = Intern("MixedCaseName");
  EXPECT_EQ(Intern("mixedcasename"), a);
  EXPECT_EQ(SymbolName(a), "MixedCaseName");
  // Ids are handed out in order, so the next new name gets the next id.
  EXPECT_EQ(Intern("Another_Name"), a + 1);
  // An id that was never issued has empty text.
  EXPECT_EQ(SymbolName(0xFFFFFFu), "");
  // the second byte of a double-byte character is not a letter to fold: 0x83 0x41 vs 0x83 0x61
  EXPECT_NE(Intern("\x83\x41"), Intern("\x83\x61"));
}

// The table grows as names arrive; every name must still be found, in any letter case.
TEST(Symbols, NamesSurviveTheTableGrowing) {
  std::vector<SymbolId> ids;
  for (int i = 0; i < 5000; ++i) ids.push_back(Intern("GrowName" + std::to_string(i)));
  for (int i = 0; i < 5000; ++i) {
    SymbolId found = 0;
    // FindSymbol matches in any letter case; a name that was never interned makes it return false.
    ASSERT_TRUE(FindSymbol("growNAME" + std::to_string(i), found));
    EXPECT_EQ(found, ids[i]);
    EXPECT_EQ(SymbolName(found), "GrowName" + std::to_string(i));
  }
  SymbolId none = 0;
  EXPECT_FALSE(FindSymbol("GrowName5000", none));
}

TEST(NativeHandles, StaleAndForgedHandlesAreRejected) {
  auto* s = new TfString("x");
  NativeHandle h = s->Handle();
  EXPECT_EQ(NativeFromHandleAs<TfString>(h), s);
  // A handle resolves only as its own native kind.
  EXPECT_EQ(NativeFromHandleAs<TResource>(h), nullptr); // wrong kind
  delete s;
  // After the delete the handle resolves to null, and so do 0 and a handle that was never issued.
  EXPECT_EQ(NativeFromHandle(h), nullptr);
  EXPECT_EQ(NativeFromHandle(0), nullptr);
  EXPECT_EQ(NativeFromHandle(0x00FFFFFFu), nullptr);
  // A native value prints as TObject, even after its handle has gone stale.
  EXPECT_EQ(ValueToText(NativeValue(h)), "TObject");
}

// A handle has 8 bits of generation: its slot must not come round 256 times soon after, or a
// stale handle (a Process object whose process is gone, say) names a stranger again.
TEST(NativeHandles, AStaleHandleStaysStaleThroughHundredsOfThousandsOfReuses) {
  auto* first = new TfString("x");
  NativeHandle stale = first->Handle();
  delete first;
  // Each round creates and deletes one native, and the stale handle must resolve to null after
  // every round.
  for (int i = 0; i < 400000; ++i) {
    auto* s = new TfString("y");
    ASSERT_EQ(NativeFromHandle(stale), nullptr) << "after " << i << " reuses";
    delete s;
  }
}

} // namespace
} // namespace brova

#include "runtime/globals.h"

namespace brova {
namespace {

// A valid global name is "$" followed by zero or more letters, digits, underscores or double-byte
// characters. A hyphen, space, newline or a missing "$" makes it invalid.
TEST(GlobalNames, ValidForms) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"$a_1", true},    {"$", true},       {"$\x83\x41x", true}, {"a", false},
      {"$a-b", false},   {"", false},       {"$a\n", false},      {"$_tmp_valueOf", true},
      {"$a b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidGlobalName(c.name), c.valid) << c.name;
}

} // namespace
} // namespace brova
