/*
 * Raises compile errors whose message starts with the current class's name and a colon.
 */
#include "compiler/code_context.h"

#include "runtime/class_record.h"

namespace brova {

void RaiseCmpError(const TContext& context, const std::string& text) {
  // With no current class the message begins with just the colon.
  std::string name = context.CurrentClass ? context.CurrentClass->name : std::string();
  throw ECmpError(name + ":" + text);
}

} // namespace brova
