// SPDX-License-Identifier: MIT
#include "tools/compositor/colour.h"

#include <algorithm>
#include <cmath>

namespace xcfcompositor {

// The scaling and offset in double precision, so that a value read from 8
// bits comes back from a round trip as the same float (1 stays 1: hard mix
// and burn turn on it); the power in float, which is accurate to its last bit.
float SrgbToLinear(float v) {
  // Negative input takes this branch too, so pow never gets a negative base, which would give NaN.
  if (v <= 0.04045f) return static_cast<float>(v / 12.92);
  return std::pow(static_cast<float>((v + 0.055) / 1.055), 2.4f);
}

float LinearToSrgb(float v) {
  // The threshold is the other one seen through the toe: 0.04045 / 12.92 is about 0.0031308, so
  // both directions switch at the same colour.
  if (v <= 0.0031308f) return static_cast<float>(v * 12.92);
  return static_cast<float>(1.055 * static_cast<double>(std::pow(v, 1.0f / 2.4f)) - 0.055);
}

namespace {

// sRGB primaries adapted to D50 (Bradford), rows X, Y, Z.
struct Matrix {
  double m[3][3];
};
constexpr Matrix kToXyz = {{{0.4360747, 0.3850649, 0.1430804},
                            {0.2225045, 0.7168786, 0.0606169},
                            {0.0139322, 0.0971045, 0.7141733}}};

// The transposed cofactors over the determinant, which must not be zero. As a constexpr it is
// worked out at compile time for kFromXyz.
constexpr Matrix Inverse(const Matrix& a) {
  const auto& m = a.m;
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix r{};
  r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return r;
}

// Derived rather than typed in, so that a change to kToXyz carries over to the way back, as it
// does to kWhite and Luminance.
constexpr Matrix kFromXyz = Inverse(kToXyz);
// The white point is the matrix's image of white, so that a grey has no chroma.
constexpr double kWhite[3] = {kToXyz.m[0][0] + kToXyz.m[0][1] + kToXyz.m[0][2],
                              kToXyz.m[1][0] + kToXyz.m[1][1] + kToXyz.m[1][2],
                              kToXyz.m[2][0] + kToXyz.m[2][1] + kToXyz.m[2][2]};
// The two branches of LabF meet here: the cube root of kEpsilon is 6/29, and kKappa * kEpsilon is
// 8, giving (8 + 16) / 116, again 6/29.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double LabF(double t) { return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; }

double LabFInverse(double f) {
  // Choosing by the cube puts the switch at the same t as in LabF. Negative f falls to the linear
  // branch, as negative t does there.
  const double cube = f * f * f;
  return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}

}  // namespace

Rgb LinearToLab(Rgb c) {
  const double rgb[3] = {c.r, c.g, c.b};
  double f[3];
  for (int row = 0; row < 3; ++row) {
    const double v = kToXyz.m[row][0] * rgb[0] + kToXyz.m[row][1] * rgb[1] + kToXyz.m[row][2] * rgb[2];
    // Dividing by the white point makes the three values of a grey equal up to rounding, so their
    // differences below vanish; white gives 1 in each and so L = 100.
    f[row] = LabF(v / kWhite[row]);
  }
  // L, a and b travel in the r, g and b fields.
  return {static_cast<float>(116.0 * f[1] - 16.0), static_cast<float>(500.0 * (f[0] - f[1])),
          static_cast<float>(200.0 * (f[1] - f[2]))};
}

Rgb LabToLinear(Rgb lab) {
  const double fy = (lab.r + 16.0) / 116.0;
  const double fx = fy + lab.g / 500.0;
  const double fz = fy - lab.b / 200.0;
  // L alone fixes Y, so the branch is chosen on L itself, at 8. L = 50 gives fy = 66 / 116, about
  // 0.569, and y about 0.184.
  const double y = lab.r > kKappa * kEpsilon ? fy * fy * fy : lab.r / kKappa;
  const double xyz[3] = {LabFInverse(fx) * kWhite[0], y * kWhite[1], LabFInverse(fz) * kWhite[2]};
  float out[3];
  for (int row = 0; row < 3; ++row)
    out[row] = static_cast<float>(kFromXyz.m[row][0] * xyz[0] + kFromXyz.m[row][1] * xyz[1] + kFromXyz.m[row][2] * xyz[2]);
  return {out[0], out[1], out[2]};
}

namespace {

// The hue (0..1) of a colour whose largest and smallest channels are given.
float Hue(Rgb c, float max, float delta) {
  // Needs delta above 0, so both callers return early for greys. The exact comparisons hold
  // because max is a copy of one channel; in a tie red wins, then green.
  float h;
  if (c.r == max)
    h = (c.g - c.b) / delta;
  else if (c.g == max)
    h = 2.0f + (c.b - c.r) / delta;
  else
    h = 4.0f + (c.r - c.g) / delta;
  h /= 6.0f;
  // Only the red case can go negative: (1, 0, 0.5) gives -0.5 / 6, which wraps to about 0.917.
  if (h < 0.0f) h += 1.0f;
  return h;
}

// A channel of the colour with hue h (0..1) between the values m1 and m2.
float HslChannel(float m1, float m2, float h) {
  // One wrap is enough, as HslToRgb shifts a hue of 0..1 by a third at most.
  if (h < 0.0f) h += 1.0f;
  if (h > 1.0f) h -= 1.0f;
  // Rises from m1 to m2 over the first sixth, stays at m2 up to a half, falls back by two thirds
  // and rests at m1.
  if (h < 1.0f / 6.0f) return m1 + (m2 - m1) * h * 6.0f;
  if (h < 0.5f) return m2;
  if (h < 2.0f / 3.0f) return m1 + (m2 - m1) * (2.0f / 3.0f - h) * 6.0f;
  return m1;
}

}  // namespace

Rgb RgbToHsv(Rgb c) {
  const float max = std::max({c.r, c.g, c.b});
  const float min = std::min({c.r, c.g, c.b});
  const float delta = max - min;
  // A grey has no hue, and a max of 0 or less would spoil the division for saturation; both give
  // hue and saturation 0 and keep the value.
  if (delta <= 0.0f || max <= 0.0f) return {0.0f, 0.0f, max};
  return {Hue(c, max, delta), delta / max, max};
}

Rgb HsvToRgb(Rgb hsv) {
  const float v = hsv.b;
  if (hsv.g <= 0.0f) return {v, v, v};
  float h = hsv.r * 6.0f;
  // Hue 1 is the same red as hue 0; without this it would land in sector 6 and take the default
  // case meant for sector 5.
  if (h >= 6.0f) h -= 6.0f;
  // Hue 0.5 at full saturation and value gives h = 3, sector 3, f = 0, so p = 0 and q = 1: cyan
  // (0, 1, 1).
  const int sector = static_cast<int>(std::floor(h));
  const float f = h - static_cast<float>(sector);
  const float p = v * (1.0f - hsv.g);
  const float q = v * (1.0f - hsv.g * f);
  const float t = v * (1.0f - hsv.g * (1.0f - f));
  switch (sector) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

Rgb RgbToHsl(Rgb c) {
  const float max = std::max({c.r, c.g, c.b});
  const float min = std::min({c.r, c.g, c.b});
  const float l = (max + min) / 2.0f;
  const float delta = max - min;
  if (delta <= 0.0f) return {0.0f, 0.0f, l};
  // Saturation is delta over the widest spread this lightness allows within 0..1: (1, 0.5, 0.5)
  // has l = 0.75 and 0.5 / 0.5 = 1.
  const float s = l <= 0.5f ? delta / (max + min) : delta / (2.0f - max - min);
  return {Hue(c, max, delta), s, l};
}

Rgb HslToRgb(Rgb hsl) {
  const float l = hsl.b;
  const float s = hsl.g;
  if (s <= 0.0f) return {l, l, l};
  // m2 is the largest channel and m1 the smallest, undoing RgbToHsl: l = 0.75 and s = 1 give m2 =
  // 1 and m1 = 0.5.
  const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
  const float m1 = 2.0f * l - m2;
  // The three channels read the same curve a third of a turn apart.
  return {HslChannel(m1, m2, hsl.r + 1.0f / 3.0f), HslChannel(m1, m2, hsl.r),
          HslChannel(m1, m2, hsl.r - 1.0f / 3.0f)};
}

float Luminance(Rgb linear) {
  // The Y row of the matrix; its weights add up to 1, so a grey's luminance is its own value, up
  // to rounding.
  return static_cast<float>(kToXyz.m[1][0]) * linear.r + static_cast<float>(kToXyz.m[1][1]) * linear.g +
         static_cast<float>(kToXyz.m[1][2]) * linear.b;
}

}  // namespace xcfcompositor
