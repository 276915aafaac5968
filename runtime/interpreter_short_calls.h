// Calls that run without a frame of their own. A method whose code only forwards its
// receiver's fields and its arguments to a native (a forwarder) runs as the native's short
// form when it has one; a call site that ran a list short form (an Array's get, set or add)
// keeps a plan, with which it runs again without looking the method up, and a site that is
// the whole body of a counting loop runs the loop round by itself (each site shape gets code
// of its own, by the kinds of its operands, its list form and what follows the call).
//
// All of it is in this header, compiled with the loop: compiled apart, the loop's register
// allocation came out worse (1.3% more host instructions on the loops bench).
#pragma once
#include <cstdint>

#include "runtime/interpreter_forms.h"
#include "runtime/interpreter_values.h"
#include "runtime/process.h"
#include "runtime/value_list.h"

namespace brova::detail {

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

// The short form of the native the forwarder of `shape` calls, noted in the shape for the
// current bindings epoch.
BROVA_COLD inline LeafBody LookUpLeaf(const TFrameShape& shape) {
  TFunction* native = FunctionById(shape.forward.native);
  shape.leaf = native && native->IsNative() ? static_cast<TNativeFunction*>(native)->leaf : nullptr;
  shape.leafEpoch = g_bindingEpoch;
  return shape.leaf;
}

// Whether `fn` forwards to a native with a short form, whatever the call.
BROVA_COLD inline bool HasShortForm(const TNormalFunction* fn) {
  const TCompiledInfo* code = fn->code;
  if (!code) return false;
  const TFrameShape& shape = code->FrameShape(static_cast<uint32_t>(fn->localNames.size()));
  if (!shape.forward.Recognised()) return false;
  return (shape.leafEpoch == g_bindingEpoch ? shape.leaf : LookUpLeaf(shape)) != nullptr;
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
  leaf = BROVA_LIKELY(shape.leafEpoch == g_bindingEpoch) ? shape.leaf : LookUpLeaf(shape);
  return leaf ? &shape : nullptr;
}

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
  uint32_t epoch = 0;      // g_bindingEpoch when made
  uint32_t field = 0;      // the receiver's field the forwarder hands over
  int32_t steps = 0;       // instructions after the call's first, the forwarder's and the Pop included
  int64_t room = 0;        // bytes the call needs between sp and the stack's base
  PlannedRun run = nullptr;
};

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
      plan.epoch != g_bindingEpoch || obj->refCount < 0)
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

} // namespace brova::detail
