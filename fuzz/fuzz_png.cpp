// libFuzzer target: PNG bytes through the PNG reader, then the frame scan.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  brova::fuzz::FuzzPng(data, size);
  return 0;
}
