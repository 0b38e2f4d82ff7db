// SPDX-License-Identifier: MIT
// GIMP 2.10's layer modes, one pixel at a time: which blend function each mode
// number uses, in which colour space it blends and composites, and how the
// result and the backdrop are combined (the composite mode). Mode numbers are
// the XCF file's own (0 to 22 the legacy modes, 23 and up the newer ones).
#pragma once

#include <cstdint>

namespace xcfcompositor {

// The spaces a mode blends and composites in (the XCF blend space and
// composite space properties, ColourSpaceFromXcf below).
enum class ColourSpace : uint8_t { Auto = 0, Linear = 1, Perceptual = 2, Lab = 3 };

// How a blended layer and its backdrop combine (the XCF composite mode property).
enum class CompositeMode : uint8_t { Auto = 0, Union = 1, ClipToBackdrop = 2, ClipToLayer = 3, Intersection = 4 };

// The stored values of those properties: 0 or any negative value is "auto"
// (GIMP stores the space or mode that auto stood for as a negative number), 1
// linear, 2 non-linear (GIMP 2.10's "perceptual"), 3 L*a*b*, 4 GIMP 3's
// perceptual RGB (the sRGB curve, as 2); composite modes 1 to 4 as listed
// above. Anything else is taken as auto.
ColourSpace ColourSpaceFromXcf(int32_t value);
CompositeMode CompositeModeFromXcf(int32_t value);

// Straight (not premultiplied) colour and alpha, all 0..1 when in range.
struct Pixel {
  float r, g, b, a;
};

enum class Blend : uint8_t {
  Normal, Multiply, Screen, Overlay, Difference, Addition, Subtract, DarkenOnly, LightenOnly,
  HsvHue, HsvSaturation, HslColor, HsvValue, Divide, Dodge, Burn, HardLight, SoftLight,
  GrainExtract, GrainMerge, VividLight, PinLight, LinearLight, HardMix, Exclusion, LinearBurn,
  LumaDarkenOnly, LumaLightenOnly, Luminance, LchHue, LchChroma, LchColor, LchLightness,
  ColorErase, Erase,
};

// How a mode combines a layer with its backdrop.
enum class Kind : uint8_t {
  Blended,      // a blend function, then one of the four composite modes
  Legacy,       // GIMP 2.8's rule: blend in perceptual RGB, keep the backdrop's alpha
  Dissolve,     // the layer where a random draw falls below its alpha, else the backdrop
  Behind,       // the backdrop over the layer
  Merge,
  Split,
  Replace,      // also what a pass-through group does with its own opacity and mask
  AntiErase,
};

// A mode with its spaces and composite mode settled (no Auto left).
struct ResolvedMode {
  Kind kind;
  Blend blend;
  ColourSpace blendSpace;
  ColourSpace compositeSpace;
  CompositeMode compositeMode;
  bool subtractive;  // the blend gives the fraction of the backdrop that remains
};

constexpr int kPassThroughMode = 61;
constexpr int kModeCount = 64;

// Whether `mode` is a layer mode GIMP 2.10 has (0 to 63).
bool IsKnownMode(int mode);
// Whether it is one of the legacy modes (computed as GIMP 2.8 did).
bool IsLegacyMode(int mode);

// Settles a mode's blend space, composite space and composite mode: the
// file's own where it gives one and the mode lets it be changed, else GIMP's
// default for that mode. An unknown mode is taken as normal.
ResolvedMode ResolveMode(int mode, ColourSpace blendSpace, ColourSpace compositeSpace, CompositeMode compositeMode);

// A pixel's colour moved from one space to another (Auto counts as linear).
Pixel ConvertPixel(Pixel p, ColourSpace from, ColourSpace to);

// The backdrop `in` and the layer `layer` in the mode's composite space;
// `coverage` is the layer's opacity times its mask; `noise` (0..1) is the
// pixel's random draw for dissolve. Returns the result in the composite space.
// GIMP hands each operation its input in the operation's own space, and a
// value read from 8 bits must reach a perceptual blend exactly (1 - 1 is 0,
// not 6e-8: burn and hard mix turn on it), so the caller converts.
Pixel CompositePixel(const ResolvedMode& mode, Pixel in, Pixel layer, float coverage, float noise);

}  // namespace xcfcompositor
