// The instruction loop. pc, sp, fp, the receiver and the step count live in locals and go
// back into the process record before anything that can fail, run script code or look at
// the process (natives, warnings, string and instance creation). Rare cases leave the loop
// for the slow paths (runtime/interpreter_slow_paths.h), so the common paths stay short.
// Each instruction goes to the handler its block's decoding chose (runtime/
// interpreter_forms.h): the instruction alone, or the operation, test or statement it
// begins, whose opcodes were checked once at decoding.
//
// The file reads top down: the words the handlers are written in, the handlers of the
// fused forms (one macro per family, expanded from the list of forms), then ExecuteSlice
// with the label table, the plain handlers, the fused forms and the call paths.
#include <cstring>

#include "runtime/class_record.h"
#include "runtime/interpreter.h"
#include "runtime/interpreter_forms.h"
#include "runtime/interpreter_short_calls.h"
#include "runtime/interpreter_slow_paths.h"
#include "runtime/interpreter_values.h"
#include "runtime/value_list.h"

#if defined(__GNUC__)
// Each instruction keeps its own dispatch jump: merged into one, the indirect branch
// predicts far worse. Only gcc takes these options; clang keeps the jumps apart anyway.
#if defined(__clang__)
#define BROVA_THREADED
#else
#define BROVA_THREADED __attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
#else
#define BROVA_THREADED
#endif

namespace brova::detail {
namespace {

// The short call sites' plans (TCallPlan), by the site's word address; sites that share an
// entry take turns.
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

} // namespace

// ---- the words the handlers are written in: they name ExecuteSlice's locals.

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

// ---- plain handlers written once for several instructions

// The comparison GT ... NEQ of two numbers.
#define REL_GT(a, b) ((a) > (b))
#define REL_GTE(a, b) ((a) >= (b))
#define REL_LT(a, b) ((a) < (b))
#define REL_LTE(a, b) ((a) <= (b))
#define REL_EQ(a, b) ((a) == (b))
#define REL_NEQ(a, b) ((a) != (b))

// Add, Sub and Mul: integers wrap around, two floats stay a float, the rest is the slow
// path's (texts, mixed kinds, errors).
#define ARITHMETIC(name, op)                                                                     \
  CASE(name) {                                                                                   \
    TValue* l = sp + 1;                                                                          \
    uint64_t lw = WordOf(l), rw = WordOf(sp);                                                    \
    if (BROVA_LIKELY(KIND(lw) == vtInt && KIND(rw) == vtInt)) {                                  \
      PutWord(l, IntWord(Payload(lw) op Payload(rw)));                                           \
      sp = l;                                                                                    \
      NEXT(4);                                                                                   \
    }                                                                                            \
    if (l->kind == vtFloat && sp->kind == vtFloat) {                                             \
      l->f = l->f op sp->f;                                                                      \
      sp = l;                                                                                    \
      NEXT(4);                                                                                   \
    }                                                                                            \
    SAVE();                                                                                      \
    if (!Arithmetic(p, Op_##name)) return;                                                       \
    ++sp;                                                                                        \
    NEXT(4);                                                                                     \
  }
// GT ... NEQ of two integers or two floats; the rest is the slow path's.
#define COMPARISON(name)                                                                         \
  CASE(name) {                                                                                   \
    TValue* l = sp + 1;                                                                          \
    if (BROVA_LIKELY(l->kind == vtInt && sp->kind == vtInt)) {                                   \
      *l = FloatFlag(REL_##name(l->i, sp->i));                                                   \
      sp = l;                                                                                    \
      NEXT(4);                                                                                   \
    }                                                                                            \
    if (l->kind == vtFloat && sp->kind == vtFloat) {                                             \
      float d = l->f - sp->f;                                                                    \
      *l = FloatFlag(REL_##name(d, 0.0f));                                                       \
      sp = l;                                                                                    \
      NEXT(4);                                                                                   \
    }                                                                                            \
    SAVE();                                                                                      \
    Comparison(p, Op_##name);                                                                    \
    ++sp;                                                                                        \
    NEXT(4);                                                                                     \
  }

// ---- the fused forms' handlers: one macro per family, <family>_FORM(name, parameters),
// expanded for each entry of BROVA_FUSED_FORMS. A check that fails, or an allowance that
// does not cover every step, goes to the first instruction's plain handler with nothing done.

#define BROVA_PLAIN_LABEL(num, name, size, operands, listing, pops, pushes) &&op_##name,
#define BROVA_FORM_LABEL(name, family, p1, p2, p3, p4) &&f_##name,
#define BROVA_FORM_HANDLER(name, family, p1, p2, p3, p4) family##_FORM(name, p1, p2, p3, p4)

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
#define OperandOp_FORM(name, K, O, ...)                                                          \
  FORM(name) {                                                                                   \
    if (BROVA_UNLIKELY(avail < 2)) goto FIRST_##K;                                               \
    TAKE_##K(0, b, FIRST_##K) TAKE_TOP(a, FIRST_##K) INT_##O(a, b, r, FIRST_##K)                 \
    avail -= 2;                                                                                  \
    PutWord(sp, IntWord(r));                                                                     \
    NEXT_COUNTED(16);                                                                            \
  }
// `top < operand` and the JumpZero it decides.
#define OperandTest_FORM(name, K, ...)                                                           \
  FORM(name) {                                                                                   \
    if (BROVA_UNLIKELY(avail < 3)) goto FIRST_##K;                                               \
    TAKE_##K(0, b, FIRST_##K) TAKE_TOP(a, FIRST_##K)                                             \
    avail -= 3;                                                                                  \
    sp += 1;                                                                                     \
    pc += 4;                                                                                     \
    if (IntCompare(pc[-1], static_cast<int32_t>(a), static_cast<int32_t>(b))) NEXT_COUNTED(8);   \
    JUMP_COUNTED();                                                                              \
  }
// `a O b` onto the stack (`i * j`).
#define TwoOperandOp_FORM(name, K1, K2, O, ...)                                                  \
  FORM(name) {                                                                                   \
    if (BROVA_UNLIKELY(avail < 3)) goto FIRST_##K1;                                              \
    TAKE_##K1(0, a, FIRST_##K1) TAKE_##K2(3, b, FIRST_##K1) INT_##O(a, b, r, FIRST_##K1)         \
    avail -= 3;                                                                                  \
    PutWord(--sp, IntWord(r));                                                                   \
    NEXT_COUNTED(28);                                                                            \
  }
// `a < b` and the JumpZero it decides (`i < n`).
#define TwoOperandTest_FORM(name, K1, K2, ...)                                                   \
  FORM(name) {                                                                                   \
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
#define OperandAssign_FORM(name, K, O, ...)                                                      \
  FORM(name) {                                                                                   \
    if (BROVA_UNLIKELY(avail < 3 || sp[1].kind != vtRef)) goto FIRST_##K;                        \
    TAKE_##K(0, b, FIRST_##K) TAKE_TOP(a, FIRST_##K) INT_##O(a, b, r, FIRST_##K)                 \
    avail -= 3;                                                                                  \
    STORE_AND_POP(r, 5)                                                                          \
  }
// `(top + a) O c` and `(top - a) O c` into the slot referenced below the top.
#define OperandThenConstantAssign_FORM(name, K, O1, O, ...)                                      \
  FORM(name) {                                                                                   \
    if (BROVA_UNLIKELY(avail < 5 || sp[1].kind != vtRef)) goto FIRST_##K;                        \
    TAKE_##K(0, a, FIRST_##K) TAKE_TOP(t, FIRST_##K) TAKE_C(4, c, FIRST_##K)                     \
    INT_##O1(t, a, r1, FIRST_##K) INT_##O(r1, c, r, FIRST_##K)                                   \
    avail -= 5;                                                                                  \
    STORE_AND_POP(r, 9)                                                                          \
  }
// `top + a O b` and `top - a O b` (`s + i * j`).
#define Accumulate_FORM(name, K1, K2, O, O2)                                                     \
  FORM(name) {                                                                                   \
    if (BROVA_UNLIKELY(avail < 4)) goto FIRST_##K1;                                              \
    TAKE_##K1(0, a, FIRST_##K1) TAKE_##K2(3, b, FIRST_##K1) TAKE_TOP(t, FIRST_##K1)              \
    INT_##O(a, b, r, FIRST_##K1) INT_##O2(t, r, r2, FIRST_##K1)                                  \
    avail -= 4;                                                                                  \
    PutWord(sp, IntWord(r2));                                                                    \
    NEXT_COUNTED(32);                                                                            \
  }
// `a < b` and its JumpZero with the comparison known (a loop's test), a a local or an argument.
#define LoopTest_FORM(name, K1, K2, cmp, ...)                                                    \
  FORM(name) {                                                                                   \
    if (BROVA_UNLIKELY(avail < 4)) goto FIRST_##K1;                                              \
    TAKE_##K1(0, a, FIRST_##K1) TAKE_##K2(3, b, FIRST_##K1)                                      \
    avail -= 4;                                                                                  \
    pc += 7;                                                                                     \
    if (REL_##cmp(static_cast<int32_t>(a), static_cast<int32_t>(b))) NEXT_COUNTED(8);            \
    JUMP_COUNTED();                                                                              \
  }

// A comparison of integers and the JumpZero it decides.
#define Test_FORM(name, cmp, ...)                                                                \
  FORM(name) {                                                                                   \
    TValue* l = sp + 1;                                                                          \
    if (BROVA_UNLIKELY(avail < 2 || l->kind != vtInt || sp->kind != vtInt)) goto op_##cmp;       \
    avail -= 2;                                                                                  \
    const bool t = REL_##cmp(l->i, sp->i);                                                       \
    sp += 2;                                                                                     \
    ++pc;                                                                                        \
    if (!t) JUMP_COUNTED();                                                                      \
    NEXT_COUNTED(8);                                                                             \
  }

// An assignment statement: the value moves into the slot and nothing stays.
#define AssignStatement_FORM(name, ...)                                                          \
  FORM(name) {                                                                                   \
    if (BROVA_UNLIKELY(avail < 1 || sp[1].kind != vtRef)) goto op_Subst;                         \
    --avail;                                                                                     \
    TValue* slot = reinterpret_cast<TValue*>(hb + sp[1].u);                                      \
    uint64_t old = WordOf(slot);                                                                 \
    PutWord(slot, WordOf(sp));                                                                   \
    sp += 2;                                                                                     \
    ++pc; /* a failing release finds the process at the Pop, as before */                        \
    RELEASE_W(old);                                                                              \
    NEXT(4);                                                                                     \
  }
// `x += y;` and `x -= y;` of integers: the reference popped holds no count.
#define UpdateStatement_FORM(name, O, ...)                                                       \
  FORM(name) {                                                                                   \
    if (BROVA_UNLIKELY(avail < 2 || sp[1].kind != vtRef || sp[0].kind != vtInt))                 \
      goto op_##O##Subst;                                                                        \
    TValue* t = reinterpret_cast<TValue*>(hb + sp[1].u);                                         \
    if (BROVA_UNLIKELY(t->kind != vtInt)) goto op_##O##Subst;                                    \
    avail -= 2;                                                                                  \
    INT_##O(t->u, sp[0].u, r, op_##O##Subst)                                                     \
    PutWord(t, IntWord(r));                                                                      \
    sp += 2;                                                                                     \
    NEXT_COUNTED(8);                                                                             \
  }

// `x = y;` of two locals.
#define LocalCopy_FORM(name, ...)                                                                \
  FORM(name) {                                                                                   \
    if (BROVA_UNLIKELY(avail < 3)) goto op_LocalValPtr;                                          \
    avail -= 3;                                                                                  \
    TValue* local = LOCAL(pc[1]);                                                                \
    uint64_t w = WordOf(LOCAL(pc[3]));                                                           \
    ADDREF_W(w);                                                                                 \
    uint64_t old = WordOf(local);                                                                \
    PutWord(local, w);                                                                           \
    pc += 6; /* where the assignment leaves it: at the Pop, already counted */                   \
    RELEASE_W(old);                                                                              \
    NEXT(4);                                                                                     \
  }
// `x += c;`, `x -= y;` ... of an integer local and an integer, and in the Jump variants
// the loop's step going back to its test.
#define LocalUpdate_FORM(name, K, J, O, ...) LOCAL_UPDATE_##J(name, K, O)
#define LOCAL_UPDATE_Jump(name, K, O)                                                            \
  FORM(name) {                                                                                   \
    if (BROVA_UNLIKELY(avail < 5)) goto f_LocalUpdate_##K##_##O;                                 \
    TValue* local = LOCAL(pc[1]);                                                                \
    TAKE_##K(2, x, op_LocalValPtr)                                                               \
    if (BROVA_UNLIKELY(local->kind != vtInt)) goto op_LocalValPtr;                               \
    avail -= 5;                                                                                  \
    INT_##O(local->u, x, r, op_LocalValPtr)                                                      \
    PutWord(local, IntWord(r));                                                                  \
    pc += 7;                                                                                     \
    JUMP_COUNTED();                                                                              \
  }
#define LOCAL_UPDATE_NoJump(name, K, O)                                                          \
  FORM(name) {                                                                                   \
    if (BROVA_UNLIKELY(avail < 4)) goto op_LocalValPtr;                                          \
    TValue* local = LOCAL(pc[1]);                                                                \
    TAKE_##K(2, x, op_LocalValPtr)                                                               \
    if (BROVA_UNLIKELY(local->kind != vtInt)) goto op_LocalValPtr;                               \
    avail -= 4;                                                                                  \
    INT_##O(local->u, x, r, op_LocalValPtr)                                                      \
    PutWord(local, IntWord(r));                                                                  \
    NEXT_COUNTED(28);                                                                            \
  }

// A statement's start: the reference to a local and an operand's value, pushed as the two
// instructions push them.
#define PUSH_C(at) const uint64_t w = (pc[(at) + 1] & 0xFF) | uint64_t(pc[(at) + 2]) << 32;
#define PEEK_L(at) const uint64_t w = WordOf(LOCAL(pc[(at) + 1]));
#define PEEK_A(at)                                                                               \
  const uint32_t n = pc[(at) + 1];                                                               \
  const uint64_t w = n < static_cast<uint32_t>(FRAME->argc) ? WordOf(ARG(n)) : uint64_t(vtNull);
#define PUSH_L(at) PEEK_L(at) ADDREF_W(w);
#define PUSH_A(at) PEEK_A(at) ADDREF_W(w);
#define RefOperand_FORM(name, K, ...)                                                            \
  FORM(name) {                                                                                   \
    if (BROVA_UNLIKELY(avail < 2)) goto op_LocalValPtr;                                          \
    avail -= 2;                                                                                  \
    PUSH_##K(2)                                                                                  \
    sp[-1] = RefValue(ADDR(LOCAL(pc[1])));                                                       \
    sp -= 2;                                                                                     \
    PutWord(sp, w);                                                                              \
    NEXT_COUNTED(20);                                                                            \
  }

// A field of the object in a local or an argument, found by the name's cache: the
// reference or the value takes the object's place at once, so its count does not move
// (one at -1 is left to the instructions, which report it).
#define OperandField_FORM(name, K, D, ...)                                                       \
  FORM(name) {                                                                                   \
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
    if (form_param::D == form_param::Value) {                                                    \
      const uint64_t v = WordOf(&o->fields[cache]);                                              \
      ADDREF_W(v);                                                                               \
      PutWord(--sp, v);                                                                          \
    } else {                                                                                     \
      *--sp = RefValue(ADDR(&o->fields[cache]));                                                 \
    }                                                                                            \
    NEXT_COUNTED(form_param::D == form_param::Value ? 28 : 24);                                  \
  }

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
#define ShortCall_FORM(name, K, N, ...)                                                          \
  FORM(name) {                                                                                   \
    if ((form_param::N) >= 1) {                                                                  \
      const TCallPlan& plan = PlanAt(ADDR(pc));                                                  \
      if (plan.site == ADDR(pc) && plan.form == kForm_##name && fp != hb &&                      \
          avail >= plan.steps && reinterpret_cast<uint8_t*>(sp) - stackLow >= plan.room) {       \
        const TPlannedRan ran = plan.run(plan, pc, fp, self, avail);                             \
        avail -= ran.steps;                                                                      \
        if (ran.outcome == kMoved) {                                                             \
          pc = reinterpret_cast<uint32_t*>(hb + static_cast<uint32_t>(ran.r));                   \
          NEXT(0);                                                                               \
        }                                                                                        \
        if (ran.outcome == kResultDropped) NEXT(12 * ((form_param::N) + 1) + 20);                \
        if (ran.outcome == kResultPushed) {                                                      \
          ADDREF_W(ran.r);                                                                       \
          PutWord(--sp, ran.r);                                                                  \
          NEXT(12 * ((form_param::N) + 1) + 16);                                                 \
        }                                                                                        \
      }                                                                                          \
    }                                                                                            \
    uint32_t* const call = pc + 3 * ((form_param::N) + 1);                                       \
    const uint32_t argCount = (form_param::N);                                                   \
    PEEK_##K(0)                                                                                  \
    const TValue recv = ValueOfWord(w);                                                          \
    const TRTTI* cls = nullptr;                                                                  \
    TNormalFunction* const target = CachedMethod(recv, call, cls);                               \
    if (BROVA_UNLIKELY(!target || OBJECT_AT(w)->refCount < 0 || fp == hb)) goto FIRST_##K;       \
    TfObject* const obj = OBJECT_AT(w);                                                          \
    const HeapAddr site = ADDR(pc);                                                              \
    LeafBody leaf = nullptr;                                                                     \
    const TFrameShape* const shape = ShortForm(                                                  \
        target, cls,                                                                             \
        reinterpret_cast<uint8_t*>(sp - ((form_param::N) + 1)) - sizeof(TFrame) - stackLow,      \
        avail - ((form_param::N) + 1), leaf);                                                    \
    if (!shape) {                                                                                \
      /* A method without a short form: the site goes back to single instructions. */            \
      if (!HasShortForm(target)) SET_PLAIN(pc);                                                  \
      goto FIRST_##K;                                                                            \
    }                                                                                            \
    const TForwarder* const fw = &shape->forward;                                                \
    const int32_t steps = static_cast<int32_t>((form_param::N) + 1 + shape->forwardSteps);       \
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
          kForm_##name,                                                                          \
          tail,                                                                                  \
          pop,                                                                                   \
          tailArg,                                                                               \
          obj->cls,                                                                              \
          call[3],                                                                               \
          g_bindingEpoch,                                                                \
          fw->operand[0].a,                                                                      \
          steps + pop,                                                                           \
          shape->dynamicReserve + int64_t(sizeof(TFrame)) + 8 * ((form_param::N) + 1),           \
          PlannedRunOf<form_param::K>(listOp, callShape, (form_param::N), pc)};                  \
    }                                                                                            \
    uint64_t args[(form_param::N) + 1];                                                          \
    for (uint32_t k = 0; k != (form_param::N); ++k) {                                            \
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
    for (uint32_t k = 0; k != (form_param::N); ++k)                                              \
      settled &= listOp != ListOp::None || !UNCOUNTABLE(args[k]);                                \
    if (BROVA_UNLIKELY(!settled)) {                                                              \
      /* The native left a count below zero: the cells as the pushes would have left them,  */  \
      /* for the Ret's releases to report it.                                               */  \
      receiver = sp - 1;                                                                         \
      PutWord(receiver, w);                                                                      \
      ADDREF_W(w);                                                                               \
      for (uint32_t k = 0; k != (form_param::N); ++k) {                                          \
        PutWord(receiver - 1 - k, args[k]);                                                      \
        ADDREF_W(args[k]);                                                                       \
      }                                                                                          \
      sp = receiver - (form_param::N);                                                           \
      pc = call;                                                                                 \
      shortResult = r;                                                                           \
      goto short_return;                                                                         \
    }                                                                                            \
    if (call[4] == Op_Pop && avail >= 1 && !UNCOUNTABLE(r)) {                                    \
      --avail;                                                                                   \
      NEXT(12 * ((form_param::N) + 1) + 20);                                                     \
    }                                                                                            \
    ADDREF_W(r);                                                                                 \
    PutWord(--sp, r);                                                                            \
    NEXT(12 * ((form_param::N) + 1) + 16);                                                       \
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

#if defined(__GNUC__)
  // The map's byte of the word at pc is at formOf + pc / 4: the heap's base is page-aligned.
  const uintptr_t formOf =
      reinterpret_cast<uintptr_t>(g_decodeMap) - (reinterpret_cast<uintptr_t>(hb) >> 2);
  // By decode map entry: the undecoded, the plain handlers by opcode, the fused forms.
  static const void* const kLabels[] = {
      &&op_Undecoded, BROVA_OPCODES(BROVA_PLAIN_LABEL) && op_Invalid,
      BROVA_FUSED_FORMS(BROVA_FORM_LABEL)};
  static_assert(sizeof kLabels / sizeof kLabels[0] == kFormCount);
  // The table's address hidden from the optimiser, so that it is formed once and not again
  // at every dispatch (which measured a few host instructions more per instruction).
  const void* const* labels = kLabels;
  asm("" : "+r"(labels));
  DISPATCH();
  // Code that was never decoded (or the inner instruction of a fused pair, reached by a jump)
  // runs by its opcode word.
op_Undecoded: {
  uint32_t op_ = *pc;
  goto* labels[kPlain + (op_ < kOpcodeCount ? op_ : kOpcodeCount)];
}
#else
  for (;;) {
    if (--avail < 0) goto slice_done;
    switch (*pc) {
#endif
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
  ARITHMETIC(Add, +)
  ARITHMETIC(Sub, -)
  ARITHMETIC(Mul, *)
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

  COMPARISON(GT)
  COMPARISON(GTE)
  COMPARISON(LT)
  COMPARISON(LTE)
  COMPARISON(EQ)
  COMPARISON(NEQ)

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

  // The fused forms, each from its family's macro above.
  BROVA_FUSED_FORMS(BROVA_FORM_HANDLER)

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
}

} // namespace brova::detail
