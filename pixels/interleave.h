// SPDX-License-Identifier: MIT
// Planes of 8-bit samples (all of one byte of each pixel, then the next)
// into interleaved pixels: how a run-length tile's planes, decoded one after
// the other, become its pixels or the host's layout. None writes past the
// `pixels` x bpp bytes at `out`.
#pragma once

#include <cstdint>

namespace xcf {

// True when the processor has SSSE3's byte shuffle (x86-64 since about 2008).
bool ProcessorHasSsse3();

// pixels[i] = {planes[0][i], ..., planes[bpp - 1][i]} for bpp of 1 to 4.
void InterleavePlanes(const uint8_t* const* planes, uint32_t bpp, uint32_t pixels, uint8_t* out);

// The same for three planes, in their order; `ssse3` (ProcessorHasSsse3)
// picks the byte-shuffle path, else SSE2 and bytes.
void InterleaveThreePlanes(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint32_t pixels, uint8_t* out,
                           bool ssse3);

}  // namespace xcf
