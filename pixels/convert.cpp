// SPDX-License-Identifier: MIT
#include "pixels/convert.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace xcf {

namespace {

// Word-wide conversions take the bytes of a word in memory order, lowest first.
bool LittleEndian() {
  const uint32_t one = 1;
  uint8_t first = 0;
  memcpy(&first, &one, 1);
  return first == 1;
}

uint64_t Load64(const uint8_t* at) {
  uint64_t value;
  memcpy(&value, at, sizeof(value));
  return value;
}

uint32_t Load32(const uint8_t* at) {
  uint32_t value;
  memcpy(&value, at, sizeof(value));
  return value;
}

void Store64(uint8_t* at, uint64_t value) { memcpy(at, &value, sizeof(value)); }
void Store32(uint8_t* at, uint32_t value) { memcpy(at, &value, sizeof(value)); }

#if defined(__SSE2__) || defined(_M_X64)
// SSE2, which every x86-64 processor has: 16 bytes per load and store. Every
// store lands at or before the input bytes it was made from, so converting in
// place never overwrites input still to be read. Each returns how many pixels
// it converted; the byte loops do the rest, so nothing behind the row changes.
__m128i Load16(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
void Store16(uint8_t* at, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value); }

// In 48 bytes of RGB pixels, byte j takes byte j + 2 where j is a red
// position, byte j - 2 where j is a blue one, and keeps its own where green.
// 48 is a multiple of 3, so the same masks serve every step.
size_t SwapRedBlueVector(uint8_t* row, size_t pixels) {
  alignas(16) uint8_t takesNext[3][16];
  alignas(16) uint8_t takesPrevious[3][16];
  for (int r = 0; r < 3; ++r) {
    for (int b = 0; b < 16; ++b) {
      takesNext[r][b] = (16 * r + b) % 3 == 0 ? 0xFF : 0;
      takesPrevious[r][b] = (16 * r + b) % 3 == 2 ? 0xFF : 0;
    }
  }
  __m128i next[3];
  __m128i previous[3];
  for (int r = 0; r < 3; ++r) {
    next[r] = Load16(takesNext[r]);
    previous[r] = Load16(takesPrevious[r]);
  }
  const auto blend = [](__m128i own, __m128i plusTwo, __m128i minusTwo, __m128i nextMask, __m128i previousMask) {
    const __m128i keep = _mm_andnot_si128(_mm_or_si128(nextMask, previousMask), own);
    return _mm_or_si128(keep, _mm_or_si128(_mm_and_si128(plusTwo, nextMask), _mm_and_si128(minusTwo, previousMask)));
  };
  size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    uint8_t* at = row + 3 * i;
    const __m128i a = Load16(at);
    const __m128i b = Load16(at + 16);
    const __m128i c = Load16(at + 32);
    // Each byte's neighbours two places up and down, across the registers;
    // the bytes shifted in from outside the 48 are never taken.
    const __m128i aUp = _mm_or_si128(_mm_srli_si128(a, 2), _mm_slli_si128(b, 14));
    const __m128i bUp = _mm_or_si128(_mm_srli_si128(b, 2), _mm_slli_si128(c, 14));
    const __m128i cUp = _mm_srli_si128(c, 2);
    const __m128i aDown = _mm_slli_si128(a, 2);
    const __m128i bDown = _mm_or_si128(_mm_slli_si128(b, 2), _mm_srli_si128(a, 14));
    const __m128i cDown = _mm_or_si128(_mm_slli_si128(c, 2), _mm_srli_si128(b, 14));
    Store16(at, blend(a, aUp, aDown, next[0], previous[0]));
    Store16(at + 16, blend(b, bUp, bDown, next[1], previous[1]));
    Store16(at + 32, blend(c, cUp, cDown, next[2], previous[2]));
  }
  return i;
}

// Four RGBA pixels to 12 bytes B G R (and 4 more bytes that the next store
// overwrites, so the loop stops 6 pixels before the end).
size_t RgbaToBgrVector(uint8_t* row, size_t pixels) {
  const __m128i green = _mm_set1_epi32(0x0000FF00);
  const __m128i redBlueMask = _mm_set1_epi32(0x00FF00FF);
  const __m128i firstPixel = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i secondPixelMoved = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF,
                                                 static_cast<int>(0xFF000000u));
  const __m128i firstSix = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  size_t i = 0;
  for (; i + 6 <= pixels; i += 4) {
    const __m128i rgba = Load16(row + 4 * i);
    const __m128i redBlue = _mm_and_si128(rgba, redBlueMask);
    // Per pixel B | G << 8 | R << 16, alpha gone.
    const __m128i bgr = _mm_or_si128(_mm_and_si128(rgba, green),
                                     _mm_or_si128(_mm_srli_epi32(redBlue, 16), _mm_slli_epi32(redBlue, 16)));
    // Close the gap inside each 64-bit half, then move the upper half's six
    // bytes down next to the lower half's.
    const __m128i pairs =
        _mm_or_si128(_mm_and_si128(bgr, firstPixel), _mm_and_si128(_mm_srli_epi64(bgr, 8), secondPixelMoved));
    Store16(row + 3 * i,
            _mm_or_si128(_mm_and_si128(pairs, firstSix), _mm_srli_si128(_mm_andnot_si128(firstSix, pairs), 2)));
  }
  return i;
}

// Byte 3 of 16 RGBA pixels: shifted down in each 32-bit lane, then packed.
size_t PickAlphaOfFourVector(uint8_t* row, size_t pixels) {
  size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const uint8_t* in = row + 4 * i;
    const __m128i low = _mm_packs_epi32(_mm_srli_epi32(Load16(in), 24), _mm_srli_epi32(Load16(in + 16), 24));
    const __m128i high = _mm_packs_epi32(_mm_srli_epi32(Load16(in + 32), 24), _mm_srli_epi32(Load16(in + 48), 24));
    Store16(row + i, _mm_packus_epi16(low, high));
  }
  return i;
}

// Byte `which` (0 or 1) of 16 two-byte pixels.
size_t PickByteOfTwoVector(uint8_t* row, size_t pixels, size_t which) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const __m128i a = Load16(row + 2 * i);
    const __m128i b = Load16(row + 2 * i + 16);
    const __m128i packed = which == 0 ? _mm_packus_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes))
                                      : _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    Store16(row + i, packed);
  }
  return i;
}
#endif

void SwapRedBlueBytes(uint8_t* row, size_t from, size_t pixels) {
  for (size_t i = from; i < pixels; ++i) {
    const uint8_t red = row[3 * i];
    row[3 * i] = row[3 * i + 2];
    row[3 * i + 2] = red;
  }
}

// 16 pixels (48 bytes) at a time with SSE2, or four pixels (12 bytes) at a
// time in 64-bit words; either way all loaded before any is stored back.
void SwapRedBlue(uint8_t* row, size_t pixels) {
  size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
  i = SwapRedBlueVector(row, pixels);
#endif
  if (LittleEndian()) {
    for (; i + 4 <= pixels; i += 4) {
      uint8_t* at = row + 3 * i;
      const uint64_t a = Load64(at);      // R0 G0 B0 R1 G1 B1 R2 G2
      const uint32_t b = Load32(at + 8);  // B2 R3 G3 B3
      Store64(at, (a & 0xFF0000FF0000FF00u) | ((a >> 16) & 0x00000000FF0000FFu) | ((a << 16) & 0x0000FF0000FF0000u) |
                      (uint64_t{b & 0xFFu} << 48));
      Store32(at + 8, (b & 0x00FF0000u) | static_cast<uint32_t>((a >> 48) & 0xFFu) | ((b >> 16) & 0x0000FF00u) |
                          ((b << 16) & 0xFF000000u));
    }
  }
  SwapRedBlueBytes(row, i, pixels);
}

void RgbaToBgrBytes(uint8_t* row, size_t from, size_t pixels) {
  for (size_t i = from; i < pixels; ++i) {
    const uint8_t r = row[4 * i];
    const uint8_t g = row[4 * i + 1];
    const uint8_t b = row[4 * i + 2];
    row[3 * i] = b;
    row[3 * i + 1] = g;
    row[3 * i + 2] = r;
  }
}


void RgbaToBgr(uint8_t* row, size_t pixels) {
  size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
  i = RgbaToBgrVector(row, pixels);
#endif
  RgbaToBgrBytes(row, i, pixels);
}

// Keeps byte `which` of every `stride`-byte pixel, one byte per pixel.
void PickByte(uint8_t* row, size_t pixels, size_t stride, size_t which) {
  size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
  if (stride == 4 && which == 3) i = PickAlphaOfFourVector(row, pixels);
  if (stride == 2) i = PickByteOfTwoVector(row, pixels, which);
#endif
  for (; i < pixels; ++i) row[i] = row[stride * i + which];
}

}  // namespace

uint32_t LayerTypeBytes(uint32_t type) {
  static const uint32_t kBytes[] = {3, 4, 1, 2, 1, 2};
  return type < 6 ? kBytes[type] : 0;
}

PixelConversion PixelConversionFor(const RowConversion& conversion) {
  const XcfLayer* layer = conversion.layer;
  if (layer == nullptr) return PixelConversion::kNone;
  switch (layer->type) {
    case kTypeRgb:
      return PixelConversion::kRgbToBgr;
    case kTypeRgba:
      return conversion.colour ? PixelConversion::kRgbaToBgr : PixelConversion::kAlphaOfFour;
    case kTypeGraya:
    case kTypeIndexeda:
      return conversion.colour ? PixelConversion::kFirstOfTwo : PixelConversion::kSecondOfTwo;
    default:
      return PixelConversion::kNone;
  }
}

uint32_t ConvertedBytesPerPixel(PixelConversion conversion, uint32_t bpp) {
  switch (conversion) {
    case PixelConversion::kRgbToBgr:
    case PixelConversion::kRgbaToBgr:
      return 3;
    case PixelConversion::kAlphaOfFour:
    case PixelConversion::kFirstOfTwo:
    case PixelConversion::kSecondOfTwo:
      return 1;
    default:
      return bpp;
  }
}

void ConvertPixels(PixelConversion conversion, uint8_t* pixels, size_t count) {
  switch (conversion) {
    case PixelConversion::kRgbToBgr:
      SwapRedBlue(pixels, count);
      break;
    case PixelConversion::kRgbaToBgr:
      RgbaToBgr(pixels, count);
      break;
    case PixelConversion::kAlphaOfFour:
      PickByte(pixels, count, 4, 3);
      break;
    case PixelConversion::kFirstOfTwo:
      PickByte(pixels, count, 2, 0);
      break;
    case PixelConversion::kSecondOfTwo:
      PickByte(pixels, count, 2, 1);
      break;
    default:
      break;
  }
}

void ConvertRow(const RowConversion& conversion, uint8_t* row, int32_t pixelCount) {
  if (pixelCount <= 0) return;
  ConvertPixels(PixelConversionFor(conversion), row, static_cast<size_t>(pixelCount));
}

}  // namespace xcf
