// SPDX-License-Identifier: MIT
#include "xcf/layer_modes.h"

#include <cstddef>

namespace xcf {

namespace {

// One row of the mode table: nick is the fixed identifier, name the text for an interface. The
// row's index is the mode number and is not stored in it, so a row's place in the table is its
// meaning.
struct ModeText {
  const char* nick;
  const char* name;
};

// Indexed by GIMP's mode number, 0 to 61: the modes a layer can have. GIMP's
// numbers above them (replace, anti-erase, GIMP 3's overwrite) are its own.
constexpr ModeText kModes[] = {
    {"normal-legacy", "Normal (legacy)"},
    {"dissolve", "Dissolve"},
    {"behind-legacy", "Behind (legacy)"},
    {"multiply-legacy", "Multiply (legacy)"},
    {"screen-legacy", "Screen (legacy)"},
    {"overlay-legacy", "Old broken Overlay"},
    {"difference-legacy", "Difference (legacy)"},
    {"addition-legacy", "Addition (legacy)"},
    {"subtract-legacy", "Subtract (legacy)"},
    {"darken-only-legacy", "Darken only (legacy)"},
    {"lighten-only-legacy", "Lighten only (legacy)"},
    {"hsv-hue-legacy", "Hue (HSV) (legacy)"},
    {"hsv-saturation-legacy", "Saturation (HSV) (legacy)"},
    {"hsl-color-legacy", "Color (HSL) (legacy)"},
    {"hsv-value-legacy", "Value (HSV) (legacy)"},
    {"divide-legacy", "Divide (legacy)"},
    {"dodge-legacy", "Dodge (legacy)"},
    {"burn-legacy", "Burn (legacy)"},
    {"hardlight-legacy", "Hard light (legacy)"},
    {"softlight-legacy", "Soft light (legacy)"},
    {"grain-extract-legacy", "Grain extract (legacy)"},
    {"grain-merge-legacy", "Grain merge (legacy)"},
    {"color-erase-legacy", "Color erase (legacy)"},
    {"overlay", "Overlay"},
    {"lch-hue", "Hue (LCH)"},
    {"lch-chroma", "Chroma (LCH)"},
    {"lch-color", "Color (LCH)"},
    {"lch-lightness", "Lightness (LCH)"},
    {"normal", "Normal"},
    {"behind", "Behind"},
    {"multiply", "Multiply"},
    {"screen", "Screen"},
    {"difference", "Difference"},
    {"addition", "Addition"},
    {"subtract", "Subtract"},
    {"darken-only", "Darken only"},
    {"lighten-only", "Lighten only"},
    {"hsv-hue", "Hue (HSV)"},
    {"hsv-saturation", "Saturation (HSV)"},
    {"hsl-color", "Color (HSL)"},
    {"hsv-value", "Value (HSV)"},
    {"divide", "Divide"},
    {"dodge", "Dodge"},
    {"burn", "Burn"},
    {"hardlight", "Hard light"},
    {"softlight", "Soft light"},
    {"grain-extract", "Grain extract"},
    {"grain-merge", "Grain merge"},
    {"vivid-light", "Vivid light"},
    {"pin-light", "Pin light"},
    {"linear-light", "Linear light"},
    {"hard-mix", "Hard mix"},
    {"exclusion", "Exclusion"},
    {"linear-burn", "Linear burn"},
    {"luma-darken-only", "Luma/Luminance darken only"},
    {"luma-lighten-only", "Luma/Luminance lighten only"},
    {"luminance", "Luminance"},
    {"color-erase", "Color erase"},
    {"erase", "Erase"},
    {"merge", "Merge"},
    {"split", "Split"},
    {"pass-through", "Pass through"},
};
constexpr size_t kModeCount = sizeof(kModes) / sizeof(kModes[0]);
// 61 + 1 = 62 rows. A row dropped or added stops the build, but two rows swapped would still pass,
// so the order has to be kept by hand.
static_assert(kModeCount == kModePassThrough + 1, "one entry per layer mode up to pass through");

}  // namespace

// When present is false, fileMode is ignored and the result is 28. There is no range check: a
// stored 200 comes back as 200, and ModeNick and ModeName then answer it with an empty string.
uint32_t GimpModeFor(uint32_t fileMode, bool present) {
  if (!present) return kModeNormal;
  // Only 5 changes, to 19; the newer overlay, 23, passes through as it is. Row 5 of the table
  // still has to be there to keep the later rows at their numbers.
  return fileMode == kModeOverlayLegacy ? kModeSoftLightLegacy : fileMode;
}

// The mode is unsigned, so one comparison covers both ends: 61 gives "pass-through", 62 gives "".
// The result is a string literal, never null, and the caller must not free it.
const char* ModeNick(uint32_t mode) { return mode < kModeCount ? kModes[mode].nick : ""; }
// Same bound and lifetime as ModeNick. The legacy and newer forms of a mode stay distinct here: 19
// gives "Soft light (legacy)", 45 gives "Soft light".
const char* ModeName(uint32_t mode) { return mode < kModeCount ? kModes[mode].name : ""; }

}  // namespace xcf
