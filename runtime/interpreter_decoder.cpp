// The decoder: it fills a code block's decode map once, before the block first runs, with
// the form each instruction begins (see runtime/interpreter_forms.h).
#include <climits>
#include <cstring>

#include "runtime/class_record.h"
#include "runtime/interpreter.h"
#include "runtime/interpreter_forms.h"
#include "runtime/script_heap.h"

namespace brova::detail {
namespace {

using F = TFormFamily;

// Add, Sub, Mul and Mod as their form parameters; -1 for any other opcode.
constexpr int32_t IntOpIndex(uint32_t op) {
  return op == Op_Mod ? form_param::Mod
         : op - Op_Add <= Op_Mul - Op_Add ? static_cast<int32_t>(op - Op_Add)
                                          : -1;
}
static_assert(form_param::Sub == Op_Sub - Op_Add && form_param::Mul == Op_Mul - Op_Add);
constexpr bool IsComparison(uint32_t op) { return op - Op_GT <= Op_NEQ - Op_GT; }

// A fused form, or the plain handler of `first` where the list has no such form.
uint8_t FusedOr(uint8_t form, uint32_t first) {
  return form != kUndecoded ? form : static_cast<uint8_t>(kPlain + first);
}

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
  auto form = [first](F family, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0,
                      uint32_t p4 = 0) { return FusedOr(FormOf(family, p1, p2, p3, p4), first); };
  if (first == Op_LocalValPtr_Deref || first == Op_ArgValPtr_Deref) {
    uint32_t n = 0, call = at + 12;
    while (n < 2 && OperandKind(op(call)) >= 0) {
      ++n;
      call += 12;
    }
    // An instruction after the call, so the handler may look at it.
    if (op(call) == Op_DCall && w[call / 4 + 1] == n && op(call + 16) != UINT32_MAX)
      return form(F::ShortCall, OperandKind(first), n);
  }
  if (int32_t k = OperandKind(first); k >= 0) {
    const uint32_t second = op(at + 12);
    if (int32_t o = IntOpIndex(second); o >= 0) {
      if (op(at + 16) == Op_Subst && op(at + 20) == Op_Pop) return form(F::OperandAssign, k, o);
      const int32_t o2 = op(at + 16) == Op_Push ? IntOpIndex(op(at + 28)) : -1;
      if (o < 2 && o2 >= 0 && op(at + 32) == Op_Subst && op(at + 36) == Op_Pop)
        return form(F::OperandThenConstantAssign, k, o, o2);
      return form(F::OperandOp, k, o);
    }
    if (IsComparison(second) && op(at + 16) == Op_JumpZero) return form(F::OperandTest, k);
    if (k > 0 && (second == Op_DMemberValPtr || second == Op_DMemberValPtr_Deref))
      return form(F::OperandField, k, second == Op_DMemberValPtr_Deref);
    if (int32_t k2 = OperandKind(second); k2 >= 0) {
      const uint32_t third = op(at + 24);
      if (int32_t o = IntOpIndex(third); o >= 0) {
        const uint32_t fourth = op(at + 28);
        if (k > 0 && (fourth == Op_Add || fourth == Op_Sub))
          return form(F::Accumulate, k, k2, o, IntOpIndex(fourth));
        return form(F::TwoOperandOp, k, k2, o);
      }
      if (IsComparison(third) && op(at + 28) == Op_JumpZero)
        return k == 0 ? form(F::TwoOperandTest, k, k2) : form(F::LoopTest, k, k2, third - Op_GT);
    }
  }
  if (IsComparison(first) && op(at + 4) == Op_JumpZero) return form(F::Test, first - Op_GT);
  if ((first == Op_Subst || first == Op_AddSubst || first == Op_SubSubst) &&
      op(at + 4) == Op_Pop) {
    if (first == Op_Subst) return form(F::AssignStatement);
    return form(F::UpdateStatement, first == Op_SubSubst ? form_param::Sub : form_param::Add);
  }
  if (first == Op_LocalValPtr && op(at + 24) == Op_Pop) {
    const uint32_t operand = op(at + 8), assign = op(at + 20);
    if (operand == Op_LocalValPtr_Deref && assign == Op_Subst) return form(F::LocalCopy);
    if ((operand == Op_Push || operand == Op_LocalValPtr_Deref) &&
        (assign == Op_AddSubst || assign == Op_SubSubst))
      return form(F::LocalUpdate, OperandKind(operand),
                  op(at + 28) == Op_Jump ? form_param::Jump : form_param::NoJump,
                  assign == Op_SubSubst ? form_param::Sub : form_param::Add);
  }
  if (first == Op_LocalValPtr)
    if (int32_t k = OperandKind(op(at + 8)); k >= 0) return form(F::RefOperand, k);
  return static_cast<uint8_t>(kPlain + first);
}

} // namespace

bool LoopStepAt(const uint32_t* step, const uint32_t* body) {
  const TFormKey* update = FormKey(*heap::DecodeEntries(HeapAddrOf(step)));
  if (!update || update->family != F::LocalUpdate || update->p[1] != form_param::Jump)
    return false;
  const uint32_t* const test = reinterpret_cast<const uint32_t*>(
      reinterpret_cast<const uint8_t*>(step + 7) + static_cast<int32_t>(step[8]));
  const TFormKey* loop = FormKey(*heap::DecodeEntries(HeapAddrOf(test)));
  return loop && loop->family == F::LoopTest && test + 9 == body;
}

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

} // namespace brova::detail
