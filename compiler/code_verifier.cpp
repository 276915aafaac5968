/*
 * Checks compiled script code in two passes. CheckCodeShape walks the word stream one instruction
 * at a time and marks, per word, where top-level instructions and the inner parts of fused ones
 * begin. It then uses those marks to reject jumps and symbol offsets that land anywhere else.
 * CheckLinkedCode runs on linked code: every instruction of a recorded kind needs a matching
 * symbol element, and operands naming symbols, functions or classes are checked against the
 * runtime tables. Some operand words are zeroed, and the code's stack analysis then decides
 * whether it is runnable.
 */
#include "compiler/code_verifier.h"

#include <set>
#include <utility>
#include <vector>

#include "runtime/class_record.h"
#include "runtime/code.h"
#include "runtime/symbols.h"

namespace brova {
namespace {

// The per-word marks: kNoStart for operand words, kTopStart where the instruction walk began an
// instruction, and kInnerStart for a component opcode held inside a fused instruction.
enum : uint8_t { kNoStart = 0, kTopStart = 1, kInnerStart = 2 };

// The words inside a fused instruction still hold the instructions it was fused from; a
// jump may land on them.
bool MarkInner(const uint32_t* w, uint32_t at, std::vector<uint8_t>& start) {
  // Offsets are bytes from the fused instruction's start, so they are divided by 4 to index words.
  // For example, Op_PushThis_SMemberValPtr at byte 40 needs Op_SMemberValPtr in word 11; any other
  // word there makes the code malformed.
  auto inner = [&](uint32_t offset, uint32_t op) {
    if (w[(at + offset) / 4] != op) return false;
    start[(at + offset) / 4] = kInnerStart;
    return true;
  };
  // Opcodes that are not fused have nothing inside to mark, so they pass.
  switch (w[at / 4]) {
  case Op_PushThis_SMemberValPtr: return inner(4, Op_SMemberValPtr);
  case Op_PushThis_SMemberValPtr_Deref: return inner(4, Op_SMemberValPtr) && inner(12, Op_Deref);
  case Op_LocalValPtr_Deref:
  case Op_ArgValPtr_Deref: return inner(8, Op_Deref);
  case Op_DMemberValPtr_Deref:
  case Op_Push_Deref: return inner(12, Op_Deref);
  default: return true;
  }
}

// These opcodes carry a signed byte displacement from their own start in their first operand word.
bool IsJump(uint32_t op) {
  return op == Op_Jump || op == Op_JumpZero || op == Op_Jump_And || op == Op_Jump_Or ||
         op == Op_DoForIn;
}

// The instructions a symbol element of this kind may name.
bool KindFits(uint32_t kind, uint32_t op) {
  // A fused opcode fits the kind of the plain instruction it begins with, so an Op_Push element
  // may point at Op_Push_Deref. An unknown kind fits nothing.
  switch (kind) {
  case Op_Push: return op == Op_Push || op == Op_Push_Deref;
  case Op_DMemberValPtr: return op == Op_DMemberValPtr || op == Op_DMemberValPtr_Deref;
  case Op_SMemberValPtr:
  case Op_DCall:
  case Op_SCall:
  case Op_SuperCall:
  case Op_NativeCall:
  case Op_Constructor:
  case Op_Is: return op == kind;
  default: return false;
  }
}

// The opcode whose symbol element must cover an instruction, or Op_Halt for none.
uint32_t RecordedKind(uint32_t op) {
  // Op_Push and the fused this-member forms map to Op_Halt here. The fused forms are covered
  // through their inner word at offset 4.
  switch (op) {
  case Op_DMemberValPtr:
  case Op_DMemberValPtr_Deref: return Op_DMemberValPtr;
  case Op_SMemberValPtr:
  case Op_DCall:
  case Op_SCall:
  case Op_SuperCall:
  case Op_NativeCall:
  case Op_Constructor:
  case Op_Is: return op;
  default: return Op_Halt;
  }
}

} // namespace

bool CheckCodeShape(const uint32_t* w, uint32_t size, const TSymInfoList& symbols) {
  // Rejects an empty stream, or one whose byte size is not a whole number of 4-byte words.
  if (size == 0 || size % 4 != 0) return false;
  std::vector<uint8_t> start(size / 4, kNoStart);
  uint32_t last = 0;
  for (uint32_t at = 0; at < size;) {
    uint32_t n = InstructionSize(w, at, size);
    // InstructionSize gives 0 for an unusable instruction, which ends the check.
    if (n == 0) return false;
    start[at / 4] = kTopStart;
    if (!MarkInner(w, at, start)) return false;
    if (w[at / 4] == Op_PushString) {
      // The length word counts a terminating NUL, and the bytes start at byte 8 of the
      // instruction. With len 3 the byte at at+10 must be 0.
      uint32_t len = w[at / 4 + 1];
      if (len == 0 || reinterpret_cast<const uint8_t*>(w)[at + 8 + len - 1] != 0) return false;
    }
    last = at;
    at += n;
  }
  // The final instruction must be Op_Halt, so execution running straight through cannot fall off
  // the end.
  if (w[last / 4] != Op_Halt) return false;
  // This pass runs after every start is known, because jumps may point forward. Operand words that
  // happen to equal a jump opcode are skipped because they are not kTopStart.
  for (uint32_t at = 0; at < size; at += 4) {
    if (start[at / 4] != kTopStart || !IsJump(w[at / 4])) continue;
    // The signed displacement is widened to 64 bits so it cannot wrap. A jump at 16 with
    // displacement -8 targets 8, which must be a top-level or inner start.
    int64_t target = int64_t(at) + static_cast<int32_t>(w[at / 4 + 1]);
    if (target < 0 || target >= size || target % 4 != 0 || start[target / 4] == kNoStart)
      return false;
  }
  for (const TSymInfoList::TElem e : symbols.Elems()) {
    for (int32_t off : e.offsets) {
      if (off < 0 || static_cast<uint32_t>(off) >= size || off % 4 != 0) return false;
      uint8_t s = start[off / 4];
      // Only a field access stands inside a fused instruction.
      if (s == kNoStart || (s == kInnerStart && e.kind != Op_SMemberValPtr)) return false;
      if (!KindFits(e.kind, w[off / 4])) return false;
    }
  }
  return true;
}

// Symbol elements are indexed by (kind, offset) so each instruction can look up its coverage.
// Named Op_Push elements mark the pushes allowed to carry a reference.
bool CheckLinkedCode(TCompiledInfo& code) {
  uint32_t* w = code.Words();
  const uint32_t size = code.size;
  std::set<std::pair<uint32_t, int32_t>> recorded; // (kind, offset)
  std::set<int32_t> slotPushes;                    // pushes relinked to a value slot
  for (const TSymInfoList::TElem e : code.symbols.Elems())
    for (int32_t off : e.offsets) {
      recorded.insert({e.kind, off});
      if (e.kind == Op_Push && !e.text.empty()) slotPushes.insert(off);
    }
  auto covered = [&](uint32_t kind, uint32_t at) {
    return recorded.count({kind, static_cast<int32_t>(at)}) != 0;
  };
  const size_t symbolCount = SymbolCount();
  for (uint32_t at = 0; at < size;) {
    uint32_t n = InstructionSize(w, at, size);
    if (n == 0) return false;
    uint32_t op = w[at / 4];
    uint32_t* operand = w + at / 4 + 1;
    uint32_t kind = RecordedKind(op);
    // An instruction of a recorded kind with no element at its own offset fails.
    if (kind != Op_Halt && !covered(kind, at)) return false;
    switch (op) {
    case Op_Push:
    case Op_Push_Deref: {
      uint32_t vkind = operand[0];
      bool number = vkind == vtNull || vkind == vtInt || vkind == vtFloat;
      // Only null, int or float constants may be pushed, unless a named Op_Push element covers
      // this push and its value kind is vtRef.
      if (!number && !(vkind == vtRef && slotPushes.count(static_cast<int32_t>(at)))) return false;
      break;
    }
    case Op_PushThis_SMemberValPtr:
    case Op_PushThis_SMemberValPtr_Deref:
      if (!covered(Op_SMemberValPtr, at + 4)) return false;
      break;
    case Op_DMemberValPtr:
    case Op_DMemberValPtr_Deref:
      // Symbol indices must be below SymbolCount. The next operand word is then cleared; for a
      // dynamic call, that is the word after the symbol.
      if (operand[0] >= symbolCount) return false;
      operand[1] = 0;
      break;
    case Op_DCall:
      if (operand[1] >= symbolCount) return false;
      operand[2] = 0;
      break;
    case Op_SuperCall: {
      // Super calls must name a script function and native calls a native one. An id that yields
      // no function fails.
      TFunction* fn = FunctionById(operand[1]);
      if (!fn || fn->IsNative()) return false;
      break;
    }
    case Op_NativeCall: {
      TFunction* fn = FunctionById(operand[1]);
      if (!fn || !fn->IsNative()) return false;
      break;
    }
    case Op_Constructor:
      if (!ClassById(operand[1])) return false;
      break;
    case Op_Is:
      if (!ClassById(operand[0])) return false;
      break;
    case Op_Point:
      // Operand 0 is accepted as naming no class.
      if (operand[0] != 0 && !ClassById(operand[0])) return false;
      break;
    default: break;
    }
    at += n;
  }
  // The stack is analysed only after every operand has passed.
  code.AnalyzeStack();
  return code.Runnable();
}

} // namespace brova
