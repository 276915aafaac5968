/*
 * Tests the cycle-collecting garbage collector against a hand-built resource tree. Each test makes
 * heap objects with New, wires them together with Link, roots them in globals with Hold, and lets
 * go of the test's own count with Drop. It then runs CollectGarbage, with false for the real pass
 * or true for the checking pass that only fills GCObjectList. Afterwards it reads each object's
 * refCount, markCount, the object list and the shown messages; a refCount of -1 is what the tests
 * expect of a freed block. TearDown clears every hook a test may set, so nothing carries into the
 * next test.
 */
#include "runtime/collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "natives/array_natives.h"
#include "natives/hashtable.h"
#include "natives/object_natives.h"
#include "natives/process_natives.h"
#include "runtime/global_value.h"
#include "runtime/resource_list.h"
#include "runtime/resource_tree.h"
#include "runtime/statistics.h"
#include "native_frame.h"
#include "process_builder.h"

namespace brova {
namespace {

using testing::AddCode;
using testing::AddNative;
using testing::MakeClass;
using testing::TNativeFrame;

// A tree with three globals and the class Node (fields next and other), built by hand.
class Collector : public ::testing::Test {
protected:
  // ResetInterpreter comes first so that no class or object from an earlier test is left in the
  // heap or the id tables.
  void SetUp() override {
    testing::ResetInterpreter();
    auto root = std::make_unique<TResourceList>();
    for (const char* name : {"$a", "$b", "$c"})
      globals_.push_back(static_cast<TGlobalValue*>(root->add(std::make_unique<TGlobalValue>(name))));
    // The raw pointer must be taken before the move on the next line, because after the move root
    // is empty.
    root_ = root.get();
    SetResourceRoot(std::move(root));
    node_ = AddClass("Node", {"next", "other"});
  }
  void TearDown() override {
    SetRootProcessSource({});
    SetShowDebugWindow({});
    GCObjectList().clear();
    SetArrayClass(nullptr);
    SetResourceRoot(nullptr);
  }

  // The tree takes ownership of the class through the unique_ptr, so the returned raw pointer
  // lives until TearDown drops the resource root.
  TRTTI* AddClass(const std::string& name, std::initializer_list<const char*> fields) {
    TRTTI* cls = MakeClass(name, fields);
    root_->add(std::unique_ptr<TResource>(cls));
    return cls;
  }
  // Held by the test until Drop, so that the next instance request does not reuse it.
  static TfObject* New(TRTTI* cls) {
    TfObject* obj = HeapPtr<TfObject>(NewInstance(cls));
    ++obj->refCount;
    return obj;
  }
  // Drop only lowers the field: reaching zero frees nothing. An object left with no outside
  // reference stays in the heap until a collection finds it.
  static void Drop(std::initializer_list<TfObject*> objs) {
    for (TfObject* o : objs) --o->refCount;
  }
  // SetObject counts the stored reference. In the first test, child ends at 1 after Drop only
  // because kept's field holds it.
  static void Link(TfObject* from, int field, TfObject* to) {
    SetObject(from->fields[field], HeapAddrOf(to));
  }
  void Hold(int global, TfObject* obj) { SetObject(globals_[global]->value(), HeapAddrOf(obj)); }

  // gc_mark: for (e in this) native_gc_mark(e);
  static void MarkElements(TRTTI* cls) {
    // The script loops for-in over this, using local 0 as the loop variable, and hands each
    // element to the native mark.
    TNativeFunction* mark = AddNative(cls, "native_gc_mark", natives::ObjectGcMark);
    AddCode(cls, "gc_mark", 1, [&](TProgWriter& w) {
      w.Emit(Op_LocalValPtr, {0});
      w.Emit(Op_PushThis);
      w.Emit(Op_InitForIn);
      // DoForIn jumps out when the elements run out; its target is patched below to the ClearForIn
      // after the loop.
      int32_t loop = w.EmitJump(Op_DoForIn);
      w.Emit(Op_PushThis);
      w.Emit(Op_LocalValPtr, {0});
      w.Emit(Op_Deref);
      // The receiver is pushed first, then the dereferenced element, which is the one argument.
      w.Emit(Op_NativeCall, {1, mark->id});
      // Dropping the native's result keeps the stack at the same depth on every pass through the
      // loop.
      w.Emit(Op_Pop);
      int32_t back = w.EmitJump(Op_Jump);
      // The backward jump returns to DoForIn, which fetches the next element.
      w.PatchJump(back, loop);
      w.PatchJump(loop, w.Pos());
      w.Emit(Op_ClearForIn);
      w.EmitPush(NullValue());
      w.Emit(Op_Ret);
    });
  }

  TResourceList* root_ = nullptr;
  std::vector<TGlobalValue*> globals_;
  TRTTI* node_ = nullptr;
  testing::MessageLog log_;
};

// a and b hold only each other. kept is reached from $a, and child only through kept's field
// other.
TEST_F(Collector, TheRealPassDestroysAGarbageCycle) {
  TfObject* a = New(node_);
  TfObject* b = New(node_);
  Link(a, 0, b);
  Link(b, 0, a);
  TfObject* kept = New(node_);
  TfObject* child = New(node_);
  Hold(0, kept);
  Link(kept, 1, child);
  Drop({a, b, kept, child});

  CollectGarbage(false);
  // Each partner's field references the other, so releasing one must not push the freed block's
  // count past -1.
  EXPECT_EQ(a->refCount, -1) << "free, and not driven below by its partner's release";
  EXPECT_EQ(b->refCount, -1);
  EXPECT_EQ(kept->refCount, 1);
  EXPECT_EQ(child->refCount, 1);
  for (TfObject* o : {a, b, kept, child}) EXPECT_EQ(o->markCount, 0);
  // The order in which freed blocks are handed out again is not fixed, so the test compares sets.
  EXPECT_EQ((std::set<HeapAddr>{HeapAddrOf(New(node_)), HeapAddrOf(New(node_))}),
            (std::set<HeapAddr>{HeapAddrOf(a), HeapAddrOf(b)}))
      << "both blocks are handed out again";
  EXPECT_TRUE(log_.shown.empty());
}

// A destructor of garbage sees its fields as they were: strings of the same collection (swept
// before the classes that hold them) are emptied only after every destructor has run.
std::vector<std::string> g_destructorSaw;
// Installed with SetDestructorRunner, so it is called for each destroyed object that has a
// destructor; it records field 0 as text.
void RecordNameField(TfObject* obj) { g_destructorSaw.push_back(ValueToText(obj->fields[0])); }

TEST_F(Collector, DestructorsOfACycleSeeTheirStringsWhole) {
  TRTTI* strings = AddClass("String", {"_body"});
  // With this class set, MakeString builds instances of it, and those strings become garbage in
  // the same collection as their keepers.
  SetStringClass(strings);
  TRTTI* keeper = AddClass("Keeper", {"name", "other"});
  // The destructor body only returns null: it gives Keeper a destructor so the runner is called,
  // and the recording is done by RecordNameField.
  AddCode<TDestructor>(keeper, "destructor", 0, [](TProgWriter& w) {
    w.EmitPush(NullValue());
    w.Emit(Op_Ret);
  });
  SetDestructorRunner(RecordNameField);
  g_destructorSaw.clear();
  TfObject* a = New(keeper);
  TfObject* b = New(keeper);
  SetObject(a->fields[0], MakeString("alpha"));
  SetObject(b->fields[0], MakeString("beta"));
  Link(a, 1, b);
  Link(b, 1, a);
  Drop({a, b});
  CollectGarbage(false);
  // The two destructors may run in either order.
  std::sort(g_destructorSaw.begin(), g_destructorSaw.end());
  EXPECT_EQ(g_destructorSaw, (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(a->refCount, -1);
  // Restores the string class the other tests expect.
  SetStringClass(testing::StringClassForTests());
}

TEST_F(Collector, AnElementOnlyInAListLivesThroughGcMark) {
  for (bool withGcMark : {true, false}) {
    SCOPED_TRACE(withGcMark ? "with gc_mark" : "without gc_mark");
    // Both passes add a class to the same tree, so each pass uses its own name.
    TRTTI* array = AddClass(withGcMark ? "Array" : "Bag", {"_x"});
    SetArrayClass(array);
    if (withGcMark) MarkElements(array);
    TfObject* holder = New(array);
    TfObject* element = New(node_);
    TValue v = ObjectValue(HeapAddrOf(element));
    // The list gets a reference of its own, so after Drop the element is held only through the
    // list.
    AddRef(v);
    holder->fields[0] = NativeValue(natives::NewElementList({v}));
    Hold(0, holder);
    Drop({holder, element});
    // Running gc_mark starts processes; the count taken here shows they were all freed again.
    int64_t processes = g_live.processes;
    CollectGarbage(false);
    EXPECT_EQ(holder->refCount, 1);
    // Without gc_mark the list's element is never followed, so it is freed even though its holder
    // lives.
    EXPECT_EQ(element->refCount, withGcMark ? 1 : -1);
    EXPECT_EQ(g_live.processes, processes) << "the gc_mark processes were freed";
    // Unrooting the holder lets the next pass start from a tree that reaches nothing.
    SetNull(globals_[0]->value());
  }
}

// One default slice of gc_mark covers some twenty thousand elements; the rest must live too.
// Tables keep their keys and values natively, with no gc_mark of their own: the collector
// follows them, so what only a table holds lives, and counts as found by the checking pass.
TEST_F(Collector, KeysAndValuesOnlyInATableLive) {
  TRTTI* holderClass = AddClass("Table", {"_t"});
  for (bool byValue : {true, false}) {
    SCOPED_TRACE(byValue ? "HashTable" : "LightHashTable");
    TfObject* holder = New(holderClass);
    TfObject* key = New(node_);
    TfObject* value = New(node_);
    TfObject* inner = New(node_);
    Link(value, 1, inner);
    TAbstractHashtable* table = byValue ? static_cast<TAbstractHashtable*>(new THashtable)
                                        : new TLightHashtable;
    holder->fields[0] = NativeValue(table->Handle());
    table->Put(ObjectValue(HeapAddrOf(key)), ObjectValue(HeapAddrOf(value)));
    // value is stored twice, under key and under 7, so it keeps a count of 2.
    table->Put(IntValue(7), ObjectValue(HeapAddrOf(value)));
    Hold(0, holder);
    Drop({holder, key, value, inner});

    // The checking pass lists nothing, so every count agrees with the references found, table
    // entries included.
    CollectGarbage(true);
    EXPECT_TRUE(GCObjectList().empty()) << ::testing::PrintToString(GCObjectList());
    CollectGarbage(false);
    EXPECT_EQ(key->refCount, 1);
    EXPECT_EQ(value->refCount, 2);
    EXPECT_EQ(inner->refCount, 1);
    SetNull(globals_[0]->value());
    // The table's entries are released before the table itself is deleted.
    table->ReleaseAll();
    delete table;
  }
}

TEST_F(Collector, EveryElementOfAListLongerThanOneSliceLives) {
  TRTTI* array = AddClass("Array", {"_x"});
  SetArrayClass(array);
  MarkElements(array);
  TfObject* holder = New(array);
  std::vector<TValue> elements;
  // With 50000 elements the marking runs past several slices of gc_mark.
  for (int i = 0; i < 50000; ++i) {
    TValue v = ObjectValue(HeapAddrOf(New(node_)));
    elements.push_back(v); // New's reference becomes the list's
  }
  // A copy is handed over so that elements stays available for checking.
  holder->fields[0] = NativeValue(natives::NewElementList(std::vector<TValue>(elements)));
  Hold(0, holder);
  Drop({holder});
  CollectGarbage(false);
  int destroyed = 0;
  // Counts every element that is no longer at 1.
  for (const TValue& v : elements) destroyed += ObjectPtr(v)->refCount != 1;
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(log_.shown.empty());
  SetNull(globals_[0]->value());
}

// A gc_mark that never ends leaves unknown what it would have marked: nothing is destroyed.
TEST_F(Collector, AGcMarkThatNeverEndsAbandonsTheCollection) {
  TRTTI* spinner = AddClass("Spinner", {"held"});
  AddCode(spinner, "gc_mark", 0, [&](TProgWriter& w) {
    // The gc_mark body is a single jump back to itself, so it never returns.
    int32_t top = w.Pos();
    int32_t back = w.EmitJump(Op_Jump);
    w.PatchJump(back, top);
  });
  TfObject* holder = New(spinner);
  Hold(0, holder);
  TfObject* garbage = New(node_);
  Drop({holder, garbage});
  CollectGarbage(false);
  // The count of 0 shows garbage was unreached, yet the abandoned collection left it unswept.
  EXPECT_EQ(garbage->refCount, 0) << "unreached, but not swept";
  EXPECT_EQ(holder->refCount, 1);
  ASSERT_EQ(log_.shown.size(), 1u);
  EXPECT_EQ(log_.shown[0], "gc_mark of Spinner did not finish; the collection was abandoned.");
  log_.shown.clear();
  // The next collection, with the spinner gone, sweeps again.
  SetNull(globals_[0]->value());
  CollectGarbage(false);
  EXPECT_EQ(garbage->refCount, -1);
}

TEST_F(Collector, TheCheckingPassListsCountsTooLow) {
  TfObject* x = New(node_);
  // x is held by all three globals, so 3 references reach it.
  for (int g = 0; g < 3; ++g) Hold(g, x);
  TfObject* right = New(node_);
  Link(x, 0, right);
  Drop({right});
  // The stored count is set too low on purpose so the checking pass has something to list.
  x->refCount = 1; // three references, one counted
  int shows = 0;
  SetShowDebugWindow([&] { ++shows; });
  CollectGarbage(true);
  // The line holds the class text, then r=3 and f=1 (the 3 references reaching x and the 1 stored
  // in its count), then the object id.
  EXPECT_EQ(GCObjectList(), std::vector<std::string>{ClassText(node_) + ":r=3,f=1," +
                                                     std::to_string(ObjectId(x))});
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(x->refCount, 1) << "the checking pass destroys nothing";
  EXPECT_EQ(right->refCount, 1);
  EXPECT_EQ(x->markCount, 0);
  EXPECT_EQ(right->markCount, 0);
  // Puts the count back in line with the three globals.
  x->refCount = 3;
}

TEST_F(Collector, GCButtonNeedsARootProcess) {
  TfObject* a = New(node_);
  TfObject* b = New(node_);
  Link(a, 0, b);
  Link(b, 0, a);
  Drop({a, b});
  GCObjectList() = {"old line"};
  // With no root process source set, GCButton does nothing: the cycle survives and the old list
  // line stays.
  GCButton();
  EXPECT_EQ(a->refCount, 1) << "no root process: nothing ran";
  EXPECT_EQ(GCObjectList(), std::vector<std::string>{"old line"});

  AddCode(node_, "idle", 0, [](TProgWriter& w) {
    w.EmitPush(NullValue());
    w.Emit(Op_Ret);
  });
  TfObject* booted = New(node_);
  TfObject* reached = New(node_);
  Link(booted, 1, reached);
  // booted runs idle as the root process; reached is held only through booted's field other.
  TProcess* root = CreateProcess(booted, "idle");
  Drop({booted, reached});
  SetRootProcessSource([&] { return root; });
  GCButton();
  EXPECT_TRUE(GCObjectList().empty());
  EXPECT_EQ(a->refCount, -1);
  EXPECT_EQ(booted->refCount, 1) << "held by the root process's stack";
  EXPECT_EQ(reached->refCount, 1);
  DestroyProcess(root);
}

TEST_F(Collector, ProcessesHeldByObjectsKeepTheirStacks) {
  AddCode(node_, "idle", 0, [](TProgWriter& w) {
    w.EmitPush(NullValue());
    w.Emit(Op_Ret);
  });
  TRTTI* process = AddClass("Process", {"_p"});
  TNativeFunction* mark = AddNative(process, "native_proc_mark", natives::ProcessMark);
  AddCode(process, "gc_mark", 0, [&](TProgWriter& w) {
    w.Emit(Op_PushThis);
    w.Emit(Op_PushThis);
    // Field 0 holds the process handle, which is passed to the native that marks that process's
    // stack.
    w.Emit(Op_SMemberValPtr, {0});
    w.Emit(Op_Deref);
    w.Emit(Op_NativeCall, {1, mark->id});
    w.Emit(Op_Ret);
  });
  TfObject* runner = New(node_);
  // runner is referenced only by the stack of process p.
  TProcess* p = CreateProcess(runner, "idle");
  TfObject* holder = New(process);
  holder->fields[0] = NativeValue(p->Handle());
  Hold(0, holder);
  Drop({runner, holder});
  CollectGarbage(false);
  EXPECT_EQ(runner->refCount, 1) << "marked through the holder's gc_mark";
  ReleaseStack(p);
  CollectGarbage(false);
  EXPECT_EQ(runner->refCount, -1) << "a released stack holds nothing";
  DestroyProcess(p);
}

std::vector<TfObject*> g_order;
// The receiver arrives in result, so each call records the object whose gc_mark is running, in
// call order.
void RecordVisit(TValue* result, int32_t, int32_t) { g_order.push_back(ObjectOf(*result)); }

// The tree is a→b by next, a→c by other and b→d by next. a's gc_mark records a, then marks c,
// which records c. The collector then follows a's fields and reaches b, which records b before d,
// giving a, c, b, d.
TEST_F(Collector, MarkingVisitsDepthFirst) {
  // gc_mark: record(this); native_gc_mark(this.other);
  TNativeFunction* record = AddNative(node_, "record", RecordVisit);
  TNativeFunction* mark = AddNative(node_, "native_gc_mark", natives::ObjectGcMark);
  AddCode(node_, "gc_mark", 0, [&](TProgWriter& w) {
    w.Emit(Op_PushThis);
    w.Emit(Op_NativeCall, {0, record->id});
    w.Emit(Op_Pop);
    w.Emit(Op_PushThis);
    w.Emit(Op_PushThis);
    w.Emit(Op_SMemberValPtr, {1});
    w.Emit(Op_Deref);
    w.Emit(Op_NativeCall, {1, mark->id});
    w.Emit(Op_Ret);
  });
  TfObject* a = New(node_);
  TfObject* b = New(node_);
  TfObject* c = New(node_);
  TfObject* d = New(node_);
  Link(a, 0, b);
  Link(a, 1, c);
  Link(b, 0, d);
  Hold(0, a);
  Drop({a, b, c, d});
  g_order.clear();
  CollectGarbage(false);
  EXPECT_EQ(g_order, (std::vector<TfObject*>{a, c, b, d}))
      << "what gc_mark marks comes before the fields, each subtree before the next";
  for (TfObject* o : {a, b, c, d}) {
    EXPECT_EQ(o->refCount, 1);
    EXPECT_EQ(o->markCount, 0);
  }

  TNativeFrame frame;
  frame.Call(natives::ObjectGcMark, NullValue(), {ObjectValue(HeapAddrOf(a))});
  EXPECT_EQ(a->markCount, 0) << "no mark outside a collection";
}

TEST_F(Collector, AMillionLongChainNeedsNoDeepStack) {
  constexpr int kLength = 1000000;
  TRTTI* link = AddClass("Link", {"next"});
  // The block size is read from link->instanceSize below.
  FixLayout(link);
  // Blocks laid into the pool by hand: a million instance requests would search the pool
  // a million times.
  auto chain = [&] {
    std::vector<TfObject*> objs;
    objs.reserve(kLength);
    for (int i = 0; i < kLength; ++i) {
      HeapAddr b = heap::Allocate(static_cast<uint32_t>(link->instanceSize));
      link->pool.push_back(b);
      TfObject* o = HeapPtr<TfObject>(b);
      o->cls = link->id;
      // Each link after the first is counted once, by the next field of the link before it; the
      // first of each chain has no referrer.
      o->refCount = i == 0 ? 0 : 1;
      if (i > 0) objs.back()->fields[0] = ObjectValue(b);
      objs.push_back(o);
    }
    return objs;
  };
  std::vector<TfObject*> held = chain();
  std::vector<TfObject*> lost = chain();
  Hold(0, held.front());
  // Following a million links must not use one stack frame per link; the checking pass must also
  // find every count exact.
  CollectGarbage(true);
  EXPECT_TRUE(GCObjectList().empty());
  CollectGarbage(false);
  EXPECT_EQ(held.back()->refCount, 1);
  EXPECT_EQ(held.back()->markCount, 0);
  EXPECT_EQ(lost.front()->refCount, -1);
  EXPECT_EQ(lost.back()->refCount, -1);
}

TEST(StatisticsLine, CountersInTheirPlaces) {
  // g_live is global, so it is saved here and restored at the end.
  LiveCounters saved = g_live;
  g_live = LiveCounters();
  EXPECT_EQ(StatisticsLine(), "// GC=0 gar=0 resgar=0 stk=0 prc=0list=0/0// tfstr=0 func=0");
  // The nine counters fill the line in order: GC, gar, resgar, stk, prc, the two list numbers,
  // tfstr, func.
  g_live = LiveCounters{1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(StatisticsLine(), "// GC=1 gar=2 resgar=3 stk=4 prc=5list=6/7// tfstr=8 func=9");
  g_live = saved;
}

} // namespace
} // namespace brova
