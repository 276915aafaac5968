// Code blocks: the compiled form of a function body or a class body, the writer that builds
// them, the fusion pass and the text listing.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/opcodes.h"
#include "runtime/script_heap.h"
#include "runtime/value.h"

namespace brova {

class TRTTI;

// The short form of a body, for a call of a method that only forwards to it: the call then
// needs no frame. `operands[k]` is argument k + 1, not counted for it; `result` holds the
// receiver. It either does just what the body does, leaving the result in `result` without
// counting it, or returns false having changed nothing, and the body runs instead. So it
// never fails, warns, suspends, allocates, runs script code, looks at the process, or
// releases a value whose count could go below zero.
using LeafBody = bool (*)(TValue& result, const TValue* operands, int32_t count);

// Where names were compiled into the code (for relinking and the debug listing), in the
// loose form a list is made from.
struct TCInfoElem {
  uint32_t kind;            // instruction number
  std::string text;         // symbol text
  std::vector<int32_t> offsets;
};

struct TPositionMark {
  std::string position; // source byte offset in decimal
  int32_t offset;       // code offset
};

// The symbols of one code block, kept in a single allocation: a class of thousands of
// bodies makes as many lists, and most are only written to the class file and freed.
class TSymInfoList {
public:
  struct TElem {
    uint32_t kind;
    std::string_view text;
    std::span<const int32_t> offsets;
  };
  struct TMark {
    std::string_view position;
    int32_t offset;
  };

  TSymInfoList() = default;
  TSymInfoList(std::span<const TCInfoElem> elems, std::span<const TPositionMark> marks);

  size_t ElemCount() const { return words_.empty() ? 0 : words_[0]; }
  size_t MarkCount() const { return words_.empty() ? 0 : words_[1]; }
  TElem Elem(size_t i) const {
    const uint32_t* r = words_.data() + kHeader + kElemWords * i;
    return {r[0], Text(r[1], r[2]), {reinterpret_cast<const int32_t*>(words_.data()) + r[3], r[4]}};
  }
  TMark Mark(size_t i) const {
    const uint32_t* r = words_.data() + kHeader + kElemWords * ElemCount() + kMarkWords * i;
    return {Text(r[0], r[1]), static_cast<int32_t>(r[2])};
  }
  // The elements, or the marks, in order for a range-for. A plain index range: the library's
  // range views do not build with every compiler the fuzzing build uses.
  template <class T, T (TSymInfoList::*At)(size_t) const> class TItems {
  public:
    struct iterator {
      const TSymInfoList* list;
      size_t i;
      T operator*() const { return (list->*At)(i); }
      iterator& operator++() {
        ++i;
        return *this;
      }
      bool operator!=(const iterator& other) const { return i != other.i; }
    };
    TItems(const TSymInfoList* list, size_t count) : list_(list), count_(count) {}
    iterator begin() const { return {list_, 0}; }
    iterator end() const { return {list_, count_}; }

  private:
    const TSymInfoList* list_;
    size_t count_;
  };
  TItems<TElem, &TSymInfoList::Elem> Elems() const { return {this, ElemCount()}; }
  TItems<TMark, &TSymInfoList::Mark> Marks() const { return {this, MarkCount()}; }

  // "op=NAME ,addr=OFFSET ,info=TEXT", one line per offset.
  void WriteListing(std::vector<std::string>& lines) const;

private:
  friend class TProgWriter;
  // Words: the element count, the mark count, the word where the texts start; an element's
  // kind, text start and size, offsets' word and count; a mark's text start and size and
  // its code offset; the offsets; the texts' bytes.
  static constexpr size_t kHeader = 3, kElemWords = 5, kMarkWords = 3;
  // Sizes the block for the counts, the texts' bytes at most `textBytes`.
  void Allocate(size_t elems, size_t marks, size_t offsets, size_t textBytes);
  size_t OffsetsStart() const { return kHeader + kElemWords * words_[0] + kMarkWords * words_[1]; }
  char* TextBytes() { return reinterpret_cast<char*>(words_.data() + words_[2]); }
  std::string_view Text(uint32_t at, uint32_t size) const {
    return {reinterpret_cast<const char*>(words_.data() + words_[2]) + at, size};
  }

  std::vector<uint32_t> words_;
};

// MaxStack of a block that must not run: it reads below its frame's empty stack, jumps
// outside its instructions, runs off its end, grows its stack without bound or pushes a
// constant object. No stack is large enough for it.
inline constexpr uint32_t kUnrunnableStack = 1u << 26;

// A body that only hands its receiver's fields, its arguments and constants to one native
// and returns: `PushThis`, the operands, `NativeCall`, then `Ret` (the native's result),
// `Pop PushThis Ret` (the receiver) or `Pop ArgValPtr_Deref n Ret` (an argument). A call
// of one runs these instructions in one pass, each still counted, with the frame built as
// the instructions would leave it.
struct TForwarder {
  static constexpr uint32_t kMaxOperands = 4;
  enum : uint8_t { None, Field, Arg, Constant };        // operand kinds
  enum : uint8_t { ReturnResult, ReturnThis, ReturnArg }; // what the tail returns
  struct TOperand {
    uint8_t kind = None;
    uint32_t a = 0, b = 0; // field index; argument number; constant kind word and payload
  };
  uint32_t operands = 0;
  TOperand operand[kMaxOperands];
  uint32_t fieldsNeeded = 0; // one more than the highest field an operand reads
  uint32_t nativeAt = 0; // offset of the NativeCall
  uint32_t native = 0;   // its function id
  uint8_t tail = ReturnResult;
  uint32_t tailArg = 0;
  uint32_t tailSteps = 0; // instructions after the NativeCall, its Ret included
  // The common form: a field, then the first operands - 1 arguments in order, and a tail
  // that is recognised.
  bool fieldThenArgs = false;
  bool Recognised() const { return tailSteps != 0; }
  // Instructions from the entry through the NativeCall.
  uint32_t HeadSteps() const { return operands + 2; }
};

// A finished code block, owned by its function or class.
struct TCompiledInfo {
  TCompiledInfo(TSymInfoList symbols, HeapAddr code, uint32_t size, TRTTI* owner);
  ~TCompiledInfo();
  TCompiledInfo(const TCompiledInfo&) = delete;
  TCompiledInfo& operator=(const TCompiledInfo&) = delete;

  TSymInfoList symbols;
  HeapAddr code; // heap block of `size` bytes
  uint32_t size;
  TRTTI* owner;

  // From the stack analysis: the most cells the code pushes above its frame's empty stack
  // (kUnrunnableStack when it must not run), and one more than the highest local it names.
  // A call reserves both, so no instruction of the block writes outside its stack. Reading
  // either runs the analysis first if the block has not had it: most compiled blocks are
  // written to the class cache and never run.
  uint32_t MaxStack() const {
    if (!analysed_) AnalyzeStack();
    return maxStack_;
  }
  uint32_t LocalsUsed() const {
    if (!analysed_) AnalyzeStack();
    return localsUsed_;
  }

  // What a call of the block sets up for a function declaring `declared` locals: the
  // locals it clears and the bytes that must lie between the new frame and the stack's base
  // (indexed and dynamic calls keep at least 100 bytes below the locals). Worked out on the
  // first call rather than on every one; a recompiled function may declare another count.
  struct TFrameShape {
    uint32_t declared = UINT32_MAX;
    uint32_t locals = 0;
    int64_t reserve = 0;
    int64_t dynamicReserve = 0;
    // dynamicReserve for a call that builds the frame at once; above any stack where the
    // code is a forwarder, whose calls go the general way.
    int64_t directReserve = INT64_MAX;
    TForwarder forward; // kinds 0 unless a call without locals only forwards to a native
    uint32_t forwardSteps = 0; // its instructions, from the entry through its Ret
    // The short form of the forwarder's native, as the interpreter looked it up in the
    // bindings of `leafEpoch` (0: not yet).
    mutable LeafBody leaf = nullptr;
    mutable uint32_t leafEpoch = 0;
  };
  const TFrameShape& FrameShape(uint32_t declared) const {
    if (frameShape_.declared != declared) ShapeFrame(declared);
    return frameShape_;
  }

  bool Runnable() const { return MaxStack() < kUnrunnableStack; }
  uint32_t* Words() const { return HeapPtr<uint32_t>(code); }

  // Walks every path through the code and, when it may run, decodes it for the interpreter.
  // Runs before the block's first call (through MaxStack, LocalsUsed, Runnable or
  // FrameShape); run it again after changing instruction words in place, and at once where
  // a block that must not run has to be refused before anything else.
  void AnalyzeStack() const;
  // Fuses the block's pairs in place (FuseInstructions), which keeps the stack analysis
  // valid, and decodes the fused block again once it is analysed.
  void Fuse();

private:
  void ShapeFrame(uint32_t declared) const;
  mutable bool analysed_ = false; // no instruction is decoded while false
  mutable uint32_t maxStack_ = 0;
  mutable uint32_t localsUsed_ = 0;
  mutable TFrameShape frameShape_;
};

// Copies `bytes` into a new heap block and makes it a code block.
TCompiledInfo* MakeCompiledInfo(const uint8_t* bytes, uint32_t size, TSymInfoList symbols,
                                TRTTI* owner);

// The sizes of the opcode table by number, packed: the walks over a block step with them
// once per instruction.
inline constexpr uint8_t kOpcodeSize[kOpcodeCount] = {
#define BROVA_OPCODE_SIZE(num, name, size, operands, listing, pops, pushes) size,
    BROVA_OPCODES(BROVA_OPCODE_SIZE)
#undef BROVA_OPCODE_SIZE
};

// InstructionSize of an Op_PushString.
uint32_t PushStringSize(const uint32_t* code, uint32_t offset, uint32_t blockSize);

// Size in bytes of the instruction at `offset` (Op_PushString with its text), or 0 for an
// invalid opcode or an instruction that would not fit in `blockSize`. Inline: every walk
// over a block calls it for each instruction, the decoder for several.
inline uint32_t InstructionSize(const uint32_t* code, uint32_t offset, uint32_t blockSize) {
  if (offset % 4 != 0 || offset + 4 > blockSize) return 0;
  uint32_t op = code[offset / 4];
  if (op >= kOpcodeCount) return 0;
  if (op == Op_PushString) return PushStringSize(code, offset, blockSize);
  return uint64_t(offset) + kOpcodeSize[op] <= blockSize ? kOpcodeSize[op] : 0;
}

// The code writer: one growing buffer per function body or class body. Its buffer and its
// symbol records come from writers that finished before, so compiling thousands of bodies
// does not allocate them anew for each.
class TProgWriter {
public:
  explicit TProgWriter(TRTTI* owner);
  ~TProgWriter();
  TProgWriter(const TProgWriter&) = delete;
  TProgWriter& operator=(const TProgWriter&) = delete;

  // Appends one instruction at the write position; returns its offset.
  int32_t Emit(TOpcode op, std::initializer_list<uint32_t> operands = {}) {
    const int32_t at = pos_;
    const uint32_t bytes = 4 * static_cast<uint32_t>(1 + operands.size());
    uint8_t* p = Room(bytes);
    const uint32_t word = op;
    std::memcpy(p, &word, 4);
    if (operands.size() != 0) std::memcpy(p + 4, operands.begin(), bytes - 4);
    Advance(bytes);
    ++instructionsWritten_;
    if (op == Op_SMemberValPtr || op == Op_Deref) NoteFusion(op, at);
    if (op == Op_Halt && haltAt_ < 0) haltAt_ = at;
    lastOp_ = op;
    lastAt_ = at;
    return at;
  }
  // Op_Push of a constant; objects cannot be constants ("WritePush Error").
  int32_t EmitPush(const TValue& constant);
  int32_t EmitPushString(std::string_view text);
  // A jump whose offset is patched later with PatchJump; returns its offset.
  int32_t EmitJump(TOpcode op, int32_t offset = 0) {
    return Emit(op, {static_cast<uint32_t>(offset)});
  }
  void PatchJump(int32_t jumpAt, int32_t target);

  int32_t Pos() const { return pos_; }
  void SetPos(int32_t pos) { pos_ = pos; }
  void ToEnd() { pos_ = size_; }
  // Op_Point goes to the position list; any other kind joins the element with the same kind
  // and text, or makes a new one. The list is made when the block is finished.
  void RecordSymbol(uint32_t kind, std::string_view text);
  // A position mark (Op_Point) of a source byte offset, listed in decimal; the text is made
  // only when the block is finished.
  void RecordMark(int32_t position) {
    s_.records.push_back({kNumberMarkGroup, static_cast<uint32_t>(position), 0, pos_});
    ++s_.marks;
  }

  int32_t BytesWritten() const { return bytesWritten_; }
  int32_t InstructionsWritten() const { return instructionsWritten_; }

  // Trims the buffer to its size and hands it over as a code block (not yet fused).
  TCompiledInfo* Finish();
  // Fuses the buffer's pairs first, as FuseInstructions would, so the block is analysed and
  // decoded in the form it runs in.
  TCompiledInfo* FinishFused();

private:
  static constexpr uint32_t kMarkGroup = UINT32_MAX; // the group of a position mark
  // The group of a RecordMark mark, whose number is kept in textAt.
  static constexpr uint32_t kNumberMarkGroup = UINT32_MAX - 1;
  struct TGroup {
    uint32_t kind;
    uint32_t textAt, textSize; // in texts
    uint32_t count;            // offsets recorded
  };
  struct TRecord {
    uint32_t group; // index in groups, or kMarkGroup
    uint32_t textAt, textSize; // a position mark's text, in texts
    int32_t offset;
  };
  // The fused opcode that replaces the first instruction of a pair.
  struct TFusion {
    int32_t at;
    uint32_t op;
  };
  struct TStore {
    std::vector<uint8_t> buffer; // 256 bytes at the start, doubled as needed; unwritten bytes 0
    std::vector<TGroup> groups;
    std::vector<TRecord> records;
    std::vector<TFusion> fusions;
    std::string texts;
    uint32_t marks = 0;
    uint32_t constants = kNoGroup; // the group of (Op_Push, ""), which every constant joins
  };
  static constexpr uint32_t kNoGroup = UINT32_MAX;
  // The stores of finished writers, for the next ones.
  static std::vector<TStore>& SpareStores();

  uint8_t* Room(uint32_t bytes) {
    if (static_cast<size_t>(pos_) + bytes > s_.buffer.size()) Grow(size_t(pos_) + bytes);
    return s_.buffer.data() + pos_;
  }
  void Advance(uint32_t bytes) {
    pos_ += static_cast<int32_t>(bytes);
    bytesWritten_ += static_cast<int32_t>(bytes);
    if (pos_ > size_) size_ = pos_;
  }
  void Grow(size_t needed);
  // The pairs are found as they are written, which is the order FuseInstructions walks in:
  // each fusion's first instruction is the one written just before (two before for
  // PushThis SMemberValPtr Deref).
  void NoteFusion(TOpcode op, int32_t at);
  TSymInfoList Symbols() const;

  TStore s_;
  int32_t pos_ = 0;
  int32_t size_ = 0;
  int32_t bytesWritten_ = 0;
  int32_t instructionsWritten_ = 0;
  int32_t haltAt_ = -1; // the first Op_Halt, where fusion stops
  uint32_t lastOp_ = Op_Halt;
  int32_t lastAt_ = -1;
  TRTTI* owner_;
};

// Rewrites pointer-then-dereference pairs into fused instructions, in place. Raises
// "Invalid Instruction" + number on an opcode it does not know. Code in the script heap
// loses its decoding; TCompiledInfo::Fuse decodes it again.
void FuseInstructions(uint32_t* code, uint32_t size);

// One line per instruction up to Op_Halt: 8 hex digits of its address, ":", its text.
// Raises "異常な命令が入っています" at an opcode the listing does not handle, after the lines
// already written.
void ListCode(const TCompiledInfo& info, std::vector<std::string>& lines);

// "Op_Pop" ... "Op_Halt"; "Invalid Code" for any other number.
const char* OpcodeName(uint32_t op);

} // namespace brova
