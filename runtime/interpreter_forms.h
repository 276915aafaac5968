// The decode map's entries. Decoding gives each instruction of a runnable block one byte:
// its plain handler (the instruction alone), or a fused form, whose handler runs the
// statement, test or operation the instruction begins, several instructions in one pass
// when the values allow (each still counted); the instructions of a form were checked once
// at decoding, so its handler checks only values.
//
// Every fused form is one entry of BROVA_FUSED_FORMS; the enum of entries, the decoder's
// lookup, the loop's label table and its handlers are all expanded from that list.
#pragma once
#include <cstdint>

#include "runtime/opcodes.h"

namespace brova::detail {

// Operand instructions by kind: a constant (Push), a local (LocalValPtr_Deref) and an
// argument (ArgValPtr_Deref) as 0, 1 and 2; -1 for any other opcode. Each is 12 bytes.
constexpr int32_t OperandKind(uint32_t op) {
  return op == Op_Push ? 0 : op == Op_LocalValPtr_Deref ? 1 : op == Op_ArgValPtr_Deref ? 2 : -1;
}

// The parameters a form is written with; `_` fills the unused ones.
namespace form_param {
inline constexpr uint8_t _ = 0;
// Operand kinds, as OperandKind numbers them.
inline constexpr uint8_t C = 0, L = 1, A = 2;
// Integer operations (Div, whose integer result may be a float, has no form).
inline constexpr uint8_t Add = 0, Sub = 1, Mul = 2, Mod = 3;
// Comparisons, in opcode order.
inline constexpr uint8_t GT = 0, GTE = 1, LT = 2, LTE = 3, EQ = 4, NEQ = 5;
// Whether a loop's Jump follows a local's update.
inline constexpr uint8_t NoJump = 0, Jump = 1;
// A field's reference or its value.
inline constexpr uint8_t Ref = 0, Value = 1;
// Operands a short call passes as its arguments.
inline constexpr uint8_t N0 = 0, N1 = 1, N2 = 2;
} // namespace form_param
static_assert(form_param::C == OperandKind(Op_Push) &&
              form_param::L == OperandKind(Op_LocalValPtr_Deref) &&
              form_param::A == OperandKind(Op_ArgValPtr_Deref));
static_assert(form_param::LT == Op_LT - Op_GT && form_param::NEQ == Op_NEQ - Op_GT);

// X(name, family, p1, p2, p3, p4): the form whose handler is f_<name>, expanded by the
// loop's <family>_FORM(name, p1, p2, p3, p4). K is an operand kind, O an integer operation
// and a test is a comparison followed by its JumpZero.
#define BROVA_FUSED_FORMS(X)                                                                  \
  BROVA_OPERAND_FORMS(X, C) BROVA_OPERAND_FORMS(X, L) BROVA_OPERAND_FORMS(X, A)               \
  /* Push, O, Subst, Pop after `top + a` or `top - a`: `... = (top + a) O c;` */              \
  BROVA_EACH_OP2(X, KCA_C_Add, OperandThenConstantAssign, C, Add)                             \
  BROVA_EACH_OP2(X, KCA_C_Sub, OperandThenConstantAssign, C, Sub)                             \
  BROVA_EACH_OP2(X, KCA_L_Add, OperandThenConstantAssign, L, Add)                             \
  BROVA_EACH_OP2(X, KCA_L_Sub, OperandThenConstantAssign, L, Sub)                             \
  BROVA_EACH_OP2(X, KCA_A_Add, OperandThenConstantAssign, A, Add)                             \
  BROVA_EACH_OP2(X, KCA_A_Sub, OperandThenConstantAssign, A, Sub)                             \
  /* `a O b` (`i * j`), a a constant */                                                       \
  BROVA_EACH_OP2(X, KKO_CC, TwoOperandOp, C, C) BROVA_EACH_OP2(X, KKO_CL, TwoOperandOp, C, L) \
  BROVA_EACH_OP2(X, KKO_CA, TwoOperandOp, C, A)                                               \
  /* `c < b` deciding a jump, c a constant */                                                 \
  X(KKJ_CC, TwoOperandTest, C, C, _, _) X(KKJ_CL, TwoOperandTest, C, L, _, _)                 \
  X(KKJ_CA, TwoOperandTest, C, A, _, _)                                                       \
  /* `a < b` deciding a jump (a loop's test), a a local or an argument */                     \
  BROVA_EACH_COMPARISON2(X, Loop_LC, LoopTest, L, C)                                          \
  BROVA_EACH_COMPARISON2(X, Loop_LL, LoopTest, L, L)                                          \
  BROVA_EACH_COMPARISON2(X, Loop_LA, LoopTest, L, A)                                          \
  BROVA_EACH_COMPARISON2(X, Loop_AC, LoopTest, A, C)                                          \
  BROVA_EACH_COMPARISON2(X, Loop_AL, LoopTest, A, L)                                          \
  BROVA_EACH_COMPARISON2(X, Loop_AA, LoopTest, A, A)                                          \
  /* `a O b`, a a local or an argument */                                                     \
  BROVA_EACH_OP2(X, KKO_LC, TwoOperandOp, L, C) BROVA_EACH_OP2(X, KKO_LL, TwoOperandOp, L, L) \
  BROVA_EACH_OP2(X, KKO_LA, TwoOperandOp, L, A) BROVA_EACH_OP2(X, KKO_AC, TwoOperandOp, A, C) \
  BROVA_EACH_OP2(X, KKO_AL, TwoOperandOp, A, L) BROVA_EACH_OP2(X, KKO_AA, TwoOperandOp, A, A) \
  /* `top + a O b`, `top - a O b` (`s + i * j`), a a local or an argument */                  \
  BROVA_ACCUMULATE(X, L, C) BROVA_ACCUMULATE(X, L, L) BROVA_ACCUMULATE(X, L, A)               \
  BROVA_ACCUMULATE(X, A, C) BROVA_ACCUMULATE(X, A, L) BROVA_ACCUMULATE(X, A, A)               \
  /* a comparison of the two values on top deciding a jump */                                 \
  BROVA_EACH_COMPARISON0(X, Test, Test)                                                       \
  /* Subst Pop, AddSubst Pop, SubSubst Pop */                                                 \
  X(AssignStatement, AssignStatement, _, _, _, _)                                             \
  X(AddStatement, UpdateStatement, Add, _, _, _)                                              \
  X(SubStatement, UpdateStatement, Sub, _, _, _)                                              \
  /* LocalValPtr, LocalValPtr_Deref, Subst, Pop: `x = y;` */                                  \
  X(LocalCopy, LocalCopy, _, _, _, _)                                                         \
  /* `x += c;`, `x -= y;` of a local as a loop's step (a Jump follows), and alone */          \
  X(LocalUpdateJump_C_Add, LocalUpdate, C, Jump, Add, _)                                      \
  X(LocalUpdate_C_Add, LocalUpdate, C, NoJump, Add, _)                                        \
  X(LocalUpdateJump_C_Sub, LocalUpdate, C, Jump, Sub, _)                                      \
  X(LocalUpdate_C_Sub, LocalUpdate, C, NoJump, Sub, _)                                        \
  X(LocalUpdateJump_L_Add, LocalUpdate, L, Jump, Add, _)                                      \
  X(LocalUpdate_L_Add, LocalUpdate, L, NoJump, Add, _)                                        \
  X(LocalUpdateJump_L_Sub, LocalUpdate, L, Jump, Sub, _)                                      \
  X(LocalUpdate_L_Sub, LocalUpdate, L, NoJump, Sub, _)                                        \
  /* LocalValPtr and an operand, a statement's start */                                       \
  X(RefOperand_C, RefOperand, C, _, _, _) X(RefOperand_L, RefOperand, L, _, _, _)             \
  X(RefOperand_A, RefOperand, A, _, _, _)                                                     \
  /* a field of a local or an argument by name, `p.x` */                                      \
  X(Field_L, OperandField, L, Ref, _, _) X(FieldValue_L, OperandField, L, Value, _, _)        \
  X(Field_A, OperandField, A, Ref, _, _) X(FieldValue_A, OperandField, A, Value, _, _)        \
  /* a call on a local or an argument whose N operands (at most two) are its arguments,    */ \
  /* `r.m(a, b)`; when a Pop follows, the statement `r.m(a, b);`                           */ \
  X(ShortCall_L0, ShortCall, L, N0, _, _) X(ShortCall_L1, ShortCall, L, N1, _, _)             \
  X(ShortCall_L2, ShortCall, L, N2, _, _) X(ShortCall_A0, ShortCall, A, N0, _, _)             \
  X(ShortCall_A1, ShortCall, A, N1, _, _) X(ShortCall_A2, ShortCall, A, N2, _, _)

// The forms that begin with an operand of kind K: `top O operand` (`x + 1`), `top < operand`
// deciding a jump, `... = top O operand;`.
#define BROVA_OPERAND_FORMS(X, K)                                                             \
  BROVA_EACH_OP1(X, KO_##K, OperandOp, K)                                                     \
  X(KJ_##K, OperandTest, K, _, _, _)                                                          \
  BROVA_EACH_OP1(X, KA_##K, OperandAssign, K)

// Forms of a family that differ only in their last parameter: an integer operation or a
// comparison after one or two given parameters (or none).
#define BROVA_EACH_OP1(X, name, family, p1)                                                   \
  X(name##_Add, family, p1, Add, _, _) X(name##_Sub, family, p1, Sub, _, _)                    \
  X(name##_Mul, family, p1, Mul, _, _) X(name##_Mod, family, p1, Mod, _, _)
#define BROVA_EACH_OP2(X, name, family, p1, p2)                                               \
  X(name##_Add, family, p1, p2, Add, _) X(name##_Sub, family, p1, p2, Sub, _)                  \
  X(name##_Mul, family, p1, p2, Mul, _) X(name##_Mod, family, p1, p2, Mod, _)
#define BROVA_EACH_COMPARISON0(X, name, family)                                               \
  X(name##_GT, family, GT, _, _, _) X(name##_GTE, family, GTE, _, _, _)                        \
  X(name##_LT, family, LT, _, _, _) X(name##_LTE, family, LTE, _, _, _)                        \
  X(name##_EQ, family, EQ, _, _, _) X(name##_NEQ, family, NEQ, _, _, _)
#define BROVA_EACH_COMPARISON2(X, name, family, p1, p2)                                       \
  X(name##_GT, family, p1, p2, GT, _) X(name##_GTE, family, p1, p2, GTE, _)                    \
  X(name##_LT, family, p1, p2, LT, _) X(name##_LTE, family, p1, p2, LTE, _)                    \
  X(name##_EQ, family, p1, p2, EQ, _) X(name##_NEQ, family, p1, p2, NEQ, _)
// `top + a O b` then `top - a O b` for each O.
#define BROVA_ACCUMULATE(X, K1, K2)                                                           \
  X(Acc_##K1##K2##_Add_Add, Accumulate, K1, K2, Add, Add)                                     \
  X(Acc_##K1##K2##_Add_Sub, Accumulate, K1, K2, Add, Sub)                                     \
  X(Acc_##K1##K2##_Sub_Add, Accumulate, K1, K2, Sub, Add)                                     \
  X(Acc_##K1##K2##_Sub_Sub, Accumulate, K1, K2, Sub, Sub)                                     \
  X(Acc_##K1##K2##_Mul_Add, Accumulate, K1, K2, Mul, Add)                                     \
  X(Acc_##K1##K2##_Mul_Sub, Accumulate, K1, K2, Mul, Sub)                                     \
  X(Acc_##K1##K2##_Mod_Add, Accumulate, K1, K2, Mod, Add)                                     \
  X(Acc_##K1##K2##_Mod_Sub, Accumulate, K1, K2, Mod, Sub)

// The families: a handler macro each in the loop, and the decoder's name for a form.
enum class TFormFamily : uint8_t {
  OperandOp,
  OperandTest,
  TwoOperandOp,
  TwoOperandTest,
  Test,
  AssignStatement,
  UpdateStatement,
  LocalCopy,
  LocalUpdate,
  RefOperand,
  OperandAssign,
  Accumulate,
  LoopTest,
  OperandThenConstantAssign,
  OperandField,
  ShortCall,
  Count
};

// The decode map's entries: 0 for an instruction not decoded, then the plain handlers by
// opcode (kPlain + kOpcodeCount: an invalid opcode), then the fused forms in list order.
enum TForm : uint32_t {
  kUndecoded = 0,
  kPlain = 1,
  kInvalidOpcode = kPlain + kOpcodeCount,
#define BROVA_FORM_ENUM(name, family, p1, p2, p3, p4) kForm_##name,
  BROVA_FUSED_FORMS(BROVA_FORM_ENUM)
#undef BROVA_FORM_ENUM
  kFormCount
};
static_assert(kFormCount <= 256, "a decode map entry is one byte");
inline constexpr uint32_t kFirstFusedForm = kInvalidOpcode + 1;

// A fused form's family and parameters.
struct TFormKey {
  TFormFamily family;
  uint8_t p[4];
};
inline constexpr uint32_t kFusedFormCount = kFormCount - kFirstFusedForm;
inline constexpr TFormKey kFusedFormKeys[kFusedFormCount] = {
#define BROVA_FORM_KEY(name, family, p1, p2, p3, p4)                                          \
  {TFormFamily::family, {form_param::p1, form_param::p2, form_param::p3, form_param::p4}},
    BROVA_FUSED_FORMS(BROVA_FORM_KEY)
#undef BROVA_FORM_KEY
};

// The decoder's lookup: family and parameters to form, kUndecoded where the list has none
// (that instruction then dispatches on its opcode word, as undecoded code does).
inline constexpr uint32_t kFormParamRange = 6;
struct TFormLookup {
  uint8_t form[uint32_t(TFormFamily::Count)][kFormParamRange][kFormParamRange]
              [kFormParamRange][kFormParamRange] = {};
  bool sound = true; // every key within range, and no two forms with one key
};
constexpr TFormLookup MakeFormLookup() {
  TFormLookup t;
  for (uint32_t k = 0; k < kFusedFormCount; ++k) {
    const TFormKey& key = kFusedFormKeys[k];
    for (uint8_t q : key.p)
      if (q >= kFormParamRange) t.sound = false;
    if (!t.sound) break;
    uint8_t& e = t.form[uint32_t(key.family)][key.p[0]][key.p[1]][key.p[2]][key.p[3]];
    if (e != kUndecoded) t.sound = false;
    e = static_cast<uint8_t>(kFirstFusedForm + k);
  }
  return t;
}
inline constexpr TFormLookup kFormLookup = MakeFormLookup();
static_assert(kFormLookup.sound, "two fused forms share a family and parameters");

constexpr uint8_t FormOf(TFormFamily family, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0,
                         uint32_t p4 = 0) {
  if (p1 >= kFormParamRange || p2 >= kFormParamRange || p3 >= kFormParamRange ||
      p4 >= kFormParamRange)
    return kUndecoded;
  return kFormLookup.form[uint32_t(family)][p1][p2][p3][p4];
}

// Every form of the list is found again by its family and parameters.
constexpr bool FormsAgree() {
  for (uint32_t k = 0; k < kFusedFormCount; ++k) {
    const TFormKey& key = kFusedFormKeys[k];
    if (FormOf(key.family, key.p[0], key.p[1], key.p[2], key.p[3]) != kFirstFusedForm + k)
      return false;
  }
  return true;
}
static_assert(FormsAgree());

// The family and parameters of `form`; null for a plain entry.
constexpr const TFormKey* FormKey(uint32_t form) {
  return form >= kFirstFusedForm && form < kFormCount ? &kFusedFormKeys[form - kFirstFusedForm]
                                                       : nullptr;
}

// Whether the decoding found at `step` a loop's step `x += c;` (or `x -= y;`) going back
// to a loop's test `a < b` whose body starts at `body`: the loop a planned call at `body`,
// followed by its Pop, runs round by itself.
bool LoopStepAt(const uint32_t* step, const uint32_t* body);

} // namespace brova::detail
