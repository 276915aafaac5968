// The instruction loop. pc, sp, fp, the receiver and the step count live in locals and go
// back into the process record before anything that can fail, run script code or look at
// the process (natives, warnings, string and instance creation). Rare cases leave the loop
// for out-of-line functions, so the common paths stay short. Each instruction goes to the
// handler its block's decoding chose (see "the decode map"): the instruction alone, or the
// operation, test or statement it begins, whose opcodes were checked once at decoding.
#include <climits>
#include <cmath>
#include <cstring>

#include "runtime/class_record.h"
#include "runtime/interpreter.h"
#include "runtime/value_list.h"
#include "tools/errors.h"
#include "tools/translate.h"

#if defined(__GNUC__)
// Each instruction keeps its own dispatch jump: merged into one, the indirect branch
// predicts far worse. Only gcc takes these options; clang keeps the jumps apart anyway.
#if defined(__clang__)
#define BROVA_THREADED
#else
#define BROVA_THREADED __attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
#define BROVA_COLD __attribute__((noinline, cold))
#define BROVA_LIKELY(x) __builtin_expect(!!(x), 1)
#define BROVA_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define BROVA_THREADED
#define BROVA_COLD
#define BROVA_LIKELY(x) (x)
#define BROVA_UNLIKELY(x) (x)
#endif

namespace brova {
namespace {

TRTTI* g_objectClass = nullptr;
TRTTI* g_arrayClass = nullptr;
int32_t g_listFieldCache = 0; // the one process-wide cache of `_x` lookups

SymbolId ListFieldSymbol() {
  static const SymbolId sym = Intern("_x");
  return sym;
}

// Fields an object's block holds (its class's layout), 0 for any other value.
[[gnu::always_inline]] inline uint32_t FieldCountOf(const TValue& v) {
  if (v.kind != vtObject) return 0;
  const TRTTI* cls = ClassById(ObjectPtr(v)->cls);
  return cls && cls->instanceSize >= 12 ? static_cast<uint32_t>(cls->instanceSize - 12) / 8 : 0;
}

inline bool Truthy(const TValue& v) {
  switch (v.kind) {
  case vtInt: return v.i != 0;
  case vtFloat: return v.f < 0.0f || v.f > 0.0f; // NaN is false
  case vtObject:
  case vtNative: return true;
  default: return false;
  }
}

inline TValue FloatFlag(bool b) { return FloatValue(b ? 1.0f : 0.0f); }

// An integer comparison GT ... NEQ without a branch: bit k of the comparison's row is its
// outcome when the left side is below (k = 0), equal to (1) or above (2) the right side.
inline bool IntCompare(uint32_t op, int32_t a, int32_t b) {
  constexpr uint32_t kRows = 0b100u | 0b110u << 3 | 0b001u << 6 | 0b011u << 9 | 0b010u << 12 |
                             0b101u << 15;
  static_assert(Op_GT == Op_Mod + 1 && Op_GTE == Op_GT + 1 && Op_LT == Op_GT + 2 &&
                Op_LTE == Op_GT + 3 && Op_EQ == Op_GT + 4 && Op_NEQ == Op_GT + 5);
  uint32_t k = uint32_t(a > b) + uint32_t(a >= b);
  return (kRows >> (3 * (op - Op_GT) + k)) & 1;
}

inline uint64_t WordOf(const TValue* cell) {
  uint64_t w;
  std::memcpy(&w, cell, sizeof w);
  return w;
}
inline void PutWord(TValue* cell, uint64_t w) { std::memcpy(cell, &w, sizeof w); }
inline TValue ValueOfWord(uint64_t w) {
  TValue v;
  std::memcpy(&v, &w, sizeof v);
  return v;
}
// Results are stored as whole words: a narrower store followed by the next instruction's
// whole-word load of the same cell stalls the load until the store retires.
inline uint64_t IntWord(uint32_t i) { return uint64_t(vtInt) | uint64_t(i) << 32; }
inline uint32_t Payload(uint64_t w) { return static_cast<uint32_t>(w >> 32); }

std::string NotObject(const TValue& v) {
  return ValueToText(v) + Translate(v.kind == vtUnset ? " is not initialized." : " is not Object.");
}

[[noreturn]] BROVA_COLD void Fail(const std::string& text) { throw EScriptError(text); }

[[noreturn]] BROVA_COLD void FailNegativeCount(TValue v) { RaiseNegativeRefCount(v); }

[[noreturn]] BROVA_COLD void FailInvalid(uint32_t op) {
  Fail(Translate("Invalid Instruction") + std::to_string(op));
}

[[noreturn]] BROVA_COLD void FailStack(const TCompiledInfo* code) {
  Fail(Translate(code->Runnable() ? "Stack Overflow." : "Invalid Instruction"));
}

[[noreturn]] BROVA_COLD void FailNotDefined(const std::string& name) {
  Fail(Translate("Method") + name + Translate(" is not defined."));
}

[[noreturn]] BROVA_COLD void FailNative(const std::string& name) {
  Fail("Native関数" + name + Translate(" cannot be invoked."));
}

TNormalFunction* Callable(TFunction* fn) {
  if (fn->IsNative()) FailNative(fn->GetName());
  return static_cast<TNormalFunction*>(fn);
}

// ---- member access off the fast paths

// The name of field `index` of the running function's class, for messages.
std::string FieldNameOf(TProcess* p, uint32_t index) {
  const TFunction* fn = FunctionById(HeapPtr<TFrame>(p->fp)->function);
  const TRTTI* cls = fn ? fn->owner : nullptr;
  if (cls && index < cls->fieldNames.size()) return SymbolName(cls->fieldNames[index].sym);
  return std::to_string(index);
}

// A field of a value that is not an object: a warning (not for an error value) and the
// error value, or a reference to the scratch slot holding it.
TValue FieldOfNonObject(const TValue& v, const std::string& name, bool deref) {
  if (v.kind != vtError) Warn(NotObject(v) + Translate(" Field") + name + Translate(" cannot be read."));
  if (deref) return ErrorValue(0);
  SetError(ScratchValue(), 0);
  return RefValue(heap::kScratchValueAddr);
}

// `cell` (an object, or not) becomes field `index` of it or a reference to it.
BROVA_COLD void StaticField(TProcess* p, TValue* cell, uint32_t index, bool deref) {
  TValue v = *cell;
  if (v.kind != vtObject) {
    *cell = FieldOfNonObject(v, FieldNameOf(p, index), deref);
    return;
  }
  // Only a corrupt block names a field past the object's end.
  Fail(Translate("Variable") + FieldNameOf(p, index) + Translate(" is not defined."));
}

// The receiver's field `index` for a receiver that is not an object (or too small).
BROVA_COLD TValue ThisField(TProcess* p, const TValue& self, uint32_t index, bool deref) {
  if (self.kind == vtObject)
    Fail(Translate("Variable") + FieldNameOf(p, index) + Translate(" is not defined."));
  return FieldOfNonObject(self, FieldNameOf(p, index), deref);
}

// Op_DMemberValPtr(_Deref) after a missed cache: the top becomes the field looked up by
// name, or the error value after a warning.
BROVA_COLD void DynamicField(TProcess* p, uint32_t* pc, bool deref) {
  TValue* cell = HeapPtr<TValue>(p->sp);
  TValue v = *cell;
  SymbolId sym = pc[1];
  int32_t& cache = reinterpret_cast<int32_t&>(pc[2]);
  if (v.kind != vtObject) {
    *cell = FieldOfNonObject(v, SymbolName(sym), deref);
    return;
  }
  TfObject* obj = ObjectPtr(v);
  const TRTTI* cls = ClassById(obj->cls);
  int32_t index = cls ? FieldIndex(cls, sym, cache) : -1;
  if (index >= 0 && static_cast<uint32_t>(index) < FieldCountOf(v)) {
    TValue& field = obj->fields[index];
    if (deref) {
      *cell = field;
      AddRef(*cell);
    } else {
      *cell = RefValue(HeapAddrOf(&field));
    }
  } else {
    cache = 0;
    Warn(Translate("Variable") + SymbolName(sym) + Translate(" is not defined."));
    if (deref) {
      *cell = ErrorValue(0);
    } else {
      SetError(ScratchValue(), 0);
      *cell = RefValue(heap::kScratchValueAddr);
    }
  }
  Release(v);
}

// ---- strings

// Pushes a new String object; false when a nested run released the process meanwhile.
BROVA_COLD bool PushString(TProcess* p, const uint32_t* pc) {
  const char* text = reinterpret_cast<const char*>(pc + 2);
  int32_t allowance = stepAllowance;
  HeapAddr obj = MakeString(std::string(text, strnlen(text, pc[1])));
  stepAllowance = allowance;
  if (p->released) return false;
  TValue* cell = HeapPtr<TValue>(p->sp) - 1;
  *cell = ObjectValue(obj);
  AddRef(*cell);
  p->sp = HeapAddrOf(cell);
  return true;
}

// PushString followed by Add with a String on the left: the literal joins the left text
// without becoming an object of its own. `at` is the literal's instruction, the process
// stands at the Add; false when a nested run released the process meanwhile.
BROVA_COLD bool JoinLiteral(TProcess* p, const uint32_t* at) {
  const char* chars = reinterpret_cast<const char*>(at + 2);
  std::string_view literal(chars, strnlen(chars, at[1]));
  TValue* left = HeapPtr<TValue>(p->sp);
  if (std::string* own = SoleStringText(*left)) {
    CheckJoinedLength(own->size(), literal.size());
    own->append(literal);
    return true;
  }
  const std::string* base = StringTextOf(ObjectPtr(*left));
  size_t baseSize = base ? base->size() : 0;
  CheckJoinedLength(baseSize, literal.size());
  // Room for a few more pieces: the result usually goes on growing in place.
  std::string text = TakeSpareText();
  text.reserve(baseSize + literal.size() + 16);
  if (base) text.append(*base);
  text.append(literal);
  int32_t allowance = stepAllowance;
  HeapAddr obj = MakeString(std::move(text));
  stepAllowance = allowance;
  if (p->released) return false;
  TValue l = *left;
  *left = ObjectValue(obj);
  AddRef(*left);
  Release(l);
  return true;
}

// ---- arithmetic off the fast paths

// Trunc of a float into 64 bits; values without an integer part are an error.
int64_t Trunc64(float f) {
  if (!std::isfinite(f) || std::fabs(f) >= 9.2e18f) Fail(Translate("Invalid floating point operation"));
  return static_cast<int64_t>(f);
}

int32_t Remainder64(int64_t a, int64_t b) {
  if (b == 0) Fail(Translate("Division by zero"));
  return static_cast<int32_t>(b == -1 ? 0 : a % b);
}

TValue IntOp(uint32_t op, int32_t a, int32_t b) {
  uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (op) {
  case Op_Add: return IntValue(static_cast<int32_t>(ua + ub));
  case Op_Sub: return IntValue(static_cast<int32_t>(ua - ub));
  case Op_Mul: return IntValue(static_cast<int32_t>(ua * ub));
  default: break;
  }
  if (b == 0) Fail(Translate("Division by zero"));
  if (a == INT32_MIN && b == -1) Fail(Translate("Integer overflow"));
  if (op == Op_Mod) return IntValue(a % b);
  if (a % b == 0) return IntValue(a / b);
  return FloatValue(static_cast<float>(a) / static_cast<float>(b));
}

TValue FloatOp(uint32_t op, float a, float b) {
  switch (op) {
  case Op_Add: return FloatValue(a + b);
  case Op_Sub: return FloatValue(a - b);
  case Op_Mul: return FloatValue(a * b);
  default:
    if (b == 0.0f) Fail(Translate("Floating point division by zero"));
    return FloatValue(a / b);
  }
}

TValue NumberOp(uint32_t op, const TValue& l, const TValue& r) {
  if (l.kind == vtInt && r.kind == vtInt) return IntOp(op, l.i, r.i);
  if (op == Op_Mod) {
    int64_t a = l.kind == vtInt ? l.i : Trunc64(l.f);
    int64_t b = r.kind == vtInt ? r.i : Trunc64(r.f);
    return IntValue(Remainder64(a, b));
  }
  return FloatOp(op, ValueToFloat(l), ValueToFloat(r));
}

// The whole operand table of Add, Sub, Mul, Div and Mod; false when a nested run released
// the process meanwhile.
BROVA_COLD bool Arithmetic(TProcess* p, uint32_t op) {
  TValue* right = HeapPtr<TValue>(p->sp);
  TValue* left = right + 1;
  TValue l = *left, r = *right;
  bool lNumber = l.kind == vtInt || l.kind == vtFloat;
  bool rNumber = r.kind == vtInt || r.kind == vtFloat;
  TValue result = l;
  bool replaced = false;
  if (lNumber || l.kind == vtObject) {
    if (lNumber && rNumber) {
      result = NumberOp(op, l, r);
      replaced = true;
    } else if (std::string* own = op == Op_Add ? SoleStringText(l) : nullptr) {
      // A String that only this slot holds (a join's result, a literal) grows in place.
      if (r.kind != vtNull && r.kind != vtUnset) AppendText(*own, r);
    } else if (op == Op_Add && (l.kind == vtObject || r.kind == vtObject)) {
      std::string text = lNumber || (r.kind != vtNull && r.kind != vtUnset) ? JoinTexts(l, r)
                                                                             : ValueToText(l);
      int32_t allowance = stepAllowance;
      HeapAddr obj = MakeString(std::move(text));
      stepAllowance = allowance;
      if (p->released) return false;
      result = ObjectValue(obj);
      AddRef(result);
      replaced = true;
    }
  } else {
    result = r;
    if (op == Op_Sub && r.kind == vtInt) result.i = static_cast<int32_t>(0u - r.u);
    else if (op == Op_Sub && r.kind == vtFloat) result.f = -r.f;
    AddRef(result);
    replaced = true;
  }
  *left = result;
  p->sp = HeapAddrOf(left);
  Release(r);
  if (replaced) Release(l);
  return true;
}

BROVA_COLD void Comparison(TProcess* p, uint32_t op) {
  TValue* right = HeapPtr<TValue>(p->sp);
  TValue* left = right + 1;
  TValue l = *left, r = *right;
  float d = CompareValues(l, r);
  bool t = false;
  switch (op) {
  case Op_GT: t = d > 0; break;
  case Op_GTE: t = d >= 0; break;
  case Op_LT: t = d < 0; break;
  case Op_LTE: t = d <= 0; break;
  case Op_EQ: t = d == 0; break;
  default: t = d != 0; break;
  }
  *left = FloatFlag(t);
  p->sp = HeapAddrOf(left);
  Release(r);
  Release(l);
}

// Op_AddSubst / Op_SubSubst: the target changes in place and the reference stays on top.
BROVA_COLD void CompoundAssign(TProcess* p, bool subtract) {
  TValue* top = HeapPtr<TValue>(p->sp);
  TValue x = top[0], ref = top[1];
  p->sp = HeapAddrOf(top + 1);
  if (ref.kind == vtRef) {
    TValue& t = *RefPtr(ref);
    bool xNumber = x.kind == vtInt || x.kind == vtFloat;
    float sign = subtract ? -1.0f : 1.0f;
    switch (t.kind) {
    case vtInt:
      if (x.kind == vtInt)
        t.i = static_cast<int32_t>(subtract ? t.u - x.u : t.u + x.u);
      else if (x.kind == vtFloat)
        t = FloatValue(static_cast<float>(t.i) + sign * x.f);
      break;
    case vtFloat:
      if (xNumber) t.f = subtract ? t.f - ValueToFloat(x) : t.f + ValueToFloat(x);
      break;
    case vtObject: break; // the target is left as it is
    default: AssignValue(t, x); break;
    }
  }
  Release(x);
}

// ---- for-in

BROVA_COLD void InitForIn(TProcess* p) {
  TValue* top = HeapPtr<TValue>(p->sp);
  const TValue& collection = top[0];
  const TRTTI* cls = collection.kind == vtObject ? ClassById(ObjectPtr(collection)->cls) : nullptr;
  if (!cls || !g_arrayClass || !IsSubclass(cls, g_arrayClass))
    Fail(Translate("\"Cannot apply \"\"for in ..\"\" to non-Array Value.\""));
  TValue list = NullValue();
  int32_t index = FieldIndex(cls, ListFieldSymbol(), g_listFieldCache);
  if (index >= 0 && static_cast<uint32_t>(index) < FieldCountOf(collection))
    list = ObjectPtr(collection)->fields[index];
  else
    g_listFieldCache = 0;
  top[-1] = list; // not counted: ClearForIn drops it without a release
  top[-2] = IntValue(0);
  p->sp = HeapAddrOf(top - 2);
}

// ---- calls off the fast paths

BROVA_COLD TNormalFunction* ResolveDynamicCall(const TValue& receiver, uint32_t* pc) {
  SymbolId sym = pc[2];
  int32_t& cache = reinterpret_cast<int32_t&>(pc[3]);
  const std::string& name = SymbolName(sym);
  TFunction* fn = nullptr;
  if (receiver.kind == vtObject) {
    const TRTTI* cls = ClassById(ObjectPtr(receiver)->cls);
    if (!cls) FailNotDefined(name);
    fn = MethodBySym(cls, sym, cache);
    if (fn) return Callable(fn);
    cache = 0;
    Warn(Translate("Method") + name + Translate(" is not defined."));
    fn = MethodBySym(cls, kSymErrorHook, cache);
    if (!fn) {
      cache = 0;
      FailNotDefined(name);
    }
  } else {
    std::string text = NotObject(receiver) + Translate(" Method") + name + Translate(" cannot be called.");
    if (receiver.kind != vtError) Warn(text);
    fn = g_objectClass ? MethodBySym(g_objectClass, kSymErrorHook, cache) : nullptr;
    if (!fn) {
      cache = 0;
      Fail(text);
    }
  }
  return Callable(fn);
}

BROVA_COLD TNormalFunction* ResolveIndexedCall(const TValue& receiver, int32_t index) {
  if (receiver.kind != vtObject)
    Fail(NotObject(receiver) + Translate(" Method") + std::to_string(index) + Translate(" cannot be called."));
  const TRTTI* cls = ClassById(ObjectPtr(receiver)->cls);
  TFunction* fn = cls ? MethodByIndex(cls, index) : nullptr;
  if (!fn) FailNotDefined(std::to_string(index));
  return Callable(fn);
}

BROVA_COLD TNormalFunction* ResolveSuperCall(uint32_t id) {
  TFunction* fn = FunctionById(id);
  if (!fn) FailNotDefined("#" + std::to_string(id));
  return Callable(fn);
}

// Op_Constructor: the class's constructor, after the new instance went into the receiver
// cell; null when a nested run released the process meanwhile.
BROVA_COLD TNormalFunction* Construct(TProcess* p, const uint32_t* pc) {
  TRTTI* cls = ClassById(pc[2]);
  if (!cls) Fail(Translate("Invalid Instruction") + std::to_string(Op_Constructor));
  TFunction* ctor = ConstructorOf(cls);
  if (!ctor) Fail(Translate("Class") + ClassText(cls) + Translate(" has no constructor."));
  TNormalFunction* fn = Callable(ctor);
  if (!fn->code) FailNotDefined(fn->GetName());
  // Refuse before the instance exists, so an overflow leaves nothing behind.
  uint32_t locals = detail::FrameLocals(static_cast<uint32_t>(fn->localNames.size()), *fn->code);
  int64_t frame = int64_t(p->sp) - 40;
  if (frame - int64_t(p->stackBase) < detail::FrameReserve(locals, *fn->code)) FailStack(fn->code);
  int32_t allowance = stepAllowance;
  HeapAddr obj = NewInstance(cls);
  stepAllowance = allowance;
  if (p->released) return nullptr;
  TValue& receiver = HeapPtr<TValue>(p->sp)[static_cast<int32_t>(pc[1])];
  receiver = ObjectValue(obj); // overwritten without a release: it held a placeholder
  AddRef(receiver);
  return fn;
}

BROVA_COLD NativeBody ResolveNative(uint32_t id) {
  TFunction* fn = FunctionById(id);
  if (!fn || !fn->IsNative()) Fail(Translate("Invalid Instruction") + std::to_string(Op_NativeCall));
  NativeBody body = static_cast<TNativeFunction*>(fn)->callback;
  if (!body) Fail(Translate("native Method is not implemented."));
  return body;
}

// ---- short forms of forwarding methods

constexpr uint32_t kDynamicCallSize = kOpcodeInfo[Op_DCall].size;

// The script method a dynamic call's cache names for `receiver`, with the receiver's class;
// null when the call has to be resolved (not an object, a missed cache, a native).
[[gnu::always_inline]] inline TNormalFunction* CachedMethod(const TValue& receiver,
                                                            const uint32_t* call,
                                                            const TRTTI*& cls) {
  if (BROVA_UNLIKELY(receiver.kind != vtObject)) return nullptr;
  cls = ClassById(ObjectPtr(receiver)->cls);
  const uint32_t cache = call[3];
  if (BROVA_UNLIKELY(!cls || cache >= cls->methods.size())) return nullptr;
  TFunction* m = cls->methods[cache];
  if (BROVA_UNLIKELY(m->name != call[2] || m->IsNative())) return nullptr;
  return static_cast<TNormalFunction*>(m);
}

using TFrameShape = TCompiledInfo::TFrameShape;

BROVA_COLD LeafBody LookUpLeaf(const TFrameShape& shape) {
  TFunction* native = FunctionById(shape.forward.native);
  shape.leaf = native && native->IsNative() ? static_cast<TNativeFunction*>(native)->leaf : nullptr;
  shape.leafEpoch = detail::g_bindingEpoch;
  return shape.leaf;
}

// Whether `fn` forwards to a native with a short form, whatever the call.
BROVA_COLD bool HasShortForm(const TNormalFunction* fn) {
  const TCompiledInfo* code = fn->code;
  if (!code) return false;
  const TFrameShape& shape = code->FrameShape(static_cast<uint32_t>(fn->localNames.size()));
  if (!shape.forward.Recognised()) return false;
  return (shape.leafEpoch == detail::g_bindingEpoch ? shape.leaf : LookUpLeaf(shape)) != nullptr;
}

// The frame shape of `fn` when a call of it on an instance of `cls` can run its forwarder's
// short form (`leaf`): `avail` covers the forwarder's steps, the fields it reads exist and
// the frame it would build fits in `room` bytes above the stack's base. Null when the call
// has to run as instructions.
[[gnu::always_inline]] inline const TFrameShape* ShortForm(const TNormalFunction* fn,
                                                           const TRTTI* cls, int64_t room,
                                                           int32_t avail, LeafBody& leaf) {
  const TCompiledInfo* code = fn->code;
  if (BROVA_UNLIKELY(!code)) return nullptr;
  const TFrameShape& shape = code->FrameShape(static_cast<uint32_t>(fn->localNames.size()));
  const TForwarder& fw = shape.forward;
  if (!fw.Recognised() || avail < static_cast<int32_t>(shape.forwardSteps) ||
      room < shape.dynamicReserve ||
      (fw.fieldsNeeded != 0 && (cls->instanceSize < 12 ||
                                fw.fieldsNeeded > static_cast<uint32_t>(cls->instanceSize - 12) / 8)))
    return nullptr;
  leaf = BROVA_LIKELY(shape.leafEpoch == detail::g_bindingEpoch) ? shape.leaf : LookUpLeaf(shape);
  return leaf ? &shape : nullptr;
}

// ---- list calls

// The list short forms a forwarder can hand the receiver's field and then its arguments in
// order; the interpreter runs these from the field and the call's argument words.
enum class ListOp : uint8_t { None, Get, Set, Add };

inline ListOp ListOpOf(LeafBody leaf, const TForwarder& fw, uint32_t argCount) {
  if (!fw.fieldThenArgs) return ListOp::None;
  if (leaf == ListSetShort) return fw.operands == 3 && argCount >= 2 ? ListOp::Set : ListOp::None;
  if (fw.operands != 2 || argCount < 1) return ListOp::None;
  return leaf == ListGetShort ? ListOp::Get : leaf == ListAddShort ? ListOp::Add : ListOp::None;
}

// `op` on the list in `field`, as its short form runs on the operands {field, args...};
// false where the form declines.
[[gnu::always_inline]] inline bool RunListOp(ListOp op, const TValue& field,
                                             const uint64_t* args, TValue& result) {
  if (op == ListOp::Set) {
    const TValue operands[3] = {field, ValueOfWord(args[0]), ValueOfWord(args[1])};
    return ListSetShort(result, operands, 3);
  }
  const TValue operands[2] = {field, ValueOfWord(args[0])};
  return op == ListOp::Get ? ListGetShort(result, operands, 2) : ListAddShort(result, operands, 2);
}

// Operand instructions by kind: a constant (Push), a local (LocalValPtr_Deref) and an
// argument (ArgValPtr_Deref) as 0, 1 and 2; -1 for any other opcode.
constexpr int32_t OperandKind(uint32_t op) {
  return op == Op_Push ? 0 : op == Op_LocalValPtr_Deref ? 1 : op == Op_ArgValPtr_Deref ? 2 : -1;
}

// The word of the constant, local or argument instruction at `at` (Push, LocalValPtr_Deref,
// ArgValPtr_Deref); an argument the frame was not given reads as null. `kind` is its
// OperandKind when known where the call is compiled, or -1.
[[gnu::always_inline]] inline uint64_t OperandWordAt(const uint32_t* at, const uint8_t* fp,
                                                     const TValue* self, int kind = -1) {
  if (kind < 0) kind = OperandKind(at[0]);
  if (kind == 0) return (at[1] & 0xFF) | uint64_t(at[2]) << 32;
  if (kind == 1) return WordOf(reinterpret_cast<const TValue*>(fp) - static_cast<int32_t>(at[1]));
  return at[1] < static_cast<uint32_t>(reinterpret_cast<const TFrame*>(fp)->argc)
             ? WordOf(self - 1 - at[1])
             : uint64_t(vtNull);
}

// The cell the instruction at `at` reads or names: a local's (LocalValPtr and
// LocalValPtr_Deref), an argument's (ArgValPtr_Deref; a null word for one the frame was not
// given), or `constant`, made to hold a Push's constant.
inline const uint64_t* OperandCell(const uint32_t* at, const uint8_t* fp, const TValue* self,
                                   uint64_t& constant) {
  static const uint64_t kNull = vtNull;
  if (at[0] == Op_Push) {
    constant = (at[1] & 0xFF) | uint64_t(at[2]) << 32;
    return &constant;
  }
  if (at[0] == Op_ArgValPtr_Deref)
    return at[1] < static_cast<uint32_t>(reinterpret_cast<const TFrame*>(fp)->argc)
               ? reinterpret_cast<const uint64_t*>(self - 1 - at[1])
               : &kNull;
  return reinterpret_cast<const uint64_t*>(reinterpret_cast<const TValue*>(fp) -
                                           static_cast<int32_t>(at[1]));
}

// RunListOp on a list already found.
[[gnu::always_inline]] inline bool RunListOpOn(ListOp op, TList& list, const uint64_t* args,
                                               TValue& result) {
  if (op == ListOp::Set) return ListSetIn(list, ValueOfWord(args[0]), ValueOfWord(args[1]));
  if (op == ListOp::Get) return ListGetFrom(list, ValueOfWord(args[0]), result);
  return ListAddTo(list, ValueOfWord(args[0]));
}

struct TCallPlan;
// How a planned call's run went: declined, with nothing changed (the plan does not hold for
// this receiver or an operand, or the list form declines); done, its result `r` to be pushed
// with the Pop after it, if any, still to run; done with the Pop, which dropped the result;
// or gone on through the loop the call is the body of, to heap address `r`. `steps` counts
// the instructions it ran after the call's first.
enum PlannedOutcome : int32_t { kDeclined, kResultPushed, kResultDropped, kMoved };
struct TPlannedRan {
  uint64_t r;
  PlannedOutcome outcome;
  int32_t steps;
};
using PlannedRun = TPlannedRan (*)(const TCallPlan& plan, const uint32_t* pc,
                                   const uint8_t* fp, const TValue* self, int32_t avail);

// What follows a planned call: its result kept, dropped by a Pop, or dropped as the whole
// body of a loop `for (...; a < b; x += c) r.m(...);`, whose step and test come after it.
enum class CallShape : uint8_t { Kept, Dropped, Loop };

// What a short call site's general path found when it last ran a list form. While the
// receiver is of the same class, the call's cache word is the same and the bindings
// epoch has not moved (no class's methods or layout, no function, no native binding has
// changed since, and so neither has any code), the call reaches the same method with the
// same frame shape and short form: the site runs that form again without looking them up.
// Anything else takes the general path, which plans anew.
struct TCallPlan {
  HeapAddr site = kNoAddr; // the call's first instruction
  uint8_t form = 0;        // its decode map entry, which fixes the operands' count
  uint8_t tail = 0;        // the forwarder's tail and the argument it returns
  uint8_t pop = 0;         // 1 when a Pop follows the call
  uint32_t tailArg = 0;
  uint32_t cls = 0;        // the receiver's class id
  uint32_t cache = 0;      // the call's cache word
  uint32_t epoch = 0;      // detail::g_bindingEpoch when made
  uint32_t field = 0;      // the receiver's field the forwarder hands over
  int32_t steps = 0;       // instructions after the call's first, the forwarder's and the Pop included
  int64_t room = 0;        // bytes the call needs between sp and the stack's base
  PlannedRun run = nullptr;
};

// By the site's word address; sites that share an entry take turns.
constexpr uint32_t kCallPlans = 256;
TCallPlan g_callPlans[kCallPlans];

inline TCallPlan& PlanAt(HeapAddr site) { return g_callPlans[(site / 4) % kCallPlans]; }

// What a call by index or by name found when it last built the callee's frame at once.
// While the receiver is of the same class and the bindings epoch has not moved (no class's
// methods, no function and no code block has changed or been decoded anew since), the site
// reaches the same function; while that function declares the locals its frame shape was
// worked out for, the frame is the same. The callee's first instruction then follows from
// the site and the class, not from a chain of lookups each waiting for the one before.
struct TDirectCall {
  uint32_t site = 0; // SiteKey of the call
  uint32_t cls = 0;  // the receiver's class id
  uint32_t epoch = 0;
  HeapAddr entry = kNoAddr; // the callee's first instruction
  const TNormalFunction* fn = nullptr;
  const TCompiledInfo::TFrameShape* shape = nullptr;
};

// The heap lies within 4 GiB: the low half of an instruction's address tells it apart.
inline uint32_t SiteKey(const uint32_t* site) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(site));
}

// By the site's word address and the class, so that classes taking turns at a site keep
// an entry each. Sites that share an entry take turns.
constexpr uint32_t kDirectCalls = 256;
TDirectCall g_directCalls[kDirectCalls];

inline TDirectCall& DirectCallAt(const uint32_t* site, uint32_t cls) {
  return g_directCalls[(SiteKey(site) / 4 + cls) % kDirectCalls];
}

// A planned call on the receiver operand of kind KR (1 a local, 2 an argument) whose
// arguments are operands of kinds K (-1: looked at on each run), with the list form kOp:
// false when it declines, otherwise its result in `r`.
template <int KR, ListOp kOp, int... K>
[[gnu::always_inline]] inline bool RunPlannedCall(const TCallPlan& plan, const uint32_t* pc,
                                                  const uint8_t* fp, const TValue* self,
                                                  uint64_t& r) {
  constexpr uint32_t N = sizeof...(K);
  constexpr int kKinds[N] = {K...};
  uint8_t* const hb = g_heapBase;
  auto objectAt = [hb](uint64_t w) {
    return reinterpret_cast<TfObject*>(hb + static_cast<uint32_t>(w >> 32));
  };
  const uint64_t w = OperandWordAt(pc, fp, self, KR);
  if (static_cast<uint8_t>(w) != vtObject) return false;
  TfObject* const obj = objectAt(w);
  if (obj->cls != plan.cls || pc[3 * (N + 1) + 3] != plan.cache ||
      plan.epoch != detail::g_bindingEpoch || obj->refCount < 0)
    return false;
  uint64_t args[N];
  for (uint32_t k = 0; k != N; ++k) {
    args[k] = OperandWordAt(pc + 3 * (k + 1), fp, self, kKinds[k]);
    // Constants are never objects.
    if (kKinds[k] != 0 && static_cast<uint8_t>(args[k]) == vtObject &&
        objectAt(args[k])->refCount < 0)
      return false;
  }
  TValue result = ValueOfWord(w);
  if (!RunListOp(kOp, obj->fields[plan.field], args, result)) return false;
  r = plan.tail == TForwarder::ReturnResult ? WordOf(&result)
      : plan.tail == TForwarder::ReturnThis ? w
      : plan.tailArg < N                    ? args[plan.tailArg]
                                            : uint64_t(vtNull);
  return true;
}

// A result the Pop may drop without a check: its count is not below zero.
inline bool Droppable(uint64_t r) {
  return static_cast<uint8_t>(r) != vtObject ||
         reinterpret_cast<TfObject*>(g_heapBase + static_cast<uint32_t>(r >> 32))->refCount >= 0;
}

// The planned run of a call site of shape kShape. Each such site gets its own code, which
// reads the operands without asking what they are; out of the interpreter's loop, where its
// values would not stay in registers. A loop goes round while `avail` covers a whole round
// and every check holds, and stops at the instruction where one fails, with nothing of it
// done: the step `x += c;` (LocalValPtr, operand, AddSubst, Pop, Jump), the test `a < b`
// (two operands, comparison, JumpZero) and the call.
template <int KR, ListOp kOp, CallShape kShape, int... K>
TPlannedRan PlannedListCall(const TCallPlan& plan, const uint32_t* pc, const uint8_t* fp,
                            const TValue* self, int32_t avail) {
  uint64_t r;
  if (!RunPlannedCall<KR, kOp, K...>(plan, pc, fp, self, r)) return {0, kDeclined, 0};
  if (kShape == CallShape::Kept || !Droppable(r)) return {r, kResultPushed, plan.steps - plan.pop};
  if (kShape == CallShape::Dropped) return {r, kResultDropped, plan.steps};
  constexpr uint32_t N = sizeof...(K);
  const uint32_t* const step = pc + 3 * (N + 1) + 5;
  const uint32_t* const test = reinterpret_cast<const uint32_t*>(
      reinterpret_cast<const uint8_t*>(step + 7) + static_cast<int32_t>(step[8]));
  const uint32_t* const exit = reinterpret_cast<const uint32_t*>(
      reinterpret_cast<const uint8_t*>(test + 7) + static_cast<int32_t>(test[8]));
  // While the loop goes round no script code runs: the frame, the receiver's class and its
  // list stay, and only the step's local and the list's elements change. So the cells the
  // operands are read from are found once, and the receiver is checked once, unless it is
  // the step's local.
  uint64_t constants[3 + N], none;
  const uint64_t* const x = OperandCell(step, fp, self, none);
  const uint64_t* const c = OperandCell(step + 2, fp, self, constants[0]);
  const uint64_t* const a = OperandCell(test, fp, self, constants[1]);
  const uint64_t* const b = OperandCell(test + 3, fp, self, constants[2]);
  const uint64_t* args[N];
  for (uint32_t k = 0; k != N; ++k)
    args[k] = OperandCell(pc + 3 * (k + 1), fp, self, constants[3 + k]);
  const uint64_t* const receiver = OperandCell(pc, fp, self, none);
  if (receiver == x) return {r, kResultDropped, plan.steps};
  const uint64_t w = *receiver;
  TList& list = *ListOf(reinterpret_cast<TfObject*>(g_heapBase + Payload(w))->fields[plan.field]);
  const bool add = step[5] == Op_AddSubst;
  const uint32_t comparison = test[6];
  const uint8_t tail = plan.tail;
  const uint32_t tailArg = plan.tailArg;
  const int32_t round = 5 + 4 + 1 + plan.steps;
  int32_t ran = plan.steps;
  const uint32_t* at = step;
  while (avail - ran >= round) {
    const uint64_t xw = *x, cw = *c;
    if (static_cast<uint8_t>(xw) != vtInt || static_cast<uint8_t>(cw) != vtInt) break;
    PutWord(const_cast<TValue*>(reinterpret_cast<const TValue*>(x)),
            IntWord(add ? Payload(xw) + Payload(cw) : Payload(xw) - Payload(cw)));
    ran += 5;
    at = test;
    const uint64_t aw = *a, bw = *b;
    if (static_cast<uint8_t>(aw) != vtInt || static_cast<uint8_t>(bw) != vtInt) break;
    ran += 4;
    if (!IntCompare(comparison, static_cast<int32_t>(Payload(aw)),
                    static_cast<int32_t>(Payload(bw)))) {
      at = exit;
      break;
    }
    at = pc;
    uint64_t v[N];
    bool countable = true;
    for (uint32_t k = 0; k != N; ++k) {
      v[k] = *args[k];
      countable &= static_cast<uint8_t>(v[k]) != vtObject || Droppable(v[k]);
    }
    if (!countable) break;
    TValue result = ValueOfWord(w);
    if (!RunListOpOn(kOp, list, v, result)) break;
    r = tail == TForwarder::ReturnResult ? WordOf(&result)
        : tail == TForwarder::ReturnThis ? w
        : tailArg < N                    ? v[tailArg]
                                         : uint64_t(vtNull);
    if (!Droppable(r)) return {r, kResultPushed, ran + plan.steps};
    ran += 1 + plan.steps;
    at = step;
  }
  return {HeapAddrOf(at), kMoved, ran};
}

// The planned run for a call site: its operands' kinds are fixed where a list form reads
// them (get and add of one argument, set of two); other sites read them on each run.
template <int KR, ListOp kOp, CallShape kShape>
PlannedRun PlannedRunFor(uint32_t n, const uint32_t* pc) {
  const int k0 = OperandKind(pc[3]);
  if constexpr (kOp == ListOp::Set) {
    static constexpr PlannedRun kRuns[3][3] = {
        {PlannedListCall<KR, kOp, kShape, 0, 0>, PlannedListCall<KR, kOp, kShape, 0, 1>,
         PlannedListCall<KR, kOp, kShape, 0, 2>},
        {PlannedListCall<KR, kOp, kShape, 1, 0>, PlannedListCall<KR, kOp, kShape, 1, 1>,
         PlannedListCall<KR, kOp, kShape, 1, 2>},
        {PlannedListCall<KR, kOp, kShape, 2, 0>, PlannedListCall<KR, kOp, kShape, 2, 1>,
         PlannedListCall<KR, kOp, kShape, 2, 2>}};
    return kRuns[k0][OperandKind(pc[6])];
  } else {
    static constexpr PlannedRun kRuns[3] = {PlannedListCall<KR, kOp, kShape, 0>,
                                            PlannedListCall<KR, kOp, kShape, 1>,
                                            PlannedListCall<KR, kOp, kShape, 2>};
    return n == 1 ? kRuns[k0] : PlannedListCall<KR, kOp, kShape, -1, -1>;
  }
}

template <int KR, CallShape kShape>
PlannedRun PlannedRunOf(ListOp op, uint32_t n, const uint32_t* pc) {
  return op == ListOp::Set   ? PlannedRunFor<KR, ListOp::Set, kShape>(n, pc)
         : op == ListOp::Get ? PlannedRunFor<KR, ListOp::Get, kShape>(n, pc)
                             : PlannedRunFor<KR, ListOp::Add, kShape>(n, pc);
}

template <int KR>
PlannedRun PlannedRunOf(ListOp op, CallShape shape, uint32_t n, const uint32_t* pc) {
  return shape == CallShape::Kept      ? PlannedRunOf<KR, CallShape::Kept>(op, n, pc)
         : shape == CallShape::Dropped ? PlannedRunOf<KR, CallShape::Dropped>(op, n, pc)
                                       : PlannedRunOf<KR, CallShape::Loop>(op, n, pc);
}

// ---- the decode map

// Handler numbers in the decode map. Operand instructions come in three kinds (K): a
// constant (Push, C), a local (LocalValPtr_Deref, L) and an argument (ArgValPtr_Deref, A),
// each 12 bytes; O is one of Add, Sub, Mul, Mod, and a test is a comparison GT ... NEQ
// followed by JumpZero. Every form but the plain ones spans several instructions and runs
// them in one pass when the values allow, each still counted.
enum : uint8_t {
  kUndecoded = 0,
  kPlain = 1, // + opcode: the instruction alone; + kOpcodeCount: an invalid opcode
  kOperandOp = kPlain + kOpcodeCount + 1, // + 4 K + O: `top O operand`
  kOperandTest = kOperandOp + 12,         // + K: `top < operand` deciding a jump
  kTwoOperandOp = kOperandTest + 3,       // + 12 K1 + 4 K2 + O: `a O b`
  kTwoOperandTest = kTwoOperandOp + 36,   // + K2: `c < b` deciding a jump, c a constant
  kTest = kTwoOperandTest + 3,            // + comparison - GT: a comparison and its JumpZero
  kAssignStatement = kTest + 6,           // Subst Pop
  kAddStatement,                          // AddSubst Pop
  kSubStatement,                          // SubSubst Pop
  kLocalCopy,                             // LocalValPtr, L, Subst, Pop: `x = y;`
  kLocalUpdate,    // + 4 (K == L) + 2 (a Jump follows) + (SubSubst): `x += c;`, `x -= y;`
  kRefOperand = kLocalUpdate + 8, // + K: LocalValPtr and an operand, a statement's start
  kOperandAssign = kRefOperand + 3, // + 4 K + O, then Subst Pop: `... = top O operand;`
  // + 24 (K1 - L) + 8 K2 + 2 O + (Sub): `top + a O b`, `top - a O b`, K1 a local or an
  // argument
  kAccumulate = kOperandAssign + 12,
  // + 18 (K1 - L) + 6 K2 + comparison - GT: `a < b` deciding a jump (a loop's test), K1 a
  // local or an argument
  kLoopTest = kAccumulate + 48,
  // + 8 K + 4 (Sub) + O, with Push, O, Subst, Pop after `top + a` or `top - a`:
  // `... = (top + a) O c;`
  kOperandThenConstantAssign = kLoopTest + 36,
  // + 2 (K == A) + (DMemberValPtr_Deref): a field of a local or an argument by name, `p.x`
  kOperandField = kOperandThenConstantAssign + 24,
  // + 3 (K == A) + N: a call on a local or an argument whose N operands (at most two) are
  // its arguments, `r.m(a, b)`; when a Pop follows, the statement `r.m(a, b);`
  kShortCall = kOperandField + 4,
};
constexpr uint32_t kFormCount = kShortCall + 6;
static_assert(kFormCount <= 256);

// Add, Sub, Mul and Mod as 0 ... 3 (Div, whose integer result may be a float, has no form);
// -1 for any other opcode.
constexpr int32_t IntOpIndex(uint32_t op) {
  return op == Op_Mod ? 3 : op - Op_Add <= Op_Mul - Op_Add ? static_cast<int32_t>(op - Op_Add) : -1;
}
constexpr bool IsComparison(uint32_t op) { return op - Op_GT <= Op_NEQ - Op_GT; }

// The form of the instruction at `at`, which InstructionSize has accepted. `map` holds a
// nonzero entry at every instruction the walk from the block's start accepted: the look
// ahead only ever reads such instructions.
uint8_t FormAt(const uint32_t* w, uint32_t at, uint32_t size, const uint8_t* map) {
  const uint32_t first = w[at / 4];
  // Most instructions begin no form: they are told at once, without a look ahead.
  if (!IsComparison(first) && OperandKind(first) < 0 && first != Op_LocalValPtr &&
      first != Op_Subst && first != Op_AddSubst && first != Op_SubSubst)
    return static_cast<uint8_t>(kPlain + first);
  auto op = [&](uint32_t off) { return off < size && map[off / 4] ? w[off / 4] : UINT32_MAX; };
  if (first == Op_LocalValPtr_Deref || first == Op_ArgValPtr_Deref) {
    uint32_t n = 0, call = at + 12;
    while (n < 2 && OperandKind(op(call)) >= 0) {
      ++n;
      call += 12;
    }
    // An instruction after the call, so the handler may look at it.
    if (op(call) == Op_DCall && w[call / 4 + 1] == n && op(call + 16) != UINT32_MAX)
      return static_cast<uint8_t>(kShortCall + 3 * (first == Op_ArgValPtr_Deref) + n);
  }
  if (int32_t k = OperandKind(first); k >= 0) {
    const uint32_t second = op(at + 12);
    if (int32_t o = IntOpIndex(second); o >= 0) {
      if (op(at + 16) == Op_Subst && op(at + 20) == Op_Pop)
        return static_cast<uint8_t>(kOperandAssign + 4 * k + o);
      const int32_t o2 = op(at + 16) == Op_Push ? IntOpIndex(op(at + 28)) : -1;
      if (o < 2 && o2 >= 0 && op(at + 32) == Op_Subst && op(at + 36) == Op_Pop)
        return static_cast<uint8_t>(kOperandThenConstantAssign + 8 * k + 4 * o + o2);
      return static_cast<uint8_t>(kOperandOp + 4 * k + o);
    }
    if (IsComparison(second) && op(at + 16) == Op_JumpZero)
      return static_cast<uint8_t>(kOperandTest + k);
    if (k > 0 && (second == Op_DMemberValPtr || second == Op_DMemberValPtr_Deref))
      return static_cast<uint8_t>(kOperandField + 2 * (k - 1) + (second == Op_DMemberValPtr_Deref));
    if (int32_t k2 = OperandKind(second); k2 >= 0) {
      const uint32_t third = op(at + 24);
      if (int32_t o = IntOpIndex(third); o >= 0) {
        const uint32_t fourth = op(at + 28);
        if (k > 0 && (fourth == Op_Add || fourth == Op_Sub))
          return static_cast<uint8_t>(kAccumulate + 24 * (k - 1) + 8 * k2 + 2 * o +
                                      (fourth == Op_Sub));
        return static_cast<uint8_t>(kTwoOperandOp + 12 * k + 4 * k2 + o);
      }
      if (IsComparison(third) && op(at + 28) == Op_JumpZero)
        return static_cast<uint8_t>(k == 0 ? kTwoOperandTest + k2
                                           : kLoopTest + 18 * (k - 1) + 6 * k2 + third - Op_GT);
    }
  }
  if (IsComparison(first) && op(at + 4) == Op_JumpZero)
    return static_cast<uint8_t>(kTest + first - Op_GT);
  if ((first == Op_Subst || first == Op_AddSubst || first == Op_SubSubst) &&
      op(at + 4) == Op_Pop) {
    if (first == Op_Subst) return kAssignStatement;
    if (first == Op_AddSubst) return kAddStatement;
    if (first == Op_SubSubst) return kSubStatement;
  }
  if (first == Op_LocalValPtr && op(at + 24) == Op_Pop) {
    const uint32_t operand = op(at + 8), assign = op(at + 20);
    if (operand == Op_LocalValPtr_Deref && assign == Op_Subst) return kLocalCopy;
    if ((operand == Op_Push || operand == Op_LocalValPtr_Deref) &&
        (assign == Op_AddSubst || assign == Op_SubSubst))
      return static_cast<uint8_t>(kLocalUpdate + 4 * (operand == Op_LocalValPtr_Deref) +
                                  2 * (op(at + 28) == Op_Jump) + (assign == Op_SubSubst));
  }
  if (first == Op_LocalValPtr)
    if (int32_t k = OperandKind(op(at + 8)); k >= 0) return static_cast<uint8_t>(kRefOperand + k);
  return static_cast<uint8_t>(kPlain + first);
}

// Whether the decoding found at `step` a loop's step `x += c;` (or `x -= y;`) going back
// to a loop's test `a < b` whose body starts at `body`: the loop a planned call at `body`,
// followed by its Pop, runs round by itself.
bool LoopStepAt(const uint32_t* step, const uint32_t* body) {
  const uint32_t update = *heap::DecodeEntries(HeapAddrOf(step)) - kLocalUpdate;
  if (update >= 8 || (update & 2) == 0) return false; // not one with its Jump
  const uint32_t* const test = reinterpret_cast<const uint32_t*>(
      reinterpret_cast<const uint8_t*>(step + 7) + static_cast<int32_t>(step[8]));
  return static_cast<uint32_t>(*heap::DecodeEntries(HeapAddrOf(test)) - kLoopTest) < 36 &&
         test + 9 == body;
}

} // namespace

void SetObjectClass(TRTTI* cls) { g_objectClass = cls; }
void SetArrayClass(TRTTI* cls) { g_arrayClass = cls; }

namespace detail {

void Decode(const TCompiledInfo& info) {
  // The block's instructions are taken as they are now: what calls noted about its sites
  // goes with the old ones.
  ++g_bindingEpoch;
  const uint32_t* w = info.Words();
  uint8_t* map = heap::DecodeEntries(info.code);
  std::memset(map, 0, info.size / 4);
  // First every instruction alone, which also marks where instructions start; then the
  // forms, whose look ahead reads those marks.
  uint32_t end = 0;
  while (end < info.size) {
    uint32_t n = InstructionSize(w, end, info.size);
    if (n == 0) break; // the rest dispatches on its opcode words
    map[end / 4] = static_cast<uint8_t>(kPlain + w[end / 4]);
    end += n;
  }
  for (uint32_t at = 0; at < end;) {
    const uint32_t first = w[at / 4];
    map[at / 4] = FormAt(w, at, info.size, map);
    at += first == Op_PushString ? PushStringSize(w, at, info.size) : kOpcodeSize[first];
  }
}

void ForgetDecoding(HeapAddr code, uint32_t size) {
  if (code != kNoAddr) std::memset(heap::DecodeEntries(code), 0, size / 4);
}

BROVA_THREADED void ExecuteSlice(TProcess* p) {
  uint8_t* const hb = g_heapBase;
  uint8_t* const stackLow = hb + p->stackBase;
  uint32_t* pc = reinterpret_cast<uint32_t*>(hb + p->pc);
  TValue* sp = reinterpret_cast<TValue*>(hb + p->sp);
  uint8_t* fp = hb + p->fp; // hb itself: no frame
  TValue* self = reinterpret_cast<TValue*>(hb + p->thisSlot);
  // Fields of the receiver's block, found on the first field access of a frame (0 until).
  uint32_t selfFields = 0;
  int32_t avail = p->avail;

  // Shared by the call instructions.
  TNormalFunction* fn = nullptr;
  TValue* receiver = nullptr;
  int32_t argc = 0;
  uint32_t callSize = 0;
  uint64_t shortResult = 0; // what a short form returns, for short_return
  const TFrame* leftFrame = nullptr; // a Ret's frame and the value it failed to release,
  uint64_t failedRelease = 0;        // for return_failed
  // The reserve the call needs: indexed and dynamic calls keep room below the locals.
  int64_t TCompiledInfo::TFrameShape::*reserveOf = &TCompiledInfo::TFrameShape::reserve;

#define ADDR(ptr) static_cast<HeapAddr>(reinterpret_cast<const uint8_t*>(ptr) - hb)
#define SAVE()                                                                                   \
  (p->pc = ADDR(pc), p->sp = ADDR(sp), p->fp = ADDR(fp), p->thisSlot = ADDR(self),              \
   p->avail = avail)
#define FRAME reinterpret_cast<TFrame*>(fp)
// Hot paths move values as 64-bit words: the kind in the low byte, the payload on top.
#define KIND(w) static_cast<uint8_t>(w)
#define OBJECT_AT(w) reinterpret_cast<TfObject*>(hb + static_cast<uint32_t>((w) >> 32))
#define ADDREF_W(w)                                                                              \
  do {                                                                                           \
    if (KIND(w) == vtObject) ++OBJECT_AT(w)->refCount;                                           \
  } while (0)
#define RELEASE_W(w)                                                                             \
  do {                                                                                           \
    if (KIND(w) == vtObject && BROVA_UNLIKELY(--OBJECT_AT(w)->refCount == -1)) {                 \
      SAVE();                                                                                    \
      FailNegativeCount(ValueOfWord(w));                                                         \
    }                                                                                            \
  } while (0)
#define LOCAL(k) (reinterpret_cast<TValue*>(fp) - static_cast<int32_t>(k))
#define ARG(n) (self - 1 - (n))
#define ADDREF(v)                                                                                \
  do {                                                                                           \
    if ((v).kind == vtObject) ++ObjectPtr(v)->refCount;                                          \
  } while (0)
#define RELEASE(v)                                                                               \
  do {                                                                                           \
    if ((v).kind == vtObject && BROVA_UNLIKELY(--ObjectPtr(v)->refCount == -1)) {                \
      SAVE();                                                                                    \
      FailNegativeCount(v);                                                                      \
    }                                                                                            \
  } while (0)

#if defined(__GNUC__)
  // The map's byte of the word at pc is at formOf + pc / 4: the heap's base is page-aligned.
  const uintptr_t formOf =
      reinterpret_cast<uintptr_t>(g_decodeMap) - (reinterpret_cast<uintptr_t>(hb) >> 2);
#define BROVA_LABEL(num, name, size, operands, listing, pops, pushes) &&op_##name,
#define OPERAND_OP_LABELS(K) &&f_KO_##K##_Add, &&f_KO_##K##_Sub, &&f_KO_##K##_Mul, &&f_KO_##K##_Mod,
#define TWO_OPERAND_OP_LABELS(K1, K2)                                                            \
  &&f_KKO_##K1##K2##_Add, &&f_KKO_##K1##K2##_Sub, &&f_KKO_##K1##K2##_Mul, &&f_KKO_##K1##K2##_Mod,
#define OPERAND_ASSIGN_LABELS(K)                                                                 \
  &&f_KA_##K##_Add, &&f_KA_##K##_Sub, &&f_KA_##K##_Mul, &&f_KA_##K##_Mod,
#define ACCUMULATE_LABELS_OF(K1, K2, O) &&f_Acc_##K1##K2##_##O##_Add, &&f_Acc_##K1##K2##_##O##_Sub,
#define ACCUMULATE_LABELS(K1, K2)                                                                \
  ACCUMULATE_LABELS_OF(K1, K2, Add) ACCUMULATE_LABELS_OF(K1, K2, Sub)                            \
  ACCUMULATE_LABELS_OF(K1, K2, Mul) ACCUMULATE_LABELS_OF(K1, K2, Mod)
#define LOOP_TEST_LABELS(K1, K2)                                                                 \
  &&f_Loop_##K1##K2##_GT, &&f_Loop_##K1##K2##_GTE, &&f_Loop_##K1##K2##_LT,                       \
  &&f_Loop_##K1##K2##_LTE, &&f_Loop_##K1##K2##_EQ, &&f_Loop_##K1##K2##_NEQ,
#define OPERAND_THEN_CONSTANT_LABELS_OF(K, O)                                                    \
  &&f_KCA_##K##_##O##_Add, &&f_KCA_##K##_##O##_Sub, &&f_KCA_##K##_##O##_Mul,                     \
  &&f_KCA_##K##_##O##_Mod,
#define OPERAND_THEN_CONSTANT_LABELS(K)                                                          \
  OPERAND_THEN_CONSTANT_LABELS_OF(K, Add) OPERAND_THEN_CONSTANT_LABELS_OF(K, Sub)
  // By decode map entry, in the order of the handler numbers.
  static const void* const kLabels[] = {
      &&op_Undecoded, BROVA_OPCODES(BROVA_LABEL) && op_Invalid,
      OPERAND_OP_LABELS(C) OPERAND_OP_LABELS(L) OPERAND_OP_LABELS(A)
      &&f_KJ_C, &&f_KJ_L, &&f_KJ_A,
      TWO_OPERAND_OP_LABELS(C, C) TWO_OPERAND_OP_LABELS(C, L) TWO_OPERAND_OP_LABELS(C, A)
      TWO_OPERAND_OP_LABELS(L, C) TWO_OPERAND_OP_LABELS(L, L) TWO_OPERAND_OP_LABELS(L, A)
      TWO_OPERAND_OP_LABELS(A, C) TWO_OPERAND_OP_LABELS(A, L) TWO_OPERAND_OP_LABELS(A, A)
      &&f_KKJ_CC, &&f_KKJ_CL, &&f_KKJ_CA,
      &&f_Test_GT, &&f_Test_GTE, &&f_Test_LT, &&f_Test_LTE, &&f_Test_EQ, &&f_Test_NEQ,
      &&f_AssignStatement, &&f_AddStatement, &&f_SubStatement, &&f_LocalCopy,
      &&f_LocalUpdate_C_Add, &&f_LocalUpdate_C_Sub, &&f_LocalUpdateJump_C_Add,
      &&f_LocalUpdateJump_C_Sub, &&f_LocalUpdate_L_Add, &&f_LocalUpdate_L_Sub,
      &&f_LocalUpdateJump_L_Add, &&f_LocalUpdateJump_L_Sub,
      &&f_RefOperand_C, &&f_RefOperand_L, &&f_RefOperand_A,
      OPERAND_ASSIGN_LABELS(C) OPERAND_ASSIGN_LABELS(L) OPERAND_ASSIGN_LABELS(A)
      ACCUMULATE_LABELS(L, C) ACCUMULATE_LABELS(L, L) ACCUMULATE_LABELS(L, A)
      ACCUMULATE_LABELS(A, C) ACCUMULATE_LABELS(A, L) ACCUMULATE_LABELS(A, A)
      LOOP_TEST_LABELS(L, C) LOOP_TEST_LABELS(L, L) LOOP_TEST_LABELS(L, A)
      LOOP_TEST_LABELS(A, C) LOOP_TEST_LABELS(A, L) LOOP_TEST_LABELS(A, A)
      OPERAND_THEN_CONSTANT_LABELS(C) OPERAND_THEN_CONSTANT_LABELS(L)
      OPERAND_THEN_CONSTANT_LABELS(A)
      &&f_Field_L, &&f_FieldValue_L, &&f_Field_A, &&f_FieldValue_A,
      &&f_ShortCall_L0, &&f_ShortCall_L1, &&f_ShortCall_L2,
      &&f_ShortCall_A0, &&f_ShortCall_A1, &&f_ShortCall_A2};
  static_assert(sizeof kLabels / sizeof kLabels[0] == kFormCount);
#undef BROVA_LABEL
#undef OPERAND_OP_LABELS
#undef TWO_OPERAND_OP_LABELS
#undef OPERAND_ASSIGN_LABELS
#undef ACCUMULATE_LABELS_OF
#undef ACCUMULATE_LABELS
#undef LOOP_TEST_LABELS
#undef OPERAND_THEN_CONSTANT_LABELS_OF
#undef OPERAND_THEN_CONSTANT_LABELS
  // The table's address hidden from the optimiser, so that it is formed once and not again
  // at every dispatch (which measured a few host instructions more per instruction).
  const void* const* labels = kLabels;
  asm("" : "+r"(labels));
#define FORM_AT(at)                                                                              \
  (*reinterpret_cast<const uint8_t*>(formOf + (reinterpret_cast<uintptr_t>(at) >> 2)))
// A form that cannot serve its instruction any more hands it to its plain handler.
#define SET_PLAIN(at)                                                                            \
  (*reinterpret_cast<uint8_t*>(formOf + (reinterpret_cast<uintptr_t>(at) >> 2)) =                \
       static_cast<uint8_t>(kPlain + *(at)))
#define DISPATCH()                                                                               \
  {                                                                                              \
    if (BROVA_UNLIKELY(--avail < 0)) goto slice_done;                                            \
    goto* labels[FORM_AT(pc)];                                                                   \
  }
#define CASE(name) op_##name:
#define FORM(name) f_##name:
#define INVALID_CASE op_Invalid:
  DISPATCH();
  // Code that was never decoded (or the inner instruction of a fused pair, reached by a jump)
  // runs by its opcode word.
op_Undecoded: {
  uint32_t op_ = *pc;
  goto* labels[kPlain + (op_ < kOpcodeCount ? op_ : kOpcodeCount)];
}
#else
// Without computed gotos the decode map is not read: every instruction runs alone.
#define DISPATCH() continue;
#define SET_PLAIN(at) ((void)0)
#define CASE(name)                                                                               \
  case Op_##name:                                                                                \
  op_##name:
#define FORM(name) f_##name:
#define INVALID_CASE                                                                             \
  default:                                                                                       \
  op_Invalid:
  for (;;) {
    if (--avail < 0) goto slice_done;
    switch (*pc) {
#endif
#define NEXT(bytes)                                                                              \
  {                                                                                              \
    pc = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pc) + (bytes));                  \
    DISPATCH();                                                                                  \
  }
#define JUMP() NEXT(static_cast<int32_t>(pc[1]))
// For a form whose budget test covered the instruction it goes on to as well: a budget one
// short runs the form's instructions alone, which stop at the same place.
#if defined(__GNUC__)
#define NEXT_COUNTED(bytes)                                                                      \
  {                                                                                              \
    pc = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pc) + (bytes));                  \
    goto* labels[FORM_AT(pc)];                                                                   \
  }
#else
#define NEXT_COUNTED(bytes)                                                                      \
  {                                                                                              \
    ++avail;                                                                                     \
    NEXT(bytes);                                                                                 \
  }
#endif
#define JUMP_COUNTED() NEXT_COUNTED(static_cast<int32_t>(pc[1]))
// A short form run: the list ones in the loop itself, being the most frequent calls.
#define RUN_LEAF(leaf, result, operands, count)                                                  \
  ((leaf) == ListGetShort   ? ListGetShort(result, operands, count)                              \
   : (leaf) == ListSetShort ? ListSetShort(result, operands, count)                              \
   : (leaf) == ListAddShort ? ListAddShort(result, operands, count)                              \
                            : (leaf)(result, operands, count))
// The operands forwarder `fw` hands its native: fields of the receiver's block `obj`,
// argument k of `count` as ARG_WORD(k), constants.
#define SHORT_OPERANDS(fw, obj, count, ARG_WORD)                                                 \
  TValue operands[TForwarder::kMaxOperands];                                                     \
  if (fw->fieldThenArgs && fw->operands <= (count) + 1) {                                        \
    operands[0] = (obj)->fields[fw->operand[0].a];                                               \
    for (uint32_t k = 1; k < fw->operands; ++k) operands[k] = ValueOfWord(ARG_WORD(k - 1));      \
  } else {                                                                                       \
    for (uint32_t k = 0; k < fw->operands; ++k) {                                                \
      const TForwarder::TOperand& o = fw->operand[k];                                            \
      operands[k] = o.kind == TForwarder::Field ? (obj)->fields[o.a]                             \
                    : o.kind == TForwarder::Arg ? (o.a < (count) ? ValueOfWord(ARG_WORD(o.a))    \
                                                                 : NullValue())                  \
                                                : ValueOfWord(o.a | uint64_t(o.b) << 32);        \
    }                                                                                            \
  }

// The callee's frame at FRAME_AT as `call` builds it, for the function of id ID whose
// frame shape is SHAPE and whose code starts at heap address ENTRY; then on to that
// instruction.
#define ENTER_FRAME(FRAME_AT, ID, SHAPE, ENTRY, RECV, COUNT, BYTES)                              \
  {                                                                                              \
    TFrame* const frame_ = reinterpret_cast<TFrame*>(FRAME_AT);                                  \
    frame_->returnAddr = ADDR(pc) + (BYTES);                                                     \
    pc = reinterpret_cast<uint32_t*>(hb + (ENTRY));                                              \
    frame_->function = (ID);                                                                     \
    frame_->argc = (COUNT);                                                                      \
    frame_->thisAddr = ADDR(RECV);                                                               \
    frame_->callerFp = ADDR(fp);                                                                 \
    std::memcpy(&frame_->posClass, &p->pos, sizeof(TSourcePos));                                 \
    const uint32_t locals_ = (SHAPE).locals;                                                     \
    sp = reinterpret_cast<TValue*>(reinterpret_cast<uint8_t*>(frame_) + 8) - locals_;            \
    for (uint32_t k = 0; k < locals_; ++k) PutWord(sp + k, vtNull);                              \
    fp = reinterpret_cast<uint8_t*>(frame_);                                                     \
    self = (RECV);                                                                               \
    selfFields = 0;                                                                              \
    NEXT(0);                                                                                     \
  }
// A call of TARGET on an instance of class CLS whose frame is built at once (its code is no
// forwarder and the stack has room), noted for the site's next call. Anything else falls
// through to the general path.
#define ENTER_DIRECT(TARGET, CLS, RECV, COUNT, BYTES)                                            \
  if (const TCompiledInfo* const code_ = (TARGET)->code; BROVA_LIKELY(code_ != nullptr)) {       \
    const TFrameShape& shape_ =                                                                  \
        code_->FrameShape(static_cast<uint32_t>((TARGET)->localNames.size()));                   \
    uint8_t* const frameAt_ = reinterpret_cast<uint8_t*>(sp) - sizeof(TFrame);                   \
    if (BROVA_LIKELY(frameAt_ - stackLow >= shape_.directReserve)) {                             \
      DirectCallAt(pc, (CLS)) = TDirectCall{SiteKey(pc), (CLS), detail::g_bindingEpoch,          \
                                            code_->code, TARGET, &shape_};                       \
      ENTER_FRAME(frameAt_, (TARGET)->id, shape_, code_->code, RECV, COUNT, BYTES)               \
    }                                                                                            \
  }
// A call by index or by name for which its site's last direct call holds.
#define ENTER_NOTED(BYTES)                                                                       \
  {                                                                                              \
    const int32_t count_ = static_cast<int32_t>(pc[1]);                                          \
    TValue* const recv_ = sp + count_;                                                           \
    const uint64_t w_ = WordOf(recv_);                                                           \
    if (BROVA_LIKELY(KIND(w_) == vtObject)) {                                                    \
      const uint32_t cls_ = OBJECT_AT(w_)->cls;                                                  \
      const TDirectCall& d_ = DirectCallAt(pc, cls_);                                            \
      uint8_t* const frameAt_ = reinterpret_cast<uint8_t*>(sp) - sizeof(TFrame);                 \
      if (BROVA_LIKELY(d_.site == SiteKey(pc) && d_.cls == cls_ &&                               \
                       d_.epoch == detail::g_bindingEpoch &&                                     \
                       d_.fn->localNames.size() == d_.shape->declared &&                         \
                       frameAt_ - stackLow >= d_.shape->directReserve))                          \
        ENTER_FRAME(frameAt_, d_.fn->id, *d_.shape, d_.entry, recv_, count_, BYTES)              \
    }                                                                                            \
  }

  CASE(Pop) {
    uint64_t w = WordOf(sp++);
    RELEASE_W(w);
    NEXT(4);
  }
  CASE(Push) {
    PutWord(--sp, (pc[1] & 0xFF) | uint64_t(pc[2]) << 32);
    NEXT(12);
  }
  CASE(PushString) {
    uint32_t* add = pc + 2 + pc[1] / 4;
    if (*add == Op_Add && avail > 0 && IsStringObject(*sp)) {
      // Both instructions counted; should the join fail, the process stands at the Add.
      const uint32_t* literal = pc;
      --avail;
      pc = add;
      SAVE();
      if (!JoinLiteral(p, literal)) return;
      NEXT(4);
    }
    SAVE();
    if (!PushString(p, pc)) return;
    --sp;
    NEXT(8 + pc[1]);
  }
  CASE(PushThis) {
    uint64_t w = WordOf(self);
    ADDREF_W(w);
    PutWord(--sp, w);
    NEXT(4);
  }
  CASE(SMemberValPtr) {
    uint32_t i = pc[1];
    if (BROVA_LIKELY(i < FieldCountOf(*sp))) {
      TValue obj = *sp;
      *sp = RefValue(ADDR(&ObjectPtr(obj)->fields[i]));
      RELEASE(obj);
      NEXT(8);
    }
    SAVE();
    StaticField(p, sp, i, false);
    NEXT(8);
  }
  CASE(DMemberValPtr) {
    if (BROVA_LIKELY(sp->kind == vtObject)) {
      TValue obj = *sp;
      TfObject* o = ObjectPtr(obj);
      const TRTTI* cls = ClassById(o->cls);
      uint32_t cache = pc[2];
      if (BROVA_LIKELY(cls && cache < static_cast<uint32_t>(cls->instanceSize - 12) / 8 &&
                       cls->fieldNames[cache].sym == pc[1])) {
        *sp = RefValue(ADDR(&o->fields[cache]));
        RELEASE(obj);
        NEXT(12);
      }
    }
    SAVE();
    DynamicField(p, pc, false);
    NEXT(12);
  }
  CASE(LocalValPtr) {
    *--sp = RefValue(ADDR(LOCAL(pc[1])));
    NEXT(8);
  }
  CASE(ArgValPtr) {
    uint32_t n = pc[1];
    if (BROVA_LIKELY(n < static_cast<uint32_t>(FRAME->argc))) {
      *--sp = RefValue(ADDR(ARG(n)));
      NEXT(8);
    }
    SAVE();
    SetNull(ScratchValue());
    *--sp = RefValue(heap::kScratchValueAddr);
    NEXT(8);
  }
  CASE(PushThis_SMemberValPtr) {
    uint32_t i = pc[2];
    if (BROVA_LIKELY(i < selfFields || i < (selfFields = FieldCountOf(*self)))) {
      *--sp = RefValue(ADDR(&ObjectPtr(*self)->fields[i]));
      NEXT(12);
    }
    SAVE();
    TValue v = ThisField(p, *self, i, false);
    *--sp = v;
    NEXT(12);
  }
  CASE(PushThis_SMemberValPtr_Deref) {
    uint32_t i = pc[2];
    if (BROVA_LIKELY(i < selfFields || i < (selfFields = FieldCountOf(*self)))) {
      uint64_t w = WordOf(&reinterpret_cast<TfObject*>(hb + self->u)->fields[i]);
      ADDREF_W(w);
      PutWord(--sp, w);
      NEXT(16);
    }
    SAVE();
    TValue v = ThisField(p, *self, i, true);
    *--sp = v;
    NEXT(16);
  }
  CASE(DMemberValPtr_Deref) {
    if (BROVA_LIKELY(sp->kind == vtObject)) {
      TValue obj = *sp;
      TfObject* o = ObjectPtr(obj);
      const TRTTI* cls = ClassById(o->cls);
      uint32_t cache = pc[2];
      if (BROVA_LIKELY(cls && cache < static_cast<uint32_t>(cls->instanceSize - 12) / 8 &&
                       cls->fieldNames[cache].sym == pc[1])) {
        TValue v = o->fields[cache];
        ADDREF(v);
        *sp = v;
        RELEASE(obj);
        NEXT(16);
      }
    }
    SAVE();
    DynamicField(p, pc, true);
    NEXT(16);
  }
  CASE(LocalValPtr_Deref) {
    uint64_t w = WordOf(LOCAL(pc[1]));
    ADDREF_W(w);
    PutWord(--sp, w);
    NEXT(12);
  }
  CASE(ArgValPtr_Deref) {
    uint32_t n = pc[1];
    uint64_t w = n < static_cast<uint32_t>(FRAME->argc) ? WordOf(ARG(n)) : uint64_t(vtNull);
    ADDREF_W(w);
    PutWord(--sp, w);
    NEXT(12);
  }
  CASE(Push_Deref) {
    uint64_t w = (pc[1] & 0xFF) | uint64_t(pc[2]) << 32;
    if (BROVA_LIKELY(KIND(w) == vtRef)) {
      w = WordOf(reinterpret_cast<TValue*>(hb + pc[2]));
      ADDREF_W(w);
    }
    PutWord(--sp, w);
    NEXT(16);
  }
  CASE(DCall) {
    argc = static_cast<int32_t>(pc[1]);
    receiver = sp + argc;
    ENTER_NOTED(kDynamicCallSize)
    const TRTTI* cls = nullptr;
    fn = CachedMethod(*receiver, pc, cls);
    if (BROVA_LIKELY(fn)) {
      ENTER_DIRECT(fn, cls->id, receiver, argc, kDynamicCallSize)
      LeafBody leaf = nullptr;
      const TFrameShape* shape =
          fp != hb ? ShortForm(fn, cls, reinterpret_cast<uint8_t*>(sp) - sizeof(TFrame) - stackLow,
                               avail, leaf)
                   : nullptr;
      if (shape) {
        const TForwarder* const fw = &shape->forward;
        // The short form needs no frame: it reads the operands where they lie, and what the
        // forwarder's instructions would add and release again cancels out.
        TfObject* const obj = reinterpret_cast<TfObject*>(hb + receiver->u);
#define STACK_ARG(k) WordOf(receiver - 1 - static_cast<int32_t>(k))
        SHORT_OPERANDS(fw, obj, static_cast<uint32_t>(argc), STACK_ARG)
#undef STACK_ARG
        TValue result = *receiver;
        if (RUN_LEAF(leaf, result, operands, static_cast<int32_t>(fw->operands))) {
          avail -= static_cast<int32_t>(shape->forwardSteps);
          shortResult = fw->tail == TForwarder::ReturnResult ? WordOf(&result)
                        : fw->tail == TForwarder::ReturnThis ? WordOf(receiver)
                        : fw->tailArg < static_cast<uint32_t>(argc)
                            ? WordOf(receiver - 1 - static_cast<int32_t>(fw->tailArg))
                            : uint64_t(vtNull);
          goto short_return;
        }
      }
    } else {
      SAVE();
      fn = ResolveDynamicCall(*receiver, pc);
    }
    callSize = kDynamicCallSize;
    reserveOf = &TCompiledInfo::TFrameShape::dynamicReserve;
    goto call;
  }
  CASE(SCall) {
    ENTER_NOTED(12)
    const int32_t count = static_cast<int32_t>(pc[1]);
    TValue* const recv = sp + count;
    const uint64_t w = WordOf(recv);
    TNormalFunction* target = nullptr;
    if (BROVA_LIKELY(KIND(w) == vtObject)) {
      const TRTTI* cls = ClassById(OBJECT_AT(w)->cls);
      const uint32_t index = pc[2];
      if (BROVA_LIKELY(cls && index < cls->methods.size() && !cls->methods[index]->IsNative())) {
        target = static_cast<TNormalFunction*>(cls->methods[index]);
        ENTER_DIRECT(target, cls->id, recv, count, 12)
      }
    }
    fn = target;
    argc = count;
    receiver = recv;
    if (BROVA_UNLIKELY(!fn)) {
      SAVE();
      fn = ResolveIndexedCall(*receiver, static_cast<int32_t>(pc[2]));
    }
    callSize = 12;
    reserveOf = &TCompiledInfo::TFrameShape::dynamicReserve;
    goto call;
  }
  CASE(SuperCall) {
    argc = static_cast<int32_t>(pc[1]);
    receiver = sp + argc;
    TFunction* m = FunctionById(pc[2]);
    if (BROVA_LIKELY(m && !m->IsNative())) {
      fn = static_cast<TNormalFunction*>(m);
    } else {
      SAVE();
      fn = ResolveSuperCall(pc[2]);
    }
    callSize = 12;
    reserveOf = &TCompiledInfo::TFrameShape::reserve;
    goto call;
  }
  CASE(NativeCall) {
    argc = static_cast<int32_t>(pc[1]);
    receiver = sp + argc;
    TFunction* m = FunctionById(pc[2]);
    NativeBody body = m && m->IsNative() ? static_cast<TNativeFunction*>(m)->callback : nullptr;
    // Saved with the arguments still on the stack: if the native fails, they are released
    // with it.
    SAVE();
    if (BROVA_UNLIKELY(!body)) body = ResolveNative(pc[2]);
    body(receiver, argc, 0);
    if (BROVA_UNLIKELY(p->released)) return;
    avail = p->avail; // the native may have suspended or finished the process
    TValue* args = sp;
    sp = receiver;
    for (TValue* a = args; a < receiver; ++a) RELEASE(*a);
    NEXT(12);
  }
  CASE(Constructor) {
    argc = static_cast<int32_t>(pc[1]);
    receiver = sp + argc;
    SAVE();
    fn = Construct(p, pc);
    if (!fn) return;
    callSize = 12;
    reserveOf = &TCompiledInfo::TFrameShape::reserve;
    goto call;
  }
  CASE(Add) {
    TValue* l = sp + 1;
    uint64_t lw = WordOf(l), rw = WordOf(sp);
    if (BROVA_LIKELY(KIND(lw) == vtInt && KIND(rw) == vtInt)) {
      PutWord(l, IntWord(Payload(lw) + Payload(rw)));
      sp = l;
      NEXT(4);
    }
    if (l->kind == vtFloat && sp->kind == vtFloat) {
      l->f += sp->f;
      sp = l;
      NEXT(4);
    }
    SAVE();
    if (!Arithmetic(p, Op_Add)) return;
    ++sp;
    NEXT(4);
  }
  CASE(Sub) {
    TValue* l = sp + 1;
    uint64_t lw = WordOf(l), rw = WordOf(sp);
    if (BROVA_LIKELY(KIND(lw) == vtInt && KIND(rw) == vtInt)) {
      PutWord(l, IntWord(Payload(lw) - Payload(rw)));
      sp = l;
      NEXT(4);
    }
    if (l->kind == vtFloat && sp->kind == vtFloat) {
      l->f -= sp->f;
      sp = l;
      NEXT(4);
    }
    SAVE();
    if (!Arithmetic(p, Op_Sub)) return;
    ++sp;
    NEXT(4);
  }
  CASE(Mul) {
    TValue* l = sp + 1;
    uint64_t lw = WordOf(l), rw = WordOf(sp);
    if (BROVA_LIKELY(KIND(lw) == vtInt && KIND(rw) == vtInt)) {
      PutWord(l, IntWord(Payload(lw) * Payload(rw)));
      sp = l;
      NEXT(4);
    }
    if (l->kind == vtFloat && sp->kind == vtFloat) {
      l->f *= sp->f;
      sp = l;
      NEXT(4);
    }
    SAVE();
    if (!Arithmetic(p, Op_Mul)) return;
    ++sp;
    NEXT(4);
  }
  CASE(Div) {
    TValue* l = sp + 1;
    if (BROVA_LIKELY(l->kind == vtInt && sp->kind == vtInt && sp->i > 0)) {
      int32_t a = l->i, b = sp->i;
      *l = a % b == 0 ? IntValue(a / b) : FloatValue(static_cast<float>(a) / static_cast<float>(b));
      sp = l;
      NEXT(4);
    }
    if (l->kind == vtFloat && sp->kind == vtFloat && sp->f != 0.0f) {
      l->f /= sp->f;
      sp = l;
      NEXT(4);
    }
    SAVE();
    if (!Arithmetic(p, Op_Div)) return;
    ++sp;
    NEXT(4);
  }
  CASE(Mod) {
    TValue* l = sp + 1;
    if (BROVA_LIKELY(l->kind == vtInt && sp->kind == vtInt && sp->i > 0)) {
      PutWord(l, IntWord(static_cast<uint32_t>(l->i % sp->i)));
      sp = l;
      NEXT(4);
    }
    SAVE();
    if (!Arithmetic(p, Op_Mod)) return;
    ++sp;
    NEXT(4);
  }

#define COMPARISON(name, rel)                                                                    \
  CASE(name) {                                                                                   \
    TValue* l = sp + 1;                                                                          \
    if (BROVA_LIKELY(l->kind == vtInt && sp->kind == vtInt)) {                                   \
      *l = FloatFlag(l->i rel sp->i);                                                            \
      sp = l;                                                                                    \
      NEXT(4);                                                                                   \
    }                                                                                            \
    if (l->kind == vtFloat && sp->kind == vtFloat) {                                             \
      float d = l->f - sp->f;                                                                    \
      *l = FloatFlag(d rel 0.0f);                                                                \
      sp = l;                                                                                    \
      NEXT(4);                                                                                   \
    }                                                                                            \
    SAVE();                                                                                      \
    Comparison(p, Op_##name);                                                                    \
    ++sp;                                                                                        \
    NEXT(4);                                                                                     \
  }
  COMPARISON(GT, >)
  COMPARISON(GTE, >=)
  COMPARISON(LT, <)
  COMPARISON(LTE, <=)
  COMPARISON(EQ, ==)
  COMPARISON(NEQ, !=)
#undef COMPARISON

  CASE(And) NEXT(4);
  CASE(Or) NEXT(4);
  CASE(Is) {
    TValue v = *sp;
    bool is = v.kind == vtObject &&
              IsSubclass(ClassById(ObjectPtr(v)->cls), ClassById(pc[1]));
    *sp = IntValue(is ? 1 : 0);
    RELEASE(v);
    NEXT(8);
  }
  CASE(Not) {
    TValue v = *sp;
    *sp = IntValue(Truthy(v) ? 0 : 1);
    RELEASE(v);
    NEXT(4);
  }
  CASE(Neg) {
    if (sp->kind == vtInt) sp->i = static_cast<int32_t>(0u - sp->u);
    else if (sp->kind == vtFloat) sp->f = -sp->f;
    NEXT(4);
  }
  CASE(Subst) {
    TValue x = sp[0];
    TValue ref = sp[1];
    ++sp;
    *sp = x;
    if (BROVA_LIKELY(ref.kind == vtRef)) {
      // The stack's reference to x moves into the slot; the result cell adds one.
      TValue* slot = RefPtr(ref);
      TValue old = *slot;
      *slot = x;
      ADDREF(x);
      RELEASE(old);
    } else {
      RELEASE(ref);
    }
    NEXT(4);
  }
  CASE(AddSubst) {
    if (BROVA_LIKELY(sp[1].kind == vtRef && sp[0].kind == vtInt)) {
      TValue* t = RefPtr(sp[1]);
      if (BROVA_LIKELY(t->kind == vtInt)) {
        PutWord(t, IntWord(t->u + sp[0].u));
        ++sp;
        NEXT(4);
      }
    }
    SAVE();
    CompoundAssign(p, false);
    ++sp;
    NEXT(4);
  }
  CASE(SubSubst) {
    if (BROVA_LIKELY(sp[1].kind == vtRef && sp[0].kind == vtInt)) {
      TValue* t = RefPtr(sp[1]);
      if (BROVA_LIKELY(t->kind == vtInt)) {
        PutWord(t, IntWord(t->u - sp[0].u));
        ++sp;
        NEXT(4);
      }
    }
    SAVE();
    CompoundAssign(p, true);
    ++sp;
    NEXT(4);
  }
  CASE(Deref) {
    if (BROVA_LIKELY(sp->kind == vtRef)) {
      uint64_t w = WordOf(reinterpret_cast<TValue*>(hb + sp->u));
      ADDREF_W(w);
      PutWord(sp, w);
    }
    NEXT(4);
  }
  CASE(Jump) JUMP();
  CASE(JumpZero) {
    TValue v = *sp++;
    bool truthy = Truthy(v);
    if (BROVA_UNLIKELY(v.kind == vtObject)) RELEASE(v);
    if (!truthy) JUMP();
    NEXT(8);
  }
  CASE(Jump_And) {
    if (!Truthy(*sp)) JUMP();
    TValue v = *sp++;
    RELEASE(v);
    NEXT(8);
  }
  CASE(Jump_Or) {
    if (Truthy(*sp)) JUMP();
    TValue v = *sp++;
    RELEASE(v);
    NEXT(8);
  }
  CASE(Ret) {
  ret:
    TFrame* const frame = FRAME;
    TValue* const top = sp;
    TValue* const recv = reinterpret_cast<TValue*>(hb + frame->thisAddr);
    const HeapAddr callerFp = frame->callerFp;
    const uint64_t oldReceiver = WordOf(recv);
    // Leave the frame first, then release what it held: a failing release then finds the
    // process in the caller's state, with nothing released twice.
    PutWord(recv, WordOf(top));
    sp = recv;
    fp = hb + callerFp;
    if (BROVA_UNLIKELY(callerFp == kNoAddr)) {
      p->resultSlot = ADDR(recv);
      for (TValue* c = top + 1; c <= &frame->local0; ++c) {
        const uint64_t w = WordOf(c);
        RELEASE_W(w);
      }
      for (TValue* c = reinterpret_cast<TValue*>(frame + 1); c < recv; ++c) {
        const uint64_t w = WordOf(c);
        RELEASE_W(w);
      }
      RELEASE_W(oldReceiver);
      SAVE();
      Finish(p);
      return;
    }
    // The caller's pc and receiver are set after the releases, and by return_failed for one
    // that fails: the loops keep fewer values at hand.
#define RELEASE_OR_FAIL(w)                                                                       \
  if (KIND(w) == vtObject && BROVA_UNLIKELY(--OBJECT_AT(w)->refCount == -1)) {                   \
    leftFrame = frame;                                                                           \
    failedRelease = (w);                                                                         \
    goto return_failed;                                                                          \
  }
    for (TValue* c = top + 1; c <= &frame->local0; ++c) {
      const uint64_t w = WordOf(c);
      RELEASE_OR_FAIL(w)
    }
    for (TValue* c = reinterpret_cast<TValue*>(frame + 1); c < recv; ++c) {
      const uint64_t w = WordOf(c);
      RELEASE_OR_FAIL(w)
    }
    RELEASE_OR_FAIL(oldReceiver)
#undef RELEASE_OR_FAIL
    pc = reinterpret_cast<uint32_t*>(hb + frame->returnAddr);
    self = reinterpret_cast<TValue*>(hb + FRAME->thisAddr);
    selfFields = 0;
    NEXT(0);
  }
  CASE(InitForIn) {
    SAVE();
    InitForIn(p);
    sp -= 2;
    NEXT(4);
  }
  CASE(DoForIn) {
    uint32_t i = static_cast<uint32_t>(ValueToInt(sp[0]));
    TList* list = NativeOfKind<TList>(sp[1]);
    if (!list || i >= list->items.size()) JUMP();
    if (BROVA_LIKELY(sp[3].kind == vtRef)) {
      // The element's word is taken first: the variable may be one of the list's cells.
      TValue* target = reinterpret_cast<TValue*>(hb + sp[3].u);
      uint64_t w = WordOf(&list->items[i]);
      uint64_t old = WordOf(target);
      RELEASE_W(old);
      PutWord(target, w);
      ADDREF_W(w);
    }
    PutWord(sp, IntWord(i + 1));
    NEXT(8);
  }
  CASE(ClearForIn) {
    TValue collection = sp[2];
    TValue ref = sp[3];
    sp += 4;
    RELEASE(collection);
    RELEASE(ref);
    NEXT(4);
  }
  CASE(Point) {
    p->pos.cls = pc[1];
    p->pos.line = pc[2];
    p->pos.extra = pc[3];
    NEXT(16);
  }
  CASE(Halt) {
    SAVE();
    Finish(p);
    return;
  }

  // ---- decoded forms: the instructions are known, only the values are checked. A check
  // that fails, or an allowance that does not cover every step, runs the first instruction
  // alone, with nothing done yet.

// The integer `v` the operand instruction at word `at` pushes, or on to `fail`.
#define TAKE_C(at, v, fail)                                                                      \
  if (BROVA_UNLIKELY((pc[(at) + 1] & 0xFF) != vtInt)) goto fail;                                 \
  const uint32_t v = pc[(at) + 2];
#define TAKE_L(at, v, fail)                                                                      \
  const uint64_t v##_w = WordOf(LOCAL(pc[(at) + 1]));                                            \
  if (BROVA_UNLIKELY(KIND(v##_w) != vtInt)) goto fail;                                           \
  const uint32_t v = Payload(v##_w);
#define TAKE_A(at, v, fail)                                                                      \
  if (BROVA_UNLIKELY(pc[(at) + 1] >= static_cast<uint32_t>(FRAME->argc))) goto fail;            \
  const uint64_t v##_w = WordOf(ARG(pc[(at) + 1]));                                              \
  if (BROVA_UNLIKELY(KIND(v##_w) != vtInt)) goto fail;                                           \
  const uint32_t v = Payload(v##_w);
#define TAKE_TOP(v, fail)                                                                        \
  const uint64_t v##_w = WordOf(sp);                                                             \
  if (BROVA_UNLIKELY(KIND(v##_w) != vtInt)) goto fail;                                           \
  const uint32_t v = Payload(v##_w);
#define FIRST_C op_Push
#define FIRST_L op_LocalValPtr_Deref
#define FIRST_A op_ArgValPtr_Deref
// `r` as the integer handlers compute it; a divisor that is not positive goes to `fail`.
#define INT_Add(a, b, r, fail) const uint32_t r = (a) + (b);
#define INT_Sub(a, b, r, fail) const uint32_t r = (a) - (b);
#define INT_Mul(a, b, r, fail) const uint32_t r = (a) * (b);
#define INT_Mod(a, b, r, fail)                                                                   \
  if (BROVA_UNLIKELY(static_cast<int32_t>(b) <= 0)) goto fail;                                   \
  const uint32_t r = static_cast<uint32_t>(static_cast<int32_t>(a) % static_cast<int32_t>(b));

  // `top O operand`, into the top (`x + 1`).
#define OPERAND_OP(K, O)                                                                         \
  FORM(KO_##K##_##O) {                                                                           \
    if (BROVA_UNLIKELY(avail < 2)) goto FIRST_##K;                                               \
    TAKE_##K(0, b, FIRST_##K) TAKE_TOP(a, FIRST_##K) INT_##O(a, b, r, FIRST_##K)                 \
    avail -= 2;                                                                                  \
    PutWord(sp, IntWord(r));                                                                     \
    NEXT_COUNTED(16);                                                                            \
  }
  // `top < operand` and the JumpZero it decides.
#define OPERAND_TEST(K)                                                                          \
  FORM(KJ_##K) {                                                                                 \
    if (BROVA_UNLIKELY(avail < 3)) goto FIRST_##K;                                               \
    TAKE_##K(0, b, FIRST_##K) TAKE_TOP(a, FIRST_##K)                                             \
    avail -= 3;                                                                                  \
    sp += 1;                                                                                     \
    pc += 4;                                                                                     \
    if (IntCompare(pc[-1], static_cast<int32_t>(a), static_cast<int32_t>(b))) NEXT_COUNTED(8);   \
    JUMP_COUNTED();                                                                              \
  }
  // `a O b` onto the stack (`i * j`).
#define TWO_OPERAND_OP(K1, K2, O)                                                                \
  FORM(KKO_##K1##K2##_##O) {                                                                     \
    if (BROVA_UNLIKELY(avail < 3)) goto FIRST_##K1;                                              \
    TAKE_##K1(0, a, FIRST_##K1) TAKE_##K2(3, b, FIRST_##K1) INT_##O(a, b, r, FIRST_##K1)         \
    avail -= 3;                                                                                  \
    PutWord(--sp, IntWord(r));                                                                   \
    NEXT_COUNTED(28);                                                                            \
  }
  // `a < b` and the JumpZero it decides (`i < n`).
#define TWO_OPERAND_TEST(K1, K2)                                                                 \
  FORM(KKJ_##K1##K2) {                                                                           \
    if (BROVA_UNLIKELY(avail < 4)) goto FIRST_##K1;                                              \
    TAKE_##K1(0, a, FIRST_##K1) TAKE_##K2(3, b, FIRST_##K1)                                      \
    avail -= 4;                                                                                  \
    pc += 7;                                                                                     \
    if (IntCompare(pc[-1], static_cast<int32_t>(a), static_cast<int32_t>(b))) NEXT_COUNTED(8);   \
    JUMP_COUNTED();                                                                              \
  }
  // The integer `r` into the slot referenced below the top, the statement's end; the Pop is
  // `pop` words on. A failing release finds the process at the Pop, as the assignment's does.
#define STORE_AND_POP(r, pop)                                                                    \
  {                                                                                              \
    TValue* slot = reinterpret_cast<TValue*>(hb + sp[1].u);                                      \
    uint64_t old = WordOf(slot);                                                                 \
    PutWord(slot, IntWord(r));                                                                   \
    sp += 2;                                                                                     \
    pc += pop;                                                                                   \
    RELEASE_W(old);                                                                              \
    NEXT(4);                                                                                     \
  }
  // `top O operand` into the slot referenced below the top, the statement's end.
#define OPERAND_ASSIGN(K, O)                                                                     \
  FORM(KA_##K##_##O) {                                                                           \
    if (BROVA_UNLIKELY(avail < 3 || sp[1].kind != vtRef)) goto FIRST_##K;                        \
    TAKE_##K(0, b, FIRST_##K) TAKE_TOP(a, FIRST_##K) INT_##O(a, b, r, FIRST_##K)                 \
    avail -= 3;                                                                                  \
    STORE_AND_POP(r, 5)                                                                          \
  }
  // `(top + a) O c` and `(top - a) O c` into the slot referenced below the top.
#define OPERAND_THEN_CONSTANT(K, O1, O)                                                          \
  FORM(KCA_##K##_##O1##_##O) {                                                                   \
    if (BROVA_UNLIKELY(avail < 5 || sp[1].kind != vtRef)) goto FIRST_##K;                        \
    TAKE_##K(0, a, FIRST_##K) TAKE_TOP(t, FIRST_##K) TAKE_C(4, c, FIRST_##K)                     \
    INT_##O1(t, a, r1, FIRST_##K) INT_##O(r1, c, r, FIRST_##K)                                   \
    avail -= 5;                                                                                  \
    STORE_AND_POP(r, 9)                                                                          \
  }
#define OPERAND_THEN_CONSTANT_FORMS(K)                                                           \
  OPERAND_THEN_CONSTANT(K, Add, Add) OPERAND_THEN_CONSTANT(K, Add, Sub)                          \
  OPERAND_THEN_CONSTANT(K, Add, Mul) OPERAND_THEN_CONSTANT(K, Add, Mod)                          \
  OPERAND_THEN_CONSTANT(K, Sub, Add) OPERAND_THEN_CONSTANT(K, Sub, Sub)                          \
  OPERAND_THEN_CONSTANT(K, Sub, Mul) OPERAND_THEN_CONSTANT(K, Sub, Mod)
  // `top + a O b` and `top - a O b` (`s + i * j`).
#define ACCUMULATE(K1, K2, O, O2)                                                                \
  FORM(Acc_##K1##K2##_##O##_##O2) {                                                              \
    if (BROVA_UNLIKELY(avail < 4)) goto FIRST_##K1;                                              \
    TAKE_##K1(0, a, FIRST_##K1) TAKE_##K2(3, b, FIRST_##K1) TAKE_TOP(t, FIRST_##K1)              \
    INT_##O(a, b, r, FIRST_##K1) INT_##O2(t, r, r2, FIRST_##K1)                                  \
    avail -= 4;                                                                                  \
    PutWord(sp, IntWord(r2));                                                                    \
    NEXT_COUNTED(32);                                                                            \
  }
#define ACCUMULATE_FORMS(K1, K2)                                                                 \
  ACCUMULATE(K1, K2, Add, Add) ACCUMULATE(K1, K2, Add, Sub) ACCUMULATE(K1, K2, Sub, Add)         \
  ACCUMULATE(K1, K2, Sub, Sub) ACCUMULATE(K1, K2, Mul, Add) ACCUMULATE(K1, K2, Mul, Sub)         \
  ACCUMULATE(K1, K2, Mod, Add) ACCUMULATE(K1, K2, Mod, Sub)
#define OPERAND_FORMS(K)                                                                         \
  OPERAND_OP(K, Add) OPERAND_OP(K, Sub) OPERAND_OP(K, Mul) OPERAND_OP(K, Mod) OPERAND_TEST(K)    \
  OPERAND_ASSIGN(K, Add) OPERAND_ASSIGN(K, Sub) OPERAND_ASSIGN(K, Mul) OPERAND_ASSIGN(K, Mod)
  // The same with the comparison known.
#define LOOP_TEST(K1, K2, name, rel)                                                             \
  FORM(Loop_##K1##K2##_##name) {                                                                 \
    if (BROVA_UNLIKELY(avail < 4)) goto FIRST_##K1;                                              \
    TAKE_##K1(0, a, FIRST_##K1) TAKE_##K2(3, b, FIRST_##K1)                                      \
    avail -= 4;                                                                                  \
    pc += 7;                                                                                     \
    if (static_cast<int32_t>(a) rel static_cast<int32_t>(b)) NEXT_COUNTED(8);                    \
    JUMP_COUNTED();                                                                              \
  }
#define LOOP_TESTS(K1, K2)                                                                       \
  LOOP_TEST(K1, K2, GT, >) LOOP_TEST(K1, K2, GTE, >=) LOOP_TEST(K1, K2, LT, <)                   \
  LOOP_TEST(K1, K2, LTE, <=) LOOP_TEST(K1, K2, EQ, ==) LOOP_TEST(K1, K2, NEQ, !=)
#define TWO_OPERAND_FORMS(K1, K2)                                                                \
  TWO_OPERAND_OP(K1, K2, Add) TWO_OPERAND_OP(K1, K2, Sub) TWO_OPERAND_OP(K1, K2, Mul)            \
  TWO_OPERAND_OP(K1, K2, Mod)
  OPERAND_FORMS(C)
  OPERAND_FORMS(L)
  OPERAND_FORMS(A)
  OPERAND_THEN_CONSTANT_FORMS(C)
  OPERAND_THEN_CONSTANT_FORMS(L)
  OPERAND_THEN_CONSTANT_FORMS(A)
  TWO_OPERAND_FORMS(C, C)
  TWO_OPERAND_FORMS(C, L)
  TWO_OPERAND_FORMS(C, A)
  TWO_OPERAND_TEST(C, C)
  TWO_OPERAND_TEST(C, L)
  TWO_OPERAND_TEST(C, A)
  LOOP_TESTS(L, C)
  LOOP_TESTS(L, L)
  LOOP_TESTS(L, A)
  LOOP_TESTS(A, C)
  LOOP_TESTS(A, L)
  LOOP_TESTS(A, A)
  TWO_OPERAND_FORMS(L, C)
  TWO_OPERAND_FORMS(L, L)
  TWO_OPERAND_FORMS(L, A)
  TWO_OPERAND_FORMS(A, C)
  TWO_OPERAND_FORMS(A, L)
  TWO_OPERAND_FORMS(A, A)
  ACCUMULATE_FORMS(L, C)
  ACCUMULATE_FORMS(L, L)
  ACCUMULATE_FORMS(L, A)
  ACCUMULATE_FORMS(A, C)
  ACCUMULATE_FORMS(A, L)
  ACCUMULATE_FORMS(A, A)
#undef OPERAND_OP
#undef STORE_AND_POP
#undef OPERAND_ASSIGN
#undef OPERAND_THEN_CONSTANT
#undef OPERAND_THEN_CONSTANT_FORMS
#undef ACCUMULATE
#undef ACCUMULATE_FORMS
#undef OPERAND_TEST
#undef TWO_OPERAND_OP
#undef TWO_OPERAND_TEST
#undef LOOP_TEST
#undef LOOP_TESTS
#undef OPERAND_FORMS
#undef TWO_OPERAND_FORMS

  // A comparison of integers and the JumpZero it decides.
#define TEST(name, rel)                                                                          \
  FORM(Test_##name) {                                                                            \
    TValue* l = sp + 1;                                                                          \
    if (BROVA_UNLIKELY(avail < 2 || l->kind != vtInt || sp->kind != vtInt)) goto op_##name;      \
    avail -= 2;                                                                                  \
    const bool t = l->i rel sp->i;                                                               \
    sp += 2;                                                                                     \
    ++pc;                                                                                        \
    if (!t) JUMP_COUNTED();                                                                      \
    NEXT_COUNTED(8);                                                                             \
  }
  TEST(GT, >)
  TEST(GTE, >=)
  TEST(LT, <)
  TEST(LTE, <=)
  TEST(EQ, ==)
  TEST(NEQ, !=)
#undef TEST

  // An assignment statement: the value moves into the slot and nothing stays.
  FORM(AssignStatement) {
    if (BROVA_UNLIKELY(avail < 1 || sp[1].kind != vtRef)) goto op_Subst;
    --avail;
    TValue* slot = reinterpret_cast<TValue*>(hb + sp[1].u);
    uint64_t old = WordOf(slot);
    PutWord(slot, WordOf(sp));
    sp += 2;
    ++pc; // a failing release finds the process at the Pop, as before
    RELEASE_W(old);
    NEXT(4);
  }
  // `x += y;` and `x -= y;` of integers: the reference popped holds no count.
#define UPDATE_STATEMENT(name, op, sign)                                                         \
  FORM(name) {                                                                                   \
    if (BROVA_UNLIKELY(avail < 2 || sp[1].kind != vtRef || sp[0].kind != vtInt)) goto op_##op;   \
    TValue* t = reinterpret_cast<TValue*>(hb + sp[1].u);                                         \
    if (BROVA_UNLIKELY(t->kind != vtInt)) goto op_##op;                                          \
    avail -= 2;                                                                                  \
    PutWord(t, IntWord(t->u sign sp[0].u));                                                      \
    sp += 2;                                                                                     \
    NEXT_COUNTED(8);                                                                             \
  }
  UPDATE_STATEMENT(AddStatement, AddSubst, +)
  UPDATE_STATEMENT(SubStatement, SubSubst, -)
#undef UPDATE_STATEMENT

  // `x = y;` of two locals.
  FORM(LocalCopy) {
    if (BROVA_UNLIKELY(avail < 3)) goto op_LocalValPtr;
    avail -= 3;
    TValue* local = LOCAL(pc[1]);
    uint64_t w = WordOf(LOCAL(pc[3]));
    ADDREF_W(w);
    uint64_t old = WordOf(local);
    PutWord(local, w);
    pc += 6; // where the assignment leaves it: at the Pop, already counted
    RELEASE_W(old);
    NEXT(4);
  }
  // `x += c;`, `x -= y;` ... of an integer local and an integer, and in the Jump variants
  // the loop's step going back to its test.
#define LOCAL_UPDATE(K, O, sign)                                                                 \
  FORM(LocalUpdateJump_##K##_##O) {                                                              \
    if (BROVA_UNLIKELY(avail < 5)) goto f_LocalUpdate_##K##_##O;                                 \
    TValue* local = LOCAL(pc[1]);                                                                \
    TAKE_##K(2, x, op_LocalValPtr)                                                               \
    if (BROVA_UNLIKELY(local->kind != vtInt)) goto op_LocalValPtr;                               \
    avail -= 5;                                                                                  \
    PutWord(local, IntWord(local->u sign x));                                                    \
    pc += 7;                                                                                     \
    JUMP_COUNTED();                                                                              \
  }                                                                                              \
  FORM(LocalUpdate_##K##_##O) {                                                                  \
    if (BROVA_UNLIKELY(avail < 4)) goto op_LocalValPtr;                                          \
    TValue* local = LOCAL(pc[1]);                                                                \
    TAKE_##K(2, x, op_LocalValPtr)                                                               \
    if (BROVA_UNLIKELY(local->kind != vtInt)) goto op_LocalValPtr;                               \
    avail -= 4;                                                                                  \
    PutWord(local, IntWord(local->u sign x));                                                    \
    NEXT_COUNTED(28);                                                                            \
  }
  LOCAL_UPDATE(C, Add, +)
  LOCAL_UPDATE(C, Sub, -)
  LOCAL_UPDATE(L, Add, +)
  LOCAL_UPDATE(L, Sub, -)
#undef LOCAL_UPDATE

  // A statement's start: the reference to a local and an operand's value, pushed as the two
  // instructions push them.
#define PUSH_C(at) const uint64_t w = (pc[(at) + 1] & 0xFF) | uint64_t(pc[(at) + 2]) << 32;
#define PEEK_L(at) const uint64_t w = WordOf(LOCAL(pc[(at) + 1]));
#define PEEK_A(at)                                                                               \
  const uint32_t n = pc[(at) + 1];                                                               \
  const uint64_t w = n < static_cast<uint32_t>(FRAME->argc) ? WordOf(ARG(n)) : uint64_t(vtNull);
#define PUSH_L(at) PEEK_L(at) ADDREF_W(w);
#define PUSH_A(at) PEEK_A(at) ADDREF_W(w);
#define REF_OPERAND(K)                                                                           \
  FORM(RefOperand_##K) {                                                                         \
    if (BROVA_UNLIKELY(avail < 2)) goto op_LocalValPtr;                                          \
    avail -= 2;                                                                                  \
    PUSH_##K(2)                                                                                  \
    sp[-1] = RefValue(ADDR(LOCAL(pc[1])));                                                       \
    sp -= 2;                                                                                     \
    PutWord(sp, w);                                                                              \
    NEXT_COUNTED(20);                                                                            \
  }
  REF_OPERAND(C)
  REF_OPERAND(L)
  REF_OPERAND(A)
#undef REF_OPERAND

  // A field of the object in a local or an argument, found by the name's cache: the
  // reference or the value takes the object's place at once, so its count does not move
  // (one at -1 is left to the instructions, which report it).
#define OPERAND_FIELD(K, name, deref, bytes)                                                     \
  FORM(name##_##K) {                                                                             \
    if (BROVA_UNLIKELY(avail < 2)) goto FIRST_##K;                                               \
    PEEK_##K(0)                                                                                  \
    if (BROVA_UNLIKELY(KIND(w) != vtObject)) goto FIRST_##K;                                     \
    TfObject* o = OBJECT_AT(w);                                                                  \
    const TRTTI* cls = ClassById(o->cls);                                                        \
    const uint32_t cache = pc[5];                                                                \
    if (BROVA_UNLIKELY(!cls || cache >= static_cast<uint32_t>(cls->instanceSize - 12) / 8 ||     \
                       cls->fieldNames[cache].sym != pc[4] || o->refCount < 0))                  \
      goto FIRST_##K;                                                                            \
    avail -= 2;                                                                                  \
    if (deref) {                                                                                 \
      const uint64_t v = WordOf(&o->fields[cache]);                                              \
      ADDREF_W(v);                                                                               \
      PutWord(--sp, v);                                                                          \
    } else {                                                                                     \
      *--sp = RefValue(ADDR(&o->fields[cache]));                                                 \
    }                                                                                            \
    NEXT_COUNTED(bytes);                                                                         \
  }
  OPERAND_FIELD(L, Field, false, 24)
  OPERAND_FIELD(L, FieldValue, true, 28)
  OPERAND_FIELD(A, Field, false, 24)
  OPERAND_FIELD(A, FieldValue, true, 28)
#undef OPERAND_FIELD

  // `r.m(a, b)` when m forwards to a native's short form: the receiver and the operands are
  // read where they lie and nothing is pushed, since what the pushes, the call and its Ret
  // would add and release again cancels out. An object among them whose count is negative
  // is left to the instructions, whose releases report it. A Pop after the call drops the
  // result as it would.
#define OPERAND_WORD(at)                                                                         \
  (pc[at] == Op_Push ? (pc[(at) + 1] & 0xFF) | uint64_t(pc[(at) + 2]) << 32                      \
   : pc[at] == Op_LocalValPtr_Deref ? WordOf(LOCAL(pc[(at) + 1]))                                \
   : pc[(at) + 1] < static_cast<uint32_t>(FRAME->argc) ? WordOf(ARG(pc[(at) + 1]))               \
                                                       : uint64_t(vtNull))
#define UNCOUNTABLE(w) (KIND(w) == vtObject && OBJECT_AT(w)->refCount < 0)
#define FORM_ARG(k) args[k]
#define PLANNED_L 0
#define PLANNED_A 1
#define SHORT_CALL(K, N)                                                                         \
  FORM(ShortCall_##K##N) {                                                                       \
    if ((N) >= 1) {                                                                              \
      const TCallPlan& plan = PlanAt(ADDR(pc));                                                  \
      if (plan.site == ADDR(pc) && plan.form == kShortCall + 3 * PLANNED_##K + (N) &&            \
          fp != hb && avail >= plan.steps &&                                                     \
          reinterpret_cast<uint8_t*>(sp) - stackLow >= plan.room) {                              \
        const TPlannedRan ran = plan.run(plan, pc, fp, self, avail);                             \
        avail -= ran.steps;                                                                      \
        if (ran.outcome == kMoved) {                                                             \
          pc = reinterpret_cast<uint32_t*>(hb + static_cast<uint32_t>(ran.r));                   \
          NEXT(0);                                                                               \
        }                                                                                        \
        if (ran.outcome == kResultDropped) NEXT(12 * ((N) + 1) + 20);                            \
        if (ran.outcome == kResultPushed) {                                                      \
          ADDREF_W(ran.r);                                                                       \
          PutWord(--sp, ran.r);                                                                  \
          NEXT(12 * ((N) + 1) + 16);                                                             \
        }                                                                                        \
      }                                                                                          \
    }                                                                                            \
    uint32_t* const call = pc + 3 * ((N) + 1);                                                   \
    const uint32_t argCount = (N);                                                               \
    PEEK_##K(0)                                                                                  \
    const TValue recv = ValueOfWord(w);                                                          \
    const TRTTI* cls = nullptr;                                                                  \
    TNormalFunction* const target = CachedMethod(recv, call, cls);                               \
    if (BROVA_UNLIKELY(!target || OBJECT_AT(w)->refCount < 0 || fp == hb)) goto FIRST_##K;       \
    TfObject* const obj = OBJECT_AT(w);                                                          \
    const HeapAddr site = ADDR(pc);                                                              \
    LeafBody leaf = nullptr;                                                                     \
    const TFrameShape* const shape = ShortForm(                                                  \
        target, cls, reinterpret_cast<uint8_t*>(sp - ((N) + 1)) - sizeof(TFrame) - stackLow,    \
        avail - ((N) + 1), leaf);                                                                \
    if (!shape) {                                                                                \
      /* A method without a short form: the site goes back to single instructions. */            \
      if (!HasShortForm(target)) SET_PLAIN(pc);                                                  \
      goto FIRST_##K;                                                                            \
    }                                                                                            \
    const TForwarder* const fw = &shape->forward;                                                \
    const int32_t steps = static_cast<int32_t>((N) + 1 + shape->forwardSteps);                   \
    const uint8_t tail = fw->tail;                                                               \
    const uint32_t tailArg = fw->tailArg;                                                        \
    const ListOp listOp = ListOpOf(leaf, *fw, argCount);                                         \
    if (listOp != ListOp::None) {                                                                \
      const bool pop = call[4] == Op_Pop;                                                        \
      const CallShape callShape = !pop                      ? CallShape::Kept                    \
                                  : LoopStepAt(call + 5, pc) ? CallShape::Loop                   \
                                                             : CallShape::Dropped;               \
      PlanAt(site) = TCallPlan{                                                                  \
          site,                                                                                  \
          kShortCall + 3 * PLANNED_##K + (N),                                                    \
          tail,                                                                                  \
          pop,                                                                                   \
          tailArg,                                                                               \
          obj->cls,                                                                              \
          call[3],                                                                               \
          detail::g_bindingEpoch,                                                                \
          fw->operand[0].a,                                                                      \
          steps + pop,                                                                           \
          shape->dynamicReserve + int64_t(sizeof(TFrame)) + 8 * ((N) + 1),                       \
          PlannedRunOf<PLANNED_##K + 1>(listOp, callShape, (N), pc)};                            \
    }                                                                                            \
    uint64_t args[(N) + 1];                                                                      \
    for (uint32_t k = 0; k != (N); ++k) {                                                        \
      args[k] = OPERAND_WORD(3 * (k + 1));                                                       \
      if (BROVA_UNLIKELY(UNCOUNTABLE(args[k]))) goto FIRST_##K;                                  \
    }                                                                                            \
    TValue result = recv;                                                                        \
    if (listOp != ListOp::None) {                                                                \
      if (!RunListOp(listOp, obj->fields[fw->operand[0].a], args, result)) goto FIRST_##K;       \
    } else {                                                                                     \
      SHORT_OPERANDS(fw, obj, argCount, FORM_ARG)                                                \
      if (!(leaf)(result, operands, static_cast<int32_t>(fw->operands))) goto FIRST_##K;         \
    }                                                                                            \
    avail -= steps;                                                                              \
    const uint64_t r = tail == TForwarder::ReturnResult ? WordOf(&result)                        \
                       : tail == TForwarder::ReturnThis ? w                                      \
                       : tailArg < argCount             ? args[tailArg]                          \
                                                        : uint64_t(vtNull);                      \
    /* A list form releases only a cell whose count is above zero. */                           \
    bool settled = listOp != ListOp::None || !UNCOUNTABLE(w);                                    \
    for (uint32_t k = 0; k != (N); ++k)                                                          \
      settled &= listOp != ListOp::None || !UNCOUNTABLE(args[k]);                                \
    if (BROVA_UNLIKELY(!settled)) {                                                              \
      /* The native left a count below zero: the cells as the pushes would have left them,  */  \
      /* for the Ret's releases to report it.                                               */  \
      receiver = sp - 1;                                                                         \
      PutWord(receiver, w);                                                                      \
      ADDREF_W(w);                                                                               \
      for (uint32_t k = 0; k != (N); ++k) {                                                      \
        PutWord(receiver - 1 - k, args[k]);                                                      \
        ADDREF_W(args[k]);                                                                       \
      }                                                                                          \
      sp = receiver - (N);                                                                       \
      pc = call;                                                                                 \
      shortResult = r;                                                                           \
      goto short_return;                                                                         \
    }                                                                                            \
    if (call[4] == Op_Pop && avail >= 1 && !UNCOUNTABLE(r)) {                                    \
      --avail;                                                                                   \
      NEXT(12 * ((N) + 1) + 20);                                                                 \
    }                                                                                            \
    ADDREF_W(r);                                                                                 \
    PutWord(--sp, r);                                                                            \
    NEXT(12 * ((N) + 1) + 16);                                                                   \
  }
  SHORT_CALL(L, 0)
  SHORT_CALL(L, 1)
  SHORT_CALL(L, 2)
  SHORT_CALL(A, 0)
  SHORT_CALL(A, 1)
  SHORT_CALL(A, 2)
#undef SHORT_CALL
#undef PLANNED_L
#undef PLANNED_A
#undef FORM_ARG
#undef UNCOUNTABLE
#undef OPERAND_WORD
#undef PUSH_C
#undef PUSH_L
#undef PUSH_A
#undef PEEK_L
#undef PEEK_A
#undef TAKE_C
#undef TAKE_L
#undef TAKE_A
#undef TAKE_TOP
#undef FIRST_C
#undef FIRST_L
#undef FIRST_A
#undef INT_Add
#undef INT_Sub
#undef INT_Mul
#undef INT_Mod

  INVALID_CASE {
    SAVE();
    FailInvalid(*pc);
  }

  // The Ret of a call that ran a short form, in the caller's state: the result into the
  // receiver cell, then the call's arguments and the receiver released; pc at the DCall.
short_return: {
  ADDREF_W(shortResult);
  const uint64_t oldReceiver = WordOf(receiver);
  PutWord(receiver, shortResult);
  TValue* const callArgs = sp;
  sp = receiver;
  pc += kDynamicCallSize / 4;
  for (TValue* c = callArgs; c < receiver; ++c) {
    const uint64_t w = WordOf(c);
    RELEASE_W(w);
  }
  RELEASE_W(oldReceiver);
  NEXT(0);
}

  // A release by Ret that found a count below zero, in the caller's state.
return_failed:
  pc = reinterpret_cast<uint32_t*>(hb + leftFrame->returnAddr);
  self = reinterpret_cast<TValue*>(hb + FRAME->thisAddr);
  SAVE();
  FailNegativeCount(ValueOfWord(failedRelease));

call: {
  const TCompiledInfo* code = fn->code;
  if (BROVA_UNLIKELY(!code)) {
    SAVE();
    FailNotDefined(fn->GetName());
  }
  const TCompiledInfo::TFrameShape& shape =
      code->FrameShape(static_cast<uint32_t>(fn->localNames.size()));
  uint32_t locals = shape.locals;
  uint8_t* frameAt = reinterpret_cast<uint8_t*>(sp) - 40;
  int64_t need = shape.*reserveOf;
  if (BROVA_UNLIKELY(frameAt - stackLow < need)) {
    SAVE();
    FailStack(code);
  }
  const TForwarder& fw = shape.forward;
  // Tested once for both uses below: the loop is built without gcse, which would merge them.
  const bool forward =
      fw.Recognised() && avail >= static_cast<int32_t>(fw.HeadSteps() + fw.tailSteps);
  // A dynamic call has tried the short form already.
  if (forward && fp != hb && callSize != kDynamicCallSize) {
    TFunction* m = FunctionById(fw.native);
    LeafBody leaf = m && m->IsNative() ? static_cast<TNativeFunction*>(m)->leaf : nullptr;
    if (leaf && (fw.fieldsNeeded == 0 || fw.fieldsNeeded <= FieldCountOf(*receiver))) {
      // A short form needs no frame: it reads the operands where they lie, and what the
      // forwarder's instructions would add and release again cancels out.
      TValue operands[TForwarder::kMaxOperands];
      if (fw.fieldThenArgs && fw.operands <= static_cast<uint32_t>(argc) + 1) {
        operands[0] = reinterpret_cast<TfObject*>(hb + receiver->u)->fields[fw.operand[0].a];
        for (uint32_t k = 1; k < fw.operands; ++k) operands[k] = receiver[-static_cast<int32_t>(k)];
      } else {
        for (uint32_t k = 0; k < fw.operands; ++k) {
          const TForwarder::TOperand& o = fw.operand[k];
          if (o.kind == TForwarder::Field)
            operands[k] = reinterpret_cast<TfObject*>(hb + receiver->u)->fields[o.a];
          else if (o.kind == TForwarder::Arg)
            operands[k] = o.a < static_cast<uint32_t>(argc)
                              ? receiver[-1 - static_cast<int32_t>(o.a)]
                              : NullValue();
          else
            operands[k] = ValueOfWord(o.a | uint64_t(o.b) << 32);
        }
      }
      TValue result = *receiver;
      if (leaf(result, operands, static_cast<int32_t>(fw.operands))) {
        avail -= static_cast<int32_t>(fw.HeadSteps() + fw.tailSteps);
        uint64_t w = fw.tail == TForwarder::ReturnResult ? WordOf(&result)
                     : fw.tail == TForwarder::ReturnThis ? WordOf(receiver)
                     : fw.tailArg < static_cast<uint32_t>(argc)
                         ? WordOf(receiver - 1 - static_cast<int32_t>(fw.tailArg))
                         : uint64_t(vtNull);
        ADDREF_W(w);
        // The Ret, in the caller's state: the call's arguments, then the receiver cell.
        uint64_t oldReceiver = WordOf(receiver);
        PutWord(receiver, w);
        TValue* const callArgs = sp;
        sp = receiver;
        pc = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pc) + callSize);
        for (TValue* c = callArgs; c < receiver; ++c) {
          w = WordOf(c);
          RELEASE_W(w);
        }
        RELEASE_W(oldReceiver);
        NEXT(0);
      }
    }
  }
  TFrame* frame = reinterpret_cast<TFrame*>(frameAt);
  frame->function = fn->id;
  frame->returnAddr = ADDR(pc) + callSize;
  frame->argc = argc;
  frame->thisAddr = ADDR(receiver);
  frame->callerFp = ADDR(fp);
  std::memcpy(&frame->posClass, &p->pos, sizeof(TSourcePos));
  TValue* local0 = &frame->local0;
  uint8_t* const callerFp = fp;
  TValue* const callerSelf = self;
  uint32_t* const returnPc = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pc) + callSize);
  fp = frameAt;
  self = receiver;
  selfFields = 0;
  pc = reinterpret_cast<uint32_t*>(hb + code->code);
  if (forward) {
    TFunction* m = FunctionById(fw.native);
    NativeBody body = m && m->IsNative() ? static_cast<TNativeFunction*>(m)->callback : nullptr;
    if (BROVA_LIKELY(body && (fw.fieldsNeeded == 0 || fw.fieldsNeeded <= FieldCountOf(*receiver)))) {
      // The frame as PushThis and the operand instructions leave it at the NativeCall.
      TValue* result = reinterpret_cast<TValue*>(frameAt);
      sp = result;
      uint64_t w = WordOf(self);
      ADDREF_W(w);
      PutWord(sp, w);
      for (uint32_t k = 0; k < fw.operands; ++k) {
        const TForwarder::TOperand& o = fw.operand[k];
        if (o.kind == TForwarder::Field)
          w = WordOf(&reinterpret_cast<TfObject*>(hb + self->u)->fields[o.a]);
        else if (o.kind == TForwarder::Arg)
          w = o.a < static_cast<uint32_t>(argc) ? WordOf(ARG(o.a)) : uint64_t(vtNull);
        else
          w = o.a | uint64_t(o.b) << 32;
        if (o.kind != TForwarder::Constant) ADDREF_W(w);
        PutWord(--sp, w);
      }
      pc = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pc) + fw.nativeAt);
      avail -= static_cast<int32_t>(fw.HeadSteps());
      SAVE();
      body(result, static_cast<int32_t>(fw.operands), 0);
      if (BROVA_UNLIKELY(p->released)) return;
      avail = p->avail;
      TValue* args = sp;
      sp = result;
      for (TValue* a = args; a < result; ++a) RELEASE(*a);
      pc += 3;
      // A native that suspended or finished the process leaves the rest to the loop.
      if (BROVA_UNLIKELY(avail < static_cast<int32_t>(fw.tailSteps))) NEXT(0);
      avail -= static_cast<int32_t>(fw.tailSteps);
      if (fw.tail != TForwarder::ReturnResult) {
        w = WordOf(sp++);
        RELEASE_W(w);
        ++pc;
        if (fw.tail == TForwarder::ReturnThis) {
          w = WordOf(self);
          ++pc;
        } else {
          w = fw.tailArg < static_cast<uint32_t>(argc) ? WordOf(ARG(fw.tailArg)) : uint64_t(vtNull);
          pc += 3;
        }
        ADDREF_W(w);
        PutWord(--sp, w);
      }
      if (BROVA_UNLIKELY(callerFp == hb)) goto ret;
      // The Ret, knowing the frame: no locals above the result, the call's arguments below
      // the frame, and the caller's state at hand.
      uint64_t oldReceiver = WordOf(receiver);
      PutWord(receiver, WordOf(sp));
      TValue* const callArgs = reinterpret_cast<TValue*>(frameAt + sizeof(TFrame));
      sp = receiver;
      fp = callerFp;
      pc = returnPc;
      self = callerSelf;
      selfFields = 0;
      for (TValue* c = callArgs; c < receiver; ++c) {
        w = WordOf(c);
        RELEASE_W(w);
      }
      RELEASE_W(oldReceiver);
      NEXT(0);
    }
  }
  for (uint32_t k = 0; k < locals; ++k) local0[-static_cast<int32_t>(k)] = NullValue();
  sp = locals ? local0 - (locals - 1) : reinterpret_cast<TValue*>(frameAt + 8);
  NEXT(0);
}

#if !defined(__GNUC__)
    }
  }
#endif

slice_done:
  avail = 0;
  SAVE();

#undef ADDR
#undef SAVE
#undef FRAME
#undef LOCAL
#undef ARG
#undef ADDREF
#undef RELEASE
#undef KIND
#undef OBJECT_AT
#undef ADDREF_W
#undef RELEASE_W
#undef DISPATCH
#undef FORM_AT
#undef SET_PLAIN
#undef CASE
#undef FORM
#undef INVALID_CASE
#undef NEXT
#undef JUMP
#undef NEXT_COUNTED
#undef JUMP_COUNTED
#undef SHORT_OPERANDS
#undef RUN_LEAF
#undef ENTER_FRAME
#undef ENTER_DIRECT
#undef ENTER_NOTED
}

} // namespace detail
} // namespace brova
