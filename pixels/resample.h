// SPDX-License-Identifier: MIT
// The filter's own resampler, for a stretched delivery whose host installed
// no stretch callback.
#pragma once

#include <cstdint>

namespace xcf {

// Nearest-neighbour by the stretch contract's own rule: destination element i
// copies source element floor((2i + 1) * srcCount / (2 * dstCount)), the one
// under its centre, so every element is a copy of one source element and the
// source positions never decrease. Elements of whole bytes only; with none to
// copy from, or elements that are not whole bytes, dst is left as it is.
void ResampleNearest(const void* src, void* dst, int32_t srcCount, int32_t dstCount, uint16_t bitsPerElement);

}  // namespace xcf
