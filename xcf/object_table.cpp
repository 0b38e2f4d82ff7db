#include "xcf/object_table.h"

#include <cstdlib>

int32_t BuildObjectTable(FilterParams* params) {
  XcfImage* image = DocumentOf(params);
  const int64_t count = 2 * int64_t{image->layerCount} + 1 + image->channelCount;
  image->objectCount = 0;
  if (count > INT32_MAX) return kErrNoMemory;
  image->objects = static_cast<ImportObject*>(calloc(static_cast<size_t>(count), sizeof(ImportObject)));
  if (image->objects == nullptr) return kErrNoMemory;
  image->objectCount = static_cast<int32_t>(count);

  ImportObject* objects = image->objects;
  int32_t next = 1;
  for (int32_t i = 0; i < image->layerCount; ++i) {
    const XcfLayer& layer = image->layers[i];
    objects[next].index = i;
    objects[next].bits = 8 * layer.hierarchy.bpp;
    if (layer.type > kTypeIndexeda) continue;
    if (layer.type == kTypeRgba || layer.type == kTypeGraya || layer.type == kTypeIndexeda) objects[next].bits -= 8;
    objects[next].kind = kKindLayerColour;
    objects[next + 1] = ImportObject{i, kKindPlane, 8};
    next += 2;
  }
  objects[0].index = -1;
  objects[0].kind = kKindComposite;
  objects[0].bits = count > 1 ? objects[1].bits : 0;
  image->firstChannelIndex = next;
  for (int32_t j = 0; j < image->channelCount; ++j) {
    objects[next + j] = ImportObject{-1, kKindPlane, 8 * image->channels[j].hierarchy.bpp};
  }
  return kOk;
}
