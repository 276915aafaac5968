#include "natives/hashtable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <iterator>
#include <new>

namespace brova {
namespace {

constexpr uint32_t kHashMask = (1u << 30) - 1;

uint32_t IdentityHash(uint32_t kind, uint32_t payload) {
  return ((kind * 70009u + payload * 7000009u) * 48828125u) & kHashMask;
}

// Spreads every input bit over the index's low bits, which pick the head.
uint32_t Mix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

uint32_t TextHash(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return Mix(h);
}

uint32_t TextHash(const TValue& key) {
  const std::string* text = StringTextOf(ObjectPtr(key));
  return TextHash(text ? *text : std::string());
}

} // namespace

TAbstractHashtable::TAbstractHashtable(bool byValue) : TNativeObject(kKind), byValue_(byValue) {
  SizeHeads(0);
}

uint32_t TAbstractHashtable::Hash(const TValue& key) const {
  if (!byValue_) return IdentityHash(key.kind, key.u);
  if (key.kind == vtObject && IsStringObject(key)) {
    const std::string* text = StringTextOf(ObjectPtr(key));
    uint32_t h = 0;
    if (text)
      for (unsigned char c : *text) h = (h + c * 70009u * 48828125u) & kHashMask;
    return h;
  }
  // A float equal to an integer is the same key as that integer, so it must land in the
  // integer's bucket.
  if (key.kind == vtFloat && key.f >= -2147483648.0f && key.f < 2147483648.0f &&
      std::trunc(key.f) == key.f)
    return IdentityHash(vtInt, static_cast<uint32_t>(static_cast<int32_t>(key.f)));
  return IdentityHash(key.kind, key.u);
}

bool TAbstractHashtable::SameKey(const TValue& stored, const TValue& key) const {
  if (!byValue_) return stored.kind == key.kind && stored.u == key.u;
  if (stored.kind == vtInt && key.kind == vtInt) return stored.i == key.i;
  return CompareValues(stored, key) == 0.0f;
}

uint32_t TAbstractHashtable::IndexHash(const TValue& key) const {
  // Added, not mixed: keys a constant step apart stay a constant step apart.
  if (!byValue_) return key.u + key.kind * 0x9e3779b9u;
  switch (key.kind) {
  case vtNull:
  case vtUnset: return Mix(vtNull); // null and unset compare equal
  case vtInt:
    if (key.i > -kExactInt && key.i < kExactInt) return key.u;
    [[fallthrough]];
  case vtFloat: {
    // Numbers compare as floats: an integer and a float meet when the integer converts to that
    // float (so 16777217 meets 16777216.0), and -0.0 meets 0. An integral number hashes as
    // that integer, unmixed: keys a constant step apart keep homes a constant step apart.
    float f = ValueToFloat(key);
    if (f >= -2147483648.0f && f < 2147483648.0f && std::trunc(f) == f)
      return static_cast<uint32_t>(static_cast<int32_t>(f));
    return Mix(std::bit_cast<uint32_t>(f) ^ 0x9e3779b9u);
  }
  case vtObject:
    if (IsStringObject(key)) return TextHash(key);
    return Mix(key.u);
  default: return Mix(key.u * 8u + key.kind);
  }
}

int32_t TAbstractHashtable::FindCell(int bucket, const TValue& key, uint32_t hash) const {
  // Several entries of a bucket can be the same as one key (a NaN never is, a text "1" and the
  // integer 1 are one way round only): the first in the bucket's order wins, as a scan finds.
  int32_t best = kNone, bestSlot = 0;
  auto probe = [&](uint32_t h, bool textsOnly) {
    for (int32_t i = heads_[Home(h)]; i != kNone; i = cells_[i].next) {
      const Cell& c = cells_[i];
      if (c.hash != h || (c.node >> kSlotBits) != bucket) continue;
      int32_t slot = c.node & kSlotMask;
      if ((best == kNone || slot < bestSlot) && (!textsOnly || IsTextKey(c.entry.key)) &&
          SameKey(c.entry.key, key)) {
        best = i;
        bestSlot = slot;
      }
    }
  };
  probe(hash, false);
  if (buckets_[bucket].texts > 0 && !IsTextKey(key)) probe(TextHash(ValueToText(key)), true);
  return best;
}

void TAbstractHashtable::Link(int32_t cell) {
  int32_t& head = heads_[Home(cells_[cell].hash)];
  cells_[cell].next = head;
  head = cell;
}

void TAbstractHashtable::Unlink(int32_t cell) {
  int32_t* at = &heads_[Home(cells_[cell].hash)];
  while (*at != cell) at = &cells_[*at].next;
  *at = cells_[cell].next;
}

void TAbstractHashtable::SizeHeads(size_t entries) {
  // Homes are the largest primes below the powers of two from 2^6 on.
  static constexpr uint32_t kPrimes[] = {
      61u,       127u,      251u,       509u,       1021u,      2039u,      4093u,
      8191u,     16381u,    32749u,     65521u,     131071u,    262139u,    524287u,
      1048573u,  2097143u,  4194301u,   8388593u,   16777213u,  33554393u,  67108859u,
      134217689u, 268435399u, 536870909u, 1073741789u, 2147483647u};
  // At most seven eighths as many entries as homes, so that chains stay short. More homes
  // would shorten them further but no longer stay in cache beside the cells.
  size_t bits = 6;
  while ((size_t{1} << bits) - (size_t{1} << bits) / 8 < entries) ++bits;
  if (bits - 6 >= std::size(kPrimes)) throw std::bad_alloc();
  if (kPrimes[bits - 6] == homes_) return;
  std::vector<int32_t>(kPrimes[bits - 6], kNone).swap(heads_);
  homes_ = kPrimes[bits - 6];
  reciprocal_ = UINT64_MAX / homes_ + 1;
  chained_ = (size_t{1} << bits) - (size_t{1} << bits) / 8;
}

void TAbstractHashtable::Relink() {
  std::fill(heads_.begin(), heads_.end(), kNone);
  for (int32_t i = 0; i < static_cast<int32_t>(cells_.size()); ++i)
    if (cells_[i].node != kNone) Link(i);
}

bool TAbstractHashtable::Insert(int b, const TValue& key, const TValue& value, uint32_t hash,
                                bool mayGrow) {
  Bucket& bucket = buckets_[b];
  const bool full = cells_.size() == cells_.capacity();
  if (!mayGrow && (full || bucket.order.size() == bucket.order.capacity() ||
                   bucket.order.size() >= size_t{kSlotMask} ||
                   static_cast<size_t>(live_) >= chained_))
    return false;
  if (bucket.order.size() >= size_t{kSlotMask} + 1 || cells_.size() >= size_t{INT32_MAX})
    throw std::bad_alloc();
  // What may fail to allocate comes first, so that a failure leaves the table as it was.
  if (full) cells_.reserve(std::max<size_t>(64, cells_.size() * 2));
  if (static_cast<size_t>(live_) >= chained_) {
    SizeHeads(static_cast<size_t>(live_) + 1);
    Relink();
  }
  const int32_t cell = static_cast<int32_t>(cells_.size());
  const int32_t slot = static_cast<int32_t>(bucket.order.size());
  bucket.order.push_back(cell);
  cells_.push_back(Cell{Entry{NullValue(), NullValue()}, hash, Node(b, slot), kNone});
  Link(cell);
  if (b == walkBucket_ && walkSlot_ == kNone && bucket.live == walkPosition_) walkSlot_ = slot;
  ++bucket.live;
  if (IsTextKey(key)) {
    ++bucket.texts;
    ++texts_;
  }
  ++live_;
  Entry& e = cells_[cell].entry;
  AssignValue(e.key, key);
  AssignValue(e.value, value);
  return true;
}

bool TAbstractHashtable::PutAnyKey(const TValue& key, const TValue& value, bool mayGrow) {
  const int b = BucketOf(key);
  const uint32_t h = IndexHash(key);
  const int32_t cell = FindCell(b, key, h);
  if (cell == kNone) return Insert(b, key, value, h, mayGrow);
  Cell& c = cells_[cell];
  if (!mayGrow) {
    // The old key and value may be one object: two references keep both releases above zero.
    auto held = [](const TValue& v) { return v.kind != vtObject || ObjectPtr(v)->refCount >= 2; };
    if (!held(c.entry.key) || !held(c.entry.value)) return false;
  }
  // The entry now carries the new key, which may be of another kind than the one it replaces,
  // and so another home.
  int textChange = int(IsTextKey(key)) - int(IsTextKey(c.entry.key));
  buckets_[b].texts += textChange;
  texts_ += textChange;
  if (h != c.hash) {
    Unlink(cell);
    c.hash = h;
    Link(cell);
  }
  AssignValue(c.entry.key, key);
  AssignValue(c.entry.value, value);
  return true;
}

bool TAbstractHashtable::Remove(const TValue& key, TValue& out) {
  int32_t cell;
  if (Quick(key)) {
    Cell* c = QuickFind(key, QuickHash(key));
    cell = c ? static_cast<int32_t>(c - cells_.data()) : kNone;
  } else {
    cell = FindCell(BucketOf(key), key, IndexHash(key));
  }
  if (cell == kNone) return false;
  // Only an entry of the key's own bucket is found.
  Cell& c = cells_[cell];
  const int b = c.node >> kSlotBits;
  const int32_t slot = c.node & kSlotMask;
  Bucket& bucket = buckets_[b];
  Entry taken = c.entry;
  AssignValue(out, taken.value);
  if (IsTextKey(taken.key)) {
    --bucket.texts;
    --texts_;
  }
  bucket.order[slot] = kNone;
  Unlink(cell);
  c = Cell{Entry{NullValue(), NullValue()}, 0, kNone, kNone};
  --bucket.live;
  --live_;
  ++gaps_;
  if (b == walkBucket_ && walkSlot_ != kNone && slot <= walkSlot_)
    walkSlot_ = NextLive(b, walkSlot_ + 1);
  if (gaps_ > 32 && gaps_ > live_) Compact();
  Release(taken.key);
  Release(taken.value);
  return true;
}

void TAbstractHashtable::Compact() {
  // A table that has lost most of its entries gives back its memory. What allocates comes
  // first, so that a failure leaves the table as it was.
  const bool shrink = static_cast<size_t>(live_) * 4 < cells_.capacity();
  std::vector<Cell> kept;
  if (shrink) kept.reserve(static_cast<size_t>(live_));
  if (static_cast<size_t>(live_) * 4 < chained_) SizeHeads(static_cast<size_t>(live_) * 2);
  for (int b = 0; b < kBuckets; ++b) {
    std::vector<int32_t>& order = buckets_[b].order;
    int32_t slots = 0;
    for (int32_t cell : order) {
      if (cell == kNone) continue;
      cells_[cell].node = Node(b, slots);
      order[slots++] = cell;
    }
    order.resize(static_cast<size_t>(slots));
  }
  // The removed cells go too; the others keep their order.
  int32_t count = 0;
  for (const Cell& c : cells_) {
    if (c.node == kNone) continue;
    OrderOf(c.node) = count;
    if (shrink) kept.push_back(c);
    else cells_[count] = c;
    ++count;
  }
  if (shrink) kept.swap(cells_);
  else cells_.resize(static_cast<size_t>(count));
  gaps_ = 0;
  Relink();
  if (walkBucket_ < kBuckets)
    walkSlot_ = walkPosition_ < buckets_[walkBucket_].live ? walkPosition_ : kNone;
}

int32_t TAbstractHashtable::NextLive(int bucket, int32_t from) const {
  const std::vector<int32_t>& order = buckets_[bucket].order;
  for (int32_t i = from; i < static_cast<int32_t>(order.size()); ++i)
    if (order[i] != kNone) return i;
  return kNone;
}

void TAbstractHashtable::SettleWalk() {
  while (walkBucket_ < kBuckets && walkSlot_ == kNone) {
    ++walkBucket_;
    walkPosition_ = 0;
    walkSlot_ = walkBucket_ < kBuckets ? NextLive(walkBucket_, 0) : kNone;
  }
}

void TAbstractHashtable::StartWalk() {
  walkBucket_ = 0;
  walkPosition_ = 0;
  walkSlot_ = NextLive(0, 0);
  SettleWalk();
}

TValue TAbstractHashtable::NextKey() {
  if (!WalkStandsOnEntry()) {
    // Past the bucket's last entry: the walk goes on with the next bucket.
    if (walkBucket_ < kBuckets) ++walkPosition_;
    SettleWalk();
    return NullValue();
  }
  TValue key = cells_[buckets_[walkBucket_].order[walkSlot_]].entry.key;
  ++walkPosition_;
  walkSlot_ = NextLive(walkBucket_, walkSlot_ + 1);
  SettleWalk();
  return key;
}

void TAbstractHashtable::ReleaseAll() {
  std::exception_ptr first;
  for (Cell& c : cells_) {
    if (c.node == kNone) continue;
    for (TValue* cell : {&c.entry.key, &c.entry.value}) {
      try {
        Release(*cell);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
  }
  for (Bucket& bucket : buckets_) bucket = Bucket{};
  std::vector<Cell>().swap(cells_);
  live_ = 0;
  gaps_ = 0;
  texts_ = 0;
  walkSlot_ = kNone;
  // The chains are emptied before the heads shrink, which may fail to allocate.
  Relink();
  SizeHeads(0);
  if (first) std::rethrow_exception(first);
}

void TAbstractHashtable::HeldValues(std::vector<TValue>& out) const {
  for (const Cell& c : cells_) {
    if (c.node == kNone) continue;
    out.push_back(c.entry.key);
    out.push_back(c.entry.value);
  }
}

} // namespace brova
