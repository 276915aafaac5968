#include "runtime/source_place.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "runtime/class_record.h"
#include "runtime/code.h"
#include "runtime/process.h"
#include "runtime/text_case.h"
#include "tools/path_functions.h"
#include "tools/translate.h"

namespace brova {
namespace {

// The last source position recorded at or before a code offset, or -1.
long PositionAt(const TCompiledInfo& code, uint32_t codeOffset) {
  long position = -1;
  int32_t best = -1;
  for (const TSymInfoList::TMark m : code.symbols.Marks()) {
    if (m.offset < best || m.offset < 0 || static_cast<uint32_t>(m.offset) > codeOffset) continue;
    long value = 0;
    const char* end = m.position.data() + m.position.size();
    if (std::from_chars(m.position.data(), end, value).ptr != end) continue;
    best = m.offset;
    position = value;
  }
  return position;
}

// Where each line of a source file starts, counting every line end as CR LF (two
// positions), and the length so counted.
struct TLineStarts {
  std::filesystem::file_time_type time;
  uintmax_t size = 0;
  std::vector<long> starts;
  long length = 0;
};

// A runtime error names its line, and a script that fails in a loop fails many times: each
// file is read once for as long as it is unchanged.
const TLineStarts* LineStartsOf(const std::string& path) {
  static std::unordered_map<std::string, TLineStarts> cache;
  std::error_code ec;
  std::filesystem::path host(ToHostPath(path));
  auto time = std::filesystem::last_write_time(host, ec);
  if (ec) return nullptr;
  uintmax_t size = std::filesystem::file_size(host, ec);
  if (ec) return nullptr;
  auto found = cache.find(path);
  if (found != cache.end() && found->second.time == time && found->second.size == size)
    return &found->second;
  std::ifstream in(host, std::ios::binary);
  if (!in) return nullptr;
  if (cache.size() >= 256) cache.clear();
  TLineStarts& entry = cache[path];
  entry = TLineStarts{time, size, {0}, 0};
  long at = 0;
  std::istreambuf_iterator<char> it(in), end;
  while (it != end) {
    char c = *it++;
    if (c != '\r' && c != '\n') {
      ++at;
      continue;
    }
    if (c == '\r' && it != end && *it == '\n') ++it;
    at += 2;
    entry.starts.push_back(at);
  }
  entry.length = at;
  return &entry;
}

// The line of a position in the file as the compiler read it, every line end made CR LF (an
// edit since the compile moves it); 0 when the file is gone or shorter.
int LineOfPosition(const std::string& path, long position) {
  const TLineStarts* lines = LineStartsOf(path);
  if (!lines || position < 0 || position >= lines->length) return 0;
  return static_cast<int>(
      std::upper_bound(lines->starts.begin(), lines->starts.end(), position) -
      lines->starts.begin());
}

// Only classes read from a source file: code built any other way has nothing to look up.
// The line a code address stands at in its class's source; 0 when it is not known.
int LineAt(const TRTTI* cls, const TCompiledInfo* code, HeapAddr pc) {
  if (!cls || cls->src.empty() || !code || pc < code->code || pc - code->code >= code->size)
    return 0;
  long position = PositionAt(*code, pc - code->code);
  return position >= 0 ? LineOfPosition(cls->src, position) : 0;
}

std::string PlaceIn(const TRTTI* cls, const std::string& method, const TCompiledInfo* code,
                    HeapAddr pc) {
  if (!cls || cls->src.empty()) return "";
  std::string place = cls->name + (method.empty() ? "" : "." + method) + Translate(" in ") +
                      ShownPath(cls->src);
  int line = LineAt(cls, code, pc);
  // The mark is the last statement that records one (a return does not), so "near".
  if (line > 0) place += Translate(", near line ") + std::to_string(line);
  return place;
}

const TCompiledInfo* CodeOf(const TFunction* fn) {
  return fn->IsNative() ? nullptr : static_cast<const TNormalFunction*>(fn)->code;
}

// The class a class-body frame (function 0) runs: its receiver's.
const TRTTI* BodyClass(const TFrame* frame, HeapAddr thisSlot) {
  if (frame->function != 0 || thisSlot == kNoAddr) return nullptr;
  const TValue& self = *HeapPtr<TValue>(thisSlot);
  return self.kind == vtObject ? ClassById(ObjectPtr(self)->cls) : nullptr;
}

// The first frame below a kernel frame that runs a game's code: where the game called in.
std::string CallerPlace(const TFrame* frame) {
  for (int guard = 0; frame->callerFp != kNoAddr && guard < 100000; ++guard) {
    HeapAddr returnPc = frame->returnAddr;
    frame = HeapPtr<TFrame>(frame->callerFp);
    std::string place;
    if (TFunction* fn = FunctionById(frame->function)) {
      if (!fn->owner || IsKernelClass(*fn->owner)) continue;
      place = PlaceIn(fn->owner, fn->GetName(), CodeOf(fn), returnPc);
    } else if (const TRTTI* cls = BodyClass(frame, frame->thisAddr)) {
      if (IsKernelClass(*cls)) continue;
      place = PlaceIn(cls, "", cls->body, returnPc);
    }
    return place.empty() ? place : Translate(", called from ") + place;
  }
  return "";
}

} // namespace

std::string ShownPath(const std::string& src) {
  std::error_code ec;
  std::string here = std::filesystem::current_path(ec).string();
  return !ec && IsInsideFolder(src, here) ? RelativePath(src, here) : src;
}

bool IsKernelClass(const TRTTI& cls) {
  const TResource* top = &cls;
  while (top->parent && top->parent->parent) top = top->parent;
  return top->parent && (SameTextIgnoringCase(top->name, "classes") ||
                          SameTextIgnoringCase(top->name, "modules"));
}

std::string SourcePlace(const TProcess* p) {
  if (p->fp == kNoAddr || p->stackBase == kNoAddr) return "";
  const TFrame* frame = HeapPtr<TFrame>(p->fp);
  std::string place;
  if (TFunction* fn = FunctionById(frame->function)) {
    place = PlaceIn(fn->owner, fn->GetName(), CodeOf(fn), p->pc);
    if (fn->owner && IsKernelClass(*fn->owner)) place += CallerPlace(frame);
  } else if (const TRTTI* cls = BodyClass(frame, p->thisSlot)) {
    place = PlaceIn(cls, "", cls->body, p->pc);
  }
  return place.empty() ? place : " (" + place + ")";
}

std::vector<std::string> SourceListing(const TProcess* p, int around) {
  if (p->fp == kNoAddr || p->stackBase == kNoAddr) return {};
  const TFrame* frame = HeapPtr<TFrame>(p->fp);
  const TRTTI* cls = nullptr;
  int line = 0;
  if (TFunction* fn = FunctionById(frame->function)) {
    cls = fn->owner;
    line = LineAt(cls, CodeOf(fn), p->pc);
  } else if ((cls = BodyClass(frame, p->thisSlot))) {
    line = LineAt(cls, cls->body, p->pc);
  }
  if (line <= 0) return {};
  std::ifstream in(ToHostPath(cls->src), std::ios::binary);
  std::vector<std::string> lines;
  std::string text;
  for (int n = 1; n <= line + around && std::getline(in, text); ++n) {
    if (n < line - around) continue;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    lines.push_back((n == line ? "> " : "  ") + std::to_string(n) + ": " + text);
  }
  return lines;
}

} // namespace brova
