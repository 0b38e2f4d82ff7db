// SPDX-License-Identifier: MIT
// GIMP's layer modes as GIMP itself knows them: the number a layer carries
// once GIMP has loaded it, and the identifier and name GIMP gives it.
#pragma once

#include <cstdint>

namespace xcf {

// GIMP's mode numbers that the loading rules name.
constexpr uint32_t kModeOverlayLegacy = 5;
constexpr uint32_t kModeSoftLightLegacy = 19;
constexpr uint32_t kModeNormal = 28;
constexpr uint32_t kModePassThrough = 61;

// The mode GIMP gives a layer whose file stores `fileMode` (`present` false
// when the file stores none): the old, broken overlay (5) is loaded as legacy
// soft light, and a layer without a mode gets GIMP's default, normal.
uint32_t GimpModeFor(uint32_t fileMode, bool present);

// GIMP's identifier ("softlight-legacy") and interface name ("Soft light
// (legacy)") of a mode; both empty for a number GIMP has no layer mode for.
const char* ModeNick(uint32_t mode);
const char* ModeName(uint32_t mode);

}  // namespace xcf
