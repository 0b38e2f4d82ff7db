// SPDX-License-Identifier: MIT
#include "platform/platform.h"

#include <cstdlib>

namespace xcf {

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  // Even INT32_MIN times INT32_MIN is 2^62, so neither the product nor the added half can overflow
  // 64 bits.
  int64_t product = static_cast<int64_t>(a) * b;
  int64_t divisor = c;
  // With the divisor positive, the product's sign alone decides which way to round.
  if (divisor < 0) {
    product = -product;
    divisor = -divisor;
  }
  const int64_t half = divisor / 2;
  // Division truncates toward zero, so half is added away from zero first: 7 / 2 becomes (7 + 1) /
  // 2 = 4, and -7 / 2 becomes (-7 - 1) / 2 = -4.
  const int64_t quotient = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
  // The range is symmetric: a quotient of INT32_MIN gives -1 as well.
  if (quotient > INT32_MAX || quotient < -INT32_MAX) return -1;
  return static_cast<int32_t>(quotient);
}

int32_t CopyRect(PlatformRect* dst, const PlatformRect* src) {
  if (dst == nullptr || src == nullptr) return 0;
  *dst = *src;
  return 1;
}

int32_t IsRectEmpty(const PlatformRect* rect) {
  if (rect == nullptr) return 1;
  return (rect->right <= rect->left || rect->bottom <= rect->top) ? 1 : 0;
}

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Length of the sequence led by `lead`, 0 for a byte that cannot lead one.
size_t SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could only lead overlong forms of ASCII, and leads above F4 would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Decodes one code point at src[0..available); sets *used to the bytes taken.
uint32_t DecodeOne(const uint8_t* src, size_t available, size_t* used) {
  *used = 1;
  const size_t length = SequenceLength(src[0]);
  if (length == 1) return src[0];
  // used stays 1 on every failure, so the caller retries at the next byte: a cut-off E2 82 gives
  // two U+FFFD.
  if (length == 0 || length > available) return kReplacement;
  // Keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  uint32_t cp = src[0] & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((src[i] & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (src[i] & 0x3F);
  }
  static const uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Catches what the lead byte alone cannot show, such as E0 80 80, a three-byte form of 0.
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  *used = length;
  return cp;
}

}  // namespace

uint16_t* Utf8Decode(const uint8_t* src, size_t srcLength, size_t* outLength) {
  size_t length = 0;
  while (length < srcLength && src[length] != 0) ++length;
  // Every byte gives at most one unit, and a 4-byte sequence two: length + 1 units is enough.
  uint16_t* out = static_cast<uint16_t*>(calloc(length + 1, sizeof(uint16_t)));
  if (out == nullptr) return nullptr;
  size_t units = 0;
  size_t i = 0;
  while (i < length) {
    size_t used = 1;
    const uint32_t cp = DecodeOne(src + i, length - i, &used);
    i += used;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction, whose upper bits 0x3D give D83D and lower ten
      // bits 0x200 give DE00.
      out[units++] = static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out[units++] = static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out[units++] = static_cast<uint16_t>(cp);
    }
  }
  out[units] = 0;
  *outLength = units;
  return out;
}

}  // namespace xcf
