// SPDX-License-Identifier: MIT
#include "pixels/resample.h"

#include <cstddef>
#include <cstring>

namespace xcf {

namespace {

// Copies one source element to each destination element, after ResampleNearest has checked the
// arguments and chosen the element size. A non-zero kBytes makes that size a compile-time
// constant, which lets memcpy become a plain load and store; with 0 the size comes from `bytes`.
template <size_t kBytes>
void CopyNearest(const uint8_t* in, uint8_t* out, int64_t srcCount, int64_t dstCount, size_t bytes = kBytes) {
  const size_t size = kBytes != 0 ? kBytes : bytes;
  for (int64_t i = 0; i < dstCount; ++i) {
    // With 4 source and 2 destination elements this picks 1 and 3. The result stays below
    // srcCount, and 32-bit counts cannot overflow the 64-bit product.
    const int64_t from = (2 * i + 1) * srcCount / (2 * dstCount);
    memcpy(out + static_cast<size_t>(i) * size, in + static_cast<size_t>(from) * size, size);
  }
}

}  // namespace

void ResampleNearest(const void* src, void* dst, int32_t srcCount, int32_t dstCount, uint16_t bitsPerElement) {
  if (src == nullptr || dst == nullptr || srcCount <= 0 || dstCount <= 0) return;
  if (bitsPerElement == 0 || bitsPerElement % 8 != 0) return;
  const auto* in = static_cast<const uint8_t*>(src);
  auto* out = static_cast<uint8_t*>(dst);
  // The sizes a delivery hands over get a copy of fixed size.
  switch (bitsPerElement / 8) {
    case 1:
      return CopyNearest<1>(in, out, srcCount, dstCount);
    case 3:
      return CopyNearest<3>(in, out, srcCount, dstCount);
    case 4:
      return CopyNearest<4>(in, out, srcCount, dstCount);
    default:
      return CopyNearest<0>(in, out, srcCount, dstCount, bitsPerElement / 8u);
  }
}

}  // namespace xcf
