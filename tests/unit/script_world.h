// Tests that build a world of their own put the process-wide script state back afterwards.
#pragma once
#include "app/world.h"
#include "runtime/class_record.h"
#include "runtime/process.h"

namespace brova::testing {

// Every seam the world installs, the tree and the kernel classes the runtime keeps; the
// string class goes back to what it was before the test.
inline void ForgetScriptWorld(TRTTI* savedStringClass) {
  UnwireWorld();
  SetStringClass(savedStringClass);
}

} // namespace brova::testing
