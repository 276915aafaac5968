/*
 * Polls keys for scripts and counts how long each is held. Outside design mode, GetKey reads a key
 * from the host, or from an installed TKeySource, at most once per round and keeps a count of down
 * readings in a row. ResetKeyReadings starts a new round, and the getkey native calls one or the
 * other by its argument count.
 */
#include "screen/keyboard.h"

#include "platform/keyboard_state.h"
#include "resources/project_manager.h"

namespace brova {

TKeyboardState& Keyboard() {
  static TKeyboardState state;
  return state;
}

namespace {

TKeySource& Source() {
  static TKeySource source;
  return source;
}

} // namespace

void SetKeySource(TKeySource source) { Source() = source; }

int GetKey(int k, bool designMode) {
  TKeyboardState& s = Keyboard();
  const TKeySource& source = Source();
  bool active = source.isActive ? source.isActive() : platform::IsApplicationActive();
  if (ProjectSwitches().disableKeysWhenInactive && !active) return 0;
  if (k < 0 || k > 255) k = 0;
  // In design mode every call reads the key again. Otherwise only the first call of a round reads
  // it: a key held through three rounds gives 1, 2, 3, and a release gives 0.
  if (designMode || !s.keyPolled[k]) {
    bool down = source.isKeyDown ? source.isKeyDown(k) : platform::IsVirtualKeyDown(k);
    s.keyCount[k] = down ? s.keyCount[k] + 1 : 0;
    s.keyPolled[k] = true;
  }
  return s.keyCount[k];
}

void ResetKeyReadings() {
  for (bool& p : Keyboard().keyPolled) p = false;
}

namespace natives {

void ObjectGetKey(TValue* result, int32_t argc, int32_t) {
  if (argc < 1) {
    ResetKeyReadings();
    return;
  }
  SetInt(*result, GetKey(FloatToIntTruncated(ValueToFloat(Arg(result, 1))), false));
}

const TNativeBinding kKeyboardNatives[] = {{"getkey", ObjectGetKey}};
const size_t kKeyboardNativeCount = 1;

} // namespace natives
} // namespace brova
