// SPDX-License-Identifier: MIT
// The layer stack as a host rebuilds it from the filter's description: every
// layer with its place in the tree of groups, its mode, exact opacity, mask and
// spaces, turned into the compositor's tree of layers. The pixels come from a
// callback, so the tree can be built (and tested) without a filter.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/compositor/compositor.h"
#include "tools/host_block.h"

namespace xcfimport {

// One layer as described: its colour object's facts and, under the extended
// description, its extension. A layer described without the extension keeps
// the defaults below but for what today's record says (mode mapped from the
// blend code, opacity from whole percent).
struct StackLayer {
  int32_t colourObject = 0;
  int32_t transparencyObject = 0;
  std::string name;
  // Canvas position of the top-left pixel, y counted downwards, and size.
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool visible = true;
  bool readable = true;  // false: its objects failed to describe; left out
  uint32_t flags = 0;    // kLayer* bits
  int mode = 28;         // GIMP's layer mode number
  double opacity = 1.0;  // 0..1
  int32_t parentObject = 0;  // colour object of the enclosing group; 0 at the top
  int32_t maskObject = 0;    // 0 for none
  int32_t floatingTarget = 0;
  uint32_t floatingTargetKind = 0;
  int32_t blendSpace = 0;  // the extension's numbers: 0 auto, 1 linear, 2 non-linear, 3 LAB, 4 perceptual
  int32_t compositeSpace = 0;
  int32_t compositeMode = 0;  // 0 auto, 1 union, 2 clip to backdrop, 3 clip to layer, 4 intersection
  // The part of the layer's own pixels the tree uses, at full size only (see
  // CropToCanvas); cropWidth < 0: all of it; 0: none (it lies off the canvas).
  int32_t cropLeft = 0;
  int32_t cropTop = 0;
  int32_t cropWidth = -1;
  int32_t cropHeight = -1;
};

// Each layer cut to the part of it on the width x height canvas, which is all
// GIMP's merge clipped to the image shows: nothing else is delivered, held or
// composited. A part less than 2 pixels wide or high grows to 2 inside the
// layer, as the filter's region delivery needs. A layer wholly off the canvas
// keeps a place of one transparent pixel there (a clip-to-layer mode still
// clears the backdrop outside it).
void CropToCanvas(std::vector<StackLayer>* layers, int32_t width, int32_t height);

// The pixels of a layer, width x height R G B A top row first (indexed
// layers through the palette, grey replicated); of a mask, width x height
// coverage bytes. Either may throw; an empty result leaves the layer or mask
// out.
struct StackPixels {
  std::function<std::vector<uint8_t>(const StackLayer&)> layer;
  std::function<std::vector<uint8_t>(const StackLayer&)> mask;
};

// Geometry in the picture the tree is built for: the canvas scaled by
// (scaleX, scaleY); each layer's corner and size rounded in that picture so
// that neighbouring layers still meet. 1, 1: the canvas itself.
struct StackScale {
  double x = 1.0;
  double y = 1.0;
};

// A layer's place and size in the scaled picture (at least 1 x 1); at full
// size, its cropped part's.
struct ScaledBounds {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};
ScaledBounds ScaledBoundsOf(const StackLayer& layer, const StackScale& scale);

// What the tree leaves out or cannot show, for the notes a host prints.
struct StackReport {
  int32_t layersShown = 0;
  int32_t groups = 0;
  int32_t masksApplied = 0;
  int32_t unreadableLayers = 0;
  int32_t unreadableMasks = 0;
  int32_t layersWithEffects = 0;
  bool floatingShown = false;
  bool floatingNotShown = false;  // over a channel or a mask, or over nothing found
};

// The compositor's tree from the layers in object order (the bottom of the
// stack first, a group after everything inside it). Hidden layers and groups,
// and everything inside a hidden group, are left out without asking for their
// pixels; a group's own pixels (the rendering GIMP stored) are never asked
// for: its children are composited instead. The floating selection goes onto
// the layer it floats over. A layer whose parent is not among the groups is
// put at the top level.
std::vector<xcfcompositor::Layer> BuildLayerTree(const std::vector<StackLayer>& layers, const StackPixels& pixels,
                                                 const StackScale& scale = {}, StackReport* report = nullptr);

// GIMP's layer mode for today's blend code (the host's numbering), for a
// filter without the extended description: the legacy mode it came from,
// normal (legacy) for 0, which also stands for every mode without a code.
int ModeFromBlendCode(int32_t blendCode);

}  // namespace xcfimport
