// SPDX-License-Identifier: MIT
// A filter from before the version request: FilterEntry succeeds for every
// selector and does nothing, so the version request answers 1.
#include <cstdint>

extern "C" int32_t FilterEntry(int32_t /*selector*/, void* /*block*/) {
  return 1;
}
