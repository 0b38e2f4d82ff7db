// SPDX-License-Identifier: MIT
// Pixel delivery of every object in the three modes; the first bytes of the
// input drive the host's choices, the rest is the file.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunDeliverHarness(data, size);
  return 0;
}
