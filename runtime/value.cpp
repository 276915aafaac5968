/*
 * Turns script values into text, joins and compares them, and keeps the native text behind String
 * objects. A String instance holds its text in a TfString stored in its `_body` field: MakeString
 * creates the pair, StringTextOf and SoleStringText reach the text through that field, and
 * FreeStringBody deletes the holder. Two recyclers cut allocations. A dying TfString hands its
 * buffer to the spare text that JoinTexts takes next, and freed TfString blocks go on a free list
 * that operator new hands out again. Until SetStringClass has run, MakeString throws.
 */
#include "runtime/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/class_record.h"
#include "runtime/statistics.h"
#include "tools/errors.h"
#include "tools/translate.h"

namespace brova {

namespace {
// The buffer of a text freed last, handed to the next text being built: a loop where one
// string dies as the next is made then allocates no text at all.
std::string& SpareText() {
  static std::string* spare = new std::string; // outlives every static holder
  return *spare;
}
// Buffers larger than this are freed rather than kept, so the spare never pins a large block.
constexpr size_t kMaxSpareBytes = 4096;
} // namespace

TfString::TfString(std::string&& text) : TNativeObject(kKind), text(std::move(text)) {
  ++g_live.strings;
}
TfString::~TfString() {
  --g_live.strings;
  // Only a larger buffer replaces the spare: a short text dying after a long one does not lose the
  // long buffer.
  std::string& spare = SpareText();
  if (text.capacity() > spare.capacity() && text.capacity() <= kMaxSpareBytes)
    spare = std::move(text);
}

std::string TakeSpareText() {
  // The spare is left moved from until the next TfString dies; clear keeps the capacity, so the
  // caller gets an empty string with room.
  std::string text = std::move(SpareText());
  text.clear();
  return text;
}

namespace {
// A freed TfString block reused as a link of the free list, so the list needs no storage of its
// own.
struct FreeHolder {
  FreeHolder* next;
};
FreeHolder* g_freeHolders = nullptr;
size_t g_freeHolderCount = 0;
constexpr size_t kMaxFreeHolders = 1 << 16;
} // namespace

void* TfString::operator new(size_t size) {
  // Only blocks of exactly a TfString's size come from the list; any other size, or an empty list,
  // goes to the global allocator.
  if (size != sizeof(TfString) || !g_freeHolders) return ::operator new(size);
  FreeHolder* h = g_freeHolders;
  g_freeHolders = h->next;
  --g_freeHolderCount;
  return h;
}

void TfString::operator delete(void* p, size_t size) {
  // Past 65536 kept blocks the memory goes back to the global allocator, which bounds what the
  // list holds.
  if (size != sizeof(TfString) || g_freeHolderCount >= kMaxFreeHolders)
    return ::operator delete(p);
  g_freeHolders = new (p) FreeHolder{g_freeHolders};
  ++g_freeHolderCount;
}

void RaiseNegativeRefCount(const TValue& v) {
  throw EScriptError(ValueToText(v) + Translate(":negative reference count "));
}

// ---- strings

namespace {
TRTTI* g_stringClass = nullptr;
int32_t g_bodyCache = 0; // the one process-wide cache of `_body` lookups
} // namespace

void SetStringClass(TRTTI* cls) { g_stringClass = cls; }
TRTTI* StringClass() { return g_stringClass; }

bool IsStringObject(const TValue& v) {
  return v.kind == vtObject && g_stringClass && ObjectPtr(v)->cls == g_stringClass->id;
}

namespace {
TfString* StringHolderOf(const TfObject* obj) {
  const TRTTI* cls = ClassOf(obj);
  if (!cls) return nullptr;
  int32_t idx = FieldIndex(cls, kSymBody, g_bodyCache);
  if (idx < 0) {
    g_bodyCache = 0;
    return nullptr;
  }
  return NativeOfKind<TfString>(obj->fields[idx]);
}
} // namespace

const std::string* StringTextOf(const TfObject* obj) {
  TfString* s = StringHolderOf(obj);
  return s ? &s->text : nullptr;
}

void CheckJoinedLength(size_t first, size_t second) {
  // The second test is a subtraction so that first + second cannot wrap, and first is checked
  // beforehand so the subtraction cannot wrap either.
  if (first > kMaxStringBytes || second > kMaxStringBytes - first)
    throw EScriptError(Translate("String too long"));
}

namespace {

// A String's text is returned where it lives, with no copy; any other value is converted into
// scratch, so the reference is valid only while scratch and the object live.
const std::string& TextInPlace(const TValue& v, std::string& scratch) {
  if (IsStringObject(v))
    if (const std::string* text = StringTextOf(ObjectPtr(v))) return *text;
  scratch = ValueToText(v);
  return scratch;
}

} // namespace

std::string JoinTexts(const TValue& left, const TValue& right) {
  std::string leftScratch, rightScratch;
  const std::string& a = TextInPlace(left, leftScratch);
  const std::string& b = TextInPlace(right, rightScratch);
  // Both sides are resolved and the length checked before the spare buffer is taken or anything is
  // allocated.
  CheckJoinedLength(a.size(), b.size());
  std::string text = TakeSpareText();
  text.reserve(a.size() + b.size());
  text.append(a).append(b);
  return text;
}

std::string* SoleStringText(const TValue& v) {
  // Only a string with one reference may be changed in place, because no other holder can see the
  // change.
  if (!IsStringObject(v) || ObjectPtr(v)->refCount != 1) return nullptr;
  TfString* s = StringHolderOf(ObjectPtr(v));
  return s ? &s->text : nullptr;
}

void AppendText(std::string& to, const TValue& v) {
  if (v.kind == vtInt) {
    // 16 bytes hold the 11 characters of -2147483648, the longest 32-bit value.
    char digits[16];
    size_t n = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, v.i).ptr - digits);
    CheckJoinedLength(to.size(), n);
    to.append(digits, n);
    return;
  }
  std::string scratch;
  const std::string& text = TextInPlace(v, scratch);
  CheckJoinedLength(to.size(), text.size());
  to.append(text);
}

HeapAddr MakeString(std::string text) {
  if (!g_stringClass) throw EScriptError("classes.lang.String is not available.");
  HeapAddr obj = NewInstance(g_stringClass);
  TfObject* o = HeapPtr<TfObject>(obj);
  int32_t idx = FieldIndex(g_stringClass, kSymBody, g_bodyCache);
  if (idx < 0) {
    g_bodyCache = 0;
    throw EScriptError("classes.lang.String has no field _body.");
  }
  auto* holder = new TfString(std::move(text));
  o->fields[idx] = NativeValue(holder->Handle()); // a fresh field holds no counted value
  return obj;
}

void FreeStringBody(TfObject* obj) {
  const TRTTI* cls = ClassOf(obj);
  int32_t idx = cls ? FieldIndex(cls, kSymBody, g_bodyCache) : -1;
  if (idx < 0) {
    g_bodyCache = 0;
    return;
  }
  // The holder's destructor may give its buffer to the spare text, and its block goes to the free
  // list.
  delete NativeOfKind<TfString>(obj->fields[idx]);
}

void SetStringResult(TValue& slot, std::string text) {
  AssignValue(slot, ObjectValue(MakeString(std::move(text))));
}

// ---- text forms

std::string FloatToText(long double x) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
  char buf[64];
  // %g switches to scientific form exactly outside 0.0001 <= |x| < 10^15.
  std::snprintf(buf, sizeof buf, "%.15Lg", x);
  std::string s = buf;
  // Only the exponent is rewritten: 1e20 prints as 1e+20 and becomes 1E20, and 1.5e-7 prints as
  // 1.5e-07 and becomes 1.5E-7.
  size_t e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mant = s.substr(0, e);
  std::string exp = s.substr(e + 1);
  bool neg = !exp.empty() && exp[0] == '-';
  size_t digits = exp.find_first_not_of("+-");
  digits = exp.find_first_not_of('0', digits);
  std::string expDigits = digits == std::string::npos ? "0" : exp.substr(digits);
  return mant + "E" + (neg ? "-" : "") + expDigits;
}

namespace {

// References to references are followed a few levels; a slot that refers to itself must not
// recurse forever.
std::string ValueText(const TValue& v, int depth) {
  switch (v.kind) {
  case vtNull: return "null";
  case vtInt: return std::to_string(v.i);
  case vtFloat: return FloatToText(static_cast<long double>(v.f));
  case vtObject: {
    const TfObject* obj = ObjectPtr(v);
    if (IsStringObject(v)) {
      const std::string* text = StringTextOf(obj);
      return text ? *text : std::string();
    }
    const TRTTI* cls = ClassOf(obj);
    return (cls ? cls->name : std::string()) + "@" + std::to_string(ObjectId(obj));
  }
  // Each level of nesting adds brackets, so a reference to the integer 3 shows as [3]; past eight
  // levels the rest shows as [...].
  case vtRef: return depth >= 8 ? "[...]" : "[" + ValueText(*RefPtr(v), depth + 1) + "]";
  case vtNative: {
    TNativeObject* n = NativeFromHandle(v.u);
    return n ? n->NativeClassName() : "TObject";
  }
  case vtError: return "Error #" + std::to_string(v.i);
  case vtUnset: return "Variable" + SymbolName(v.u);
  }
  return std::string();
}

} // namespace

std::string ValueToText(const TValue& v) { return ValueText(v, 0); }

std::string ValueToLiteral(const TValue& v) {
  // Objects become a quoted string or an objectFromID call naming the object's id; an unset value
  // gives an empty literal.
  if (v.kind == vtObject) {
    if (IsStringObject(v)) return "\"" + ValueToText(v) + "\"";
    return "objectFromID(" + std::to_string(ObjectId(ObjectPtr(v))) + ")";
  }
  if (v.kind == vtUnset) return std::string();
  return ValueToText(v);
}

// ---- comparison

float CompareValues(const TValue& a, const TValue& b) {
  // Zero means equal and any other result unequal; only for two numbers does the sign also give
  // their order.
  switch (a.kind) {
  case vtNull:
  // Null and unset count as equal to each other.
  case vtUnset: return (b.kind == vtNull || b.kind == vtUnset) ? 0.0f : 1.0f;
  case vtInt:
    // The difference is taken in 64 bits: a 32-bit difference would wrap and put
    // 2147483647 below -1.
    if (b.kind == vtInt) return static_cast<float>(int64_t(a.i) - int64_t(b.i));
    if (b.kind == vtFloat) return static_cast<float>(a.i) - b.f;
    return 1.0f;
  case vtFloat:
    if (b.kind == vtInt) return a.f - static_cast<float>(b.i);
    if (b.kind == vtFloat) return a.f - b.f;
    return 1.0f;
  case vtObject:
    // A string compares its text with the text form of b, so the string "5" equals the integer 5.
    if (IsStringObject(a)) return ValueToText(a) == ValueToText(b) ? 0.0f : 1.0f;
    return (b.kind == vtObject && b.u == a.u) ? 0.0f : 1.0f;
  default: return 1.0f;
  }
}

} // namespace brova
