/*
 * Unit tests for the code writer and the instruction block it finishes: the byte sizes of
 * constants, jump patching, symbol records and position marks, fusion of pointer-then-Deref runs
 * both as a separate pass and while writing, the text listing, opcode names and the packed symbol
 * list. Most tests write a few instructions with TProgWriter, finish through the local Finish
 * helper, and read the block back as 32-bit words, so word i lies at byte offset 4*i.
 */
#include "runtime/code.h"

#include <gtest/gtest.h>

#include <memory>

#include "runtime/class_record.h"
#include "tools/errors.h"

namespace brova {
namespace {

// Closes the block with Op_Halt, takes the finished block from the writer and fuses it in place;
// WriterFusesAsThePassDoes checks that FinishFused gives the same words as this route.
std::unique_ptr<TCompiledInfo> Finish(TProgWriter& w) {
  w.Emit(Op_Halt);
  std::unique_ptr<TCompiledInfo> info(w.Finish());
  FuseInstructions(info->Words(), info->size);
  return info;
}

TEST(CodeWriter, StringConstantSizes) {
  struct Case {
    const char* text;
    uint32_t size;
  } cases[] = {{"", 12}, {"abc", 12}, {"abcd", 16}, {"abcdefg", 16}, {"abcdefgh", 20}};
  for (const Case& c : cases) {
    TProgWriter w(nullptr);
    w.EmitPushString(c.text);
    EXPECT_EQ(w.Pos(), static_cast<int32_t>(c.size)) << c.text;
  }
}

TEST(CodeWriter, ObjectConstantIsRefused) {
  TProgWriter w(nullptr);
  EXPECT_THROW(
      {
        try {
          // An object value cannot be emitted as a constant; the error text is checked, then
          // rethrown so that EXPECT_THROW sees the type.
          w.EmitPush(ObjectValue(64));
        } catch (const EScriptError& e) {
          EXPECT_STREQ(e.what(), "WritePush Error");
          throw;
        }
      },
      EScriptError);
}

TEST(CodeWriter, JumpsArePatchedRelativeToTheirOpcode) {
  TProgWriter w(nullptr);
  int32_t j = w.EmitJump(Op_JumpZero);
  w.Emit(Op_Pop);
  // JumpZero at 0 takes 8 bytes and Pop at 8 takes 4, so patching to Pos() = 12 stores 12, the
  // distance from the JumpZero opcode.
  w.PatchJump(j, w.Pos());
  int32_t self = w.EmitJump(Op_Jump);
  // A jump patched to itself stores 0; its opcode is at byte 12, so its operand is word 4.
  w.PatchJump(self, self);
  auto info = Finish(w);
  EXPECT_EQ(static_cast<int32_t>(info->Words()[1]), 12);
  EXPECT_EQ(static_cast<int32_t>(info->Words()[4]), 0);
}

// Marks recorded as numbers and as texts share one list in the order they were made; every
// constant joins one group, whichever group came first, also in a writer that takes over a
// finished writer's records.
TEST(CodeWriter, PositionMarksAndConstantsKeepTheirOrder) {
  for (bool otherGroupFirst : {true, false}) {
    SCOPED_TRACE(otherGroupFirst);
    TProgWriter w(nullptr);
    if (otherGroupFirst) w.RecordSymbol(Op_DCall, "f");
    // Numeric marks and the text given with Op_Point become entries in one mark list at the
    // current write position: "7" at 0, "x" at 12 and "120" at 24.
    w.RecordMark(7);
    w.RecordSymbol(Op_Push, "");
    w.EmitPush(IntValue(1));
    w.RecordSymbol(Op_Point, "x");
    w.RecordSymbol(Op_Push, "$g");
    w.EmitPush(IntValue(2));
    w.RecordMark(120);
    w.RecordSymbol(Op_Push, "");
    w.EmitPush(IntValue(3));
    auto info = Finish(w);
    std::vector<std::string> lines;
    info->symbols.WriteListing(lines);
    // Each Op_Push record takes the address of the push written after it; both empty-text records
    // share one group listed before "$g", and the DCall f comes first only when it was recorded
    // first.
    std::vector<std::string> expected = {"op=Op_Push ,addr=0 ,info=", "op=Op_Push ,addr=24 ,info=",
                                         "op=Op_Push ,addr=12 ,info=$g"};
    if (otherGroupFirst) expected.insert(expected.begin(), "op=Op_DCall ,addr=0 ,info=f");
    EXPECT_EQ(lines, expected);
    using TMarks = std::vector<std::pair<std::string, int32_t>>;
    TMarks marks;
    for (const TSymInfoList::TMark m : info->symbols.Marks())
      marks.emplace_back(std::string(m.position), m.offset);
    EXPECT_EQ(marks, (TMarks{{"7", 0}, {"x", 12}, {"120", 24}}));
  }
}

// Writers hand their buffer and records on to later ones: a block must hold nothing of the
// blocks written before it, however much longer they were.
TEST(CodeWriter, BlockHoldsOnlyItsOwnCodeAndSymbols) {
  {
    TProgWriter big(nullptr);
    for (int i = 0; i < 300; ++i) {
      big.RecordSymbol(Op_DCall, "old" + std::to_string(i % 7));
      // A DCall with three operands takes 16 bytes, so the long writer fills far more words and
      // records than the block below.
      big.Emit(Op_DCall, {1, 0xFFFFFFFF, 0xFFFFFFFF});
      big.RecordSymbol(Op_Point, "999");
    }
    big.EmitPushString("a text that is left behind");
    std::unique_ptr<TCompiledInfo> discarded(big.Finish());
  }
  TProgWriter w(nullptr);
  w.RecordSymbol(Op_Point, "5");
  w.RecordSymbol(Op_DCall, "move");
  w.Emit(Op_DCall, {0, 1, 0});
  w.RecordSymbol(Op_SCall, "move");
  w.Emit(Op_SCall, {0, 2});
  w.RecordSymbol(Op_Point, "12");
  w.RecordSymbol(Op_DCall, "move");
  w.Emit(Op_DCall, {0, 1, 0});
  // DCall takes 16 bytes and SCall 12, so the writer is at 44 here; skipping 8 bytes leaves words
  // 11 and 12 zero, puts Halt at 52 and makes the block 56 bytes.
  w.SetPos(w.Pos() + 8); // skipped words read as zeros
  w.Emit(Op_Halt);
  std::unique_ptr<TCompiledInfo> info(w.Finish());
  ASSERT_EQ(info->size, 56u);
  EXPECT_EQ(info->Words()[11], 0u);
  EXPECT_EQ(info->Words()[12], 0u);
  EXPECT_EQ(info->Words()[13], Op_Halt);
  // The three call records form two groups, DCall move and SCall move, and nothing of the
  // discarded writer's 300 records remains.
  EXPECT_EQ(info->symbols.ElemCount(), 2u);
  std::vector<std::string> lines;
  info->symbols.WriteListing(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"op=Op_DCall ,addr=0 ,info=move",
                                             "op=Op_DCall ,addr=28 ,info=move",
                                             "op=Op_SCall ,addr=16 ,info=move"}));
  ASSERT_EQ(info->symbols.MarkCount(), 2u);
  EXPECT_EQ(info->symbols.Mark(0).position, "5");
  EXPECT_EQ(info->symbols.Mark(0).offset, 0);
  EXPECT_EQ(info->symbols.Mark(1).position, "12");
  EXPECT_EQ(info->symbols.Mark(1).offset, 28);
}

TEST(Fusion, PairsBecomeFusedInstructionsInPlace) {
  TProgWriter w(nullptr);
  w.Emit(Op_LocalValPtr, {2});       // 0
  w.Emit(Op_Deref);                  // 8
  w.Emit(Op_PushThis);               // 12
  w.Emit(Op_SMemberValPtr, {3});     // 16
  w.Emit(Op_Deref);                  // 24
  w.Emit(Op_PushThis);               // 28
  w.Emit(Op_SMemberValPtr, {1});     // 32: no Deref after it
  w.EmitPush(RefValue(8));           // 40
  w.Emit(Op_Deref);                  // 52
  w.Emit(Op_DMemberValPtr, {Intern("f"), 0}); // 56
  w.Emit(Op_Deref);                  // 68
  w.Emit(Op_ArgValPtr, {0});         // 72
  w.Emit(Op_Pop);                    // 80
  w.Emit(Op_PushThis);               // 84: alone
  auto info = Finish(w);
  const uint32_t* c = info->Words();
  EXPECT_EQ(c[0], Op_LocalValPtr_Deref);
  EXPECT_EQ(c[1], 2u);
  EXPECT_EQ(c[2], Op_Deref); // left in place: a jump to it still dereferences
  // The PushThis, SMemberValPtr, Deref run becomes one opcode at PushThis's word, and
  // SMemberValPtr's operand 3 stays at word 5.
  EXPECT_EQ(c[12 / 4], Op_PushThis_SMemberValPtr_Deref);
  EXPECT_EQ(c[20 / 4], 3u);
  // Without a following Deref, PushThis and SMemberValPtr fuse into the two-part form.
  EXPECT_EQ(c[28 / 4], Op_PushThis_SMemberValPtr);
  EXPECT_EQ(c[40 / 4], Op_Push_Deref);
  EXPECT_EQ(c[56 / 4], Op_DMemberValPtr_Deref);
  // ArgValPtr followed by Pop is not fused, and the final PushThis has nothing after it to fuse
  // with.
  EXPECT_EQ(c[72 / 4], Op_ArgValPtr);
  EXPECT_EQ(c[84 / 4], Op_PushThis);
}

// The writer finds the pairs while they are written; its block must be the one the fusion
// pass makes of the same words, also where pairs chain, break or follow an Op_Halt.
TEST(Fusion, WriterFusesAsThePassDoes) {
  using Body = void (*)(TProgWriter&);
  const Body bodies[] = {
      [](TProgWriter& w) {
        w.EmitPush(RefValue(8));
        w.Emit(Op_Deref);
        w.Emit(Op_Deref); // the second one stays alone
        w.Emit(Op_LocalValPtr, {1});
        w.Emit(Op_Deref);
      },
      [](TProgWriter& w) {
        w.Emit(Op_PushThis);
        w.Emit(Op_SMemberValPtr, {0});
        w.Emit(Op_Deref);
        w.Emit(Op_SMemberValPtr, {1}); // no PushThis before it
        w.Emit(Op_Deref);
        w.Emit(Op_PushThis);
        w.Emit(Op_PushThis);
        w.Emit(Op_SMemberValPtr, {2});
        w.Emit(Op_Pop);
      },
      [](TProgWriter& w) {
        w.EmitPushString("abc");
        w.Emit(Op_Deref);
        w.Emit(Op_DMemberValPtr, {Intern("f"), 0});
        w.Emit(Op_Deref);
        w.Emit(Op_ArgValPtr, {0});
        w.Emit(Op_ArgValPtr, {1});
        w.Emit(Op_Deref);
      },
      [](TProgWriter& w) {
        w.Emit(Op_ArgValPtr, {0});
        w.Emit(Op_Halt); // nothing after it is fused
        w.Emit(Op_LocalValPtr, {0});
        w.Emit(Op_Deref);
        w.Emit(Op_PushThis);
        w.Emit(Op_SMemberValPtr, {0});
      },
  };
  // Each body is written once into each writer, so the two blocks hold the same instructions and
  // differ only in how they were fused.
  for (size_t k = 0; k < std::size(bodies); ++k) {
    TProgWriter fused(nullptr), plain(nullptr);
    bodies[k](fused);
    bodies[k](plain);
    std::unique_ptr<TCompiledInfo> a(fused.FinishFused()), b(Finish(plain));
    // The fused block is compared word by word over its own length, which leaves out the Halt that
    // Finish adds.
    ASSERT_EQ(a->size, b->size - 4) << k; // Finish appends an Op_Halt
    for (uint32_t i = 0; i < a->size / 4; ++i)
      EXPECT_EQ(a->Words()[i], b->Words()[i]) << "body " << k << ", word " << i;
  }
}

TEST(Fusion, InvalidOpcodeIsReported) {
  uint32_t code[] = {Op_Pop, 77, Op_Halt};
  try {
    // The size is given in bytes, 12 for these three words, matching how info->size is passed
    // elsewhere.
    FuseInstructions(code, sizeof code);
    FAIL();
  } catch (const EScriptError& e) {
    // The invalid value is appended to the text with no separator.
    EXPECT_STREQ(e.what(), "Invalid Instruction77");
  }
}

TEST(Listing, LinesAndTheUnlistedInstruction) {
  TProgWriter w(nullptr);
  w.EmitPush(IntValue(5));
  w.EmitPushString("hi");
  w.Emit(Op_DMemberValPtr, {Intern("speed"), 0});
  w.Emit(Op_Pop);
  w.Emit(Op_DCall, {2, Intern("move"), 0});
  int32_t j = w.EmitJump(Op_Jump);
  w.PatchJump(j, 0);
  w.Emit(Op_InitForIn);
  w.Emit(Op_Add);
  auto info = Finish(w);
  std::vector<std::string> lines;
  ListCode(*info, lines);
  std::vector<std::string> texts;
  for (const std::string& l : lines) {
    // Each line is an 8-digit hex address, a ':' at index 8, then the instruction text.
    ASSERT_EQ(l[8], ':');
    texts.push_back(l.substr(9));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Push 5", "PushString hi", "DMemberValPtr speed", "Pop",
                                             "DCall 2,move", "Jump-56", "InitForin", "Add"}));
  char addr[16];
  // The second line's address is the absolute address of the PushString, 12 bytes after the start
  // of the code, in uppercase hex.
  std::snprintf(addr, sizeof addr, "%08X", info->code + 12);
  EXPECT_EQ(lines[1].substr(0, 8), addr);

  TProgWriter w2(nullptr);
  w2.Emit(Op_Pop);
  w2.EmitPush(RefValue(8));
  w2.Emit(Op_Deref); // fused into the unlisted Op_Push_Deref
  auto fused = Finish(w2);
  lines.clear();
  // ListCode throws on the fused Op_Push_Deref, keeping the Pop line it had already written.
  EXPECT_THROW(ListCode(*fused, lines), EScriptError);
  EXPECT_EQ(lines.size(), 1u);
}

TEST(Opcodes, Names) {
  EXPECT_STREQ(OpcodeName(0), "Op_Pop");
  EXPECT_STREQ(OpcodeName(44), "Op_InitForIn");
  EXPECT_STREQ(OpcodeName(48), "Op_Halt");
  // Numbers with no opcode name fall back to "Invalid Code" rather than failing.
  EXPECT_STREQ(OpcodeName(49), "Invalid Code");
}

// The list keeps its elements, offsets and marks in one block: each must read back as it
// was given, whatever the texts' lengths.
TEST(SymbolInfo, ReadsBackWhatItWasMadeFrom) {
  const std::vector<TCInfoElem> elems = {
      {Op_DCall, "move", {8, 40}}, {Op_Push, "", {}}, {Op_SCall, "a.longer.name", {60}}};
  // The marks include an empty text and a negative offset, and both must read back unchanged.
  const std::vector<TPositionMark> marks = {{"17", 0}, {"", 4}, {"123456", -1}};
  const TSymInfoList s(elems, marks);
  ASSERT_EQ(s.ElemCount(), elems.size());
  for (size_t i = 0; i < elems.size(); ++i) {
    EXPECT_EQ(s.Elem(i).kind, elems[i].kind);
    EXPECT_EQ(s.Elem(i).text, elems[i].text);
    EXPECT_EQ(std::vector<int32_t>(s.Elem(i).offsets.begin(), s.Elem(i).offsets.end()),
              elems[i].offsets);
  }
  ASSERT_EQ(s.MarkCount(), marks.size());
  for (size_t i = 0; i < marks.size(); ++i) {
    EXPECT_EQ(s.Mark(i).position, marks[i].position);
    EXPECT_EQ(s.Mark(i).offset, marks[i].offset);
  }
  std::vector<std::string> lines;
  s.WriteListing(lines);
  // Each offset of an element gives one line, so the Push with no offsets gives none and the DCall
  // with two gives two.
  EXPECT_EQ(lines, (std::vector<std::string>{"op=Op_DCall ,addr=8 ,info=move",
                                             "op=Op_DCall ,addr=40 ,info=move",
                                             "op=Op_SCall ,addr=60 ,info=a.longer.name"}));
  // An empty element list and mark list are accepted and read back as zero counts.
  const TSymInfoList empty({}, {});
  EXPECT_EQ(empty.ElemCount(), 0u);
  EXPECT_EQ(empty.MarkCount(), 0u);
}

} // namespace
} // namespace brova
