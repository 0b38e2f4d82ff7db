// SPDX-License-Identifier: MIT
#include "tools/stretch.h"

#include <cstring>

namespace xcfimport {

// Copies whole elements from integer-computed source positions, or zero-fills the destination when
// there is nothing it can copy.
void NearestNeighbourStretch(const void* src, void* dst, int32_t srcCount, int32_t dstCount, uint16_t bitsPerElement) {
  if (dst == nullptr || dstCount <= 0) return;
  auto* out = static_cast<uint8_t*>(dst);
  const int64_t count = dstCount;
  if (bitsPerElement == 0 || bitsPerElement % 8 != 0) {
    // Rounded up to whole bytes: 10 elements of 1 bit clear 2 bytes.
    memset(out, 0, static_cast<size_t>((count * bitsPerElement + 7) / 8));
    return;
  }
  const size_t elementBytes = bitsPerElement / 8;
  if (src == nullptr || srcCount <= 0) {
    memset(out, 0, static_cast<size_t>(count) * elementBytes);
    return;
  }
  const auto* in = static_cast<const uint8_t*>(src);
  for (int64_t i = 0; i < count; ++i) {
    // Stays below srcCount, as 2 * i + 1 is less than 2 * count. Stretching 2 elements to 4 reads
    // 0, 0, 1, 1.
    const int64_t from = (2 * i + 1) * srcCount / (2 * count);
    memcpy(out + static_cast<size_t>(i) * elementBytes, in + static_cast<size_t>(from) * elementBytes, elementBytes);
  }
}

}  // namespace xcfimport
