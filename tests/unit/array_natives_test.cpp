/*
 * Tests the Array natives on a list made by ArrayInit and held in a value. Bodies are called
 * through a native frame with the list as their first argument, and their effects are read from
 * the list's items, the live counters in g_live and the reference count of a held Item object. The
 * leaf short forms in kArrayNatives are checked against the bodies: they return false and change
 * nothing where a body would raise or grow the list. Later tests cover receivers that are not
 * lists, an index error inside a running process, and lists made by NewElementList.
 */
#include "natives/array_natives.h"

#include <gtest/gtest.h>

#include "runtime/statistics.h"
#include "runtime/value_list.h"
#include "tools/errors.h"
#include "native_frame.h"
#include "process_builder.h"

namespace brova {
namespace {

using namespace natives;
using testing::Held;
using testing::MakeClass;
using testing::TNativeFrame;

// An Array receiver with a fresh list, and a counted object to store in it.
class ArrayNatives : public ::testing::Test {
protected:
  // The counters are read after the class and receiver exist but before ArrayInit, so Elements()
  // and the cell difference count only what this test's list adds.
  void SetUp() override {
    cls_ = MakeClass("Array", {"_x"});
    self_ = Held(NewInstance(cls_));
    elements_ = g_live.listElements;
    cells_ = g_live.valueCells;
    list_ = frame_.Call(ArrayInit, self_, {});
    item_ = Held(NewInstance(MakeClass("Item", {})));
  }

  // Puts list_ first, so an Array body always sees the list as its first argument; with more than
  // two extra arguments only the first three in all are passed. The reference returned is the
  // frame's result slot, which the next call reuses, as the counts in ElementsKeepTheirReferences
  // show.
  const TValue& Call(NativeBody body, std::initializer_list<TValue> args) {
    std::vector<TValue> all{list_};
    all.insert(all.end(), args);
    switch (all.size()) {
    case 1: return frame_.Call(body, self_, {all[0]});
    case 2: return frame_.Call(body, self_, {all[0], all[1]});
    default: return frame_.Call(body, self_, {all[0], all[1], all[2]});
    }
  }
  std::string Items() {
    std::string s;
    // Each item is followed by a space, so three items read like "1 9 3 ", trailing space
    // included.
    for (const TValue& v : NativeOfKind<TList>(list_)->items) s += ValueToText(v) + " ";
    return s;
  }
  // Counted relative to SetUp, so lists left by other tests do not shift it.
  int64_t Elements() const { return g_live.listElements - elements_; }

  TRTTI* cls_ = nullptr;
  TValue self_, list_, item_;
  TNativeFrame frame_;
  int64_t elements_ = 0, cells_ = 0;
};

TEST_F(ArrayNatives, ElementsKeepTheirReferences) {
  ASSERT_NE(NativeOfKind<TList>(list_), nullptr);
  EXPECT_EQ(Call(ArraySize, {}).kind, vtFloat) << "the size is a float, also when 0";
  EXPECT_EQ(Call(ArraySize, {}).f, 0.0f);
  Call(ArrayAdd, {IntValue(1)});
  Call(ArrayAdd, {item_});
  Call(ArrayInsert, {IntValue(0), FloatValue(0.5f)});
  // Index 3 equals the size of 3 and inserts at the end; for ArrayInsert only 4 and above raise,
  // as IndexesOutsideTheListRaise shows.
  Call(ArrayInsert, {IntValue(3), IntValue(3)}); // at the end
  EXPECT_EQ(Items(), "0.5 1 " + ValueToText(item_) + " 3 ");
  // One count for Held in the test and one for the list's cell.
  EXPECT_EQ(ObjectPtr(item_)->refCount, 2);
  EXPECT_EQ(Elements(), 4);
  EXPECT_EQ(g_live.valueCells - cells_, 4);

  EXPECT_EQ(Call(ArrayGet, {IntValue(2)}).u, item_.u);
  EXPECT_EQ(ObjectPtr(item_)->refCount, 3) << "the copy in the result";
  Call(ArraySet, {IntValue(2), IntValue(9)});
  EXPECT_EQ(ObjectPtr(item_)->refCount, 1) << "overwritten, and the result slot reused";
  Call(ArraySet, {IntValue(0), item_});
  const TValue& removed = Call(ArrayDelete, {IntValue(0)});
  EXPECT_EQ(removed.u, item_.u);
  EXPECT_EQ(ObjectPtr(item_)->refCount, 2) << "the test and the result; the cell gave its own";
  EXPECT_EQ(Items(), "1 9 3 ");
  EXPECT_EQ(Elements(), 3);
  EXPECT_EQ(Call(ArraySize, {}).f, 3.0f);

  Call(ArrayAdd, {item_});
  EXPECT_EQ(ObjectPtr(item_)->refCount, 2);
  // Freeing the list releases every element and returns its value cells, so both counters come
  // back to where SetUp left them.
  Call(ArrayFree, {});
  EXPECT_EQ(ObjectPtr(item_)->refCount, 1) << "freeing the list released its elements";
  EXPECT_EQ(Elements(), 0);
  EXPECT_EQ(g_live.valueCells, cells_);
}

// With three items, 3 and -1 are outside for get, set and delete, while insert accepts up to the
// size, so only 4 raises for it. The message quotes the index, and a raising call leaves the list
// as it was.
TEST_F(ArrayNatives, IndexesOutsideTheListRaise) {
  for (int i = 0; i < 3; ++i) Call(ArrayAdd, {IntValue(i)});
  struct Case {
    NativeBody body;
    int32_t index;
    const char* message;
  } cases[] = {
      {ArrayGet, 3, "List index out of bounds (3)"},
      {ArrayGet, -1, "List index out of bounds (-1)"},
      {ArraySet, 5, "List index out of bounds (5)"},
      {ArrayDelete, 3, "List index out of bounds (3)"},
      {ArrayInsert, 4, "List index out of bounds (4)"},
  };
  for (const Case& c : cases) {
    try {
      // Every body gets the index and a 0; ADD_FAILURE is reached only when no EScriptError was
      // thrown.
      Call(c.body, {IntValue(c.index), IntValue(0)});
      ADD_FAILURE() << c.message;
    } catch (const EScriptError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(Items(), "0 1 2 ");
}

// Finds the leaf of the native with this name in kArrayNatives, or null when no entry matches.
LeafBody LeafOf(const char* name) {
  for (size_t i = 0; i < kArrayNativeCount; ++i)
    if (std::string_view(kArrayNatives[i].name) == name) return kArrayNatives[i].leaf;
  return nullptr;
}

// The short forms do what the bodies do, or decline with nothing changed where a body would
// raise, grow the list or release a count to below zero.
TEST_F(ArrayNatives, ShortFormsDoWhatTheBodiesDoOrDecline) {
  Call(ArrayAdd, {IntValue(10)});
  Call(ArrayAdd, {item_});
  Call(ArrayAdd, {IntValue(30)});
  // Asks for capacity equal to the three items, so native_add finds no room and must decline, as
  // the full case expects; the reserve(8) further down gives it room.
  NativeOfKind<TList>(list_)->items.shrink_to_fit();
  const std::string item = ValueToText(item_);
  struct Case {
    const char* name;
    TValue index, value;
    bool done;
    const char* result; // what `result` holds afterwards
    std::string items;
  } cases[] = {
      {"native_get", IntValue(1), NullValue(), true, "item", "10 item 30 "},
      {"native_get", FloatValue(2.9f), NullValue(), true, "30", "10 item 30 "},
      {"native_get", IntValue(3), NullValue(), false, "self", "10 item 30 "},
      {"native_get", IntValue(-1), NullValue(), false, "self", "10 item 30 "},
      {"native_set", IntValue(2), IntValue(7), true, "self", "10 item 7 "},
      {"native_set", IntValue(3), IntValue(7), false, "self", "10 item 7 "},
      {"native_add", IntValue(5), NullValue(), false, "self", "10 item 7 "}, // full
  };
  // Each case must leave the item's count unchanged: a leaf puts a value into result without
  // counting it.
  int32_t count = ObjectPtr(item_)->refCount;
  for (const Case& c : cases) {
    TValue operands[] = {list_, c.index, c.value};
    TValue result = self_;
    // The leaf gets two operands when no value is given, three otherwise. On a decline result
    // still holds self_. A float index such as 2.9 truncates to 2 and reads 30.
    EXPECT_EQ(LeafOf(c.name)(result, operands, c.value.kind == vtNull ? 2 : 3), c.done) << c.name;
    std::string text = result.u == self_.u   ? "self"
                       : result.u == item_.u ? "item"
                                             : ValueToText(result);
    EXPECT_EQ(text, c.result) << c.name;
    std::string items = Items();
    // The item's text is replaced by the word item so that the expected lists can name it.
    EXPECT_EQ(items.replace(items.find(item), item.size(), "item"), c.items) << c.name;
    EXPECT_EQ(ObjectPtr(item_)->refCount, count) << c.name << ": nothing counted for the result";
  }

  TValue operands[] = {list_, IntValue(1), IntValue(0)};
  TValue result = self_;
  // With a count of 0, overwriting the item at index 1 would release it below zero, so native_set
  // declines and the item stays in place; the count is restored afterwards.
  ObjectPtr(item_)->refCount = 0; // its release would fail: the body says so
  EXPECT_FALSE(LeafOf("native_set")(result, operands, 3));
  EXPECT_EQ(NativeOfKind<TList>(list_)->items[1].u, item_.u);
  ObjectPtr(item_)->refCount = count;

  NativeOfKind<TList>(list_)->items.reserve(8);
  operands[1] = item_;
  // Unlike the leaf get, the leaf add counts the item it stores: one more count, plus a new
  // element and a new value cell.
  EXPECT_TRUE(LeafOf("native_add")(result, operands, 2));
  EXPECT_EQ(ObjectPtr(item_)->refCount, count + 1);
  EXPECT_EQ(Elements(), 4);
  EXPECT_EQ(g_live.valueCells - cells_, 4);

  // A native value that is no list handle makes each of the three leaves decline.
  operands[0] = NativeValue(12345); // no list
  for (const char* name : {"native_get", "native_set", "native_add"})
    EXPECT_FALSE(LeafOf(name)(result, operands, 3)) << name;
}

// The list holds int 2, float 2.0, a string and the item. ArrayIndexOf compares by value, so float
// 2.0 finds int 2 at 0 and an equal string finds the first one at 2. ArrayLightIndexOf compares by
// identity, so 2.0 matches only the float at 1 and the equal string is not found. A miss gives -1
// in i.
TEST_F(ArrayNatives, SearchesByValueAndByIdentity) {
  testing::StringClassForTests();
  TValue text = Held(MakeString("ab"));
  TValue sameText = Held(MakeString("ab"));
  for (TValue v : {IntValue(2), FloatValue(2.0f), text, item_}) Call(ArrayAdd, {v});
  struct Case {
    NativeBody body;
    TValue v;
    int32_t index;
  } cases[] = {
      {ArrayIndexOf, FloatValue(2.0f), 0},   {ArrayLightIndexOf, FloatValue(2.0f), 1},
      {ArrayIndexOf, sameText, 2},           {ArrayLightIndexOf, sameText, -1},
      {ArrayLightIndexOf, text, 2},          {ArrayIndexOf, item_, 3},
      {ArrayIndexOf, IntValue(7), -1},       {ArrayLightIndexOf, NullValue(), -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Call(c.body, {c.v}).i, c.index) << ValueToText(c.v);
}

// 0.4 and -0.5 truncate to 0; null, error, unset and native values are dropped as well.
TEST_F(ArrayNatives, PackDropsWhatTruncatesToZero) {
  TValue keep[] = {IntValue(1), FloatValue(2.5f), item_, FloatValue(-1.0f)};
  TValue drop[] = {IntValue(0), FloatValue(0.4f), FloatValue(-0.5f), NullValue(),
                   ErrorValue(3), UnsetValue(Intern("u")), NativeValue(list_.u)};
  // Drop and keep values alternate while both last, and the last three drops follow: eleven items
  // in all, of which pack keeps the four whose value truncates to nonzero, such as 2.5, -1.0 and
  // the counted item.
  for (size_t i = 0; i < std::size(drop); ++i) {
    Call(ArrayAdd, {drop[i]});
    if (i < std::size(keep)) Call(ArrayAdd, {keep[i]});
  }
  Call(ArrayPack, {IntValue(0)});
  EXPECT_EQ(Items(), "1 2.5 " + ValueToText(item_) + " -1 ");
  EXPECT_EQ(Elements(), 4);
  // The item's count stays at 2, the test's and the list's.
  EXPECT_EQ(ObjectPtr(item_)->refCount, 2);
  Call(ArrayPack, {}); // p2 is required, though unused
  EXPECT_EQ(Elements(), 4);
}

// Each receiver here is no usable list: an int, null, a handle whose list was deleted, the
// string's native text holder (a native of the wrong kind) and the string object. Writers then do
// nothing, and readers return null, or -1 for the searches.
TEST_F(ArrayNatives, NoListNoEffect) {
  Call(ArrayAdd, {IntValue(1)});
  auto* other = new TList;
  NativeHandle stale = other->Handle();
  delete other;
  testing::StringClassForTests();
  TValue text = Held(MakeString("not a list"));
  TValue body = HeapPtr<TfObject>(text.u)->fields[0]; // a text holder, the wrong kind
  for (TValue notList : {IntValue(1), NullValue(), NativeValue(stale), body, text}) {
    list_ = notList;
    std::string what = ValueToText(notList);
    Call(ArrayAdd, {IntValue(5)});
    Call(ArrayInsert, {IntValue(0), IntValue(5)});
    Call(ArraySet, {IntValue(0), IntValue(5)});
    Call(ArrayPack, {IntValue(0)});
    Call(ArrayFree, {});
    EXPECT_EQ(Call(ArrayGet, {IntValue(0)}).kind, vtNull) << what;
    EXPECT_EQ(Call(ArrayDelete, {IntValue(0)}).kind, vtNull) << what;
    EXPECT_EQ(Call(ArraySize, {}).kind, vtNull) << what;
    EXPECT_EQ(Call(ArrayIndexOf, {IntValue(5)}).i, -1) << what;
    EXPECT_EQ(Call(ArrayLightIndexOf, {IntValue(5)}).i, -1) << what;
  }
  // Only the element added into the real list before the loop is still counted.
  EXPECT_EQ(Elements(), 1);
  EXPECT_NE(NativeOfKind<TfString>(body), nullptr) << "the text holder was not freed as a list";
}

// Runs bytecode for _x = native_init(); return native_get(_x, 5); in a process. ArrayGet raises on
// the empty list, which ends the process with status 2 and shows the message once.
TEST(ArrayNativesInAProcess, AnIndexErrorEndsTheProcess) {
  testing::ResetInterpreter();
  testing::MessageLog log;
  TRTTI* cls = MakeClass("Reader", {"_x"});
  TNativeFunction* init = testing::AddNative(cls, "native_init", ArrayInit);
  TNativeFunction* get = testing::AddNative(cls, "native_get", ArrayGet);
  // _x = native_init(); return native_get(_x, 5);
  testing::AddCode(cls, "f", 0, [&](TProgWriter& w) {
    // The field pointer is pushed before the call so that Op_Subst can store the call's result
    // into _x; Op_Pop then discards the entry that is left.
    w.Emit(Op_PushThis);
    w.Emit(Op_SMemberValPtr, {0});
    w.Emit(Op_PushThis);
    w.Emit(Op_NativeCall, {0, init->id});
    w.Emit(Op_Subst);
    w.Emit(Op_Pop);
    // The first this is the receiver. The second, with Op_SMemberValPtr and Op_Deref, pushes the
    // value of _x; then 5 follows for the two-argument call.
    w.Emit(Op_PushThis);
    w.Emit(Op_PushThis);
    w.Emit(Op_SMemberValPtr, {0});
    w.Emit(Op_Deref);
    w.EmitPush(IntValue(5));
    w.Emit(Op_NativeCall, {2, get->id});
    w.Emit(Op_Ret);
  });
  TfObject* obj = testing::NewObject(cls);
  TProcess* p = CreateProcess(obj, "f");
  brova::Run(p, 0);
  EXPECT_EQ(p->status, 2);
  EXPECT_EQ(log.shown, std::vector<std::string>{"List index out of bounds (5)"});
  DestroyProcess(p);
  // The test frees the list that native_init stored in field 0.
  delete NativeOfKind<TList>(obj->fields[0]);
}

// NewElementList counts its elements as ArrayAdd does. ArrayFree with a null receiver still frees
// the list, and afterwards its handle resolves to nothing.
TEST(ElementLists, ListsMadeElsewhereAreCounted) {
  int64_t elements = g_live.listElements;
  NativeHandle h = NewElementList({IntValue(1), IntValue(2)});
  EXPECT_EQ(NativeFromHandleAs<TList>(h)->items.size(), 2u);
  EXPECT_EQ(g_live.listElements - elements, 2);
  TNativeFrame frame;
  frame.Call(ArrayFree, NullValue(), {NativeValue(h)});
  EXPECT_EQ(g_live.listElements, elements);
  EXPECT_EQ(NativeFromHandle(h), nullptr);
}

} // namespace
} // namespace brova
