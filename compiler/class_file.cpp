/*
 * Writes and reads the compiled-class cache file. The file holds a marker, the source path and its
 * fingerprint, the superclass path, the class's own field names, its own methods, the class body's
 * code, and finally a 4-byte checksum of everything before it. TClassFileWriter buffers the bytes,
 * passing them to the stream in chunks while the checksum runs on, and TClassFileReader
 * bounds-checks every read and throws through Broken on anything malformed. Reading needs the
 * superclass compiled first, inherits its members before adding the file's, and only after all
 * methods are declared does RelinkCode turn the names stored with the code back into this
 * process's slots, indices and ids.
 */
#include "compiler/class_file.h"

#include <sys/stat.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

#include "compiler/code_verifier.h"
#include "compiler/method_table.h"
#include "compiler/native_placeholder.h"
#include "runtime/class_record.h"
#include "runtime/code.h"
#include "runtime/resource_tree.h"
#include "tools/errors.h"
#include "tools/path_functions.h"
#include "tools/translate.h"

namespace brova {
namespace {

std::string& CacheFolder() {
  // Both folders are heap strings that are never freed, so they stay valid during static
  // destruction.
  static auto* dir = new std::string;
  return *dir;
}

std::string& ProgramDir() {
  static auto* dir = new std::string;
  return *dir;
}

constexpr const char* kKindNames[] = {"TNormalFunction", "TConstructor", "TDestructor",
                                      "TNativeFunction"};

// Any kind other than the three listed, Native included, is written as the native name, and
// ReadFunctionFrom reads that back as a native.
const char* KindName(FunctionKind kind) {
  switch (kind) {
  case FunctionKind::Normal: return kKindNames[0];
  case FunctionKind::Constructor: return kKindNames[1];
  case FunctionKind::Destructor: return kKindNames[2];
  default: return kKindNames[3];
  }
}

// Writes the little-endian numbers and NUL-ended texts of a record into bytes reserved for
// it: a class file of thousands of methods holds hundreds of thousands of numbers.
class TRecordCursor {
public:
  // The cursor writes into space already reserved with Extend, so the byte counts computed for a
  // record must equal what is written into it.
  explicit TRecordCursor(char* at) : at_(at) {}
  // The bytes are stored through a local copy of the position: a char store may alias the
  // cursor itself, which would make the compiler reload it after every byte.
  void Int(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    char* p = at_;
    p[0] = static_cast<char>(u);
    p[1] = static_cast<char>(u >> 8);
    p[2] = static_cast<char>(u >> 16);
    p[3] = static_cast<char>(u >> 24);
    at_ = p + 4;
  }
  // The stored length includes the NUL: "ab" is written as 3, 'a', 'b', 0, which is 7 bytes,
  // matching StringBytes.
  void String(std::string_view text) {
    Int(static_cast<int32_t>(text.size() + 1));
    char* p = at_;
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    at_ = p + text.size() + 1;
  }
  void Bytes(const void* data, size_t n) {
    if (n != 0) std::memcpy(at_, data, n);
    at_ += n;
  }

private:
  char* at_;
};

// The bytes TRecordCursor::String writes.
size_t StringBytes(std::string_view text) { return 4 + text.size() + 1; }

size_t NamesBytes(const std::vector<std::string>& names) {
  // The 4 bytes are the count that WriteNames puts first.
  size_t bytes = 4;
  for (const auto& n : names) bytes += StringBytes(n);
  return bytes;
}

void WriteNames(TRecordCursor& at, const std::vector<std::string>& names) {
  at.Int(static_cast<int32_t>(names.size()));
  for (const auto& n : names) at.String(n);
}

size_t CodeBytes(const TCompiledInfo& code) {
  const TSymInfoList& s = code.symbols;
  // The element count, the mark count and the code size take 4 bytes each, followed by the code
  // itself. Each element adds its kind, its text, an offset count and 4 bytes per offset, and each
  // mark adds its text and one offset. The sum must follow WriteCode field by field.
  size_t bytes = 4 + 4 + 4 + code.size;
  for (size_t i = 0, n = s.ElemCount(); i < n; ++i) {
    const TSymInfoList::TElem e = s.Elem(i);
    bytes += 4 + StringBytes(e.text) + 4 + 4 * e.offsets.size();
  }
  for (size_t i = 0, n = s.MarkCount(); i < n; ++i) bytes += StringBytes(s.Mark(i).position) + 4;
  return bytes;
}

void WriteCode(TRecordCursor& at, const TCompiledInfo& code) {
  const TSymInfoList& s = code.symbols;
  const size_t elems = s.ElemCount(), marks = s.MarkCount();
  at.Int(static_cast<int32_t>(elems));
  for (size_t i = 0; i < elems; ++i) {
    const TSymInfoList::TElem e = s.Elem(i);
    at.Int(static_cast<int32_t>(e.kind));
    at.String(e.text);
    at.Int(static_cast<int32_t>(e.offsets.size()));
    for (int32_t off : e.offsets) at.Int(off);
  }
  at.Int(static_cast<int32_t>(marks));
  for (size_t i = 0; i < marks; ++i) {
    const TSymInfoList::TMark m = s.Mark(i);
    at.String(m.position);
    at.Int(m.offset);
  }
  at.Int(static_cast<int32_t>(code.size));
  // The code bytes are copied as they lie in the heap, unlinked operands included; RelinkCode
  // patches them after reading.
  at.Bytes(HeapPtr(code.code), code.size);
}

void ReadNames(TClassFileReader& in, std::vector<std::string>& names) {
  // Every name takes at least 5 bytes (a length and a NUL), so a count larger than the remaining
  // bytes allow is rejected before reserve is called.
  int32_t n = in.Count(5);
  names.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) names.push_back(in.String());
}

TResource* FromRoot(std::string_view path) {
  TResource* root = ResourceRoot();
  // Null when no resource root is set, which callers treat as not found.
  return root ? root->resolve(path) : nullptr;
}

[[noreturn]] void NotFound(const char* what, std::string_view text) {
  throw EScriptError(Translate(what) + std::string(text) + Translate(" is not found."));
}

// Reads at most one byte more than a class file may have, so a larger one is seen as such.
std::string ReadAll(std::istream& in) {
  std::string data;
  char buffer[65536];
  // The loop stops once the data has passed the limit, so ReadClassFile can tell an oversized file
  // from a file at the limit.
  while (data.size() <= kMaxClassFileBytes && in.read(buffer, sizeof buffer).gcount() > 0)
    data.append(buffer, static_cast<size_t>(in.gcount()));
  return data;
}

} // namespace

void SetClassCacheFolder(std::string dir) { CacheFolder() = std::move(dir); }
const std::string& ClassCacheFolder() { return CacheFolder(); }
void SetProgramFolder(std::string dir) { ProgramDir() = std::move(dir); }
const std::string& ProgramFolder() { return ProgramDir(); }

std::string CacheFileName(std::string_view sourcePath, std::string_view prefix) {
  // With a program folder the name is built from the path relative to it, so the same source keeps
  // its cache name when the program moves.
  std::string rel =
      ProgramDir().empty() ? ToHostPath(sourcePath) : RelativePath(sourcePath, ProgramDir());
  std::string name(prefix);
  // Only '@', '_', letters and digits are kept, and every other character is dropped. With prefix
  // P, "../game/Foo.comm" becomes "P@gameFoocomm". Different paths can therefore share a name,
  // which is why the file also records its source.
  for (size_t i = 0; i < rel.size(); ++i) {
    char ch = rel[i];
    if (ch == '.' && i + 1 < rel.size() && rel[i + 1] == '.') { // every ".." becomes "@"
      name += '@';
      ++i;
    } else if (ch == '@' || ch == '_' || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
               (ch >= '0' && ch <= '9')) {
      name += ch;
    }
  }
  return name;
}

std::string ClassFileNameFor(std::string_view sourcePath) {
  return CacheFileName(sourcePath, kClassFilePrefix);
}

std::string ClassFileName(const TRTTI& cls) {
  // An empty result tells callers there is no cache: no folder is set, or the class has no source.
  if (CacheFolder().empty() || cls.src.empty()) return {};
  return JoinPath(ClassFileNameFor(cls.src), CacheFolder());
}

std::optional<TSourceFingerprint> SourceFingerprint(const std::string& path) {
  struct stat st {};
  // Seconds, nanoseconds and size are each cut to 32 bits, the width they are stored with.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return TSourceFingerprint{static_cast<uint32_t>(st.st_mtime),
                            static_cast<uint32_t>(st.st_mtim.tv_nsec),
                            static_cast<uint32_t>(st.st_size)};
}

// ---- bytes

void TClassFileWriter::Bytes(const void* data, size_t n) {
  data_.append(static_cast<const char*>(data), n);
}

uint32_t ClassFileChecksum(std::string_view bytes, uint32_t seed) {
  uint32_t h = seed;
  // Each byte is XORed into the hash, which is then multiplied by 16777619 with 32-bit wraparound;
  // passing a previous result as the seed continues the hash over following bytes.
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  return h;
}

std::string SealedClassFile(std::string_view bytes) {
  std::ostringstream out;
  TClassFileWriter w;
  w.Bytes(bytes.data(), bytes.size());
  w.Seal(out);
  return out.str();
}

void TClassFileWriter::HandOn(std::ostream& out) {
  // Continuing from the running checksum makes the chunked hash equal the hash of all bytes
  // written so far.
  checksum_ = ClassFileChecksum(data_, checksum_);
  out.write(data_.data(), static_cast<std::streamsize>(data_.size()));
  data_.clear();
}

void TClassFileWriter::Seal(std::ostream& out) {
  HandOn(out);
  // The checksum goes into the emptied buffer after the last hand-on, so it covers every earlier
  // byte and not itself.
  Int(static_cast<int32_t>(checksum_));
  out.write(data_.data(), static_cast<std::streamsize>(data_.size()));
  data_.clear();
}

void RaiseBrokenClassFile(const std::string& className) {
  throw EScriptError(Translate("Class File") + className + Translate(" is broken"));
}

void TClassFileReader::Broken() const { RaiseBrokenClassFile(className_); }

std::string_view TClassFileReader::Bytes(size_t n) {
  // Compared against the remaining length rather than pos_ + n, so a huge n cannot wrap past the
  // end.
  if (n > data_.size() - pos_) Broken();
  std::string_view bytes = data_.substr(pos_, n);
  pos_ += n;
  return bytes;
}

int32_t TClassFileReader::Int() {
  std::string_view b = Bytes(4);
  uint32_t u = 0;
  // Assembles the four bytes little-endian, from the highest byte down.
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<uint8_t>(b[static_cast<size_t>(i)]);
  return static_cast<int32_t>(u);
}

int32_t TClassFileReader::Count(size_t minBytes) {
  int32_t n = Int();
  // Rejects negative counts and counts whose smallest possible records could not fit in the
  // remaining bytes. For example, 1000 items of at least 5 bytes with 100 bytes left throws before
  // anything is reserved.
  if (n < 0 || static_cast<uint64_t>(n) * minBytes > data_.size() - pos_) Broken();
  return n;
}

std::string TClassFileReader::String() {
  int32_t n = Int();
  // The length includes the NUL, so it is at least 1. The text ends at the first NUL inside it,
  // and any bytes after that are skipped.
  if (n < 1) Broken();
  std::string_view bytes = Bytes(static_cast<size_t>(n));
  size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) Broken();
  return std::string(bytes.substr(0, nul));
}

// ---- records

void WriteFunctionTo(TClassFileWriter& out, const TFunction& fn) {
  const std::string_view kind = KindName(fn.kind);
  const std::string& name = SymbolName(fn.name);
  size_t bytes = StringBytes(kind) + StringBytes(name);
  // A native is stored only as its kind and name; it has no names or code.
  if (fn.IsNative()) {
    TRecordCursor at(out.Extend(bytes));
    at.String(kind);
    at.String(name);
    return;
  }
  // The whole record is reserved at once: a class of thousands of methods writes as many.
  const auto& normal = static_cast<const TNormalFunction&>(fn);
  bytes += NamesBytes(normal.paramNames) + NamesBytes(normal.localNames) + CodeBytes(*normal.code);
  TRecordCursor at(out.Extend(bytes));
  at.String(kind);
  at.String(name);
  WriteNames(at, normal.paramNames);
  WriteNames(at, normal.localNames);
  WriteCode(at, *normal.code);
}

TFunction* ReadFunctionFrom(TClassFileReader& in, TRTTI& cls) {
  std::string kind = in.String();
  std::string name = in.String();
  // A native read back gets the NativeNotImplemented callback, not a working one.
  if (kind == kKindNames[3]) {
    auto* fn = new TNativeFunction(&cls, name);
    fn->callback = NativeNotImplemented;
    return fn;
  }
  std::unique_ptr<TNormalFunction> fn;
  if (kind == kKindNames[0]) fn = std::make_unique<TNormalFunction>(&cls, name);
  else if (kind == kKindNames[1]) fn = std::make_unique<TConstructor>(&cls, name);
  else if (kind == kKindNames[2]) fn = std::make_unique<TDestructor>(&cls, name);
  else in.Broken();
  ReadNames(in, fn->paramNames);
  ReadNames(in, fn->localNames);
  fn->code = ReadCodeFrom(in, cls);
  return fn.release();
}

void WriteCodeTo(TClassFileWriter& out, const TCompiledInfo& code) {
  TRecordCursor at(out.Extend(CodeBytes(code)));
  WriteCode(at, code);
}

TCompiledInfo* ReadCodeFrom(TClassFileReader& in, TRTTI& owner) {
  std::vector<TCInfoElem> loose;
  // 13 bytes is the smallest element: 4 for the kind, 5 for an empty text and 4 for an offset
  // count.
  int32_t elems = in.Count(13); // kind, an empty text and an offset count
  loose.reserve(static_cast<size_t>(elems));
  for (int32_t i = 0; i < elems; ++i) {
    TCInfoElem e;
    e.kind = static_cast<uint32_t>(in.Int());
    e.text = in.String();
    int32_t n = in.Count(4);
    e.offsets.reserve(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) e.offsets.push_back(in.Int());
    loose.push_back(std::move(e));
  }
  int32_t marks = in.Count(9); // an empty text and an offset
  std::vector<TPositionMark> positions;
  positions.reserve(static_cast<size_t>(marks));
  for (int32_t i = 0; i < marks; ++i) {
    std::string position = in.String();
    positions.push_back({std::move(position), in.Int()});
  }
  TSymInfoList symbols(loose, positions);
  int32_t size = in.Count(1);
  // The code must be a nonzero whole number of 4-byte words.
  if (size == 0 || size % 4 != 0) in.Broken();
  std::string_view bytes = in.Bytes(static_cast<size_t>(size));
  // Copied into words first: the file's bytes need not be aligned.
  std::vector<uint32_t> words((bytes.size() + 3) / 4, 0);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  // The shape check runs on the unlinked words with their symbols, before any operand is patched.
  if (!CheckCodeShape(words.data(), static_cast<uint32_t>(size), symbols)) in.Broken();
  return MakeCompiledInfo(reinterpret_cast<const uint8_t*>(words.data()),
                          static_cast<uint32_t>(size), std::move(symbols), &owner);
}

void RelinkCode(TCompiledInfo& code, TRTTI& cls) {
  uint32_t* w = code.Words();
  for (const TSymInfoList::TElem e : code.symbols.Elems()) {
    for (int32_t off : e.offsets) {
      // Each offset is the byte position of an instruction; its operands start at the next word.
      // Offset 8 patches from word 3.
      uint32_t* operand = w + off / 4 + 1;
      switch (e.kind) {
      case Op_Push: {
        // A push with empty text carries a constant whose stored operands stay as written.
        if (e.text.empty()) break; // a constant
        TResource* r = FromRoot(e.text);
        TValue* slot = r ? r->valuePtr() : nullptr;
        if (!slot) NotFound("Value", e.text);
        // A named push becomes a reference to the global's value slot in the resource tree: a type
        // word, then the slot's heap address.
        operand[0] = vtRef;
        operand[1] = HeapAddrOf(slot);
        break;
      }
      case Op_SMemberValPtr:
        // The field is added to the class when it is missing, so the index may grow the class's
        // field list.
        operand[0] = static_cast<uint32_t>(FieldIndexAdding(&cls, e.text));
        break;
      case Op_DMemberValPtr: operand[0] = Intern(e.text); break;
      case Op_DCall: operand[1] = Intern(e.text); break;
      case Op_SCall: {
        int32_t index = MethodIndexByName(&cls, e.text);
        // Looks the name up among the class's methods, including inherited ones, which is why
        // relinking waits until all methods are declared.
        if (index < 0) NotFound("Method", e.text);
        operand[1] = static_cast<uint32_t>(index);
        break;
      }
      case Op_SuperCall: {
        TRTTI* super = cls.superClass;
        TFunction* fn = nullptr;
        if (super) {
          if (e.text == "constructor") fn = ConstructorOf(super);
          else if (e.text == "destructor") fn = DestructorOf(super);
          else fn = MethodByName(super, e.text);
        }
        if (!fn) NotFound("Method super.", e.text);
        operand[1] = fn->id;
        break;
      }
      case Op_NativeCall: {
        TFunction* fn = MethodByName(&cls, e.text);
        if (!fn || !fn->IsNative()) NotFound("native Method", e.text);
        operand[1] = fn->id;
        break;
      }
      case Op_Constructor:
      case Op_Is: {
        auto* target = dynamic_cast<TRTTI*>(FromRoot(e.text));
        if (!target) NotFound("Class", e.text);
        // The class id goes into the first operand for Is and into the second for Constructor.
        operand[e.kind == Op_Is ? 0 : 1] = target->id;
        break;
      }
      default: break;
      }
    }
  }
  code.owner = &cls;
  // After linking, a failed check reports the whole file as broken.
  if (!CheckLinkedCode(code)) RaiseBrokenClassFile(cls.name);
}

// ---- the class

void WriteClassFile(const TRTTI& cls, std::ostream& out) {
  std::optional<TSourceFingerprint> stamp = SourceFingerprint(cls.src);
  // A class file needs a fingerprint of its source, so a class whose source cannot be stat'ed is
  // not written.
  if (!stamp) throw EScriptError(cls.src + Translate(" is not found."));
  TClassFileWriter w;
  w.Int(kClassFileMark);
  w.String(cls.src);
  w.Int(static_cast<int32_t>(stamp->stamp));
  w.Int(static_cast<int32_t>(stamp->nanoseconds));
  w.Int(static_cast<int32_t>(stamp->size));
  const TRTTI* super = cls.superClass;
  w.String(super ? super->dottedPath() : std::string());
  std::vector<SymbolId> own;
  for (const auto& f : cls.fieldNames)
    if (!super || !HasField(super, f.sym)) own.push_back(f.sym);
  w.Int(static_cast<int32_t>(own.size()));
  for (SymbolId sym : own) w.String(SymbolName(sym));
  std::vector<const TFunction*> functions;
  for (const TFunction* fn : cls.methods)
    if (fn->owner == &cls) functions.push_back(fn);
  w.Int(static_cast<int32_t>(functions.size()));
  constexpr size_t kHandOnBytes = 64 * 1024;
  for (const TFunction* fn : functions) {
    WriteFunctionTo(w, *fn);
    // The buffer is passed to the stream whenever it reaches 64 KiB, so a large class is never
    // held whole in memory.
    if (w.Data().size() >= kHandOnBytes) w.HandOn(out);
  }
  WriteCodeTo(w, *cls.body);
  w.Seal(out);
}

bool ReadClassFile(TRTTI& cls, std::istream& in) {
  std::string whole = ReadAll(in);
  // An oversized file throws instead of returning false, so it is not silently recompiled.
  if (whole.size() > kMaxClassFileBytes) RaiseBrokenClassFile(cls.name);
  // A file damaged anywhere, or cut short, is compiled again from its source.
  if (whole.size() < 4) return false;
  // Everything but the last 4 bytes is the checked data; those 4 bytes are the trailer read below.
  std::string_view data(whole.data(), whole.size() - 4);
  TClassFileReader trailer(std::string_view(whole).substr(data.size()), cls.name);
  if (static_cast<uint32_t>(trailer.Int()) != ClassFileChecksum(data)) return false;
  TClassFileReader r(data, cls.name);
  if (r.Int() != kClassFileMark) return false;
  // Two sources may share a file name; a file names the source it was made from.
  if (r.String() != cls.src) return false;
  // A time stamp in whole seconds alone would take a source saved twice within one second for
  // unchanged: the fraction and the size are compared too.
  std::optional<TSourceFingerprint> stamp = SourceFingerprint(cls.src);
  if (!stamp || static_cast<uint32_t>(r.Int()) != stamp->stamp) return false;
  if (static_cast<uint32_t>(r.Int()) != stamp->nanoseconds) return false;
  if (static_cast<uint32_t>(r.Int()) != stamp->size) return false;

  std::string superPath = r.String();
  TRTTI* super = nullptr;
  if (!superPath.empty()) {
    super = dynamic_cast<TRTTI*>(FromRoot(superPath));
    if (!super) throw EScriptError(Translate("SuperClass") + superPath + Translate("はありません。"));
    // A superclass that is not compiled yet makes the file unusable for now, and the class
    // compiles from source instead.
    if (!super->compiled) return false;
  }
  cls.superClass = super;
  // Inheriting before the own fields are added keeps the superclass's field indices in front of
  // them.
  InheritMethods(&cls);
  InheritFields(&cls);

  int32_t fields = r.Count(5);
  for (int32_t i = 0; i < fields; ++i) {
    std::string name = r.String();
    FieldIndexAdding(&cls, name);
  }
  // 10 bytes is the smallest function record: two empty texts of 5 bytes each.
  int32_t functions = r.Count(10); // two texts at least
  for (int32_t i = 0; i < functions; ++i) {
    TFunction* fn = ReadFunctionFrom(r, cls);
    // Natives go through AddMethod, and all other functions through DeclareMethod.
    if (fn->IsNative()) AddMethod(&cls, fn);
    else DeclareMethod(&cls, fn);
  }
  TCompiledInfo* body = ReadCodeFrom(r, cls);
  // The new body replaces any earlier one, and the old one is deleted.
  delete cls.body;
  cls.body = body;
  // Bytes left over after the body make the file broken, even though its checksum matched.
  if (!r.AtEnd()) r.Broken();

  for (TFunction* fn : cls.methods)
    if (fn->owner == &cls && !fn->IsNative())
      RelinkCode(*static_cast<TNormalFunction*>(fn)->code, cls);
  // Relinking runs only after all of the file's methods and fields are in place; until then a call
  // by name could not find methods that come later in the file.
  RelinkCode(*cls.body, cls);
  cls.compiled = true;
  return true;
}

} // namespace brova
