// SPDX-License-Identifier: MIT
// Pixel precisions of newer files, and their conversion to the 8-bit
// components the host receives, the way GIMP converts for an 8-bit export:
// linear colour gets the sRGB curve, alpha and channels stay linear, values
// are clamped and rounded to the nearest level.
#pragma once

#include <cstdint>

#include "xcf/layout.h"

namespace xcf {

// Converts `pixels` pixels of `components` components each, stored at the
// given precision, to one byte per component, in place (the output is never
// longer than the input). `alphaLast` marks the last component as alpha;
// `linearPlane` marks a channel, whose values are coverage and never curved.
void ConvertComponentsTo8Bit(uint8_t* data, uint32_t pixels, uint32_t components, bool alphaLast,
                             bool linearPlane, const PixelPrecision& precision);

// True when ConvertComponentsTo8Bit leaves components of this precision as
// they are: 8-bit integers that no curve touches.
bool ComponentsAre8Bit(const PixelPrecision& precision, bool linearPlane);

// One value, for tests: the component as a real number, to 8 bits.
uint8_t EightBitFromValue(double value, bool applyCurve);

}  // namespace xcf
