// Rewrites an assembled row in place into the host's layout: blue-green-red
// for colour, one byte per pixel for grey, indexed, transparency and channels.
#pragma once

#include <cstdint>

#include "xcf/model.h"

// Always 0.
int32_t ConvertRow(const XcfImage* image, uint8_t* row, int32_t pixelCount);

// Bytes per pixel of a layer type's tiles, 0 for a type that has no objects.
uint32_t LayerTypeBytes(uint32_t type);
