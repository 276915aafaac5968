#include "runtime/code.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "runtime/class_record.h"
#include "runtime/interpreter.h"
#include "tools/errors.h"
#include "tools/translate.h"

#if defined(__GNUC__)
#define BROVA_INLINE_LAMBDA __attribute__((always_inline))
#else
#define BROVA_INLINE_LAMBDA
#endif

namespace brova {

TSymInfoList::TSymInfoList(std::span<const TCInfoElem> elems,
                           std::span<const TPositionMark> marks) {
  size_t offsets = 0, textBytes = 0;
  for (const TCInfoElem& e : elems) {
    offsets += e.offsets.size();
    textBytes += e.text.size();
  }
  for (const TPositionMark& m : marks) textBytes += m.position.size();
  Allocate(elems.size(), marks.size(), offsets, textBytes);
  if (words_.empty()) return;
  uint32_t* r = words_.data() + kHeader;
  uint32_t offsetAt = static_cast<uint32_t>(OffsetsStart());
  uint32_t textAt = 0;
  char* text = TextBytes();
  auto addText = [&](std::string_view t) {
    std::memcpy(text + textAt, t.data(), t.size());
    textAt += static_cast<uint32_t>(t.size());
  };
  for (const TCInfoElem& e : elems) {
    const uint32_t count = static_cast<uint32_t>(e.offsets.size());
    r[0] = e.kind;
    r[1] = textAt;
    r[2] = static_cast<uint32_t>(e.text.size());
    r[3] = offsetAt;
    r[4] = count;
    r += kElemWords;
    addText(e.text);
    if (count != 0) std::memcpy(words_.data() + offsetAt, e.offsets.data(), 4 * size_t(count));
    offsetAt += count;
  }
  for (const TPositionMark& m : marks) {
    r[0] = textAt;
    r[1] = static_cast<uint32_t>(m.position.size());
    r[2] = static_cast<uint32_t>(m.offset);
    r += kMarkWords;
    addText(m.position);
  }
}

void TSymInfoList::Allocate(size_t elems, size_t marks, size_t offsets, size_t textBytes) {
  if (elems == 0 && marks == 0) return;
  const size_t textStart = kHeader + kElemWords * elems + kMarkWords * marks + offsets;
  words_.resize(textStart + (textBytes + 3) / 4);
  words_[0] = static_cast<uint32_t>(elems);
  words_[1] = static_cast<uint32_t>(marks);
  words_[2] = static_cast<uint32_t>(textStart);
}

void TSymInfoList::WriteListing(std::vector<std::string>& lines) const {
  for (const TElem e : Elems())
    for (int32_t off : e.offsets)
      lines.push_back(std::string("op=") + OpcodeName(e.kind) + " ,addr=" + std::to_string(off) +
                      " ,info=" + std::string(e.text));
}

TCompiledInfo::TCompiledInfo(TSymInfoList symbols, HeapAddr code, uint32_t size, TRTTI* owner)
    : symbols(std::move(symbols)), code(code), size(size), owner(owner) {}

TCompiledInfo::~TCompiledInfo() {
  // A block never analysed was never decoded: its entries are still clear, and clearing them
  // would touch memory a large class never used.
  if (analysed_) detail::ForgetDecoding(code, size);
  heap::Free(code, size);
  // What calls looked up about this block (its frame shape, a site's plan) goes with it,
  // even where a later block takes its address.
  ++detail::g_bindingEpoch;
}

namespace {

constexpr int32_t kMaxLocalIndex = 1 << 20;
constexpr uint32_t kMaxFieldIndex = 1u << 24;

TForwarder RecogniseForwarder(const uint32_t* w, uint32_t size) {
  TForwarder f;
  auto op = [&](uint32_t at) { return at + 4 <= size ? w[at / 4] : UINT32_MAX; };
  if (op(0) != Op_PushThis) return f;
  uint32_t at = 4;
  for (;; ++f.operands) {
    uint32_t n = InstructionSize(w, at, size);
    if (n == 0) return f;
    if (op(at) == Op_NativeCall) break;
    if (f.operands == TForwarder::kMaxOperands) return f;
    TForwarder::TOperand& o = f.operand[f.operands];
    switch (op(at)) {
    case Op_PushThis_SMemberValPtr_Deref:
      if (w[at / 4 + 2] >= kMaxFieldIndex) return f; // left to the instruction loop
      o = {TForwarder::Field, w[at / 4 + 2], 0};
      f.fieldsNeeded = std::max(f.fieldsNeeded, o.a + 1);
      break;
    case Op_ArgValPtr_Deref: o = {TForwarder::Arg, w[at / 4 + 1], 0}; break;
    case Op_Push: o = {TForwarder::Constant, w[at / 4 + 1] & 0xFF, w[at / 4 + 2]}; break;
    default: return f;
    }
    at += n;
  }
  if (w[at / 4 + 1] != f.operands) return f;
  f.fieldThenArgs = f.operands > 0 && f.operand[0].kind == TForwarder::Field;
  for (uint32_t k = 1; k < f.operands; ++k)
    f.fieldThenArgs &= f.operand[k].kind == TForwarder::Arg && f.operand[k].a == k - 1;
  f.nativeAt = at;
  f.native = w[at / 4 + 2];
  at += 12;
  if (op(at) == Op_Ret) {
    f.tail = TForwarder::ReturnResult;
    f.tailSteps = 1;
  } else if (op(at) == Op_Pop && op(at + 4) == Op_PushThis && op(at + 8) == Op_Ret) {
    f.tail = TForwarder::ReturnThis;
    f.tailSteps = 3;
  } else if (op(at) == Op_Pop && op(at + 4) == Op_ArgValPtr_Deref && op(at + 16) == Op_Ret) {
    f.tail = TForwarder::ReturnArg;
    f.tailArg = w[at / 4 + 2];
    f.tailSteps = 3;
  }
  f.fieldThenArgs = f.fieldThenArgs && f.Recognised();
  return f;
}

} // namespace

void TCompiledInfo::ShapeFrame(uint32_t declared) const {
  if (!analysed_) AnalyzeStack(); // before the shape's fields: it clears them
  frameShape_.declared = declared;
  frameShape_.locals = detail::FrameLocals(declared, *this);
  frameShape_.reserve = detail::FrameReserve(frameShape_.locals, *this);
  frameShape_.dynamicReserve =
      std::max<int64_t>(frameShape_.reserve, 8 * (int64_t(frameShape_.locals) - 1) + 100);
  frameShape_.forward = frameShape_.locals == 0 && Runnable() ? RecogniseForwarder(Words(), size)
                                                             : TForwarder{};
  frameShape_.forwardSteps = frameShape_.forward.HeadSteps() + frameShape_.forward.tailSteps;
  frameShape_.directReserve =
      frameShape_.forward.Recognised() ? INT64_MAX : frameShape_.dynamicReserve;
  frameShape_.leafEpoch = 0;
}

namespace {

// What the stack analysis keeps for each word of a block: the size of the instruction that
// starts there (kInnerStart for the second instruction of a fused pair, which the walk in
// order steps over; 0 where none starts), and the depth range the paths reach it with.
struct TWordState {
  uint32_t size;
  int32_t low, highPlus1; // 0 in highPlus1 while no path reached it: all zero at the start
  bool queued;
};
constexpr uint32_t kInnerStart = 1; // no instruction is 1 byte long

// What the stack analysis needs of each opcode, in one small entry: the cells it takes and
// leaves, where control goes after it, and which operand it checks.
enum : uint8_t { kFlowNext, kFlowJump, kFlowBranch, kFlowKeep, kFlowEnd };
enum : uint8_t { kCheckNone, kCheckConstant, kCheckLocal, kCheckCall };
struct TStep {
  int8_t pops, pushes;
  uint8_t flow, check;
};

constexpr TStep StepOf(uint32_t op) {
  TStep step{static_cast<int8_t>(kOpcodeInfo[op].pops), static_cast<int8_t>(kOpcodeInfo[op].pushes),
             kFlowNext, kCheckNone};
  switch (op) {
  case Op_Halt:
  case Op_Ret: step.flow = kFlowEnd; break;
  case Op_Jump: step.flow = kFlowJump; break;
  case Op_JumpZero:
  case Op_DoForIn: step.flow = kFlowBranch; break;
  case Op_Jump_And:
  case Op_Jump_Or: step.flow = kFlowKeep; break;
  case Op_Push:
  case Op_Push_Deref: step.check = kCheckConstant; break;
  case Op_LocalValPtr:
  case Op_LocalValPtr_Deref: step.check = kCheckLocal; break;
  default: break;
  }
  if (kOpcodeInfo[op].pops == kCallCells) step.check = kCheckCall;
  return step;
}

constexpr std::array<TStep, kOpcodeCount> kSteps = [] {
  std::array<TStep, kOpcodeCount> steps{};
  for (uint32_t op = 0; op < kOpcodeCount; ++op) steps[op] = StepOf(op);
  return steps;
}();

// Kept from block to block: each is analysed as it is made, thousands in one compilation.
struct TStackScratch {
  std::vector<TWordState> words;
  std::vector<uint32_t> work;
};

TStackScratch& StackScratch() {
  thread_local TStackScratch scratch;
  return scratch;
}

// The second instruction of a fused pair keeps its words and stays a valid jump target.
void MarkInnerInstructions(const uint32_t* w, uint32_t at, TWordState* s) {
  auto mark = [&](uint32_t inner) { s[inner / 4].size = kInnerStart; };
  switch (w[at / 4]) {
  case Op_PushThis_SMemberValPtr: mark(at + 4); break;
  case Op_PushThis_SMemberValPtr_Deref:
    mark(at + 4);
    mark(at + 12);
    break;
  case Op_LocalValPtr_Deref:
  case Op_ArgValPtr_Deref: mark(at + 8); break;
  case Op_DMemberValPtr_Deref:
  case Op_Push_Deref: mark(at + 12); break;
  default: break;
  }
}

} // namespace

void TCompiledInfo::AnalyzeStack() const {
  analysed_ = true;
  maxStack_ = kUnrunnableStack;
  localsUsed_ = 0;
  frameShape_ = TFrameShape{};
  detail::ForgetDecoding(code, size);
  const uint32_t* w = Words();
  const uint32_t words = size / 4;
  if (words == 0 || size % 4 != 0) return;

  // Where instructions start, walking the block in order; jumps may land only there, so
  // no path decodes operands (such as cache words, rewritten while running) as opcodes.
  // The walk also keeps each size, so the paths below measure only inner instructions.
  TStackScratch& scratch = StackScratch();
  if (scratch.words.size() < words) scratch.words.resize(words);
  scratch.work.clear();
  TWordState* const s = scratch.words.data();
  std::memset(s, 0, words * sizeof(TWordState));
  for (uint32_t at = 0; at < size;) {
    uint32_t n = InstructionSize(w, at, size);
    if (n == 0) {
      s[at / 4].size = kInnerStart; // starts, but cannot run: the paths find it so
      break;
    }
    s[at / 4].size = n;
    MarkInnerInstructions(w, at, s);
    at += n;
  }

  // Depth in cells above the frame's empty stack at each instruction, as the range over
  // every path that reaches it: the least depth must cover what the instruction pops (a
  // path that arrives shallower would pop below the frame), the greatest gives the peak.
  // A path can add at most two cells per instruction, so a deeper one runs round a loop
  // that grows the stack. The ranges only widen, so the order in which paths are followed
  // does not change the result: a fall-through is followed at once, other targets queued.
  const int64_t limit = 2 * int64_t(words) + 8;
  std::vector<uint32_t>& work = scratch.work;
  // Widens the target's range and queues it when that changed it; false when the target is
  // no instruction start or the path is too deep.
  auto queue = [&](int64_t target, int32_t lo, int32_t hi) BROVA_INLINE_LAMBDA {
    if (target < 0 || target >= size || target % 4 != 0 || s[target / 4].size == 0 ||
        hi > limit)
      return false;
    TWordState& e = s[target / 4];
    if (e.low <= lo && e.highPlus1 > hi) return true;
    e.low = e.highPlus1 == 0 ? lo : std::min(e.low, lo);
    e.highPlus1 = std::max(e.highPlus1, hi + 1);
    if (!e.queued) {
      e.queued = true;
      work.push_back(static_cast<uint32_t>(target));
    }
    return true;
  };
  int32_t peak = 0;
  uint32_t locals = 0;
  if (!queue(0, 0, 0)) return;
  while (!work.empty()) {
    uint32_t at = work.back();
    work.pop_back();
    for (;;) {
      TWordState& here = s[at / 4];
      here.queued = false;
      const uint32_t op = w[at / 4];
      if (!IsValidOpcode(op)) break; // the interpreter stops here with a runtime error
      const uint32_t n = here.size != kInnerStart ? here.size : InstructionSize(w, at, size);
      if (n == 0) return;
      const int32_t lo = here.low, d = here.highPlus1 - 1;
      const TStep step = kSteps[op];
      int64_t pops = step.pops;
      if (step.check != kCheckNone) {
        const uint32_t operand = w[at / 4 + 1];
        if (step.check == kCheckConstant) {
          const uint32_t kind = operand & 0xFF;
          if (kind >= kValueKinds || kind == vtObject) return;
        } else if (step.check == kCheckLocal) {
          const auto k = static_cast<int32_t>(operand);
          if (k < 0 || k >= kMaxLocalIndex) return;
          locals = std::max(locals, static_cast<uint32_t>(k) + 1);
        } else {
          const auto argc = static_cast<int32_t>(operand);
          if (argc < 0 || argc > limit) return;
          pops = int64_t(argc) + 1;
        }
      }
      if (lo < pops) return;
      const int32_t afterLow = static_cast<int32_t>(lo - pops + step.pushes);
      const int32_t after = static_cast<int32_t>(d - pops + step.pushes);
      peak = std::max(peak, after);
      if (step.flow != kFlowNext) {
        if (step.flow == kFlowEnd) break;
        const int64_t target = int64_t(at) + static_cast<int32_t>(w[at / 4 + 1]);
        // A taken Jump_And or Jump_Or keeps its deciding operand on the stack.
        const bool keeps = step.flow == kFlowKeep;
        if (!queue(target, keeps ? lo : afterLow, keeps ? d : after)) return;
        if (step.flow == kFlowJump) break;
      }
      // The fall-through, which InstructionSize keeps within the block.
      const uint32_t next = at + n;
      if (next >= size || s[next / 4].size == 0 || after > limit) return;
      TWordState& e = s[next / 4];
      if (e.low <= afterLow && e.highPlus1 > after) break;
      e.low = e.highPlus1 == 0 ? afterLow : std::min(e.low, afterLow);
      e.highPlus1 = std::max(e.highPlus1, after + 1);
      if (e.queued) break;
      at = next;
    }
  }
  maxStack_ = static_cast<uint32_t>(peak);
  localsUsed_ = locals;
  detail::Decode(*this);
}

void TCompiledInfo::Fuse() {
  FuseInstructions(Words(), size);
  if (analysed_ && maxStack_ < kUnrunnableStack) detail::Decode(*this);
}

TCompiledInfo* MakeCompiledInfo(const uint8_t* bytes, uint32_t size, TSymInfoList symbols,
                                TRTTI* owner) {
  HeapAddr block = heap::Allocate(size);
  std::memcpy(HeapPtr(block), bytes, size);
  return new TCompiledInfo(std::move(symbols), block, size, owner);
}

uint32_t PushStringSize(const uint32_t* code, uint32_t offset, uint32_t blockSize) {
  if (offset + 8 > blockSize) return 0;
  uint32_t len = code[offset / 4 + 1];
  if (len % 4 != 0) return 0;
  uint64_t size = uint64_t(kOpcodeSize[Op_PushString]) + len;
  if (offset + size > blockSize) return 0;
  return static_cast<uint32_t>(size);
}

// ---- writer

namespace {

// A store that grew past kKeptBytes (a huge class body) is let go rather than kept for the
// rest of the run; writers nest only so deep, so a few stores serve them all.
constexpr size_t kKeptBytes = 256 * 1024;
constexpr size_t kKeptStores = 4;

} // namespace

std::vector<TProgWriter::TStore>& TProgWriter::SpareStores() {
  thread_local std::vector<TStore> spare;
  return spare;
}

TProgWriter::TProgWriter(TRTTI* owner) : owner_(owner) {
  std::vector<TStore>& spare = SpareStores();
  if (!spare.empty()) {
    s_ = std::move(spare.back());
    spare.pop_back();
  }
  spare.reserve(kKeptStores); // so that giving the store back never allocates
  s_.buffer.resize(256);
}

TProgWriter::~TProgWriter() {
  std::vector<TStore>& spare = SpareStores();
  if (spare.size() >= kKeptStores || s_.buffer.capacity() > kKeptBytes ||
      s_.texts.capacity() > kKeptBytes || s_.records.capacity() * sizeof(TRecord) > kKeptBytes ||
      s_.groups.capacity() * sizeof(TGroup) > kKeptBytes)
    return;
  s_.buffer.clear();
  s_.groups.clear();
  s_.records.clear();
  s_.fusions.clear();
  s_.texts.clear();
  s_.marks = 0;
  s_.constants = kNoGroup;
  spare.push_back(std::move(s_));
}

void TProgWriter::Grow(size_t needed) {
  size_t size = s_.buffer.size();
  while (size < needed) size *= 2;
  s_.buffer.resize(size);
}

int32_t TProgWriter::EmitPush(const TValue& constant) {
  if (constant.kind == vtObject) throw EScriptError("WritePush Error");
  return Emit(Op_Push, {constant.kind, constant.u});
}

int32_t TProgWriter::EmitPushString(std::string_view text) {
  // The text area holds the bytes, a zero byte, and zeros up to a multiple of 4.
  uint32_t len = (static_cast<uint32_t>(text.size()) + 4) & ~3u;
  int32_t at = Emit(Op_PushString, {len});
  uint8_t* area = Room(len);
  std::memcpy(area, text.data(), text.size());
  std::memset(area + text.size(), 0, len - text.size());
  Advance(len);
  return at;
}

void TProgWriter::PatchJump(int32_t jumpAt, int32_t target) {
  int32_t off = target - jumpAt;
  std::memcpy(s_.buffer.data() + jumpAt + 4, &off, 4);
}

void TProgWriter::RecordSymbol(uint32_t kind, std::string_view text) {
  const std::string_view texts(s_.texts);
  if (kind == Op_Point) {
    s_.records.push_back({kMarkGroup, static_cast<uint32_t>(texts.size()),
                          static_cast<uint32_t>(text.size()), pos_});
    s_.texts.append(text);
    ++s_.marks;
    return;
  }
  const bool constant = kind == Op_Push && text.empty();
  uint32_t g = constant ? s_.constants : kNoGroup;
  if (g == kNoGroup) {
    g = 0;
    const uint32_t groups = static_cast<uint32_t>(s_.groups.size());
    while (g < groups && (s_.groups[g].kind != kind ||
                          texts.substr(s_.groups[g].textAt, s_.groups[g].textSize) != text))
      ++g;
    if (g == groups) {
      s_.groups.push_back({kind, static_cast<uint32_t>(texts.size()),
                           static_cast<uint32_t>(text.size()), 0});
      s_.texts.append(text);
    }
    if (constant) s_.constants = g;
  }
  ++s_.groups[g].count;
  s_.records.push_back({g, 0, 0, pos_});
}

TSymInfoList TProgWriter::Symbols() const {
  using L = TSymInfoList;
  constexpr size_t kDigits = 11; // a number mark's text at most: sign and ten digits
  const size_t marks = s_.marks;
  TSymInfoList list;
  list.Allocate(s_.groups.size(), marks, s_.records.size() - marks,
                s_.texts.size() + kDigits * marks);
  if (list.words_.empty()) return list;
  uint32_t* w = list.words_.data();
  uint32_t offsetAt = static_cast<uint32_t>(list.OffsetsStart());
  uint32_t* r = w + L::kHeader;
  for (const TGroup& g : s_.groups) {
    r[0] = g.kind;
    r[1] = g.textAt;
    r[2] = g.textSize;
    r[3] = offsetAt;
    r[4] = 0; // counts up as the offsets are placed
    r += L::kElemWords;
    offsetAt += g.count;
  }
  // The group and mark texts keep their places; number marks are written after them.
  char* text = list.TextBytes();
  std::memcpy(text, s_.texts.data(), s_.texts.size());
  uint32_t textEnd = static_cast<uint32_t>(s_.texts.size());
  uint32_t* mark = r;
  for (const TRecord& rec : s_.records) {
    if (rec.group < kNumberMarkGroup) {
      uint32_t* e = w + L::kHeader + L::kElemWords * rec.group;
      w[e[3] + e[4]++] = static_cast<uint32_t>(rec.offset);
      continue;
    }
    if (rec.group == kNumberMarkGroup) {
      char* end = std::to_chars(text + textEnd, text + textEnd + kDigits,
                                static_cast<int32_t>(rec.textAt)).ptr;
      const uint32_t size = static_cast<uint32_t>(end - (text + textEnd));
      mark[0] = textEnd;
      mark[1] = size;
      textEnd += size;
    } else {
      mark[0] = rec.textAt;
      mark[1] = rec.textSize;
    }
    mark[2] = static_cast<uint32_t>(rec.offset);
    mark += L::kMarkWords;
  }
  list.words_.resize(w[2] + (textEnd + 3) / 4);
  return list;
}

TCompiledInfo* TProgWriter::Finish() {
  return MakeCompiledInfo(s_.buffer.data(), static_cast<uint32_t>(size_), Symbols(), owner_);
}

void TProgWriter::NoteFusion(TOpcode op, int32_t at) {
  if (lastAt_ < 0 || lastAt_ + int32_t(kOpcodeSize[lastOp_]) != at) return;
  if (op == Op_SMemberValPtr) {
    if (lastOp_ == Op_PushThis) s_.fusions.push_back({lastAt_, Op_PushThis_SMemberValPtr});
    return;
  }
  switch (lastOp_) {
  case Op_Push: s_.fusions.push_back({lastAt_, Op_Push_Deref}); break;
  case Op_DMemberValPtr: s_.fusions.push_back({lastAt_, Op_DMemberValPtr_Deref}); break;
  case Op_LocalValPtr: s_.fusions.push_back({lastAt_, Op_LocalValPtr_Deref}); break;
  case Op_ArgValPtr: s_.fusions.push_back({lastAt_, Op_ArgValPtr_Deref}); break;
  case Op_SMemberValPtr:
    if (!s_.fusions.empty() && s_.fusions.back().at == lastAt_ - 4)
      s_.fusions.back().op = Op_PushThis_SMemberValPtr_Deref;
    break;
  default: break;
  }
}

TCompiledInfo* TProgWriter::FinishFused() {
  for (const TFusion& f : s_.fusions)
    if (haltAt_ < 0 || f.at < haltAt_) std::memcpy(s_.buffer.data() + f.at, &f.op, 4);
  return Finish();
}

// ---- fusion

void FuseInstructions(uint32_t* code, uint32_t size) {
  if (heap::Holds(code, size)) detail::ForgetDecoding(HeapAddrOf(code), size);
  uint32_t at = 0; // byte offset
  auto word = [&](uint32_t byteOff) -> uint32_t {
    return byteOff + 4 <= size ? code[byteOff / 4] : UINT32_MAX;
  };
  while (at + 4 <= size) {
    uint32_t op = code[at / 4];
    switch (op) {
    case Op_Halt: return;
    case Op_Push:
      if (word(at + 12) == Op_Deref) {
        code[at / 4] = Op_Push_Deref;
        at += 16;
      } else {
        at += 12;
      }
      continue;
    case Op_PushThis:
      if (word(at + 4) == Op_SMemberValPtr) {
        if (word(at + 12) == Op_Deref) {
          code[at / 4] = Op_PushThis_SMemberValPtr_Deref;
          at += 16;
        } else {
          code[at / 4] = Op_PushThis_SMemberValPtr;
          at += 12;
        }
      } else {
        at += 4;
      }
      continue;
    case Op_DMemberValPtr:
      if (word(at + 12) == Op_Deref) {
        code[at / 4] = Op_DMemberValPtr_Deref;
        at += 16;
      } else {
        at += 12;
      }
      continue;
    case Op_LocalValPtr:
    case Op_ArgValPtr:
      if (word(at + 8) == Op_Deref) {
        code[at / 4] = op == Op_LocalValPtr ? Op_LocalValPtr_Deref : Op_ArgValPtr_Deref;
        at += 12;
      } else {
        at += 8;
      }
      continue;
    default: {
      uint32_t n = InstructionSize(code, at, size);
      if (n == 0) throw EScriptError(Translate("Invalid Instruction") + std::to_string(op));
      at += n;
    }
    }
  }
}

// ---- listing

const char* OpcodeName(uint32_t op) {
  return IsValidOpcode(op) ? kOpcodeInfo[op].name : "Invalid Code";
}

namespace {

std::string FunctionNameOf(uint32_t id) {
  TFunction* fn = FunctionById(id);
  return fn ? fn->GetName() : std::string();
}

std::string ClassTextOf(uint32_t id) {
  TRTTI* cls = ClassById(id);
  return cls ? ClassText(cls) : std::string();
}

} // namespace

void ListCode(const TCompiledInfo& info, std::vector<std::string>& lines) {
  const uint32_t* code = info.Words();
  uint32_t at = 0;
  while (at + 4 <= info.size) {
    uint32_t op = code[at / 4];
    if (op == Op_Halt) return;
    uint32_t n = InstructionSize(code, at, info.size);
    if (n == 0 || !kOpcodeInfo[op].listing) throw EScriptError("異常な命令が入っています");
    const uint32_t* w = code + at / 4; // w[0] is the opcode
    char addr[16];
    std::snprintf(addr, sizeof addr, "%08X:", info.code + at);
    std::string line = std::string(addr) + kOpcodeInfo[op].listing;
    auto num = [](uint32_t x) { return std::to_string(static_cast<int32_t>(x)); };
    switch (op) {
    case Op_Push: line += ValueToText(MakeValue(static_cast<TVType>(w[1] & 0xFF), w[2])); break;
    case Op_PushString:
      line += std::string(reinterpret_cast<const char*>(w + 2), strnlen(reinterpret_cast<const char*>(w + 2), w[1]));
      break;
    case Op_SMemberValPtr:
    case Op_LocalValPtr:
    case Op_ArgValPtr:
    case Op_LocalValPtr_Deref:
    case Op_ArgValPtr_Deref: line += num(w[1]); break;
    case Op_DMemberValPtr: line += SymbolName(w[1]); break;
    case Op_PushThis_SMemberValPtr:
    case Op_PushThis_SMemberValPtr_Deref: line += num(w[2]); break;
    case Op_DMemberValPtr_Deref: line += std::to_string(w[1]); break;
    case Op_DCall: line += num(w[1]) + "," + SymbolName(w[2]); break;
    case Op_SCall: line += num(w[1]) + "," + num(w[2]); break;
    case Op_SuperCall:
    case Op_NativeCall: line += num(w[1]) + "," + FunctionNameOf(w[2]); break;
    case Op_Constructor: line += num(w[1]) + "," + ClassTextOf(w[2]); break;
    case Op_Is: line += ClassTextOf(w[1]); break;
    case Op_Jump:
    case Op_JumpZero:
    case Op_Jump_And:
    case Op_Jump_Or:
    case Op_DoForIn: line += num(w[1]); break;
    case Op_Point: {
      TRTTI* cls = ClassById(w[1]);
      line += (cls ? cls->name : std::string()) + "/" + num(w[2]);
      break;
    }
    default: break;
    }
    lines.push_back(std::move(line));
    at += n;
  }
}

} // namespace brova
