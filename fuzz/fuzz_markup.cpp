// libFuzzer target: resource markup through the structure check, readElement and parseTag.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_entries.h"

// The kernel of this repository, booted once; it also silences messages and print output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!brova::fuzz::BootKernel(BROVA_SOURCE_DIR)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  brova::fuzz::FuzzMarkup(data, size);
  return 0;
}
