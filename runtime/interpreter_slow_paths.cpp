// The interpreter's slow paths: the rare cases its handlers leave the loop for (messages,
// conversions, lookups after a missed cache, objects to create), out of line so that the
// common paths stay short. Each is called with the process state saved.
#include "runtime/interpreter_slow_paths.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "runtime/interpreter.h"
#include "runtime/value_list.h"
#include "tools/errors.h"
#include "tools/translate.h"

namespace brova {
namespace {

TRTTI* g_objectClass = nullptr;
TRTTI* g_arrayClass = nullptr;
int32_t g_listFieldCache = 0; // the one process-wide cache of `_x` lookups

SymbolId ListFieldSymbol() {
  static const SymbolId sym = Intern("_x");
  return sym;
}

} // namespace

void SetObjectClass(TRTTI* cls) { g_objectClass = cls; }
void SetArrayClass(TRTTI* cls) { g_arrayClass = cls; }

namespace detail {

namespace {

std::string NotObject(const TValue& v) {
  if (v.kind == vtUnset)
    return Translate("Variable") + SymbolName(v.u) + Translate(" is not initialized.");
  return ValueToText(v) + Translate(" is not Object.");
}

[[noreturn]] BROVA_COLD void Fail(const std::string& text) { throw EScriptError(text); }

[[noreturn]] BROVA_COLD void FailNative(const std::string& name) {
  Fail(Translate("Native関数") + name + Translate(" cannot be invoked."));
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

} // namespace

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

namespace {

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

} // namespace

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

} // namespace detail
} // namespace brova
