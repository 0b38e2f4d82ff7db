// SPDX-License-Identifier: MIT
#include "xcf/object_table.h"

#include <cstdlib>

#include "xcf/extended.h"

namespace xcf {

// Lays layers and channels out as one flat array and turns a 0-based position back into the part
// it stands for. The build must follow the reading of layers and channels, because lookups rely on
// the objectCount and firstChannelIndex it stores. Masks get no entries: their positions are
// computed past the array's end.
Status BuildObjectTable(XcfImage* image) {
  // Two layers and one channel give 2 * 2 + 1 + 1 = 6 entries.
  const int64_t count = 2 * int64_t{image->layerCount} + 1 + image->channelCount;
  image->objectCount = 0;
  if (count > INT32_MAX) return Status::kNoMemory;
  image->objects = static_cast<ImportObject*>(calloc(static_cast<size_t>(count), sizeof(ImportObject)));
  if (image->objects == nullptr) return Status::kNoMemory;
  image->objectCount = static_cast<int32_t>(count);

  ImportObject* objects = image->objects;
  int32_t next = 1;
  for (int32_t i = 0; i < image->layerCount; ++i) {
    const XcfLayer& layer = image->layers[i];
    objects[next].index = i;
    objects[next].bits = 8 * layer.hierarchy.bpp;
    // next stays put, so the following layer or channel overwrites this slot; unused slots collect
    // at the end with kind 0.
    if (!IsImportable(layer)) continue;
    // Alpha goes to the transparency entry: 4 bytes per pixel give 32 - 8 = 24 colour bits.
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
  return Status::kOk;
}

ObjectRef ResolveObject(const XcfImage& image, int32_t tableIndex) {
  if (tableIndex < 0 || tableIndex >= image.objectCount) return {ObjectPart::kNone, 0};
  const ImportObject& entry = image.objects[tableIndex];
  switch (entry.kind) {
    case kKindComposite:
      return {ObjectPart::kComposite, 0};
    case kKindLayerColour:
      return {ObjectPart::kLayerColour, entry.index};
    case kKindPlane:
      // Channels follow the layers' entries; their entries carry no index.
      if (tableIndex >= image.firstChannelIndex) {
        const int32_t channel = tableIndex - image.firstChannelIndex;
        return channel < image.channelCount ? ObjectRef{ObjectPart::kChannel, channel} : ObjectRef{ObjectPart::kNone, 0};
      }
      return {ObjectPart::kLayerTransparency, entry.index};
    default:
      return {ObjectPart::kNone, 0};
  }
}

int32_t ExtendedObjectCount(const XcfImage& image) {
  return image.objectCount + (image.extended != nullptr ? image.extended->maskCount : 0);
}

// Numbers are 1-based: with 6 table entries, mask 0 is number 7 but position 6.
int32_t MaskObjectNumber(const XcfImage& image, int32_t maskIndex) { return image.objectCount + 1 + maskIndex; }

ObjectRef ResolveExtendedObject(const XcfImage& image, int32_t tableIndex) {
  // Negative positions also go this way and come back as kNone.
  if (tableIndex < image.objectCount) return ResolveObject(image, tableIndex);
  const int32_t mask = tableIndex - image.objectCount;
  if (image.extended == nullptr || mask >= image.extended->maskCount) return {ObjectPart::kNone, 0};
  return {ObjectPart::kLayerMask, mask};
}

// A mask gives null too, because its index counts masks, not layers.
const XcfLayer* LayerOf(const XcfImage& image, const ObjectRef& object) {
  const bool layerPart = object.part == ObjectPart::kLayerColour || object.part == ObjectPart::kLayerTransparency;
  if (!layerPart || object.index < 0 || object.index >= image.layerCount) return nullptr;
  return &image.layers[object.index];
}

}  // namespace xcf
