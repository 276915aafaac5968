/*
 * Exercises the object natives by calling each one through TNativeFrame with a receiver, the way
 * the interpreter does, and reading the value left in the receiver's cell. The ObjectNatives
 * fixture gives every test a fresh, held instance of a class with no fields as receiver. It also
 * puts the shared random generator back to its initial state afterwards, because several tests
 * seed or step it. ObjectResources adds a resource root with two classes and a generator, and
 * removes the root and the class compiler again in TearDown. Tests that install a sink, resolver
 * or page-file source here clear it before they end.
 */
#include "natives/object_natives.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <unistd.h>

#include "natives/char_natives.h"
#include "resources/generator.h"
#include "runtime/globals.h"
#include "runtime/heap_cell.h"
#include "runtime/progress_note.h"
#include "runtime/resource_list.h"
#include "runtime/resource_tree.h"
#include "runtime/value_list.h"
#include "tools/errors.h"
#include "class_builder.h"
#include "native_frame.h"

namespace brova {
namespace {

using namespace natives;
using testing::Held;
using testing::MakeClass;
using testing::TNativeFrame;

// Held gives the string its own reference, which the caller owns; ValueOfReadsPlainNumbersOnly
// drops it with Release. The string class is set up before MakeString runs.
TValue Str(const std::string& text) {
  testing::StringClassForTests();
  return Held(MakeString(text));
}

// A receiver for the natives that do not look at it.
class ObjectNatives : public ::testing::Test {
protected:
  // The receiver is Held so it outlives the frame's cells, which are nulled after every call.
  // Natives that ignore their receiver can therefore share one object.
  void SetUp() override {
    testing::StringClassForTests();
    cls_ = MakeClass("Caller", {});
    self_ = Held(NewInstance(cls_));
  }
  // Rnd, Randomize and the page hash all move the generator. Without this reset, a later test
  // would start from whatever state the last one left.
  void TearDown() override { SetRandomState(kInitialRandomState); }

  // The reference points into frame_'s cells and the next call overwrites it. Tests therefore read
  // .i, .u or .f, or turn it into text, before calling again.
  const TValue& Call(NativeBody body, std::initializer_list<TValue> args) {
    return frame_.Call(body, self_, args);
  }

  TRTTI* cls_ = nullptr;
  TValue self_;
  TNativeFrame frame_;
};

// When a native gets too few arguments it leaves the receiver cell alone. Because the frame places
// the receiver at cells[argc] and returns that same cell, the result is then the receiver object
// itself.
TEST_F(ObjectNatives, TooFewArgumentsGiveTheReceiver) {
  for (NativeBody body : {ObjectSqrt, ObjectTrunc, ObjectValueOf, ObjectAngle, ObjectGetGlobal,
                          ObjectNewInstance, ObjectRefCount, ObjectGetValueByIndex, ObjectIs,
                          ObjectSetGenAttr, CharChangeAttr}) {
    const TValue& r = Call(body, {});
    EXPECT_EQ(r.kind, vtObject);
    EXPECT_EQ(r.u, self_.u);
  }
  // Angle needs two arguments, so a single argument still counts as too few.
  EXPECT_EQ(Call(ObjectAngle, {IntValue(1)}).u, self_.u);
}

TEST_F(ObjectNatives, RndStaysInItsRange) {
  // A bound of 1, 0 or a negative number leaves no room for anything above zero, so each of the
  // 200 draws must be 0.
  for (int32_t n : {1, 0, -5}) {
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Call(ObjectRnd, {IntValue(n)}).i, 0) << n;
  }
  int32_t lo = INT_MAX, hi = INT_MIN;
  for (int i = 0; i < 200000; ++i) {
    int32_t q = Call(ObjectRnd, {IntValue(100000)}).i;
    lo = std::min(lo, q);
    hi = std::max(hi, q);
  }
  // Over 200000 draws below 100000, the lowest result is expected within 100 of zero and the
  // highest within 100 of 99999. This shows the whole range is reached, not only that results stay
  // inside it.
  EXPECT_GE(lo, 0);
  EXPECT_LT(lo, 100);
  EXPECT_LE(hi, 99999);
  EXPECT_GT(hi, 99900);
  // Above 2^30 there is no divisor left: every step is already in range.
  for (int i = 0; i < 100; ++i) {
    int32_t q = Call(ObjectRnd, {IntValue(INT_MAX)}).i;
    ASSERT_TRUE(q >= 0 && q < (1 << 30)) << q;
  }
  // With no argument, Rnd returns a float in [0, 1) instead of an int.
  for (int i = 0; i < 1000; ++i) {
    const TValue& f = Call(ObjectRnd, {});
    ASSERT_EQ(f.kind, vtFloat);
    ASSERT_TRUE(f.f >= 0.0f && f.f < 1.0f) << f.f;
  }
  SetRandomState(862897803); // its next step is 2^30 - 1, whose nearest float is 1.0
  EXPECT_LT(Call(ObjectRnd, {}).f, 1.0f);
}

// Randomize(5) fixes the next raw step. Randomize(5 + 0x1000000) is the same seed: 5 + 16777216 =
// 16777221, whose low 24 bits are 5 again, so the two runs of five draws must match.
TEST_F(ObjectNatives, RandomizeSeedsFromTheLow24Bits) {
  Call(ObjectRandomize, {IntValue(5)});
  EXPECT_EQ(RandomStep(), 20135805u);
  std::vector<int32_t> first, second;
  // RandomStep at 157 advanced the generator, so it is seeded again before the first sequence is
  // drawn.
  Call(ObjectRandomize, {IntValue(5)});
  for (int i = 0; i < 5; ++i) first.push_back(Call(ObjectRnd, {IntValue(1000)}).i);
  Call(ObjectRandomize, {IntValue(5 + 0x1000000)});
  for (int i = 0; i < 5; ++i) second.push_back(Call(ObjectRnd, {IntValue(1000)}).i);
  EXPECT_EQ(first, second);
}

// Sin and Cos take whole degrees reduced modulo 360. -90 and 270 give equal results, 360 matches
// 0, and 45.9 acts as 45.
TEST_F(ObjectNatives, AnglesUseWholeDegreesReduced) {
  auto sine = [&](TValue d) { return Call(ObjectSin, {d}).f; };
  EXPECT_EQ(sine(IntValue(-90)), sine(IntValue(270)));
  EXPECT_FLOAT_EQ(sine(IntValue(270)), -1.0f);
  EXPECT_EQ(sine(IntValue(360)), sine(IntValue(0)));
  EXPECT_EQ(sine(IntValue(0)), 0.0f);
  EXPECT_EQ(sine(FloatValue(45.9f)), sine(IntValue(45)));
  EXPECT_EQ(sine(IntValue(-720)), 0.0f);
  // INT_MIN is -2^31, which reduces to -128, and 360 - 128 = 232. It must therefore match
  // sin(232).
  EXPECT_EQ(sine(IntValue(INT_MIN)), sine(IntValue(232))) << "2^31 mod 360 is 128";
  EXPECT_FLOAT_EQ(Call(ObjectCos, {IntValue(-360)}).f, 1.0f);
  EXPECT_FLOAT_EQ(Call(ObjectCos, {IntValue(60)}).f, 0.5f);

  // Angle returns degrees measured from +x toward +y. It is negative when y is below zero, 180 on
  // the negative x axis and 0 at the origin. Results are compared with EXPECT_FLOAT_EQ, so within
  // a few ulps.
  struct Case {
    float x, y, degrees;
  } cases[] = {{1, 0, 0},     {1, 1, 45},      {0, 1, 90},  {-1, 0, 180}, {0, -1, -90},
               {3, 1, 15},    {0, 0, 0},       {-1, -1, -135}, {1, 3, 75},
               {0.00005f, -0.00005f, -0.00225f}}; // x becomes 1, y stays
  for (const Case& c : cases) {
    const TValue& a = Call(ObjectAngle, {FloatValue(c.x), FloatValue(c.y)});
    EXPECT_EQ(a.kind, vtFloat);
    EXPECT_FLOAT_EQ(a.f, c.degrees) << c.x << "," << c.y;
  }
  // Dist gives the length of (3, -4): sqrt(9 + 16) = 5.
  EXPECT_FLOAT_EQ(Call(ObjectDist, {IntValue(3), IntValue(-4)}).f, 5.0f);
}

// Floor and Trunc return ints and differ only on negatives: -2.5 floors to -3 but truncates to -2.
// Floats beyond the int range clamp to INT_MAX or INT_MIN, and NaN and null give 0. Sqrt returns a
// float, and null for a negative argument. IsInt and IsFloat test the value's kind, so
// FloatValue(3) is not an int.
TEST_F(ObjectNatives, RoundingAndRoots) {
  struct Case {
    NativeBody body;
    TValue arg;
    TVType kind;
    std::string text;
  } cases[] = {
      {ObjectFloor, FloatValue(-2.5f), vtInt, "-3"},
      {ObjectTrunc, FloatValue(-2.5f), vtInt, "-2"},
      {ObjectFloor, FloatValue(2.5f), vtInt, "2"},
      {ObjectTrunc, FloatValue(1e10f), vtInt, "2147483647"},
      {ObjectFloor, FloatValue(-1e10f), vtInt, "-2147483648"},
      {ObjectFloor, FloatValue(NAN), vtInt, "0"},
      {ObjectTrunc, NullValue(), vtInt, "0"},
      {ObjectSqrt, FloatValue(2.25f), vtFloat, "1.5"},
      {ObjectSqrt, IntValue(0), vtFloat, "0"},
      {ObjectSqrt, IntValue(-1), vtNull, "null"},
      {ObjectIsInt, IntValue(3), vtInt, "1"},
      {ObjectIsInt, FloatValue(3), vtInt, "0"},
      {ObjectIsFloat, FloatValue(3), vtInt, "1"},
      {ObjectIsFloat, NullValue(), vtInt, "0"},
  };
  for (const Case& c : cases) {
    const TValue& r = Call(c.body, {c.arg});
    // Checking both the kind and the printed text catches a result of the right number but the
    // wrong kind, such as a float 0 printed as "0".
    EXPECT_EQ(r.kind, c.kind) << c.text;
    EXPECT_EQ(ValueToText(r), c.text);
  }
}

// ValueOf accepts only an optional minus, digits, and an optional fraction with at least one digit
// after the dot. So "-.5" parses while "3.", "1e3", "+4", "12abc", "" and an int too large for 32
// bits give null. A trailing newline is allowed. Number and null arguments come back unchanged.
TEST_F(ObjectNatives, ValueOfReadsPlainNumbersOnly) {
  struct Case {
    TValue arg;
    TVType kind;
    std::string text;
  } cases[] = {
      {Str("12"), vtInt, "12"},         {Str("-.5"), vtFloat, "-0.5"},
      {Str("1e3"), vtNull, "null"},     {Str(""), vtNull, "null"},
      {Str("3."), vtNull, "null"},      {Str("-7"), vtInt, "-7"},
      {Str("0.25"), vtFloat, "0.25"},   {Str("12abc"), vtNull, "null"},
      {Str("1.5.2"), vtNull, "null"},   {Str("+4"), vtNull, "null"},
      {Str("99999999999"), vtNull, "null"}, {Str("8\n"), vtInt, "8"},
      {IntValue(42), vtInt, "42"},      {FloatValue(2.5f), vtFloat, "2.5"},
      {NullValue(), vtNull, "null"},
  };
  for (const Case& c : cases) {
    // The input text is taken for the failure messages before the call, while c.arg is still
    // whole.
    std::string input = ValueToText(c.arg);
    const TValue& r = Call(ObjectValueOf, {c.arg});
    EXPECT_EQ(r.kind, c.kind) << input;
    EXPECT_EQ(ValueToText(r), c.text) << input;
    // This drops the reference Str took. The frame has already released its own copy on return.
    Release(c.arg);
  }
}

// GetGlobal only asks the resolver for names starting with $. A plain "x" reads as int 0 without a
// lookup. The resolver makes a cell on first use, so an unseen "$new" reads as the cell's initial
// null. With the resolver removed, even "$g" reads as 0.
TEST_F(ObjectNatives, GlobalsNeedTheirDollar) {
  // Each cell is owned through a unique_ptr, so the address handed to the resolver's caller stays
  // put when the map grows.
  std::map<std::string, std::unique_ptr<THeapCell>> cells;
  std::vector<std::string> asked;
  brova::SetGlobalResolver([&](std::string_view name) {
    asked.emplace_back(name);
    auto& cell = cells[std::string(name)];
    if (!cell) cell = std::make_unique<THeapCell>();
    return &cell->value();
  });
  EXPECT_EQ(ValueToText(Call(ObjectGetGlobal, {Str("x")})), "0");
  EXPECT_EQ(Call(ObjectGetGlobal, {Str("x")}).kind, vtInt);
  EXPECT_TRUE(asked.empty()) << "a name without $ is no global";
  TValue text = Str("kept");
  Call(ObjectSetGlobal, {Str("$g"), text});
  // Storing the string in the global adds one reference on top of the one Str took.
  EXPECT_EQ(ObjectPtr(text)->refCount, 2) << "the test and the global";
  EXPECT_EQ(ValueToText(Call(ObjectGetGlobal, {Str("$g")})), "kept");
  EXPECT_EQ(ValueToText(Call(ObjectGetGlobal, {Str("$new")})), "null");
  brova::SetGlobalResolver({});
  EXPECT_EQ(ValueToText(Call(ObjectGetGlobal, {Str("$g")})), "0") << "no globals at all";
  Release(text);
}

// Field access by index truncates float indices, so 1.9 selects field 1. Lookup by name ignores
// case, so "B" finds b at 1. Any index outside 0..2 reads null and writes nothing. The
// neighbouring instance is checked to prove that no write spilled into it.
TEST_F(ObjectNatives, FieldsByIndexStayInsideTheObject) {
  TRTTI* cls = MakeClass("Fielded", {"a", "b", "c"});
  TValue obj = Held(NewInstance(cls));
  TValue next = Held(NewInstance(cls)); // the block laid out after obj
  int32_t nextCount = ObjectPtr(next)->refCount;
  TNativeFrame frame;
  auto call = [&](NativeBody body, std::initializer_list<TValue> args) -> const TValue& {
    return frame.Call(body, obj, args);
  };
  call(ObjectSetValueByIndex, {IntValue(1), IntValue(7)});
  EXPECT_EQ(ValueToText(call(ObjectGetValueByIndex, {FloatValue(1.9f)})), "7");
  EXPECT_EQ(call(ObjectGetValueCount, {}).i, 3);
  EXPECT_EQ(ValueToText(call(ObjectGetValueName, {IntValue(2)})), "c");
  EXPECT_EQ(call(ObjectGetValueIndex, {Str("B")}).i, 1);
  EXPECT_EQ(call(ObjectGetValueIndex, {Str("nothing here")}).i, -1);
  // INT_MIN and INT_MAX probe sign and overflow in the bounds check, next to the plain off-by-one
  // values -1 and 3.
  for (int32_t bad : {-1, 3, 4, INT_MAX, INT_MIN}) {
    EXPECT_EQ(call(ObjectGetValueByIndex, {IntValue(bad)}).kind, vtNull) << bad;
    EXPECT_EQ(call(ObjectGetValueName, {IntValue(bad)}).kind, vtNull) << bad;
    call(ObjectSetValueByIndex, {IntValue(bad), IntValue(99)});
  }
  EXPECT_EQ(ObjectPtr(next)->refCount, nextCount) << "nothing written past the fields";
  EXPECT_EQ(ObjectPtr(next)->cls, cls->id);

  // A name added after the layout was fixed has no room in the blocks made before.
  FieldIndexAdding(cls, "late");
  // obj was laid out with three fields, so "late" is invisible to it by count, by index 3 and by
  // name.
  EXPECT_EQ(call(ObjectGetValueCount, {}).i, 3);
  EXPECT_EQ(call(ObjectGetValueByIndex, {IntValue(3)}).kind, vtNull);
  EXPECT_EQ(call(ObjectGetValueIndex, {Str("late")}).i, -1);

  // Storing the string in field 0 raises its count to 2. ClearAllValues drops it back to 1 and
  // leaves all three fields reading "0".
  TValue held = Str("held");
  call(ObjectSetValueByIndex, {IntValue(0), held});
  EXPECT_EQ(ObjectPtr(held)->refCount, 2);
  call(ObjectClearAllValues, {});
  EXPECT_EQ(ObjectPtr(held)->refCount, 1) << "clearing released the field";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ValueToText(ObjectPtr(obj)->fields[i]), "0");
  Release(held);
}

// Is holds for the object's own class and any ancestor, but not for a descendant. It gives 0 for a
// non-class argument, a native handle value, or a receiver that is not an object. The parent name
// of a class without a parent is the empty string.
TEST_F(ObjectNatives, ClassesAndIdentities) {
  TRTTI* base = MakeClass("Base", {});
  TRTTI* derived = MakeClass("Derived", {}, base);
  TValue obj = Held(NewInstance(derived));
  TNativeFrame frame;
  EXPECT_EQ(ValueToText(frame.Call(ObjectGetClassName, obj, {})), "Derived");
  EXPECT_EQ(ValueToText(frame.Call(ObjectGetParentClassName, obj, {})), "Base");
  EXPECT_EQ(ValueToText(frame.Call(ObjectGetParentClassName, Held(NewInstance(base)), {})), "");
  EXPECT_EQ(frame.Call(ObjectIs, obj, {base->classValue()}).i, 1);
  EXPECT_EQ(frame.Call(ObjectIs, obj, {derived->classValue()}).i, 1);
  EXPECT_EQ(frame.Call(ObjectIs, Held(NewInstance(base)), {derived->classValue()}).i, 0);
  EXPECT_EQ(frame.Call(ObjectIs, obj, {IntValue(1)}).i, 0) << "not a class";
  // The list is created with new so it can be deleted at 339, leaving a stale handle to look up.
  auto* list = new TList;
  EXPECT_EQ(frame.Call(ObjectIs, obj, {NativeValue(list->Handle())}).i, 0) << "another kind";
  EXPECT_EQ(frame.Call(ObjectIs, IntValue(3), {base->classValue()}).i, 0) << "no object";

  // Handle returns the object's ObjectId as an int, or 0 for a non-object. RefCount and
  // ObjectFromId both accept that id back.
  int32_t id = frame.Call(ObjectHandle, self_, {obj}).i;
  EXPECT_EQ(static_cast<uint32_t>(id), ObjectId(ObjectPtr(obj)));
  EXPECT_EQ(frame.Call(ObjectHandle, self_, {IntValue(5)}).i, 0);
  EXPECT_EQ(frame.Call(ObjectRefCount, self_, {IntValue(id)}).i, ObjectPtr(obj)->refCount);
  EXPECT_EQ(ObjectFromId(static_cast<uint32_t>(id)), ObjectPtr(obj));
  // Only the address of a pool block is an identity: not a place inside one, not code, not
  // an address outside the heap.
  HeapAddr code = heap::Allocate(64);
  // The list holds int64 values so the heap addresses fit before each one is narrowed to an int32
  // argument at 330. Every entry must read as null.
  for (int64_t bad : {int64_t(0), int64_t(1), int64_t(id) + 4, int64_t(id) + 8, int64_t(code),
                      int64_t(INT_MAX), int64_t(-8), int64_t(heap::kScratchValueAddr)}) {
    const TValue& r = frame.Call(ObjectRefCount, self_, {IntValue(static_cast<int32_t>(bad))});
    EXPECT_EQ(r.kind, vtNull) << bad;
  }
  heap::Free(code, 64);

  // TObject turns an int handle of a live native object back into a native value with the same
  // handle. An unknown handle, or one whose object was deleted, gives null.
  EXPECT_EQ(frame.Call(ObjectTObject, self_, {IntValue(static_cast<int32_t>(list->Handle()))}).u,
            list->Handle());
  EXPECT_EQ(frame.Call(ObjectTObject, self_, {IntValue(123456789)}).kind, vtNull);
  NativeHandle stale = list->Handle();
  delete list;
  EXPECT_EQ(frame.Call(ObjectTObject, self_, {IntValue(static_cast<int32_t>(stale))}).kind, vtNull);
  EXPECT_EQ(frame.Call(ObjectErrorValue, self_, {}).kind, vtError);
}

// Print sends the text of its argument to the progress-note sink and to the print sink, and leaves
// the receiver cell as the result. After the print sink is removed, "3" still reaches the notes.
TEST_F(ObjectNatives, PrintGoesToTheNoteAndTheSink) {
  std::vector<std::string> notes, printed;
  SetProgressNoteSink([&](std::string_view t) { notes.emplace_back(t); });
  SetPrintSink([&](const std::string& t) { printed.push_back(t); });
  const TValue& r = Call(ObjectPrint, {FloatValue(2.5f)});
  EXPECT_EQ(r.u, self_.u) << "no result";
  Call(ObjectPrint, {Str("hi")});
  SetPrintSink({});
  Call(ObjectPrint, {IntValue(3)});
  SetProgressNoteSink({});
  EXPECT_EQ(printed, (std::vector<std::string>{"2.5", "hi"}));
  EXPECT_EQ(notes, (std::vector<std::string>{"2.5", "hi", "3"}));
}

// The root list owns the two classes and the generator once it moves into SetResourceRoot. The raw
// pointers kept here stay valid until TearDown replaces the root with nullptr.
class ObjectResources : public ObjectNatives {
protected:
  void SetUp() override {
    ObjectNatives::SetUp();
    auto root = std::make_unique<TResourceList>();
    thing_ = MakeClass("Thing", {"v"});
    root->add(std::unique_ptr<TResource>(thing_));
    broken_ = MakeClass("Broken", {});
    // Broken is marked as not compiled so that InitResource has to initialise it. The compiler
    // installed at 397 then fails it.
    broken_->compiled = false;
    root->add(std::unique_ptr<TResource>(broken_));
    auto gen = std::make_unique<TGenerator>();
    gen->name = "$hero";
    gen->instFields = {"x=10", "name=\"Bob\"", "y=1"};
    gen_ = static_cast<TGenerator*>(root->add(std::move(gen)));
    SetResourceRoot(std::move(root));
  }
  void TearDown() override {
    SetResourceRoot(nullptr);
    SetClassCompiler(nullptr);
    ObjectNatives::TearDown();
  }
  TRTTI* thing_ = nullptr;
  TRTTI* broken_ = nullptr;
  TGenerator* gen_ = nullptr;
};

TEST_F(ObjectResources, NewInstanceAndResourcesByPath) {
  // NewInstance by class name returns a fresh object whose only reference is the result cell. A
  // name that resolves to a generator, or to nothing, gives int 0.
  const TValue& made = Call(ObjectNewInstance, {Str("Thing")});
  ASSERT_EQ(made.kind, vtObject);
  EXPECT_EQ(ObjectPtr(made)->cls, thing_->id);
  EXPECT_EQ(ObjectPtr(made)->refCount, 1) << "held by the result alone";
  EXPECT_EQ(ValueToText(Call(ObjectNewInstance, {Str("$hero")})), "0") << "not a class";
  EXPECT_EQ(ValueToText(Call(ObjectNewInstance, {Str("Nowhere")})), "0");

  EXPECT_EQ(ValueToText(Call(ObjectGetResource, {Str("nothing.here")})), "0");
  EXPECT_EQ(Call(ObjectGetResource, {Str("Thing")}).kind, vtNull)
      << "found; without snippets it has no script object yet";

  // An unknown path reports 1. Thing also reports 1 even though the installed compiler marks every
  // class it is handed as failed.
  EXPECT_EQ(Call(ObjectInitResource, {Str("nothing.here")}).i, 1);
  SetClassCompiler([](TRTTI& cls) { cls.compileFailed = true; });
  EXPECT_EQ(Call(ObjectInitResource, {Str("Thing")}).i, 1) << "compiled already";
  EXPECT_EQ(Call(ObjectInitResource, {Str("Broken")}).i, 0) << "its initialisation failed";
}

// SetGenAttr first removes any line for the name, matching case-insensitively, then appends the
// new line at the end. So "X" replaces "x=10", and strings are written quoted. An unset value only
// removes the line. CharChangeAttr writes its text unquoted; here "x" removes "X=5" and appends
// "x=7".
TEST_F(ObjectResources, GeneratorFieldsAreReplacedAtTheEnd) {
  TValue gen = NativeValue(gen_->Handle());
  Call(ObjectSetGenAttr, {gen, Str("X"), IntValue(5)});
  EXPECT_EQ(gen_->instFields, (std::vector<std::string>{"name=\"Bob\"", "y=1", "X=5"}));
  Call(ObjectSetGenAttr, {gen, Str("name"), Str("Al")});
  EXPECT_EQ(gen_->instFields.back(), "name=\"Al\"");
  Call(ObjectSetGenAttr, {gen, Str("y"), UnsetValue(Intern("y"))});
  EXPECT_EQ(gen_->instFields, (std::vector<std::string>{"X=5", "name=\"Al\""}))
      << "an empty literal drops the line";
  Call(CharChangeAttr, {gen, Str("x"), Str("7")});
  EXPECT_EQ(gen_->instFields, (std::vector<std::string>{"name=\"Al\"", "x=7"}))
      << "_changeAttr takes the text as it is";

  std::vector<std::string> before = gen_->instFields;
  auto* list = new TList;
  // An int, another native's handle and a class value are all non-generators. SetGenAttr ignores
  // them silently, while CharChangeAttr throws.
  for (TValue notGen : {IntValue(3), NativeValue(list->Handle()), thing_->classValue()}) {
    Call(ObjectSetGenAttr, {notGen, Str("x"), IntValue(1)});
    EXPECT_EQ(gen_->instFields, before);
    EXPECT_THROW(
        {
          try {
            Call(CharChangeAttr, {notGen, Str("x"), IntValue(1)});
          } catch (const EScriptError& e) {
            EXPECT_STREQ(e.what(), "invalid generator at chattr");
            throw;
          }
        },
        EScriptError);
  }
  delete list;
}

TEST_F(ObjectNatives, PageHashOfTheCurrentPageFile) {
  auto dir = std::filesystem::temp_directory_path() /
             ("brova_pagehash_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  std::string page = write("page.cmml", "Brova page\r\n");
  std::string current = page;
  // The lambda reads current by reference, so assigning current below switches the file the native
  // hashes.
  SetCurrentPageFileSource([&] { return current; });
  EXPECT_EQ(Call(ObjectGetPageHashCode, {}).i, 184322199);
  EXPECT_EQ(RandomState(), 627724138u) << "left at the state of the last step";
  // A different file name with the same bytes gives the same hash, while changing one letter's
  // case changes it. The hash therefore depends on content.
  EXPECT_EQ(PageHashCode(write("other.cmml", "Brova page\r\n")), 184322199);
  EXPECT_NE(PageHashCode(write("changed.cmml", "Brova Page\r\n")), 184322199);
  SetRandomState(99);
  for (const char* name : {"x.dll", "x.mid"}) {
    current = write(name, "Brova page\r\n");
    EXPECT_EQ(Call(ObjectGetPageHashCode, {}).i, 0) << name;
  }
  EXPECT_NE(PageHashCode(write("x.DLL", "Brova page\r\n")), 0) << "the extension is exact";
  current = (dir / "missing.cmml").string();
  SetRandomState(99);
  EXPECT_EQ(Call(ObjectGetPageHashCode, {}).i, 0);
  EXPECT_EQ(RandomState(), 99u);
  SetCurrentPageFileSource({});
  // With no page-file source installed, the native gives 0.
  EXPECT_EQ(Call(ObjectGetPageHashCode, {}).i, 0);
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace brova
