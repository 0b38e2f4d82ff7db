// SPDX-License-Identifier: MIT
#include "tools/compositor/layer_modes.h"

#include <algorithm>
#include <cmath>

#include "tools/compositor/colour.h"

namespace xcfcompositor {

namespace {

// What GIMP 2.10 defines for each mode number. A blend space of Auto means
// "the composite space"; the Fixed flags say which settings a file cannot change.
struct ModeInfo {
  // Chooses the function CompositePixel hands the pixel to. Only Legacy and Blended rows go on to
  // use the blend field; the other kinds carry Normal there as a filler.
  Kind kind;
  Blend blend;
  ColourSpace blendSpace;
  ColourSpace compositeSpace;
  CompositeMode compositeMode;
  // A set of the bits below. A set Fixed bit makes ResolveMode ignore what the caller passes for
  // that setting and take this row's value.
  uint8_t flags;
};

constexpr uint8_t kLegacy = 1;
constexpr uint8_t kBlendFixed = 2;
constexpr uint8_t kSpaceFixed = 4;
constexpr uint8_t kModeFixed = 8;
constexpr uint8_t kSubtractive = 16;
// Includes kLegacy, so rows 0 and 2 count as legacy for IsLegacyMode although their kinds are
// Blended and Behind, not Legacy.
constexpr uint8_t kAllFixed = kLegacy | kBlendFixed | kSpaceFixed | kModeFixed;

constexpr ColourSpace kAuto = ColourSpace::Auto;
constexpr ColourSpace kLin = ColourSpace::Linear;
constexpr ColourSpace kPer = ColourSpace::Perceptual;
constexpr ColourSpace kLab = ColourSpace::Lab;
constexpr CompositeMode kUnion = CompositeMode::Union;
constexpr CompositeMode kClip = CompositeMode::ClipToBackdrop;

constexpr ModeInfo Legacy(Blend blend) { return {Kind::Legacy, blend, kPer, kPer, kClip, kAllFixed}; }
// The composite space is linear and the result is clipped to the backdrop, but a file may override
// both unless the flags say otherwise. With no flags the blend space can be overridden too.
constexpr ModeInfo Newer(Blend blend, ColourSpace blendSpace, uint8_t flags = 0) {
  return {Kind::Blended, blend, blendSpace, kLin, kClip, flags};
}

// Indexed directly by the mode number, so a row's position is its meaning: inserting or reordering
// rows changes how existing files render.
constexpr ModeInfo kModes[kModeCount] = {
    /*  0 normal (legacy)      */ {Kind::Blended, Blend::Normal, kPer, kPer, kUnion, kAllFixed},
    /*  1 dissolve             */ {Kind::Dissolve, Blend::Normal, kPer, kPer, kUnion, kBlendFixed | kSpaceFixed},
    /*  2 behind (legacy)      */ {Kind::Behind, Blend::Normal, kPer, kPer, kUnion, kAllFixed},
    /*  3 multiply (legacy)    */ Legacy(Blend::Multiply),
    /*  4 screen (legacy)      */ Legacy(Blend::Screen),
    /*  5 overlay (legacy)     */ Legacy(Blend::SoftLight),  // GIMP 2.10 renders it as soft light
    /*  6 difference (legacy)  */ Legacy(Blend::Difference),
    /*  7 addition (legacy)    */ Legacy(Blend::Addition),
    /*  8 subtract (legacy)    */ Legacy(Blend::Subtract),
    /*  9 darken only (legacy) */ Legacy(Blend::DarkenOnly),
    /* 10 lighten only (legacy)*/ Legacy(Blend::LightenOnly),
    /* 11 hue (legacy)         */ Legacy(Blend::HsvHue),
    /* 12 saturation (legacy)  */ Legacy(Blend::HsvSaturation),
    /* 13 color (legacy)       */ Legacy(Blend::HslColor),
    /* 14 value (legacy)       */ Legacy(Blend::HsvValue),
    /* 15 divide (legacy)      */ Legacy(Blend::Divide),
    /* 16 dodge (legacy)       */ Legacy(Blend::Dodge),
    /* 17 burn (legacy)        */ Legacy(Blend::Burn),
    /* 18 hard light (legacy)  */ Legacy(Blend::HardLight),
    /* 19 soft light (legacy)  */ Legacy(Blend::SoftLight),
    /* 20 grain extract (leg.) */ Legacy(Blend::GrainExtract),
    /* 21 grain merge (legacy) */ Legacy(Blend::GrainMerge),
    /* 22 color erase (legacy) */ {Kind::Blended, Blend::ColorErase, kPer, kPer, kClip, kAllFixed | kSubtractive},
    /* 23 overlay              */ Newer(Blend::Overlay, kPer),
    /* 24 LCh hue              */ Newer(Blend::LchHue, kLab, kBlendFixed),
    /* 25 LCh chroma           */ Newer(Blend::LchChroma, kLab, kBlendFixed),
    /* 26 LCh color            */ Newer(Blend::LchColor, kLab, kBlendFixed),
    /* 27 LCh lightness        */ Newer(Blend::LchLightness, kLab, kBlendFixed),
    /* 28 normal               */ {Kind::Blended, Blend::Normal, kAuto, kLin, kUnion, kBlendFixed},
    /* 29 behind               */ {Kind::Behind, Blend::Normal, kAuto, kLin, kUnion, kBlendFixed},
    /* 30 multiply             */ Newer(Blend::Multiply, kLin),
    /* 31 screen               */ Newer(Blend::Screen, kPer),
    /* 32 difference           */ Newer(Blend::Difference, kPer),
    /* 33 addition             */ Newer(Blend::Addition, kLin),
    /* 34 subtract             */ Newer(Blend::Subtract, kLin),
    /* 35 darken only          */ Newer(Blend::DarkenOnly, kAuto, kBlendFixed),
    /* 36 lighten only         */ Newer(Blend::LightenOnly, kAuto, kBlendFixed),
    /* 37 HSV hue              */ Newer(Blend::HsvHue, kPer, kBlendFixed),
    /* 38 HSV saturation       */ Newer(Blend::HsvSaturation, kPer, kBlendFixed),
    /* 39 HSL color            */ Newer(Blend::HslColor, kPer, kBlendFixed),
    /* 40 HSV value            */ Newer(Blend::HsvValue, kPer, kBlendFixed),
    /* 41 divide               */ Newer(Blend::Divide, kLin),
    /* 42 dodge                */ Newer(Blend::Dodge, kPer),
    /* 43 burn                 */ Newer(Blend::Burn, kPer),
    /* 44 hard light           */ Newer(Blend::HardLight, kPer),
    /* 45 soft light           */ Newer(Blend::SoftLight, kPer),
    /* 46 grain extract        */ Newer(Blend::GrainExtract, kPer),
    /* 47 grain merge          */ Newer(Blend::GrainMerge, kPer),
    /* 48 vivid light          */ Newer(Blend::VividLight, kPer),
    /* 49 pin light            */ Newer(Blend::PinLight, kPer),
    /* 50 linear light         */ Newer(Blend::LinearLight, kPer),
    /* 51 hard mix             */ Newer(Blend::HardMix, kPer),
    /* 52 exclusion            */ Newer(Blend::Exclusion, kPer),
    /* 53 linear burn          */ Newer(Blend::LinearBurn, kPer),
    /* 54 luma darken only     */ Newer(Blend::LumaDarkenOnly, kPer),
    /* 55 luma lighten only    */ Newer(Blend::LumaLightenOnly, kPer),
    /* 56 luminance            */ Newer(Blend::Luminance, kLin, kBlendFixed),
    /* 57 color erase          */ Newer(Blend::ColorErase, kLin, kSubtractive),
    /* 58 erase                */ Newer(Blend::Erase, kAuto, kBlendFixed | kSubtractive),
    /* 59 merge                */ {Kind::Merge, Blend::Normal, kAuto, kLin, kUnion, kBlendFixed},
    /* 60 split                */ {Kind::Split, Blend::Normal, kAuto, kLin, kClip, kBlendFixed | kSpaceFixed | kSubtractive},
    /* 61 pass through         */ {Kind::Replace, Blend::Normal, kAuto, kLin, kUnion, kBlendFixed},
    /* 62 replace              */ {Kind::Replace, Blend::Normal, kAuto, kLin, kUnion, kBlendFixed},
    /* 63 anti-erase           */ {Kind::AntiErase, Blend::Normal, kAuto, kLin, kUnion, kBlendFixed | kSpaceFixed},
};

// False for Auto and for any other value, which makes ResolveMode fall back to the table.
bool IsSpace(ColourSpace s) { return s == kLin || s == kPer || s == kLab; }

bool IsCompositeMode(CompositeMode m) {
  return m == kUnion || m == kClip || m == CompositeMode::ClipToLayer || m == CompositeMode::Intersection;
}

// ---- colour spaces

Pixel ToSpace(Pixel linear, ColourSpace space) {
  // Alpha is carried over unchanged. In Lab the Pixel fields change meaning: r holds the lightness
  // and g and b the two colour axes, which the LCh blends rely on.
  switch (space) {
    case kPer:
      return {LinearToSrgb(linear.r), LinearToSrgb(linear.g), LinearToSrgb(linear.b), linear.a};
    case kLab: {
      const Rgb lab = LinearToLab({linear.r, linear.g, linear.b});
      return {lab.r, lab.g, lab.b, linear.a};
    }
    default:
      return linear;
  }
}

// The inverse of ToSpace. Linear and Auto both fall to the default and pass through untouched, so
// an unresolved Auto is treated as linear.
Pixel FromSpace(Pixel p, ColourSpace space) {
  switch (space) {
    case kPer:
      return {SrgbToLinear(p.r), SrgbToLinear(p.g), SrgbToLinear(p.b), p.a};
    case kLab: {
      const Rgb rgb = LabToLinear({p.r, p.g, p.b});
      return {rgb.r, rgb.g, rgb.b, p.a};
    }
    default:
      return p;
  }
}

// ---- blend functions of the newer modes

constexpr float kEpsilon = 1e-6f;

// a / b, limited to +-1e6, and 0 when a is (nearly) 0.
float SafeDivide(float a, float b) {
  // The numerator is tested first, so 0/0 gives 0 and not NaN. A larger numerator over 0 becomes
  // infinite and is clamped: 0.5/0 gives about 1e6.
  if (std::fabs(a) <= kEpsilon) return 0.0f;
  return std::clamp(a / b, -1.0f / kEpsilon, 1.0f / kEpsilon);
}

// Calls f with the backdrop's channel first and the layer's second, an order that matters for
// Subtract, Divide and the other asymmetric blends. The result carries the layer's alpha, which
// only the subtractive composites would read.
template <typename F>
Pixel PerChannel(Pixel in, Pixel layer, F f) {
  return {f(in.r, layer.r), f(in.g, layer.g), f(in.b, layer.b), layer.a};
}

Rgb Colour(Pixel p) { return {p.r, p.g, p.b}; }

Pixel BlendHslColor(Pixel in, Pixel layer) {
  float inL = (std::min({in.r, in.g, in.b}) + std::max({in.r, in.g, in.b})) / 2.0f;
  float layerL = (std::min({layer.r, layer.g, layer.b}) + std::max({layer.r, layer.g, layer.b})) / 2.0f;
  // A black or white layer has no colour to scale, and the folded lightness below would be 0 and
  // divide by zero. The result is a grey of the backdrop's lightness.
  if (std::fabs(layerL) <= kEpsilon || std::fabs(1.0f - layerL) <= kEpsilon) return {inL, inL, inL, layer.a};
  // Scale the layer's colour about its lightness to the backdrop's lightness.
  const bool inHigh = inL > 0.5f;
  const bool layerHigh = layerL > 0.5f;
  // Both lightnesses are folded to their distance from the nearer end, black or white, and the
  // offset undoes the fold. Layer (0.8, 0.2, 0.2) has lightness 0.5; over a backdrop of lightness
  // 0.75, inL folds to 0.25, the ratio is 0.5 and the offset 0.5, giving (0.9, 0.6, 0.6), whose
  // lightness is 0.75 again.
  inL = std::min(inL, 1.0f - inL);
  layerL = std::min(layerL, 1.0f - layerL);
  const float ratio = inL / layerL;
  float offset = 0.0f;
  if (inHigh) offset += 1.0f - 2.0f * inL;
  if (layerHigh) offset += 2.0f * inL - ratio;
  return PerChannel(in, layer, [&](float, float l) { return l * ratio + offset; });
}

Pixel BlendHsvHue(Pixel in, Pixel layer) {
  const float layerMax = std::max({layer.r, layer.g, layer.b});
  const float layerDelta = layerMax - std::min({layer.r, layer.g, layer.b});
  // A grey layer has no hue to give, so the backdrop's colour stays; this also keeps layerDelta
  // from being a zero divisor below.
  if (layerDelta <= kEpsilon) return {in.r, in.g, in.b, layer.a};
  const float inMax = std::max({in.r, in.g, in.b});
  const float inDelta = inMax - std::min({in.r, in.g, in.b});
  const float inSaturation = inMax != 0.0f ? inDelta / inMax : 0.0f;
  // Shrinks or stretches the layer's spread between channels to the backdrop's, and the offset
  // then lines up the maxima. Layer (1, 0.5, 0) over (0.8, 0.4, 0.4) gives ratio 0.4 and offset
  // 0.4, so (0.8, 0.6, 0.4): the layer's hue with the backdrop's saturation and value.
  const float ratio = inSaturation * inMax / layerDelta;
  const float offset = inMax - layerMax * ratio;
  return PerChannel(in, layer, [&](float, float l) { return l * ratio + offset; });
}

Pixel BlendHsvSaturation(Pixel in, Pixel layer) {
  const float inMax = std::max({in.r, in.g, in.b});
  const float inDelta = inMax - std::min({in.r, in.g, in.b});
  // A grey backdrop has no hue to saturate, so it stays grey, and the division by inDelta is
  // avoided.
  if (inDelta <= kEpsilon) return {inMax, inMax, inMax, layer.a};
  const float layerMax = std::max({layer.r, layer.g, layer.b});
  const float layerDelta = layerMax - std::min({layer.r, layer.g, layer.b});
  const float layerSaturation = layerMax != 0.0f ? layerDelta / layerMax : 0.0f;
  // The line i * ratio + offset maps inMax to itself, so the value is kept while the other
  // channels move. Backdrop (0.8, 0.4, 0.4) under a layer of saturation 1 gives ratio 2 and offset
  // -0.8, so (0.8, 0, 0).
  const float ratio = layerSaturation * inMax / inDelta;
  const float offset = (1.0f - ratio) * inMax;
  return PerChannel(in, layer, [&](float i, float) { return i * ratio + offset; });
}

Pixel BlendHsvValue(Pixel in, Pixel layer) {
  const float inValue = std::max({in.r, in.g, in.b});
  const float layerValue = std::max({layer.r, layer.g, layer.b});
  // Black cannot be scaled up to a value, so the result is a grey at the layer's value.
  if (std::fabs(inValue) <= kEpsilon) return {layerValue, layerValue, layerValue, layer.a};
  const float ratio = layerValue / inValue;
  return PerChannel(in, layer, [&](float i, float) { return i * ratio; });
}

// Luma modes compare the weighted sums of the colours as they are blended.
float Luma(Pixel p) { return Luminance({p.r, p.g, p.b}); }

Pixel BlendLuminance(Pixel in, Pixel layer) {
  // Scales the backdrop so that its luminance becomes the layer's. Over a black backdrop the ratio
  // may reach the 1e6 limit, but it multiplies channels of 0, so black stays black.
  const float ratio = SafeDivide(Luma(layer), Luma(in));
  return PerChannel(in, layer, [&](float i, float) { return i * ratio; });
}

Pixel BlendLchHue(Pixel in, Pixel layer) {
  const float layerChroma = std::hypot(layer.g, layer.b);
  // A neutral layer has no hue direction, so the backdrop is kept. Otherwise the layer's (g, b)
  // vector is rescaled to the backdrop's length, which changes the hue and leaves chroma and
  // lightness alone.
  if (layerChroma <= kEpsilon) return {in.r, in.g, in.b, layer.a};
  const float inChroma = std::hypot(in.g, in.b);
  return {in.r, inChroma * layer.g / layerChroma, inChroma * layer.b / layerChroma, layer.a};
}

Pixel BlendLchChroma(Pixel in, Pixel layer) {
  const float inChroma = std::hypot(in.g, in.b);
  // A neutral backdrop has no direction to stretch, so it stays neutral whatever chroma the layer
  // has.
  if (inChroma <= kEpsilon) return {in.r, in.g, in.b, layer.a};
  const float layerChroma = std::hypot(layer.g, layer.b);
  return {in.r, layerChroma * in.g / inChroma, layerChroma * in.b / inChroma, layer.a};
}

// The colour that, laid over `layer` with the returned alpha, gives `in`:
// removes as much of the layer's colour from the backdrop as it can.
Pixel BlendColorErase(Pixel in, Pixel layer) {
  const float colour[3] = {in.r, in.g, in.b};
  const float background[3] = {layer.r, layer.g, layer.b};
  float alpha = 0.0f;
  for (int c = 0; c < 3; ++c) {
    const float col = std::clamp(colour[c], 0.0f, 1.0f);
    const float bg = std::clamp(background[c], 0.0f, 1.0f);
    // Besides skipping channels that agree, this test keeps the division valid: after clamping,
    // col above bg means bg is below 1, and col below bg means bg is above 0.
    if (std::fabs(col - bg) > kEpsilon) {
      const float a = col > bg ? (col - bg) / (1.0f - bg) : (bg - col) / bg;
      // Each channel needs a minimum alpha for its recovered colour to stay within 0..1, so the
      // largest of them must win. Backdrop (0.75, 0.5, 0.5) with layer grey 0.5 needs 0.5 for red
      // and nothing for the others; red then becomes 0.25 * 2 + 0.5 = 1, and 1 laid over 0.5 at
      // half alpha gives 0.75 back.
      alpha = std::max(alpha, a);
    }
  }
  // The two colours match, so nothing of the overlap remains; returning here avoids dividing by a
  // vanishing alpha.
  if (alpha <= kEpsilon) return {0.0f, 0.0f, 0.0f, alpha};
  const float inverse = 1.0f / alpha;
  float out[3];
  for (int c = 0; c < 3; ++c) out[c] = (colour[c] - background[c]) * inverse + background[c];
  return {out[0], out[1], out[2], alpha};
}

// Expects both pixels in the blend space. Several formulas can leave 0..1, such as Addition above
// 1 and Subtract below 0, and are deliberately passed on unclamped, unlike their legacy
// counterparts. The returned alpha matters only for ColorErase and Erase, where it is the fraction
// of the overlap that remains.
Pixel BlendNewer(Blend blend, Pixel in, Pixel layer) {
  switch (blend) {
    case Blend::Normal: return layer;
    case Blend::Multiply: return PerChannel(in, layer, [](float i, float l) { return i * l; });
    case Blend::Screen: return PerChannel(in, layer, [](float i, float l) { return 1.0f - (1.0f - i) * (1.0f - l); });
    case Blend::Overlay:
      return PerChannel(in, layer, [](float i, float l) {
        return i < 0.5f ? 2.0f * i * l : 1.0f - 2.0f * (1.0f - l) * (1.0f - i);
      });
    case Blend::Difference: return PerChannel(in, layer, [](float i, float l) { return std::fabs(i - l); });
    case Blend::Addition: return PerChannel(in, layer, [](float i, float l) { return i + l; });
    case Blend::Subtract: return PerChannel(in, layer, [](float i, float l) { return i - l; });
    case Blend::DarkenOnly: return PerChannel(in, layer, [](float i, float l) { return std::min(i, l); });
    case Blend::LightenOnly: return PerChannel(in, layer, [](float i, float l) { return std::max(i, l); });
    case Blend::HsvHue: return BlendHsvHue(in, layer);
    case Blend::HsvSaturation: return BlendHsvSaturation(in, layer);
    case Blend::HslColor: return BlendHslColor(in, layer);
    case Blend::HsvValue: return BlendHsvValue(in, layer);
    case Blend::Divide: return PerChannel(in, layer, [](float i, float l) { return SafeDivide(i, l); });
    case Blend::Dodge: return PerChannel(in, layer, [](float i, float l) { return SafeDivide(i, 1.0f - l); });
    // A white backdrop stays white even under a black layer, because the numerator 1 - i is 0 and
    // SafeDivide then returns 0.
    case Blend::Burn: return PerChannel(in, layer, [](float i, float l) { return 1.0f - SafeDivide(1.0f - i, l); });
    case Blend::HardLight:
      return PerChannel(in, layer, [](float i, float l) {
        if (l > 0.5f) return std::min(1.0f - (1.0f - i) * (1.0f - (l - 0.5f) * 2.0f), 1.0f);
        return std::min(i * (l * 2.0f), 1.0f);
      });
    case Blend::SoftLight:
      return PerChannel(in, layer, [](float i, float l) {
        const float multiply = i * l;
        const float screen = 1.0f - (1.0f - i) * (1.0f - l);
        // The backdrop weighs multiply against screen, so dark areas are mostly multiplied and
        // light ones mostly screened. With i = 0.5 and l = 1, multiply is 0.5 and screen 1, giving
        // 0.75; with l = 0.5 the result is 0.5 again.
        return (1.0f - i) * multiply + i * screen;
      });
    case Blend::GrainExtract: return PerChannel(in, layer, [](float i, float l) { return i - l + 0.5f; });
    case Blend::GrainMerge: return PerChannel(in, layer, [](float i, float l) { return i + l - 0.5f; });
    case Blend::VividLight:
      return PerChannel(in, layer, [](float i, float l) {
        // The lower half burns and the upper half dodges, with the layer doubled to span each
        // half. The two meet at l = 0.5, where the backdrop comes out unchanged.
        if (l <= 0.5f) return std::max(1.0f - SafeDivide(1.0f - i, 2.0f * l), 0.0f);
        return std::min(SafeDivide(i, 2.0f * (1.0f - l)), 1.0f);
      });
    case Blend::PinLight:
      return PerChannel(in, layer, [](float i, float l) {
        return l > 0.5f ? std::max(i, 2.0f * (l - 0.5f)) : std::min(i, 2.0f * l);
      });
    case Blend::LinearLight:
      return PerChannel(in, layer, [](float i, float l) {
        return l <= 0.5f ? i + 2.0f * l - 1.0f : i + 2.0f * (l - 0.5f);
      });
    case Blend::HardMix: return PerChannel(in, layer, [](float i, float l) { return i + l < 1.0f ? 0.0f : 1.0f; });
    case Blend::Exclusion:
      return PerChannel(in, layer, [](float i, float l) { return 0.5f - 2.0f * (i - 0.5f) * (l - 0.5f); });
    case Blend::LinearBurn: return PerChannel(in, layer, [](float i, float l) { return i + l - 1.0f; });
    // Picks one whole colour instead of mixing channels from both, so no new colour can appear. On
    // equal luma both this mode and the lighten form keep the backdrop.
    case Blend::LumaDarkenOnly: return Luma(in) <= Luma(layer) ? Pixel{in.r, in.g, in.b, layer.a} : layer;
    case Blend::LumaLightenOnly: return Luma(in) >= Luma(layer) ? Pixel{in.r, in.g, in.b, layer.a} : layer;
    case Blend::Luminance: return BlendLuminance(in, layer);
    case Blend::LchHue: return BlendLchHue(in, layer);
    case Blend::LchChroma: return BlendLchChroma(in, layer);
    case Blend::LchColor: return {in.r, layer.g, layer.b, layer.a};
    case Blend::LchLightness: return {layer.r, in.g, in.b, layer.a};
    case Blend::ColorErase: return BlendColorErase(in, layer);
    case Blend::Erase: return {in.r, in.g, in.b, 0.0f};  // nothing of the overlap remains
  }
  return layer;
}

// ---- composite functions (colours in the composite space, alphas straight)

Pixel CompositeUnion(Pixel in, Pixel layer, Pixel comp, float layerAlpha) {
  // The overlap shows comp, the parts covered by one pixel alone show that pixel, and the sum is
  // divided by the new alpha. With both alphas 0.5 the new alpha is 0.75 and the ratio 2/3, so a
  // normal white layer over black gives 2/3.
  const float newAlpha = layerAlpha + (1.0f - layerAlpha) * in.a;
  if (layerAlpha == 0.0f || newAlpha == 0.0f) return {in.r, in.g, in.b, newAlpha};
  // The colour in `in` means nothing at alpha 0, and comp is only a placeholder then, so the
  // layer's colour is taken as it is.
  if (in.a == 0.0f) return {layer.r, layer.g, layer.b, newAlpha};
  const float ratio = layerAlpha / newAlpha;
  auto mix = [&](float i, float l, float c) { return ratio * (in.a * (c - l) + l - i) + i; };
  return {mix(in.r, layer.r, comp.r), mix(in.g, layer.g, comp.g), mix(in.b, layer.b, comp.b), newAlpha};
}

Pixel CompositeClipToBackdrop(Pixel in, Pixel comp, float layerAlpha) {
  // Alpha is never changed here, so a layer cannot show where the backdrop is empty.
  if (in.a == 0.0f || layerAlpha == 0.0f) return in;
  auto mix = [&](float i, float c) { return c * layerAlpha + i * (1.0f - layerAlpha); };
  return {mix(in.r, comp.r), mix(in.g, comp.g), mix(in.b, comp.b), in.a};
}

// The mirror of clipping to the backdrop: the result has the layer's alpha, and the backdrop shows
// only through comp, in proportion to its own alpha.
Pixel CompositeClipToLayer(Pixel in, Pixel layer, Pixel comp, float layerAlpha) {
  if (layerAlpha == 0.0f) return {in.r, in.g, in.b, 0.0f};
  if (in.a == 0.0f) return {layer.r, layer.g, layer.b, layerAlpha};
  auto mix = [&](float l, float c) { return c * in.a + l * (1.0f - in.a); };
  return {mix(layer.r, comp.r), mix(layer.g, comp.g), mix(layer.b, comp.b), layerAlpha};
}

Pixel CompositeIntersection(Pixel in, Pixel comp, float layerAlpha) {
  // Only the overlap survives, so comp is used without mixing; two alphas of 0.5 leave 0.25.
  const float newAlpha = in.a * layerAlpha;
  if (newAlpha == 0.0f) return {in.r, in.g, in.b, 0.0f};
  return {comp.r, comp.g, comp.b, newAlpha};
}

// The subtractive forms: comp.a is the fraction of the overlap that remains.
Pixel CompositeUnionSubtractive(Pixel in, Pixel layer, Pixel comp, float layerAlpha) {
  // Sums backdrop alone, layer alone and the remaining overlap. For alphas 0.8 and 0.5 with comp.a
  // at 0 that is 0.4 + 0.1 + 0 = 0.5, and the formula gives 1.3 - 0.8, the same.
  const float newAlpha = in.a + layerAlpha - (2.0f - comp.a) * in.a * layerAlpha;
  if (layerAlpha == 0.0f || newAlpha == 0.0f) return {in.r, in.g, in.b, newAlpha};
  if (in.a == 0.0f) return {layer.r, layer.g, layer.b, newAlpha};
  const float ratio = in.a / newAlpha;
  // Multiplied by the in.a inside ratio this becomes 1 - in.a, the share of the layer that lies
  // outside the backdrop. It needs the early return for in.a of 0 above.
  const float layerCoefficient = 1.0f / in.a - 1.0f;
  auto mix = [&](float i, float l, float c) {
    return ratio * (layerAlpha * (comp.a * c + layerCoefficient * l - i) + i);
  };
  return {mix(in.r, layer.r, comp.r), mix(in.g, layer.g, comp.g), mix(in.b, layer.b, comp.b), newAlpha};
}

Pixel CompositeClipToBackdropSubtractive(Pixel in, Pixel comp, float layerAlpha) {
  const float compAlpha = comp.a * layerAlpha;
  // The fraction of the backdrop that is left, not yet its alpha. Erasing (comp.a of 0) with
  // layerAlpha 0.25 leaves 0.75, so a backdrop alpha of 0.8 ends at 0.6.
  const float newAlpha = 1.0f - layerAlpha + compAlpha;
  Pixel out = in;
  // A nonzero compAlpha also ensures that newAlpha is not 0 for the division. When the overlap
  // vanishes entirely, the backdrop's colour is kept and only its alpha drops.
  if (in.a != 0.0f && compAlpha != 0.0f) {
    const float ratio = compAlpha / newAlpha;
    auto mix = [&](float i, float c) { return c * ratio + i * (1.0f - ratio); };
    out = {mix(in.r, comp.r), mix(in.g, comp.g), mix(in.b, comp.b), 0.0f};
  }
  out.a = newAlpha * in.a;
  return out;
}

Pixel CompositeClipToLayerSubtractive(Pixel in, Pixel layer, Pixel comp, float layerAlpha) {
  const float compAlpha = comp.a * in.a;
  // Here the backdrop's alpha decides how much of the layer is removed, and the fraction left is
  // applied to layerAlpha at the end, replacing whatever alpha the branches put in out.
  const float newAlpha = 1.0f - in.a + compAlpha;
  Pixel out;
  if (layerAlpha == 0.0f) {
    out = in;
  } else if (in.a == 0.0f) {
    out = layer;
  } else {
    const float ratio = compAlpha / newAlpha;
    auto mix = [&](float l, float c) { return c * ratio + l * (1.0f - ratio); };
    out = {mix(layer.r, comp.r), mix(layer.g, comp.g), mix(layer.b, comp.b), 0.0f};
  }
  out.a = newAlpha * layerAlpha;
  return out;
}

Pixel CompositeIntersectionSubtractive(Pixel in, Pixel comp, float layerAlpha) {
  const float newAlpha = in.a * layerAlpha * comp.a;
  if (newAlpha == 0.0f) return {in.r, in.g, in.b, 0.0f};
  return {comp.r, comp.g, comp.b, newAlpha};
}

Pixel Composite(const ResolvedMode& mode, Pixel in, Pixel layer, Pixel comp, float layerAlpha) {
  // Subtractive modes need their own formulas because comp.a then reduces the overlap; the plain
  // forms below never read it. In both switches the default is clipping to the backdrop.
  if (mode.subtractive) {
    switch (mode.compositeMode) {
      case kUnion: return CompositeUnionSubtractive(in, layer, comp, layerAlpha);
      case CompositeMode::ClipToLayer: return CompositeClipToLayerSubtractive(in, layer, comp, layerAlpha);
      case CompositeMode::Intersection: return CompositeIntersectionSubtractive(in, comp, layerAlpha);
      default: return CompositeClipToBackdropSubtractive(in, comp, layerAlpha);
    }
  }
  switch (mode.compositeMode) {
    case kUnion: return CompositeUnion(in, layer, comp, layerAlpha);
    case CompositeMode::ClipToLayer: return CompositeClipToLayer(in, layer, comp, layerAlpha);
    case CompositeMode::Intersection: return CompositeIntersection(in, comp, layerAlpha);
    default: return CompositeClipToBackdrop(in, comp, layerAlpha);
  }
}

Pixel CompositeBlended(const ResolvedMode& mode, Pixel in, Pixel layer, float coverage) {
  const float layerAlpha = layer.a * coverage;
  Pixel comp;
  // Tests layer.a without the coverage, since a coverage of 0 is caught by the composite
  // functions. Skipping the blend here spares work and keeps meaningless colours of transparent
  // pixels out of it.
  if (in.a == 0.0f || layer.a == 0.0f) {
    comp = {in.r, in.g, in.b, mode.subtractive ? 0.0f : layer.a};  // unconstrained: never shown
  } else if (mode.blendSpace == mode.compositeSpace) {
    comp = BlendNewer(mode.blend, in, layer);
  } else {
    const ColourSpace c = mode.compositeSpace;
    const ColourSpace b = mode.blendSpace;
    // Both pixels arrive in the composite space, so they are converted to the blend space and the
    // result back again before Composite mixes it with them.
    comp = ConvertPixel(BlendNewer(mode.blend, ConvertPixel(in, c, b), ConvertPixel(layer, c, b)), b, c);
  }
  return Composite(mode, in, layer, comp, layerAlpha);
}

// ---- the legacy modes: GIMP 2.8's formulas, clamped as it clamped them

float LegacyChannel(Blend blend, float i, float l) {
  // Works on perceptual values, the space the table fixes for legacy rows. Blends that could leave
  // 0..1 are clamped, as later layers would not otherwise see what an 8-bit picture holds.
  switch (blend) {
    case Blend::Multiply: return i * l;
    case Blend::Screen: return 1.0f - (1.0f - i) * (1.0f - l);
    case Blend::Difference: return std::fabs(i - l);
    case Blend::Addition: return std::min(i + l, 1.0f);
    case Blend::Subtract: return std::max(i - l, 0.0f);
    case Blend::DarkenOnly: return std::min(i, l);
    case Blend::LightenOnly: return std::max(i, l);
    case Blend::Divide: {
      // The 2.8 formula, scaled so that 0/0 is 0 and x/0 is large.
      const double v = (4294967296.0 / 4294967295.0 * i) / (1.0 / 4294967295.0 + l);
      return static_cast<float>(std::min(v, 1.0));
    }
    case Blend::Dodge: return std::min(i / (1.0f - l), 1.0f);
    case Blend::Burn: {
      // With l at 0 and i below 1 the quotient is infinite, v is minus infinity, and the result is
      // 0.
      const float v = 1.0f - (1.0f - i) / l;
      return v < 0.0f ? 0.0f : (v < 1.0f ? v : 1.0f);  // 0/0 (NaN) gives 1
    }
    case Blend::HardLight:
      if (l > 0.5f) return std::min(1.0f - (1.0f - i) * (1.0f - (l - 0.5f) * 2.0f), 1.0f);
      return std::min(i * (l * 2.0f), 1.0f);
    case Blend::SoftLight: {
      const float multiply = i * l;
      const float screen = 1.0f - (1.0f - i) * (1.0f - l);
      return (1.0f - i) * multiply + i * screen;
    }
    case Blend::GrainExtract: return std::clamp(i - l + 0.5f, 0.0f, 1.0f);
    case Blend::GrainMerge: return std::clamp(i + l - 0.5f, 0.0f, 1.0f);
    default: return l;
  }
}

Rgb LegacyBlend(Blend blend, Rgb in, Rgb layer) {
  switch (blend) {
    case Blend::HsvHue: {
      // The converted triples reuse the Rgb fields: r is the hue, g the saturation and b the value
      // or, for HSL, the lightness.
      const Rgb layerHsv = RgbToHsv(layer);
      Rgb hsv = RgbToHsv(in);
      if (layerHsv.g != 0.0f) hsv.r = layerHsv.r;  // a grey layer keeps the backdrop's hue
      return HsvToRgb(hsv);
    }
    case Blend::HsvSaturation: {
      Rgb hsv = RgbToHsv(in);
      hsv.g = RgbToHsv(layer).g;
      return HsvToRgb(hsv);
    }
    case Blend::HsvValue: {
      Rgb hsv = RgbToHsv(in);
      hsv.b = RgbToHsv(layer).b;
      return HsvToRgb(hsv);
    }
    case Blend::HslColor: {
      const Rgb layerHsl = RgbToHsl(layer);
      Rgb hsl = RgbToHsl(in);
      // Hue and saturation come from the layer, and only the lightness stays with the backdrop.
      hsl.r = layerHsl.r;
      hsl.g = layerHsl.g;
      return HslToRgb(hsl);
    }
    default:
      return {LegacyChannel(blend, in.r, layer.r), LegacyChannel(blend, in.g, layer.g),
              LegacyChannel(blend, in.b, layer.b)};
  }
}

// The layer counts as much as the less opaque of the two; the backdrop's alpha stays.
Pixel CompositeLegacy(Blend blend, Pixel in, Pixel layer, float coverage) {
  const float compAlpha = std::min(in.a, layer.a) * coverage;
  // Serves only to weight the colours and is not the returned alpha. With in.a 0.5 and an opaque
  // layer, compAlpha is 0.5 and newAlpha 0.75, so comp counts for 2/3 while the result keeps alpha
  // 0.5.
  const float newAlpha = in.a + (1.0f - in.a) * compAlpha;
  if (compAlpha == 0.0f || newAlpha == 0.0f) return in;
  const float ratio = compAlpha / newAlpha;
  const Rgb comp = LegacyBlend(blend, Colour(in), Colour(layer));
  auto mix = [&](float c, float i) { return c * ratio + i * (1.0f - ratio); };
  return {mix(comp.r, in.r), mix(comp.g, in.g), mix(comp.b, in.b), in.a};
}

// ---- the modes with their own rules

Pixel CompositeDissolve(Pixel in, Pixel layer, float coverage, float noise) {
  // The layer's effective alpha is the chance that it shows, given evenly spread noise in 0..1. At
  // 0.25 a noise of 0.2 gives the layer fully opaque and 0.3 leaves the backdrop. Equality keeps
  // the backdrop, so an alpha of 0 never shows even when the noise is 0.
  if (noise >= layer.a * coverage) return in;
  return {layer.r, layer.g, layer.b, 1.0f};
}

// A normal union with the roles swapped: the layer fills only what the backdrop leaves open. Over
// a backdrop alpha of 0.5 an opaque layer gives alpha 1 and an even mix of the colours. An opaque
// backdrop is unchanged.
Pixel CompositeBehind(Pixel in, Pixel layer, float coverage) {
  const float layerAlpha = layer.a * coverage;
  const float newAlpha = in.a + (1.0f - in.a) * layerAlpha;
  if (layerAlpha == 0.0f || newAlpha == 0.0f) return in;
  const float ratio = in.a / newAlpha;
  auto mix = [&](float i, float l) { return (i - l) * ratio + l; };
  return {mix(in.r, layer.r), mix(in.g, layer.g), mix(in.b, layer.b), newAlpha};
}

// Treats the two alphas as separate parts of the pixel that add up, and lets the layer displace
// the backdrop only where the sum passes 1.
Pixel CompositeMerge(const ResolvedMode& mode, Pixel in, Pixel layer, float coverage) {
  const float layerAlpha = layer.a * coverage;
  auto towards = [&](float ratio, float alpha) {
    return Pixel{in.r + (layer.r - in.r) * ratio, in.g + (layer.g - in.g) * ratio, in.b + (layer.b - in.b) * ratio,
                 alpha};
  };
  Pixel out;
  switch (mode.compositeMode) {
    case kClip: {
      // The part of the layer that no longer fits beside the backdrop. For in.a 0.7 and layerAlpha
      // 0.5 it is 0.2, so the colour moves 0.2 / 0.7 of the way to the layer. An empty backdrop
      // gives no positive excess for a layerAlpha up to 1, so in.a is not a zero divisor.
      const float excess = layerAlpha - (1.0f - in.a);
      out = excess > 0.0f ? towards(excess / in.a, in.a) : in;
      break;
    }
    case CompositeMode::ClipToLayer:
      out = layerAlpha != 0.0f ? Pixel{layer.r, layer.g, layer.b, layerAlpha} : Pixel{in.r, in.g, in.b, 0.0f};
      break;
    case CompositeMode::Intersection: {
      const float excess = std::max(layerAlpha - (1.0f - in.a), 0.0f);
      out = excess != 0.0f ? Pixel{layer.r, layer.g, layer.b, excess} : Pixel{in.r, in.g, in.b, 0.0f};
      break;
    }
    default: {
      // The backdrop gives way so that the total stays within 1: alphas 0.7 and 0.5 become 0.5 and
      // 0.5, where 0.3 and 0.5 simply add up to 0.8.
      const float inAlpha = std::min(in.a, 1.0f - layerAlpha);
      const float newAlpha = inAlpha + layerAlpha;
      out = newAlpha != 0.0f ? towards(layerAlpha / newAlpha, newAlpha) : Pixel{in.r, in.g, in.b, 0.0f};
      break;
    }
  }
  return out;
}

Pixel CompositeSplit(const ResolvedMode& mode, Pixel in, Pixel layer, float coverage) {
  const float layerAlpha = layer.a * coverage;
  switch (mode.compositeMode) {
    case kUnion:
      if (layerAlpha <= in.a) return {in.r, in.g, in.b, in.a - layerAlpha};
      return {layer.r, layer.g, layer.b, layerAlpha - in.a};
    case CompositeMode::ClipToLayer: {
      const float alpha = std::max(layerAlpha - in.a, 0.0f);
      if (alpha != 0.0f) return {layer.r, layer.g, layer.b, alpha};
      return {in.r, in.g, in.b, 0.0f};
    }
    case CompositeMode::Intersection: return {in.r, in.g, in.b, 0.0f};
    default: return {in.r, in.g, in.b, std::max(in.a - layerAlpha, 0.0f)};
  }
}

Pixel CompositeReplace(Pixel in, Pixel layer, float coverage) {
  // Fades from the backdrop to the layer by coverage, alpha included, so a transparent layer
  // clears what is below it. Full coverage yields the layer itself; half coverage of a transparent
  // layer over an opaque backdrop gives alpha 0.5 with the backdrop's colour, as the ratio is 0.
  const float newAlpha = (layer.a - in.a) * coverage + in.a;
  if (newAlpha == 0.0f) return {in.r, in.g, in.b, 0.0f};
  const float ratio = coverage * layer.a / newAlpha;
  auto mix = [&](float i, float l) { return (l - i) * ratio + i; };
  return {mix(in.r, layer.r), mix(in.g, layer.g), mix(in.b, layer.b), newAlpha};
}

Pixel CompositeAntiErase(Pixel in, Pixel layer, float coverage) {
  return {in.r, in.g, in.b, in.a + (1.0f - in.a) * layer.a * coverage};
}

}  // namespace

// Goes through linear light, so each space needs only one pair of conversions. Equal spaces return
// early, which avoids rounding from a needless round trip.
Pixel ConvertPixel(Pixel p, ColourSpace from, ColourSpace to) {
  if (from == to) return p;
  return ToSpace(FromSpace(p, from), to);
}

// Negative and unknown numbers become Auto, which leaves the choice to the mode's table row.
ColourSpace ColourSpaceFromXcf(int32_t value) {
  switch (value) {
    case 1: return kLin;
    case 2:
    case 4: return kPer;
    case 3: return kLab;
    default: return kAuto;
  }
}

// The cast relies on the enumerators having the same values as the XCF numbers 1 to 4, so they
// must not be renumbered.
CompositeMode CompositeModeFromXcf(int32_t value) {
  return value >= 1 && value <= 4 ? static_cast<CompositeMode>(value) : CompositeMode::Auto;
}

// Guards the indexing of kModes in the two functions below.
bool IsKnownMode(int mode) { return mode >= 0 && mode < kModeCount; }

bool IsLegacyMode(int mode) { return IsKnownMode(mode) && (kModes[mode].flags & kLegacy) != 0; }

ResolvedMode ResolveMode(int mode, ColourSpace blendSpace, ColourSpace compositeSpace, CompositeMode compositeMode) {
  const ModeInfo& info = kModes[IsKnownMode(mode) ? mode : 28];
  ResolvedMode out{};
  out.kind = info.kind;
  out.blend = info.blend;
  out.subtractive = (info.flags & kSubtractive) != 0;
  // Must be settled before the blend space, because a table entry of Auto there copies it. Mode 28
  // with a perceptual composite space therefore also blends in perceptual, and CompositeBlended
  // needs no conversion.
  out.compositeSpace =
      !(info.flags & kSpaceFixed) && IsSpace(compositeSpace) ? compositeSpace : info.compositeSpace;
  if (!(info.flags & kBlendFixed) && IsSpace(blendSpace))
    out.blendSpace = blendSpace;
  else
    out.blendSpace = info.blendSpace == kAuto ? out.compositeSpace : info.blendSpace;
  out.compositeMode =
      !(info.flags & kModeFixed) && IsCompositeMode(compositeMode) ? compositeMode : info.compositeMode;
  return out;
}

// Both pixels must already be in mode.compositeSpace, and the result comes back in it. Coverage
// scales the layer's alpha, so the caller must not multiply it in beforehand; noise is read for
// Dissolve alone.
Pixel CompositePixel(const ResolvedMode& mode, Pixel in, Pixel layer, float coverage, float noise) {
  switch (mode.kind) {
    case Kind::Legacy: return CompositeLegacy(mode.blend, in, layer, coverage);
    case Kind::Dissolve: return CompositeDissolve(in, layer, coverage, noise);
    case Kind::Behind: return CompositeBehind(in, layer, coverage);
    case Kind::Merge: return CompositeMerge(mode, in, layer, coverage);
    case Kind::Split: return CompositeSplit(mode, in, layer, coverage);
    case Kind::Replace: return CompositeReplace(in, layer, coverage);
    case Kind::AntiErase: return CompositeAntiErase(in, layer, coverage);
    case Kind::Blended: break;
  }
  return CompositeBlended(mode, in, layer, coverage);
}

}  // namespace xcfcompositor
