// SPDX-License-Identifier: MIT
#include "pixels/interleave.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
// SSSE3's byte shuffle, in a function of its own compiled for it and chosen
// when the processor has it (every x86-64 processor since about 2008).
#if defined(__GNUC__) && defined(__x86_64__)
#define XCF_SSSE3_INTERLEAVE 1
#include <tmmintrin.h>
#endif

namespace xcf {

namespace {

#if defined(__SSE2__) || defined(_M_X64)
// 16 pixels at a time with SSE2, which every x86-64 processor has. Each
// returns how many pixels it interleaved; the byte loop does the rest.
__m128i Load16(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
void Store16(uint8_t* at, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value); }

uint32_t Interleave2(const uint8_t* p0, const uint8_t* p1, uint32_t pixels, uint8_t* out) {
  uint32_t i = 0;
  for (; i + 16 <= pixels; i += 16, out += 32) {
    const __m128i a = Load16(p0 + i);
    const __m128i b = Load16(p1 + i);
    Store16(out, _mm_unpacklo_epi8(a, b));
    Store16(out + 16, _mm_unpackhi_epi8(a, b));
  }
  return i;
}

uint32_t Interleave4(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, const uint8_t* p3, uint32_t pixels,
                     uint8_t* out) {
  uint32_t i = 0;
  for (; i + 16 <= pixels; i += 16, out += 64) {
    const __m128i ab0 = _mm_unpacklo_epi8(Load16(p0 + i), Load16(p1 + i));
    const __m128i ab1 = _mm_unpackhi_epi8(Load16(p0 + i), Load16(p1 + i));
    const __m128i cd0 = _mm_unpacklo_epi8(Load16(p2 + i), Load16(p3 + i));
    const __m128i cd1 = _mm_unpackhi_epi8(Load16(p2 + i), Load16(p3 + i));
    Store16(out, _mm_unpacklo_epi16(ab0, cd0));
    Store16(out + 16, _mm_unpackhi_epi16(ab0, cd0));
    Store16(out + 32, _mm_unpacklo_epi16(ab1, cd1));
    Store16(out + 48, _mm_unpackhi_epi16(ab1, cd1));
  }
  return i;
}

// Four 4-byte pixels whose fourth bytes are 0, as 12 packed bytes (and 4 zero
// bytes): the gap inside each 64-bit half is closed, then the upper half's six
// bytes move down next to the lower half's.
__m128i PackThreeOfFour(__m128i quad) {
  const __m128i firstPixel = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i secondPixelMoved =
      _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF, static_cast<int>(0xFF000000u));
  const __m128i firstSix = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  const __m128i pairs =
      _mm_or_si128(_mm_and_si128(quad, firstPixel), _mm_and_si128(_mm_srli_epi64(quad, 8), secondPixelMoved));
  return _mm_or_si128(_mm_and_si128(pairs, firstSix), _mm_srli_si128(_mm_andnot_si128(firstSix, pairs), 2));
}

// Each step stores 52 bytes for its 48: it stops two pixels early so the
// last store stays inside the pixels; the byte loop overwrites the extra bytes.
uint32_t Interleave3(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint32_t pixels, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + 18 <= pixels; i += 16, out += 48) {
    const __m128i ab0 = _mm_unpacklo_epi8(Load16(p0 + i), Load16(p1 + i));
    const __m128i ab1 = _mm_unpackhi_epi8(Load16(p0 + i), Load16(p1 + i));
    const __m128i c0 = _mm_unpacklo_epi8(Load16(p2 + i), zero);
    const __m128i c1 = _mm_unpackhi_epi8(Load16(p2 + i), zero);
    Store16(out, PackThreeOfFour(_mm_unpacklo_epi16(ab0, c0)));
    Store16(out + 12, PackThreeOfFour(_mm_unpackhi_epi16(ab0, c0)));
    Store16(out + 24, PackThreeOfFour(_mm_unpacklo_epi16(ab1, c1)));
    Store16(out + 36, PackThreeOfFour(_mm_unpackhi_epi16(ab1, c1)));
  }
  return i;
}
#endif

#if defined(XCF_SSSE3_INTERLEAVE)
// 16 pixels of three planes as 48 bytes: each output vector gathers its bytes
// from the three planes with one shuffle each. Returns the pixels done.
__attribute__((target("ssse3"))) uint32_t Interleave3Ssse3(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2,
                                                           uint32_t pixels, uint8_t* out) {
  constexpr char z = -128;  // a shuffle index that gives 0
  const __m128i a0 = _mm_setr_epi8(0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z, z, 5);
  const __m128i b0 = _mm_setr_epi8(z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z, z);
  const __m128i c0 = _mm_setr_epi8(z, z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z);
  const __m128i a1 = _mm_setr_epi8(z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z, 10, z);
  const __m128i b1 = _mm_setr_epi8(5, z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z, 10);
  const __m128i c1 = _mm_setr_epi8(z, 5, z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z);
  const __m128i a2 = _mm_setr_epi8(z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15, z, z);
  const __m128i b2 = _mm_setr_epi8(z, z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15, z);
  const __m128i c2 = _mm_setr_epi8(10, z, z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15);
  uint32_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const __m128i a = Load16(p0 + i);
    const __m128i b = Load16(p1 + i);
    const __m128i c = Load16(p2 + i);
    uint8_t* at = out + 3 * i;
    Store16(at, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, a0), _mm_shuffle_epi8(b, b0)), _mm_shuffle_epi8(c, c0)));
    Store16(at + 16,
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, a1), _mm_shuffle_epi8(b, b1)), _mm_shuffle_epi8(c, c1)));
    Store16(at + 32,
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, a2), _mm_shuffle_epi8(b, b2)), _mm_shuffle_epi8(c, c2)));
  }
  return i;
}

#endif

}  // namespace

bool ProcessorHasSsse3() {
#if defined(XCF_SSSE3_INTERLEAVE)
  return __builtin_cpu_supports("ssse3");
#else
  return false;
#endif
}

void InterleaveThreePlanes(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint32_t pixels, uint8_t* out,
                           bool ssse3) {
  uint32_t i = 0;
#if defined(XCF_SSSE3_INTERLEAVE)
  if (ssse3) i = Interleave3Ssse3(p0, p1, p2, pixels, out);
#else
  (void)ssse3;
#endif
#if defined(__SSE2__) || defined(_M_X64)
  i += Interleave3(p0 + i, p1 + i, p2 + i, pixels - i, out + 3 * i);
#endif
  for (; i < pixels; ++i) {
    out[3 * i] = p0[i];
    out[3 * i + 1] = p1[i];
    out[3 * i + 2] = p2[i];
  }
}

void InterleavePlanes(const uint8_t* const* planes, uint32_t bpp, uint32_t pixels, uint8_t* out) {
  if (bpp == 3) {
    InterleaveThreePlanes(planes[0], planes[1], planes[2], pixels, out, ProcessorHasSsse3());
    return;
  }
  uint32_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
  if (bpp == 2) i = Interleave2(planes[0], planes[1], pixels, out);
  if (bpp == 4) i = Interleave4(planes[0], planes[1], planes[2], planes[3], pixels, out);
#endif
  for (; i < pixels; ++i) {
    for (uint32_t k = 0; k < bpp; ++k) out[static_cast<size_t>(i) * bpp + k] = planes[k][i];
  }
}

}  // namespace xcf
