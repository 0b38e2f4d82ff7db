// SPDX-License-Identifier: MIT
#include "filter/extended_records.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "filter/record_bytes.h"
#include "xcf/extended.h"
#include "xcf/layer_modes.h"
#include "xcf/object_table.h"

namespace xcf {

namespace {

// Offsets in the layer extension.
enum LayerExtensionOffset : size_t {
  kLxSize = 0,
  kLxVersion = 4,
  kLxFlags = 8,
  kLxMode = 12,
  kLxFileMode = 16,
  kLxOpacity = 20,
  kLxOpacity16 = 24,
  kLxParentObject = 28,
  kLxDepth = 32,
  kLxChildCount = 36,
  kLxMaskObject = 40,
  kLxFloatingTarget = 44,
  kLxFloatingTargetKind = 48,
  kLxBlendSpace = 52,
  kLxCompositeSpace = 56,
  kLxCompositeMode = 60,
  kLxEffectCount = 64,
  kLxModeNick = 72,
  kLxModeName = 104,
};
constexpr size_t kModeNickBytes = 32;
constexpr size_t kModeNameBytes = 48;

// Offsets in the document extension.
enum DocumentExtensionOffset : size_t {
  kDxSize = 0,
  kDxVersion = 4,
  kDxFlags = 8,
  kDxXcfVersion = 12,
  kDxPrecision = 16,
  kDxComponentBits = 20,
  kDxBaseType = 24,
  kDxBaseObjectCount = 28,
  kDxMaskObjectCount = 32,
  kDxLayerCount = 36,
  kDxGroupCount = 40,
  kDxTextLayerCount = 44,
  kDxEffectLayerCount = 48,
  kDxFloatingObject = 52,
};
enum DocumentFlag : uint32_t {
  kDocNewerLayout = 0x01,
  kDocGroupProjections = 0x02,
  kDocFloatingSelection = 0x04,
  kDocLayerEffects = 0x08,
  kDocLinear = 0x10,
  kDocFloatingPoint = 0x20,
};

// Offsets in the mask record.
enum MaskRecordOffset : size_t {
  kMrSize = 0,
  kMrKind = 4,
  kMrBytesAfterHead = 8,
  kMrTag = 12,
  kMrVersion = 16,
  kMrLayerObject = 20,
  kMrFlags = 24,
  kMrName = 32,
};
constexpr size_t kMaskNameBytes = 48;

// The offsets above are the public header's layout, pinned once more here.
static_assert(kLxOpacity == offsetof(XcfLayerExtension, opacity) &&
                  kLxParentObject == offsetof(XcfLayerExtension, parentObject) &&
                  kLxEffectCount == offsetof(XcfLayerExtension, effectCount) &&
                  kLxModeNick == offsetof(XcfLayerExtension, modeNick) &&
                  kLxModeName == offsetof(XcfLayerExtension, modeName) &&
                  kModeNickBytes == sizeof(XcfLayerExtension::modeNick) &&
                  kModeNameBytes == sizeof(XcfLayerExtension::modeName),
              "layer extension");
static_assert(kDxPrecision == offsetof(XcfDocumentExtension, precision) &&
                  kDxBaseObjectCount == offsetof(XcfDocumentExtension, baseObjectCount) &&
                  kDxFloatingObject == offsetof(XcfDocumentExtension, floatingObject),
              "document extension");
static_assert(kMrVersion == offsetof(XcfMaskInfoBlock, version) && kMrLayerObject == offsetof(XcfMaskInfoBlock, layerObject) &&
                  kMrFlags == offsetof(XcfMaskInfoBlock, flags) && kMrName == offsetof(XcfMaskInfoBlock, name) &&
                  kMaskNameBytes == sizeof(XcfMaskInfoBlock::name),
              "mask record");

void PutF32(uint8_t* at, float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  PutU32(at, bits);
}

// A NUL-terminated text cut to fit `size` bytes with its NUL; the rest 0.
void PutText(uint8_t* at, size_t size, const char* text) {
  memset(at, 0, size);
  for (size_t i = 0; i + 1 < size && text[i] != '\0'; ++i) at[i] = static_cast<uint8_t>(text[i]);
}

int32_t LayerObject(const ExtendedFacts& facts, int32_t layerIndex) {
  return layerIndex < 0 ? 0 : facts.layers[layerIndex].colourObject;
}

int32_t FloatingTargetObject(const XcfImage& image, const LayerFacts& layer) {
  switch (layer.floatingKind) {
    case kFloatingOverLayer:
      return LayerObject(*image.extended, layer.floatingTarget);
    case kFloatingOverChannel:
      return image.firstChannelIndex + 1 + layer.floatingTarget;
    case kFloatingOverMask:
      return MaskObjectNumber(image, layer.floatingTarget);
    default:
      return 0;
  }
}

uint32_t PrecisionNumber(const XcfImage& image) {
  // GIMP's own numbering: the code of files from version 7 on. The
  // development versions' codes and the legacy layout are given in it too.
  const PixelPrecision& p = image.precision;
  uint32_t family = 1;
  switch (p.kind) {
    case kPrecisionInteger:
      family = p.componentBytes == 1 ? 1 : p.componentBytes == 2 ? 2 : 3;
      break;
    case kPrecisionHalf:
      family = 5;
      break;
    case kPrecisionFloat:
      family = 6;
      break;
    case kPrecisionDouble:
      family = 7;
      break;
  }
  uint32_t transfer = p.linear ? 0 : 50;
  if (image.newerLayout && image.version >= 7 && p.code % 100 == 75) transfer = 75;
  return family * 100 + transfer;
}

}  // namespace

void ExtendLayerRecord(uint8_t* record, const XcfImage& image, int32_t layerIndex) {
  const ExtendedFacts& facts = *image.extended;
  const LayerFacts& layer = facts.layers[layerIndex];
  PutRecordSize(record, kLayerRecordSize + kLayerExtensionSize);
  uint8_t* x = record + kLayerRecordSize;
  memset(x, 0, kLayerExtensionSize);
  PutU32(x + kLxSize, kLayerExtensionSize);
  PutU32(x + kLxVersion, kLayerExtensionVersion);
  PutU32(x + kLxFlags, layer.flags);
  PutU32(x + kLxMode, layer.mode);
  PutU32(x + kLxFileMode, layer.fileMode);
  PutF32(x + kLxOpacity, layer.opacity);
  PutU32(x + kLxOpacity16, static_cast<uint32_t>(std::lround(static_cast<double>(layer.opacity) * 65535.0)));
  PutI32(x + kLxParentObject, LayerObject(facts, layer.parent));
  PutU32(x + kLxDepth, layer.depth);
  PutU32(x + kLxChildCount, layer.childCount);
  PutI32(x + kLxMaskObject, layer.mask < 0 ? 0 : MaskObjectNumber(image, layer.mask));
  PutI32(x + kLxFloatingTarget, FloatingTargetObject(image, layer));
  PutU32(x + kLxFloatingTargetKind, layer.floatingKind);
  // A negative space or mode is auto, saved as what auto meant then: GIMP
  // loads it as auto while its default for the mode is still that.
  PutI32(x + kLxBlendSpace, layer.blendSpace < 0 ? 0 : layer.blendSpace);
  PutI32(x + kLxCompositeSpace, layer.compositeSpace < 0 ? 0 : layer.compositeSpace);
  PutI32(x + kLxCompositeMode, layer.compositeMode < 0 ? 0 : layer.compositeMode);
  PutU32(x + kLxEffectCount, layer.effectCount);
  PutText(x + kLxModeNick, kModeNickBytes, ModeNick(layer.mode));
  PutText(x + kLxModeName, kModeNameBytes, ModeName(layer.mode));
}

void ExtendDocumentRecord(uint8_t* record, const XcfImage& image) {
  const ExtendedFacts& facts = *image.extended;
  PutRecordSize(record, kDocumentRecordSize + kDocumentExtensionSize);
  uint8_t* x = record + kDocumentRecordSize;
  memset(x, 0, kDocumentExtensionSize);
  uint32_t flags = 0;
  if (image.newerLayout) flags |= kDocNewerLayout;
  if (facts.groupCount > 0) flags |= kDocGroupProjections;
  if (facts.floatingLayer >= 0) flags |= kDocFloatingSelection;
  if (facts.effectLayerCount > 0) flags |= kDocLayerEffects;
  if (image.precision.linear) flags |= kDocLinear;
  if (image.precision.kind != kPrecisionInteger) flags |= kDocFloatingPoint;
  PutU32(x + kDxSize, kDocumentExtensionSize);
  PutU32(x + kDxVersion, kDocumentExtensionVersion);
  PutU32(x + kDxFlags, flags);
  PutU32(x + kDxXcfVersion, static_cast<uint32_t>(image.version));
  PutU32(x + kDxPrecision, PrecisionNumber(image));
  PutU32(x + kDxComponentBits, 8 * image.precision.componentBytes);
  PutU32(x + kDxBaseType, image.baseType);
  PutI32(x + kDxBaseObjectCount, image.objectCount);
  PutI32(x + kDxMaskObjectCount, facts.maskCount);
  PutI32(x + kDxLayerCount, image.layerCount);
  PutI32(x + kDxGroupCount, facts.groupCount);
  PutI32(x + kDxTextLayerCount, facts.textLayerCount);
  PutI32(x + kDxEffectLayerCount, facts.effectLayerCount);
  PutI32(x + kDxFloatingObject, LayerObject(facts, facts.floatingLayer));
}

void PutMaskRecord(uint8_t* record, const XcfImage& image, int32_t maskIndex) {
  const ExtendedFacts& facts = *image.extended;
  const LayerMask& mask = facts.masks[maskIndex];
  memset(record, 0, kMaskRecordSize);
  PutRecordHead(record, kMaskRecordSize, kKindPlane, XCF_MASK_INFO_TAG);
  PutU32(record + kMrVersion, kMaskRecordVersion);
  PutI32(record + kMrLayerObject, LayerObject(facts, mask.layer));
  const uint32_t maskFlags = kFactMaskApplied | kFactMaskEdited | kFactMaskShown;
  PutU32(record + kMrFlags, facts.layers[mask.layer].flags & maskFlags);
  PutText(record + kMrName, kMaskNameBytes, mask.name);
}

}  // namespace xcf
