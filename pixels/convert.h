// SPDX-License-Identifier: MIT
// Rewrites an assembled row in place into the host's layout: blue-green-red
// for colour, one byte per pixel for grey, indexed, transparency and channels.
#pragma once

#include <cstdint>

#include "xcf/model.h"

namespace xcf {

// How an object's rows become the host's: the layer whose type the tiles hold
// (null for the composite and channels, whose rows stay as they are), and
// whether the object is the layer's colour or its transparency.
struct RowConversion {
  const XcfLayer* layer;
  bool colour;
};

void ConvertRow(const RowConversion& conversion, uint8_t* row, int32_t pixelCount);

// Bytes per pixel of a layer type's tiles, 0 for a type that has no objects.
uint32_t LayerTypeBytes(uint32_t type);

}  // namespace xcf
