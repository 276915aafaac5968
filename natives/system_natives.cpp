/*
 * Native functions of the System group, bound to script names by the kSystemNatives table. Each
 * one gets the result slot, the argument count and a reserved value. Arguments are read with
 * Arg(result, n), counting from 1, and any answer is written into *result.
 */
#include "natives/system_natives.h"

#include <iterator>

#include "natives/buffered_stream.h"
#include "resources/boot.h"
#include "runtime/frame_scheduler.h"
#include "runtime/process.h"
#include "tools/translate.h"

namespace brova::natives {
namespace {
// A function-local static that stays empty until SetExitHandler is called; until then, exit only
// closes the buffered streams.
std::function<void()>& ExitHandler() {
  static std::function<void()> handler;
  return handler;
}
} // namespace

void SetExitHandler(std::function<void()> handler) { ExitHandler() = std::move(handler); }

void SystemExit(TValue*, int32_t, int32_t) {
  TBufferedOutputStream::CloseAll();
  if (ExitHandler()) ExitHandler()();
}

void SystemOpenIDE(TValue* result, int32_t argc, int32_t reserved) {
  // Does exactly what exit does.
  SystemExit(result, argc, reserved);
}

void SystemEditCode(TValue*, int32_t, int32_t) {}

void SystemVersion(TValue* result, int32_t, int32_t) { SetInt(*result, kVersionNumber); }

void SystemLocale(TValue* result, int32_t, int32_t) {
  SetStringResult(*result, Translate("locale"));
}

void SystemSetStackSize(TValue* result, int32_t argc, int32_t) {
  if (argc < 1) return;
  defaultStackSize = ValueToInt(Arg(result, 1));
}

void SystemSetFrameRate(TValue* result, int32_t argc, int32_t) {
  if (argc < 1) return;
  // When the second argument is missing, SetFrameRate gets 0 for it.
  SetFrameRate(ValueToInt(Arg(result, 1)), argc >= 2 ? ValueToInt(Arg(result, 2)) : 0);
}

const TNativeBinding kSystemNatives[] = {
    {"_n_exit", SystemExit},
    {"_n_openIDE", SystemOpenIDE},
    {"_n_editCode", SystemEditCode},
    {"_n_version", SystemVersion},
    {"_n_locale", SystemLocale},
    {"_n_setStackSize", SystemSetStackSize},
    {"_n_setFrameRate", SystemSetFrameRate},
};
const size_t kSystemNativeCount = std::size(kSystemNatives);

} // namespace brova::natives
