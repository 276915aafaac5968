/*
 * Checks the stack-depth analysis that TProgWriter::Finish runs over a finished code block. Each
 * case emits instructions into a fresh writer; the TCompiledInfo it returns must report the
 * deepest operand stack any path reaches and the number of locals used. It must report
 * kUnrunnableStack when a path pops an empty stack, leaves the block, lands inside an operand,
 * runs off the end, or reaches one instruction at two depths. A second test fuses a pair of
 * instructions in place, reruns AnalyzeStack and checks that nothing it reports changes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "runtime/code.h"
#include "process_builder.h"

namespace brova {
namespace {

struct Case {
  const char* name;
  std::function<void(TProgWriter&)> body; // Op_Halt is not appended
  uint32_t maxStack;                      // kUnrunnableStack: must not run
  // Expected LocalsUsed is one more than the highest local index the code names: index 4 gives 5,
  // and indexes 0 and 1 give 2.
  uint32_t localsUsed;
};

TEST(StackAnalysis, DepthOfEveryPathAndRefusedBlocks) {
  const Case cases[] = {
      {"operands of an addition", [](TProgWriter& w) {
         w.EmitPush(IntValue(1));
         w.EmitPush(IntValue(2));
         // The depth is 1, then 2, before Op_Add folds the pair into one value, so the maximum is
         // 2.
         w.Emit(Op_Add);
         w.Emit(Op_Ret);
       }, 2, 0},
      {"a call takes its receiver and arguments", [](TProgWriter& w) {
         w.Emit(Op_PushThis);
         w.EmitPush(IntValue(1));
         w.EmitPush(IntValue(2));
         // The first operand is the argument count. The call takes the receiver and both arguments
         // (depth 3 to 1), so pushing 3 afterwards only reaches 2 and the maximum stays 3.
         w.Emit(Op_DCall, {2, Intern("f"), 0});
         w.EmitPush(IntValue(3));
         w.Emit(Op_Add);
         w.Emit(Op_Ret);
       }, 3, 0},
      {"for-in cells and the loop variable", [](TProgWriter& w) {
         // Local index 4 is what makes LocalsUsed 5. The expected maximum of 4, two above these
         // two operands, comes from the for-in instructions themselves.
         w.Emit(Op_LocalValPtr, {4});
         w.Emit(Op_PushThis);
         w.Emit(Op_InitForIn);
         int32_t loop = w.EmitJump(Op_DoForIn);
         int32_t back = w.EmitJump(Op_Jump);
         w.PatchJump(back, loop);
         w.PatchJump(loop, w.Pos());
         w.Emit(Op_ClearForIn);
         w.Emit(Op_Halt);
       }, 4, 5},
      {"the kept operand of a logical jump", [](TProgWriter& w) {
         w.EmitPush(IntValue(1));
         // Op_Jump_Or keeps its operand when it jumps and drops it when it falls through. The push
         // of 2 brings the fall-through path back to depth 1, so both paths reach Op_Ret at 1.
         int32_t j = w.EmitJump(Op_Jump_Or);
         w.EmitPush(IntValue(2));
         w.PatchJump(j, w.Pos());
         w.Emit(Op_Ret);
       }, 1, 0},
      {"an invalid opcode ends its path", [](TProgWriter& w) {
         w.EmitPush(IntValue(1));
         // The analysis knows no opcode 77. The path ends there instead of counting as running off
         // the end, so the block stays runnable with maximum 1.
         w.Emit(static_cast<TOpcode>(77));
       }, 1, 0},
      {"popping below the frame", [](TProgWriter& w) {
         w.Emit(Op_Pop);
         w.Emit(Op_Halt);
       }, kUnrunnableStack, 0},
      {"a call without its receiver", [](TProgWriter& w) {
         w.EmitPush(IntValue(1));
         // Op_SCall with one argument needs the receiver below it, which is two values, but only
         // one is on the stack.
         w.Emit(Op_SCall, {1, 0});
         w.Emit(Op_Halt);
       }, kUnrunnableStack, 0},
      {"a jump out of the block", [](TProgWriter& w) {
         w.EmitJump(Op_Jump, 4000);
         w.Emit(Op_Halt);
       }, kUnrunnableStack, 0},
      {"a jump into an operand", [](TProgWriter& w) {
         w.EmitPush(IntValue(0));
         w.EmitJump(Op_Jump, -8);
         w.Emit(Op_Halt);
       }, kUnrunnableStack, 0},
      {"running off the end", [](TProgWriter& w) { w.EmitPush(IntValue(1)); }, kUnrunnableStack, 0},
      {"a loop that grows the stack", [](TProgWriter& w) {
         // Each round pushes once more before jumping back, so the push is reached at depth 0 and
         // again at depth 1, and the block is refused.
         int32_t top = w.EmitPush(IntValue(1));
         int32_t j = w.EmitJump(Op_Jump);
         w.PatchJump(j, top);
       }, kUnrunnableStack, 0},
      {"a conditional jump back to itself pops on every round", [](TProgWriter& w) {
         w.EmitPush(IntValue(0));
         int32_t j = w.EmitJump(Op_JumpZero);
         // Op_JumpZero pops its condition. It is reached at depth 1 from the push and at depth 0
         // from itself, and a second round would pop an empty stack.
         w.PatchJump(j, j);
         w.Emit(Op_Halt);
       }, kUnrunnableStack, 0},
      {"a shallower path joins before a pop", [](TProgWriter& w) {
         w.EmitPush(IntValue(1));
         int32_t skip = w.EmitJump(Op_JumpZero);
         w.EmitPush(IntValue(2));
         // The jump path arrives at this Op_Pop at depth 0, and the fall-through path arrives at
         // depth 1 after pushing 2.
         w.PatchJump(skip, w.Emit(Op_Pop));
         w.Emit(Op_Halt);
       }, kUnrunnableStack, 0},
      {"paths of one depth join", [](TProgWriter& w) {
         w.EmitPush(IntValue(1));
         int32_t skip = w.EmitJump(Op_JumpZero);
         w.EmitPush(IntValue(2));
         int32_t over = w.EmitJump(Op_Jump);
         // Both branches push exactly one value, 2 or 3, so the Op_Pop is reached at depth 1 from
         // each path and the maximum is 1.
         w.PatchJump(skip, w.EmitPush(IntValue(3)));
         w.PatchJump(over, w.Emit(Op_Pop));
         w.Emit(Op_Halt);
       }, 1, 0},
      {"an object constant", [](TProgWriter& w) {
         w.Emit(Op_Push, {vtObject, 64});
         w.Emit(Op_Halt);
       }, kUnrunnableStack, 0},
      {"a negative local", [](TProgWriter& w) {
         w.Emit(Op_LocalValPtr, {static_cast<uint32_t>(-1)});
         w.Emit(Op_Halt);
       }, kUnrunnableStack, 0},
  };
  for (const Case& c : cases) {
    TProgWriter w(nullptr);
    c.body(w);
    // Finish hands back the compiled block, owned here by the unique_ptr, with MaxStack and
    // LocalsUsed already computed.
    std::unique_ptr<TCompiledInfo> info(w.Finish());
    EXPECT_EQ(info->MaxStack(), c.maxStack) << c.name;
    EXPECT_EQ(info->LocalsUsed(), c.localsUsed) << c.name;
  }
}

TEST(StackAnalysis, FusedCodeKeepsItsResultAndItsInnerJumpTargets) {
  // A jump to the Deref of a fused pair lands on an instruction of its own.
  TProgWriter w(nullptr);
  w.Emit(Op_LocalValPtr, {1});
  // The jump keeps local 1's pointer and lands on the Deref. The fall-through pushes local 0's
  // pointer right before that Deref, which makes the adjacent pair that fusing merges.
  int32_t j = w.EmitJump(Op_Jump_Or);
  int32_t fused = w.Emit(Op_LocalValPtr, {0});
  w.PatchJump(j, w.Emit(Op_Deref));
  w.Emit(Op_Ret);
  w.Emit(Op_Halt);
  std::unique_ptr<TCompiledInfo> info(w.Finish());
  uint32_t before = info->MaxStack();
  // Fusing rewrites the words in place, and AnalyzeStack is then rerun. The Deref is still a jump
  // target, so the analysis must still read it as an instruction of its own.
  FuseInstructions(info->Words(), info->size);
  info->AnalyzeStack();
  // Positions are byte offsets and the code is read as 4-byte words, hence fused / 4.
  EXPECT_EQ(info->Words()[fused / 4], Op_LocalValPtr_Deref);
  EXPECT_EQ(info->MaxStack(), before);
  EXPECT_TRUE(info->Runnable());
  EXPECT_EQ(info->LocalsUsed(), 2u);
}

} // namespace
} // namespace brova
