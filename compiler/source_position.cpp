/*
 * Turns a code address into the owner's dotted path and a source position from its symbol marks,
 * or "none" when nothing owns it or no mark precedes it.
 */
#include "compiler/source_position.h"

#include "runtime/class_record.h"
#include "runtime/code.h"

namespace brova {

std::string SourcePositionOf(const TCompiledInfo& code, HeapAddr address) {
  if (!code.owner) return "none";
  int64_t offset = int64_t(address) - int64_t(code.code);
  const size_t marks = code.symbols.MarkCount();
  size_t found = marks;
  // The last mark below the offset wins, so an address exactly at a mark gets the mark before it.
  for (size_t i = 0; i < marks; ++i)
    if (code.symbols.Mark(i).offset < offset) found = i;
  if (found == marks) return "none";
  return code.owner->dottedPath() + "," + std::string(code.symbols.Mark(found).position);
}

} // namespace brova
