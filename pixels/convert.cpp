#include "pixels/convert.h"

#include <cstddef>

namespace {

void SwapRedBlue(uint8_t* row, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t red = row[3 * i];
    row[3 * i] = row[3 * i + 2];
    row[3 * i + 2] = red;
  }
}

void RgbaToBgr(uint8_t* row, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t r = row[4 * i];
    const uint8_t g = row[4 * i + 1];
    const uint8_t b = row[4 * i + 2];
    row[3 * i] = b;
    row[3 * i + 1] = g;
    row[3 * i + 2] = r;
  }
}

// Keeps byte `which` of every `stride`-byte pixel, one byte per pixel.
void PickByte(uint8_t* row, size_t pixels, size_t stride, size_t which) {
  for (size_t i = 0; i < pixels; ++i) row[i] = row[stride * i + which];
}

}  // namespace

uint32_t LayerTypeBytes(uint32_t type) {
  static const uint32_t kBytes[] = {3, 4, 1, 2, 1, 2};
  return type < 6 ? kBytes[type] : 0;
}

int32_t ConvertRow(const XcfImage* image, uint8_t* row, int32_t pixelCount) {
  const XcfLayer* layer = image->currentLayer;
  if (layer == nullptr || pixelCount <= 0 || image->currentObject == nullptr) return 0;
  const size_t pixels = static_cast<size_t>(pixelCount);
  const bool colour = image->currentObject->kind == kKindLayerColour;
  switch (layer->type) {
    case kTypeRgb:
      SwapRedBlue(row, pixels);
      break;
    case kTypeRgba:
      if (colour) {
        RgbaToBgr(row, pixels);
      } else {
        PickByte(row, pixels, 4, 3);
      }
      break;
    case kTypeGraya:
    case kTypeIndexeda:
      PickByte(row, pixels, 2, colour ? 0 : 1);
      break;
    default:
      break;
  }
  return 0;
}
