// The about window: the open project's properties, its code and the kernel's, and what the
// program was made with. Every caption passes through the message table.
#pragma once
#include <cstdint>

#include "platform/window_overlay.h"

namespace brova {

// The short code the window shows for a hash: the fifth step of the random generator
// started from the hash (the game's own random sequence is left as it was).
int32_t AboutCode(int32_t hash);

platform::TOverlayInfoWindow AboutWindowContents();

} // namespace brova
