/*
 * Tests the hashtable natives by calling them through a native frame, with the table value as
 * first argument, and checks their results, reference counts and walk order. A value table
 * (HashTableInit) treats an integral float as its integer and equal texts as one key. An identity
 * table (LightHashTableInit) needs the same kind and payload. Further tests cover stale handles
 * after destroy and malformed argument lists. A long randomised run holds both table kinds to
 * ScanTable, a plain 32-bucket model that shares the table's own BucketOf and SameKey, so lookups
 * and walks must agree step by step.
 */
#include "natives/hashtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "natives/hashtable_natives.h"
#include "class_builder.h"
#include "native_frame.h"

namespace brova {
namespace {

using namespace natives;
using testing::Held;
using testing::StringClassForTests;
using testing::TNativeFrame;

// StringClassForTests runs first so that MakeString has a string class to build on.
TValue Str(const char* text) {
  StringClassForTests();
  return Held(MakeString(text));
}

class HashTables : public ::testing::Test {
protected:
  // Init bodies take a null receiver and no arguments; anything but a native handle fails the test
  // here.
  TValue NewTable(NativeBody init) {
    TValue t = frame.Call(init, NullValue(), {});
    EXPECT_EQ(t.kind, vtNative);
    return t;
  }
  void Put(const TValue& t, const TValue& k, const TValue& v) {
    frame.Call(HashTablePut, NullValue(), {t, k, v});
  }
  TValue Get(const TValue& t, const TValue& k) {
    return frame.Call(HashTableGet, NullValue(), {t, k});
  }
  int32_t Size(const TValue& t) { return frame.Call(HashTableSize, NullValue(), {t}).i; }
  // Walks with StartFind, then alternates HasNext and NextKey until HasNext stops giving 1,
  // collecting key texts in walk order.
  std::vector<std::string> Keys(const TValue& t) {
    std::vector<std::string> keys;
    frame.Call(HashTableStartFind, NullValue(), {t});
    while (frame.Call(HashTableHasNext, NullValue(), {t}).i == 1)
      keys.push_back(ValueToText(frame.Call(HashTableNextKey, NullValue(), {t})));
    return keys;
  }

  TNativeFrame frame;
};

TEST_F(HashTables, ValueTableMatchesEqualNumbersAndEqualTexts) {
  TValue t = NewTable(HashTableInit);
  // An integral float is the same key as its integer, whichever was stored first.
  for (int32_t i : {0, 1, -1, 7, 1 << 24, -2147483647 - 1}) {
    Put(t, IntValue(i), IntValue(100));
    EXPECT_EQ(Get(t, FloatValue(static_cast<float>(i))).i, 100) << i;
  }
  for (float f : {0.5f, -1.5f, 7.25f}) {
    Put(t, FloatValue(f), IntValue(200));
    EXPECT_EQ(Get(t, FloatValue(f)).i, 200) << f;
  }
  // -0.0 meets the key 0 stored earlier as an integer, so this replaces the value and adds no
  // entry.
  Put(t, FloatValue(-0.0f), IntValue(300));
  EXPECT_EQ(Get(t, IntValue(0)).i, 300);
  Put(t, FloatValue(7.0f), IntValue(400));
  EXPECT_EQ(Get(t, IntValue(7)).i, 400);
  // Nine keys: the six integers and the three fractional floats, since -0.0 and 7.0 replaced keys
  // 0 and 7.
  EXPECT_EQ(Size(t), 9);

  Put(t, Str("abc"), IntValue(1));
  // The second put of an equal text replaces the first's value, so the size becomes 10, not 11.
  Put(t, Str("abc"), IntValue(2));
  EXPECT_EQ(Get(t, Str("abc")).i, 2);
  EXPECT_EQ(Get(t, Str("abd")).kind, vtNull);
  EXPECT_EQ(Size(t), 10);
}

TEST_F(HashTables, IdentityTableKeepsKindsAndObjectsApart) {
  TValue t = NewTable(LightHashTableInit);
  // Two string objects with equal text stay separate keys in an identity table, as do 1 and 1.0.
  TValue a = Str("abc"), b = Str("abc");
  Put(t, IntValue(1), IntValue(10));
  Put(t, FloatValue(1.0f), IntValue(20));
  Put(t, a, IntValue(30));
  Put(t, b, IntValue(40));
  EXPECT_EQ(Size(t), 4);
  EXPECT_EQ(Get(t, IntValue(1)).i, 10);
  EXPECT_EQ(Get(t, FloatValue(1.0f)).i, 20);
  EXPECT_EQ(Get(t, a).i, 30);
  EXPECT_EQ(Get(t, b).i, 40);
  EXPECT_EQ(Get(t, Str("abc")).kind, vtNull);
}

TEST_F(HashTables, ReplacingAKeyKeepsItsPlaceAndTakesTheNewKey) {
  TValue t = NewTable(HashTableInit);
  auto* table = NativeOfKind<TAbstractHashtable>(t);
  // Three integer keys of one bucket, so the order within the bucket shows.
  std::vector<int32_t> same;
  // k starts at 1, which shares its own bucket, so same[0] is always 1.
  for (int32_t k = 1; same.size() < 3; ++k)
    if (table->BucketOf(IntValue(k)) == table->BucketOf(IntValue(1))) same.push_back(k);
  for (int32_t k : same) Put(t, IntValue(k), IntValue(k));
  // The float key replaces the integer entry in its bucket position and keeps the float, so the
  // walk's first key prints as a float.
  Put(t, FloatValue(static_cast<float>(same[0])), IntValue(-1));
  std::vector<std::string> keys = Keys(t);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0], ValueToText(FloatValue(static_cast<float>(same[0]))));
  EXPECT_EQ(keys[1], std::to_string(same[1]));
  EXPECT_EQ(Get(t, IntValue(same[0])).i, -1);
}

TEST_F(HashTables, EmptyTableAndWalkOverEveryBucket) {
  TValue t = NewTable(HashTableInit);
  EXPECT_EQ(Size(t), 0);
  EXPECT_TRUE(Keys(t).empty());
  // On an empty table, NextKey and Remove give null rather than leaving the receiver 5 as the
  // result.
  EXPECT_EQ(frame.Call(HashTableNextKey, IntValue(5), {t}).kind, vtNull);
  EXPECT_EQ(frame.Call(HashTableRemove, IntValue(5), {t, IntValue(1)}).kind, vtNull);

  for (int32_t k = 0; k < 200; ++k) Put(t, IntValue(k), IntValue(k));
  std::vector<std::string> keys = Keys(t);
  EXPECT_EQ(keys.size(), 200u);
  std::sort(keys.begin(), keys.end());
  // Sorting then std::unique shows that the walk visited no key twice.
  EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end());
  // Remove gives the removed value, here 42, because every value equals its key.
  EXPECT_EQ(frame.Call(HashTableRemove, NullValue(), {t, IntValue(42)}).i, 42);
  EXPECT_EQ(Size(t), 199);
  EXPECT_EQ(Get(t, IntValue(42)).kind, vtNull);
}

TEST_F(HashTables, CellsHoldTheirOwnReferencesUntilRemovedOrDestroyed) {
  TValue t = NewTable(HashTableInit);
  TValue key = Str("k"), value = Str("v"), other = Str("o");
  Put(t, key, value);
  Put(t, other, other);
  // key and value each gain one reference from the table. other gains two, one as key and one as
  // value, so 1 + 2 = 3.
  EXPECT_EQ(ObjectPtr(key)->refCount, 2);
  EXPECT_EQ(ObjectPtr(value)->refCount, 2);
  EXPECT_EQ(ObjectPtr(other)->refCount, 3);
  {
    TNativeFrame f;
    // A fresh string with equal text finds the key. The returned value is held by f until the
    // scope ends, which is why its count drops to 1 afterwards.
    EXPECT_EQ(f.Call(HashTableRemove, NullValue(), {t, Str("k")}).u, value.u);
    EXPECT_EQ(ObjectPtr(key)->refCount, 1);
    EXPECT_EQ(ObjectPtr(value)->refCount, 2) << "the removed value is the call's value";
  }
  EXPECT_EQ(ObjectPtr(value)->refCount, 1);

  size_t live = LiveNativeObjects();
  frame.Call(HashTableDestroy, NullValue(), {t});
  EXPECT_EQ(ObjectPtr(other)->refCount, 1);
  // Destroy frees exactly one native object, the table, and gives back both of other's references.
  EXPECT_EQ(LiveNativeObjects(), live - 1);
  // The handle is stale now: every body leaves the receiver as the value.
  for (NativeBody body : {HashTableSize, HashTableHasNext, HashTableNextKey, HashTableDestroy,
                          HashTableStartFind})
    EXPECT_EQ(frame.Call(body, IntValue(9), {t}).i, 9);
  EXPECT_EQ(frame.Call(HashTableGet, IntValue(9), {t, other}).i, 9);
  // A put through the stale handle takes no reference, so other stays at 1.
  frame.Call(HashTablePut, IntValue(9), {t, other, other});
  EXPECT_EQ(ObjectPtr(other)->refCount, 1);
}

// The plain 32-bucket table: every bucket scanned in insertion order, the walk a bucket and a
// position within it. The indexed table must give the same answers, walk included.
class ScanTable {
public:
  explicit ScanTable(const TAbstractHashtable& t) : t_(t) {}
  // Scans one bucket in insertion order with the table's own key equality and gives the position,
  // or -1.
  int Find(int b, const TValue& key) const {
    for (size_t i = 0; i < buckets_[b].size(); ++i)
      if (t_.SameKey(buckets_[b][i].key, key)) return static_cast<int>(i);
    return -1;
  }
  const TValue* Get(const TValue& key) const {
    int b = t_.BucketOf(key), i = Find(b, key);
    return i < 0 ? nullptr : &buckets_[b][i].value;
  }
  // Replacing keeps the entry's position but stores the new key, as the table does.
  void Put(const TValue& key, const TValue& value) {
    int b = t_.BucketOf(key), i = Find(b, key);
    if (i < 0) buckets_[b].push_back({key, value});
    else buckets_[b][i] = {key, value};
  }
  bool Remove(const TValue& key) {
    int b = t_.BucketOf(key), i = Find(b, key);
    // Erasing shifts later entries forward, so the remaining entries keep their insertion order.
    if (i >= 0) buckets_[b].erase(buckets_[b].begin() + i);
    return i >= 0;
  }
  size_t Size() const {
    size_t n = 0;
    for (const auto& b : buckets_) n += b.size();
    return n;
  }
  // wp_ starts at -1 so that Advance lands on position 0 of the first non-empty bucket, or sets
  // wb_ to 32 when all are empty.
  void StartWalk() {
    wb_ = 0;
    wp_ = -1;
    Advance();
  }
  // wb_ is checked first so that buckets_[32] is never read.
  bool Stands() const { return wb_ < 32 && wp_ < static_cast<int>(buckets_[wb_].size()); }
  // An ended walk gives null, and Advance then does nothing further.
  TValue Next() {
    TValue k = Stands() ? buckets_[wb_][wp_].key : NullValue();
    Advance();
    return k;
  }

private:
  // Moves past the bucket's end to the next non-empty bucket. For example, leaving position 2 of a
  // three-entry bucket skips empty buckets until one has an entry at position 0.
  void Advance() {
    ++wp_;
    while (wb_ < 32 && wp_ >= static_cast<int>(buckets_[wb_].size())) ++wb_, wp_ = 0;
  }
  const TAbstractHashtable& t_;
  // BucketOf must stay within 0 to 31 for these indexes.
  std::array<std::vector<TAbstractHashtable::Entry>, 32> buckets_;
  int wb_ = 0, wp_ = 0;
};

// Compares kind and raw payload, which is stricter than SameKey: 1 and 1.0 differ here.
bool Identical(const TValue& a, const TValue& b) { return a.kind == b.kind && a.u == b.u; }

TEST_F(HashTables, IndexedTablesAnswerAsABucketScanDoes) {
  // Keys that meet across kinds (1 and 1.0, the text "1" stored before the integer 1, null and
  // unset), keys that never meet (NaN), floats that several integers convert to, and enough
  // integers to grow the index and leave gaps that get compacted.
  std::vector<TValue> numbers = {NullValue(), UnsetValue(Intern("hashKeyField")),
                                 FloatValue(std::numeric_limits<float>::quiet_NaN()),
                                 FloatValue(std::numeric_limits<float>::infinity()),
                                 FloatValue(-0.0f), FloatValue(0.5f), FloatValue(16777216.0f),
                                 IntValue(16777216), IntValue(16777217), IntValue(INT32_MAX),
                                 FloatValue(2147483648.0f), IntValue(INT32_MIN)};
  for (int32_t i = 0; i < 1500; ++i) {
    numbers.push_back(IntValue(i));
    if (i % 5 == 0) numbers.push_back(FloatValue(static_cast<float>(i)));
  }
  // Scattered integers share homes, so chains form and break.
  std::mt19937 scatter(11);
  for (int i = 0; i < 600; ++i) numbers.push_back(IntValue(static_cast<int32_t>(scatter())));
  std::vector<TValue> all = numbers;
  // Each repeated text is a separate string object, so identity and value tables treat them
  // differently.
  for (const char* text : {"1", "1", "abc", "abc", "null", "", "0.5", "2"})
    all.push_back(Str(text));
  // A value table that holds no text matches small integers on their payload alone: the
  // numbers without the texts keep it on that path.
  struct Case {
    bool byValue;
    const std::vector<TValue>& keys;
  };
  // Covers a value table with texts, a value table with numbers only, and an identity table with
  // everything.
  for (const Case& c : {Case{true, all}, Case{true, numbers}, Case{false, all}}) {
    const std::vector<TValue>& keys = c.keys;
    std::unique_ptr<TAbstractHashtable> table;
    if (c.byValue) table = std::make_unique<THashtable>();
    else table = std::make_unique<TLightHashtable>();
    ScanTable scan(*table);
    int inPlace = 0, declined = 0;
    std::mt19937 rng(7);
    auto anyKey = [&] { return keys[rng() % keys.size()]; };
    for (int phase = 0; phase < 3; ++phase) {
      int removeShare = phase == 1 ? 50 : 20; // the middle phase empties most of the table
      for (int step = 0; step < 30000; ++step) {
        // In phases 0 and 2 an operation is a remove 20% of the time, a put 30%, a lookup 47%, a
        // walk restart 1% and a walk step 2%. Phase 1 uses 50, 30, 17, 1 and 2.
        int op = static_cast<int>(rng() % 100);
        TValue k = anyKey();
        if (op < removeShare) {
          TValue out = NullValue();
          ASSERT_EQ(table->Remove(k, out), scan.Remove(k)) << step;
        } else if (op < removeShare + 30) {
          // Every other put tries the form without allocation first, which either does what
          // Put does or leaves the table as it was.
          TValue v = IntValue(step);
          // Only odd steps try PutInPlace, so declined counts odd steps that fell back to Put.
          if (step % 2 != 0 && table->PutInPlace(k, v)) {
            ++inPlace;
          } else {
            declined += step % 2;
            table->Put(k, v);
          }
          scan.Put(k, v);
        } else if (op < 97) {
          const TValue* want = scan.Get(k);
          TAbstractHashtable::Entry* got = table->Find(k);
          ASSERT_EQ(got != nullptr, want != nullptr) << ValueToText(k) << " step " << step;
          if (got) {
            ASSERT_TRUE(Identical(got->value, *want)) << ValueToText(k);
          }
        } else if (op < 98) {
          table->StartWalk();
          scan.StartWalk();
        } else {
          // Walk steps are compared even after puts and removes since the last restart, so the
          // table's walk position must move as the scan's does.
          ASSERT_EQ(table->WalkStandsOnEntry(), scan.Stands()) << step;
          ASSERT_TRUE(Identical(table->NextKey(), scan.Next())) << step;
        }
        ASSERT_EQ(static_cast<size_t>(table->Size()), scan.Size());
      }
      // After each phase a full walk must match entry for entry, then stand on nothing.
      table->StartWalk();
      scan.StartWalk();
      while (scan.Stands()) {
        ASSERT_TRUE(table->WalkStandsOnEntry());
        ASSERT_TRUE(Identical(table->NextKey(), scan.Next()));
      }
      EXPECT_FALSE(table->WalkStandsOnEntry());
    }
    // Both thresholds show that PutInPlace was both taken and declined.
    EXPECT_GT(inPlace, 1000);
    EXPECT_GT(declined, 100);
    table->ReleaseAll();
  }
}

TEST_F(HashTables, TooFewArgumentsOrAForeignHandleDoNothing) {
  TValue t = NewTable(HashTableInit);
  // Put with no value argument leaves the receiver 9 as the result and stores nothing.
  EXPECT_EQ(frame.Call(HashTablePut, IntValue(9), {t, IntValue(1)}).i, 9);
  EXPECT_EQ(Size(t), 0);
  EXPECT_EQ(frame.Call(HashTableGet, IntValue(9), {t}).i, 9);
  EXPECT_EQ(frame.Call(HashTableSize, IntValue(9), {}).i, 9);
  TfString text("x");
  // A handle of another native kind and an integer carrying the table's payload are both refused,
  // leaving the receiver.
  EXPECT_EQ(frame.Call(HashTableSize, IntValue(9), {NativeValue(text.Handle())}).i, 9);
  EXPECT_EQ(frame.Call(HashTableSize, IntValue(9), {IntValue(static_cast<int32_t>(t.u))}).i, 9);
}

} // namespace
} // namespace brova
