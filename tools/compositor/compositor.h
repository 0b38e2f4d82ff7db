// SPDX-License-Identifier: MIT
// Renders a stack of layers as GIMP 2.10 shows it: every layer mode, layer
// opacity and masks, normal and pass-through groups, a floating selection on
// the layer it floats over. It knows nothing of files: a host fills in the
// layers from what the filter delivers (indexed and grey layers given as RGB,
// the palette applied or the grey replicated) and gets one RGBA picture of the
// canvas back, transparent where nothing covers it.
//
// Dissolve draws its own random pattern: it cannot match GIMP's pixel for
// pixel, only in how much of the layer shows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/compositor/layer_modes.h"

namespace xcfcompositor {

struct Layer {
  // Canvas position of the top-left pixel (negative when it starts above or
  // left of the canvas) and size. A group's are its own bounds, which its mask
  // covers; its children carry their own positions.
  int32_t left = 0;
  int32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // width x height pixels, top row first, 4 bytes each: non-linear (sRGB)
  // red, green, blue and straight alpha. Empty for a group.
  std::vector<uint8_t> rgba;
  // width x height coverage bytes, or empty for no mask; a mask not applied
  // plays no part.
  std::vector<uint8_t> mask;
  bool applyMask = true;
  double opacity = 1.0;  // 0..1, exactly as the file stores it
  int mode = 28;         // the XCF mode number; unknown numbers render as normal
  ColourSpace blendSpace = ColourSpace::Auto;
  ColourSpace compositeSpace = ColourSpace::Auto;
  CompositeMode compositeMode = CompositeMode::Auto;
  bool visible = true;
  bool isGroup = false;
  std::vector<Layer> children;  // a group's layers, bottom of the stack first
  // The floating selection attached to this layer (at most one), composited
  // onto the layer's own pixels, within its bounds, before the layer itself.
  std::vector<Layer> floating;
};

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // non-linear RGB and straight alpha, top row first
};

struct RenderOptions {
  // Flatten onto this opaque colour (non-linear RGB) instead of transparency.
  std::optional<std::array<uint8_t, 3>> background;
};

// The largest canvas Render accepts (width x height): it holds a 16-byte
// working pixel per canvas pixel, and one more canvas per level of groups.
constexpr uint64_t kMaxCanvasPixels = uint64_t{1} << 26;

// The layers (bottom of the stack first) composited onto a width x height
// canvas. Layers whose pixel or mask buffers do not match their size are left
// out; an empty or oversized canvas gives an empty picture.
Picture Render(uint32_t width, uint32_t height, const std::vector<Layer>& layers, const RenderOptions& options = {});

}  // namespace xcfcompositor
