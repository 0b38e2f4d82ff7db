// SPDX-License-Identifier: MIT
// Structure parse and describe of every object, over a file the fuzzer writes.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunParseHarness(data, size);
  return 0;
}
