// SPDX-License-Identifier: MIT
// Rewrites an assembled row in place into the host's layout: blue-green-red
// for colour, one byte per pixel for grey, indexed, transparency and channels.
#pragma once

#include <cstddef>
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

// What a conversion takes from each pixel of the tiles.
enum class PixelConversion : uint8_t {
  kNone,         // as stored: grey, indexed, channels
  kRgbToBgr,     // an RGB layer's colour
  kRgbaToBgr,    // an RGBA layer's colour, alpha dropped
  kAlphaOfFour,  // an RGBA layer's transparency
  kFirstOfTwo,   // a grey or indexed layer's colour, alpha dropped
  kSecondOfTwo,  // its transparency
};
PixelConversion PixelConversionFor(const RowConversion& conversion);
// Bytes of a converted pixel, for tiles of `bpp` bytes a pixel.
uint32_t ConvertedBytesPerPixel(PixelConversion conversion, uint32_t bpp);
// ConvertRow's rewrite of `count` pixels in place.
void ConvertPixels(PixelConversion conversion, uint8_t* pixels, size_t count);

// Bytes per pixel of a layer type's tiles, 0 for a type that has no objects.
uint32_t LayerTypeBytes(uint32_t type);

}  // namespace xcf
