// SPDX-License-Identifier: MIT
#include "pixels/precision.h"

#include <cmath>
#include <cstring>

namespace xcf {

namespace {

// Turns stored components into one byte each. ConvertComponentsTo8Bit walks the samples in order,
// ComponentValue assembles the bytes of one into a real number with 1.0 as full scale, and
// EightBitFromValue curves, clamps and rounds that number. Single-byte components skip this path:
// they are copied, or looked up in a table built once per call.
uint64_t LoadUnsigned(const uint8_t* at, uint32_t bytes, bool bigEndian) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < bytes; ++i) {
    const uint32_t shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
    value |= uint64_t{at[i]} << shift;
  }
  return value;
}

double HalfToDouble(uint16_t half) {
  const uint32_t sign = half >> 15;
  const uint32_t exponent = (half >> 10) & 0x1F;
  const uint32_t mantissa = half & 0x3FF;
  double value;
  if (exponent == 0) {
    value = std::ldexp(static_cast<double>(mantissa), -24);
  } else if (exponent == 31) {
    value = mantissa ? NAN : INFINITY;
  } else {
    // A normal number has an implied leading bit, 0x400, above its ten stored ones: 0x3C00 has
    // exponent 15 and mantissa 0, which gives 1024 x 2^-10 = 1.0.
    value = std::ldexp(static_cast<double>(mantissa | 0x400), static_cast<int>(exponent) - 25);
  }
  return sign ? -value : value;
}

double ComponentValue(const uint8_t* at, const PixelPrecision& p) {
  const uint64_t raw = LoadUnsigned(at, p.componentBytes, p.bigEndian);
  switch (p.kind) {
    case kPrecisionHalf:
      return HalfToDouble(static_cast<uint16_t>(raw));
    case kPrecisionFloat: {
      const uint32_t bits = static_cast<uint32_t>(raw);
      float value;
      memcpy(&value, &bits, sizeof(value));
      return value;
    }
    case kPrecisionDouble: {
      double value;
      memcpy(&value, &raw, sizeof(value));
      return value;
    }
    case kPrecisionInteger:
    default: {
      const double top = p.componentBytes == 1 ? 255.0 : p.componentBytes == 2 ? 65535.0 : 4294967295.0;
      return static_cast<double>(raw) / top;
    }
  }
}

}  // namespace

uint8_t EightBitFromValue(double value, bool applyCurve) {
  // NaN would pass both clamps below, as its comparisons are false, and converting it to an
  // integer is undefined, so it becomes 0 first.
  if (std::isnan(value)) return 0;
  if (applyCurve && value > 0.0) {
    value = value <= 0.003130804954 ? 12.92 * value : 1.055 * std::pow(value, 1.0 / 2.4) - 0.055;
  }
  if (value <= 0.0) return 0;
  if (value >= 1.0) return 255;
  // In the default rounding mode ties go to the even level: 0.5 gives 127.5 and so 128.
  return static_cast<uint8_t>(std::nearbyint(value * 255.0));
}

bool ComponentsAre8Bit(const PixelPrecision& precision, bool linearPlane) {
  return precision.componentBytes == 1 && precision.kind == kPrecisionInteger && (!precision.linear || linearPlane);
}

void ConvertComponentsTo8Bit(uint8_t* data, uint32_t pixels, uint32_t components, bool alphaLast,
                             bool linearPlane, const PixelPrecision& precision) {
  if (ComponentsAre8Bit(precision, linearPlane)) return;
  // A table for 8-bit linear colour: 256 curve values.
  uint8_t curve8[256];
  if (precision.componentBytes == 1) {
    for (int c = 0; c < 256; ++c) curve8[c] = EightBitFromValue(c / 255.0, true);
  }
  const uint64_t count = uint64_t{pixels} * components;
  // Ascending order is what allows working in place: output byte i never lies beyond input offset
  // i x componentBytes, so only components already read are overwritten.
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t component = static_cast<uint32_t>(i % components);
    const bool isAlpha = alphaLast && component + 1 == components;
    const bool curve = precision.linear && !isAlpha && !linearPlane;
    const uint8_t* in = data + i * precision.componentBytes;
    if (precision.componentBytes == 1) {
      data[i] = curve ? curve8[*in] : *in;
      continue;
    }
    data[i] = EightBitFromValue(ComponentValue(in, precision), curve);
  }
}

}  // namespace xcf
