// SPDX-License-Identifier: MIT
// Stand-ins for the few helpers the filter takes from its platform: Windows'
// MulDiv, CopyRect and IsRectEmpty, and the maker's UTF-8 to UTF-16 decoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xcf {

// A rectangle by its four edges, as the platform's own.
struct PlatformRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// a * b / c with a 64-bit product, rounded to the nearest integer, halves away
// from zero. Returns -1 when c is 0 or the quotient does not fit 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// Copies src into dst. Returns 1, or 0 when either is null.
int32_t CopyRect(PlatformRect* dst, const PlatformRect* src);

// 1 when right <= left or bottom <= top (or rect is null), else 0.
int32_t IsRectEmpty(const PlatformRect* rect);

// Decodes the UTF-8 bytes of src up to srcLength bytes or the first NUL,
// whichever comes first, into UTF-16 code units. Code points above U+FFFF
// become surrogate pairs. Every byte that does not begin a valid, complete,
// shortest-form sequence (and every lone surrogate or code point above
// U+10FFFF) yields one U+FFFD and decoding resumes at the next byte.
// Returns a zero-filled C-heap array of *outLength units followed by a 0 unit,
// or null when memory cannot be had. Never reads past src + srcLength.
uint16_t* Utf8Decode(const uint8_t* src, size_t srcLength, size_t* outLength);

}  // namespace xcf
