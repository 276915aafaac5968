// libFuzzer target: see FuzzMusicFile in fuzz_sound_entries.h.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_sound_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  brova::fuzz::FuzzMusicFile(data, size);
  return 0;
}
