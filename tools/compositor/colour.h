// SPDX-License-Identifier: MIT
// Colour conversions the layer modes blend and composite in: the sRGB curve
// (perceptual and linear RGB), CIE L*a*b* (D50, as ICC-style sRGB is adapted),
// HSV and HSL. Floats throughout, as the modes are computed.
#pragma once

namespace xcfcompositor {

struct Rgb {
  float r, g, b;
};

// The sRGB transfer curve, extended linearly below its toe and by the power law
// above 1, so that out-of-range values (a blend may give them) survive a round trip.
float SrgbToLinear(float v);
float LinearToSrgb(float v);

// Linear sRGB <-> CIE L*a*b* (L 0..100), white D50.
Rgb LinearToLab(Rgb c);
Rgb LabToLinear(Rgb lab);

// HSV and HSL with hue, saturation and value/lightness each 0..1.
Rgb RgbToHsv(Rgb c);
Rgb HsvToRgb(Rgb hsv);
Rgb RgbToHsl(Rgb c);
Rgb HslToRgb(Rgb hsl);

// The relative luminance of linear sRGB with D50-adapted primaries.
float Luminance(Rgb linear);

}  // namespace xcfcompositor
