/*
 * Any call to a native method bound here throws a translated script error.
 */
#include "compiler/native_placeholder.h"

#include "tools/errors.h"
#include "tools/translate.h"

namespace brova {

void NativeNotImplemented(TValue*, int32_t, int32_t) {
  throw EScriptError(Translate("native Method is not implemented."));
}

} // namespace brova
