// SPDX-License-Identifier: MIT
// The host's resampler, handed to the filter as its stretch callback.
#pragma once

#include <cstdint>

namespace xcfimport {

// Nearest-neighbour: destination element i copies source element
// floor((2i + 1) * srcCount / (2 * dstCount)), the one under its centre, so
// every destination element is a copy of one source element and the source
// positions never decrease. Elements of any whole number of bytes (8-bit and
// 24-bit pixels, 32-bit row numbers). With no source elements, or an element
// size that is not whole bytes, the destination is zero-filled.
void NearestNeighbourStretch(const void* src, void* dst, int32_t srcCount, int32_t dstCount, uint16_t bitsPerElement);

}  // namespace xcfimport
