/*
 * Unit tests for class records: method tables where an override takes the inherited slot and new
 * methods are appended, field lookup with a caller-held cache, constructor and destructor lookup,
 * the instance pool that reuses dead blocks before it grows, resetting a class, and binding native
 * bodies by name. Each test builds its classes with MakeClass and calls the free functions
 * directly, so the expectations depend on the order of the AddMethod and NewInstance calls.
 */
#include "runtime/class_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "tools/errors.h"
#include "class_builder.h"

namespace brova {
namespace {

using testing::MakeClass;

TEST(Classes, OverrideKeepsTheInheritedIndex) {
  TRTTI* base = MakeClass("Base", {"a"});
  AddMethod(base, new TNormalFunction(base, "move"));
  AddMethod(base, new TNormalFunction(base, "draw"));
  TRTTI* sub = MakeClass("Sub", {"b"}, base);
  // The name differs from the base's "move" only in case, yet it replaces slot 0 below, so method
  // names are matched without regard to case.
  auto* over = new TNormalFunction(sub, "MOVE");
  AddOrOverrideMethod(sub, over);
  AddOrOverrideMethod(sub, new TNormalFunction(sub, "extra"));
  EXPECT_EQ(MethodByIndex(sub, 0), over);
  // Sub inherits move at 0 and draw at 1; the override takes slot 0 and "extra", being new, is
  // appended at 2.
  EXPECT_EQ(MethodIndexByName(sub, "extra"), 2);
  // Overriding in the subclass leaves the base's own table untouched.
  EXPECT_EQ(MethodByIndex(base, 0)->owner, base);
  // The override is held only by sub's table, while the inherited draw at index 1 is shared by
  // base and sub, which gives 2.
  EXPECT_EQ(MethodByIndex(sub, 0)->shareCount, 1);
  EXPECT_EQ(MethodByIndex(base, 1)->shareCount, 2);
  // fields: inherited first; lookups search from the last entry
  int32_t cache = 0;
  // Field b comes after the inherited a, so it sits at index 1, and the cache is set to the index
  // found.
  EXPECT_EQ(FieldIndex(sub, Intern("b"), cache), 1);
  EXPECT_EQ(cache, 1);
  // A missing name returns -1 and also overwrites the cache with -1.
  EXPECT_EQ(FieldIndex(sub, Intern("nothing"), cache), -1);
  EXPECT_EQ(cache, -1);
  EXPECT_TRUE(IsSubclass(sub, base));
  EXPECT_FALSE(IsSubclass(base, sub));
  // A null superclass is answered false rather than matched.
  EXPECT_FALSE(IsSubclass(sub, nullptr));
}

TEST(Classes, LastConstructorWins) {
  TRTTI* cls = MakeClass("Twice", {});
  AddMethod(cls, new TConstructor(cls, "constructor"));
  auto* second = new TConstructor(cls, "constructor");
  AddMethod(cls, second);
  EXPECT_EQ(ConstructorOf(cls), second);
  EXPECT_EQ(DestructorOf(cls), nullptr);
  auto* destructor = new TDestructor(cls, "destructor");
  AddMethod(cls, destructor);
  EXPECT_EQ(DestructorOf(cls), destructor) << "a destructor added after a search is found";
}

int g_destructorRuns = 0;
// Counts calls to the runner installed by SetDestructorRunner, so the pool test can see that a
// dead block was destroyed before it was handed out again.
void CountDestructor(TfObject*) { ++g_destructorRuns; }

TEST(Instances, PoolReusesFirstDeadBlockAndGrowsWhenAllLive) {
  TRTTI* cls = MakeClass("Pooled", {"x", "y"});
  AddMethod(cls, new TDestructor(cls, "destructor"));
  SetDestructorRunner(CountDestructor);
  // Nothing raises a's count before b is made, so a's block is dead and NewInstance gives it out
  // again as b.
  HeapAddr a = NewInstance(cls), b = NewInstance(cls);
  ++HeapPtr<TfObject>(b)->refCount; // b live, a dead (count 0)
  EXPECT_EQ(a, b) << "a dead block is handed out again";
  // Only one block is live, so c needs a second block; the single destructor run so far comes from
  // a's block being reused.
  HeapAddr c = NewInstance(cls);
  EXPECT_EQ(g_destructorRuns, 1) << "the dead block was destroyed before reuse";
  EXPECT_NE(c, b);
  ++HeapPtr<TfObject>(c)->refCount;
  HeapAddr d = NewInstance(cls);
  ++HeapPtr<TfObject>(d)->refCount;
  // b, c and d are held, so all three blocks are live.
  EXPECT_EQ(cls->pool.size(), 3u);
  HeapAddr e = NewInstance(cls); // three live: the pool grows
  EXPECT_EQ(cls->pool.size(), 4u);
  TfObject* obj = HeapPtr<TfObject>(e);
  EXPECT_EQ(ValueToText(obj->fields[1]), "Variabley");
  EXPECT_EQ(cls->instanceSize, 28);
  // e was never given a reference, so only b, c and d count as live.
  EXPECT_EQ(LiveInstances(cls).size(), 3u);
  // The runner is cleared before the class is torn down, so CountDestructor is no longer installed
  // for the destruction below.
  SetDestructorRunner(nullptr);

  try {
    // Destroying the record while instances remain raises an error that names the class.
    DestroyClassRecord(cls);
    FAIL();
  } catch (const EScriptError& err) {
    EXPECT_EQ(std::string(err.what()), ClassText(cls) + ": Object still remaining");
  }
  // The live instances are destroyed first, which lets the second DestroyClassRecord go through.
  DestroyAllInstances(cls);
  EXPECT_TRUE(HasNoLiveInstances(cls));
  DestroyClassRecord(cls);
}

// A pool of many live blocks: creation must not search all of them (a million live strings
// made each new one scan a million blocks), and dead blocks must still be found and reused
// rather than the pool growing.
TEST(Instances, LargePoolsReuseDeadBlocksWithoutSearchingTheLiveOnes) {
  TRTTI* cls = MakeClass("Crowded", {"x"});
  // Every one of the 200000 blocks is held by raising its count, so the pool starts with that many
  // live blocks.
  constexpr size_t kLive = 200000;
  std::vector<HeapAddr> live;
  for (size_t i = 0; i < kLive; ++i) {
    live.push_back(NewInstance(cls));
    ++HeapPtr<TfObject>(live.back())->refCount;
  }
  auto refCount = [](HeapAddr b) -> int32_t& { return HeapPtr<TfObject>(b)->refCount; };
  struct Case {
    const char* what;
    size_t firstDead, deadStep, deadCount; // which held blocks die before the new ones come
    // The most the pool may grow during the case; for the middle and last runs this is kLive / 16
    // = 12500.
    size_t maxGrowth;
  };
  // Temporaries only kills nothing and allows one new block; every other block kills 100000
  // scattered blocks and allows no growth; the last two kill a contiguous run of 10000 or 5000.
  const Case cases[] = {
      {"temporaries only", 0, 1, 0, 1},
      {"every other block", 0, 2, kLive / 2, 0},
      {"a run in the middle", kLive / 2, 1, 10000, kLive / 16},
      {"the last blocks", kLive - 5000, 1, 5000, kLive / 16},
  };
  for (const Case& c : cases) {
    size_t before = cls->pool.size();
    std::vector<size_t> died;
    for (size_t k = 0; k < c.deadCount; ++k) {
      // For "every other block" this picks 0, 2, 4 and so on up to 199998.
      size_t i = c.firstDead + k * c.deadStep;
      --refCount(live[i]);
      died.push_back(i);
    }
    // As many replacements as died, each made alongside a temporary that dies at once.
    for (size_t i : died) {
      // The temporary is never held and stays at count 0, so its block is free for the next
      // NewInstance to take back.
      NewInstance(cls);
      live[i] = NewInstance(cls);
      ++refCount(live[i]);
    }
    // 100000 more unheld instances, each dead at once, must keep reusing dead blocks rather than
    // growing the pool.
    for (int k = 0; k < 100000; ++k) NewInstance(cls);
    EXPECT_LE(cls->pool.size(), before + c.maxGrowth) << c.what;
    size_t holding = 0;
    // The replacements exactly make up for the blocks that died, so the held count must be kLive
    // again.
    for (HeapAddr b : cls->pool) holding += refCount(b) > 0;
    EXPECT_EQ(holding, kLive) << c.what;
  }
  DestroyAllInstances(cls);
  DestroyClassRecord(cls);
}

TEST(Instances, UncompiledClassRefuses) {
  TRTTI* cls = MakeClass("NotYet", {});
  cls->compiled = false;
  EXPECT_THROW(NewInstance(cls), EScriptError);
  delete cls;
}

TEST(Instances, ResetForgetsLayoutAndMethods) {
  TRTTI* cls = MakeClass("Reset", {"f"});
  AddMethod(cls, new TNormalFunction(cls, "m"));
  // An instance is made first so that the reset has a non-empty pool to clear.
  NewInstance(cls);
  ResetClass(cls);
  EXPECT_FALSE(cls->compiled);
  EXPECT_TRUE(cls->fieldNames.empty());
  EXPECT_TRUE(cls->methods.empty());
  EXPECT_EQ(cls->instanceSize, -1);
  EXPECT_TRUE(cls->pool.empty());
  delete cls;
}

// Empty native body whose address the binding test compares against.
void NativeBodyForTest(TValue*, int32_t, int32_t) {}

TEST(Natives, BindFindsTheMethodOrSaysWhatIsMissing) {
  TRTTI* cls = MakeClass("Host", {});
  auto* nf = new TNativeFunction(cls, "_n_thing");
  AddMethod(cls, nf);
  BindNative(cls, "_n_thing", NativeBodyForTest);
  EXPECT_EQ(nf->callback, &NativeBodyForTest);
  ::testing::internal::CaptureStderr();
  // An unknown name does not throw; it writes the message to standard error, which is captured
  // here.
  BindNative(cls, "_n_missing", NativeBodyForTest);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "message: ClassHost: native function_n_missing is undefined.\n");
}

} // namespace
} // namespace brova
