// SPDX-License-Identifier: MIT
#include "filter/describe.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "filter/extended_records.h"
#include "filter/host_codes.h"
#include "filter/host_file.h"
#include "filter/host_io.h"
#include "filter/record_bytes.h"
#include "filter/teardown.h"
#include "platform/platform.h"
#include "xcf/extended.h"
#include "xcf/model.h"
#include "xcf/parse.h"
#include "xcf/stream.h"

namespace xcf {

namespace {

constexpr uint32_t kNameBytes = 40;
constexpr size_t kNameUnits = 40;

// Offsets of the records' fields after their head (filter/record_bytes.h), as
// the public header lays them out.
// The layer's record: its bounds twice (rows counted from the image's bottom,
// edges inclusive), its table index, opacity, blend, flags and its name.
constexpr size_t kLayerBounds = offsetof(XcfLayerInfoBlock, bounds);
constexpr size_t kLayerBoundsCopy = offsetof(XcfLayerInfoBlock, boundsCopy);
constexpr size_t kBoundsLeft = offsetof(XcfLayerBounds, left);
constexpr size_t kBoundsTop = offsetof(XcfLayerBounds, top);
constexpr size_t kBoundsRight = offsetof(XcfLayerBounds, right);
constexpr size_t kBoundsBottom = offsetof(XcfLayerBounds, bottom);
constexpr size_t kLayerIndex = offsetof(XcfLayerInfoBlock, tableIndex);
constexpr size_t kLayerOpacity = offsetof(XcfLayerInfoBlock, opacityPercent);
constexpr size_t kLayerBlend = offsetof(XcfLayerInfoBlock, blendCode);
constexpr size_t kLayerActive = offsetof(XcfLayerInfoBlock, active);
constexpr size_t kLayerVisible = offsetof(XcfLayerInfoBlock, visible);
constexpr size_t kLayerActiveToo = offsetof(XcfLayerInfoBlock, activeCopy);
constexpr size_t kLayerNameBytes = offsetof(XcfLayerInfoBlock, nameUtf8);   // UTF-8, the first 40 bytes
constexpr size_t kLayerNameUnits = offsetof(XcfLayerInfoBlock, nameUtf16);  // UTF-16, the first 40 units
// The composite's record: one word after the tag's.
constexpr size_t kDocumentFlag = offsetof(XcfDocumentInfoBlock, one);
// A mask entry: the object number, the mask's type, the name in UTF-16.
constexpr size_t kMaskObject = offsetof(XcfMaskEntry, objectNumber);
constexpr size_t kMaskKind = offsetof(XcfMaskEntry, type);
constexpr size_t kMaskName = offsetof(XcfMaskEntry, name);

// The model's kinds are written to objectKind as they are.
static_assert(int{kKindComposite} == int{XCF_KIND_COMPOSITE} && int{kKindPlane} == int{XCF_KIND_PLANE} &&
                  int{kKindLayerColour} == int{XCF_KIND_LAYER_COLOUR},
              "object kinds");

// GIMP's own maximum width and height of an image, a layer or a channel.
constexpr uint32_t kMaxObjectSide = XCF_MAX_SIDE;

bool WithinLimits(uint32_t width, uint32_t height) { return width <= kMaxObjectSide && height <= kMaxObjectSide; }

// Whether the image and the layer or channel that object i shows are within
// GIMP's maximum. An image beyond it refuses every object, as GIMP refuses
// the file; a layer or channel beyond it refuses its own objects only.
bool ObjectWithinLimits(const XcfImage& image, const ImportObject& entry, int32_t i) {
  if (!WithinLimits(image.width, image.height)) return false;
  if (entry.kind == kKindPlane && i >= image.firstChannelIndex) {
    const XcfChannel& channel = image.channels[i - image.firstChannelIndex];
    return WithinLimits(channel.width, channel.height);
  }
  if (entry.index >= 0 && entry.index < image.layerCount) {
    const XcfLayer& layer = image.layers[entry.index];
    return WithinLimits(layer.width, layer.height);
  }
  return true;
}

// How many of the name's bytes the block takes: its first `limit`, bytes
// after a zero inside the name included; the name holds nameLength bytes.
uint32_t NameBytes(uint32_t nameLength, uint32_t limit) { return nameLength < limit ? nameLength : limit; }

// Writes at most 40 UTF-16 units of the name, little-endian, at `at`; the units
// after them stay 0. False when memory ran out.
bool PutUtf16Name(uint8_t* at, const uint8_t* name, uint32_t nameLength) {
  size_t units = 0;
  uint16_t* wide = Utf8Decode(name, nameLength, &units);
  if (wide == nullptr) return false;
  if (units > kNameUnits) units = kNameUnits;
  for (size_t u = 0; u < units; ++u) {
    at[2 * u] = static_cast<uint8_t>(wide[u]);
    at[2 * u + 1] = static_cast<uint8_t>(wide[u] >> 8);
  }
  free(wide);
  return true;
}

bool HasName(const uint8_t* name, uint32_t nameLength) { return name != nullptr && nameLength != 0; }

Status EnsureModel(FilterParams* params) {
  XcfImage* image = DocumentOf(params);
  if (image == nullptr) {
    image = static_cast<XcfImage*>(calloc(1, sizeof(XcfImage)));
    if (image == nullptr) return Status::kNoMemory;
    params->document = image;
    image->parseResult = ParseModel(params);
  }
  if (image->parseResult == Status::kOk && image->objects == nullptr) image->parseResult = Status::kNoMemory;
  return image->parseResult;
}

// The extended pass reads small records scattered over the file: a small
// read-ahead serves it best.
constexpr int64_t kExtendedPassCapacity = 4096;

// The extended facts, read once per model through a stream of their own. The
// pass's failure (memory) is kept, as the parse's is; a stream that could not
// be opened is not, and the next extended request tries again.
Status EnsureExtendedFacts(FilterParams* params, XcfImage* image) {
  if (image->extended == nullptr && image->extendedResult == Status::kOk) {
    XcfStream stream;
    MemorySource memory{};  // a compressed file's facts come from its decompressed copy
    if (Open(&stream, FileSource(params, &memory), kExtendedPassCapacity) != Status::kOk) return Status::kNoMemory;
    image->extendedResult = ReadExtendedFacts(image, &stream);
    Close(&stream);
  }
  return image->extendedResult;
}

// Today's record at infoBlock, grown into the extended one.
Status ExtendRecord(FilterParams* params, const XcfImage& image, const ImportObject& entry) {
  const bool layer = entry.kind == kKindLayerColour;
  const size_t size = layer ? kLayerRecordSize + kLayerExtensionSize : kDocumentRecordSize + kDocumentExtensionSize;
  uint8_t* grown = static_cast<uint8_t*>(realloc(params->infoBlock, size));
  if (grown == nullptr) return Status::kNoMemory;
  params->infoBlock = grown;
  if (layer) {
    ExtendLayerRecord(grown, image, entry.index);
  } else {
    ExtendDocumentRecord(grown, image);
  }
  return Status::kOk;
}

// What every object's describe writes of the image: the object count of the
// interface asked for, the resolution and the tile compression.
void PutImageFacts(FilterParams* params, const XcfImage& image, int32_t objectCount) {
  params->objectCount = objectCount;
  params->xResolution = image.xResolution;
  params->yResolution = image.yResolution;
  params->compression = image.compression;
}

// The previous describe's mask entries and record, freed before this one
// writes its own.
void DropRecords(FilterParams* params) {
  free(params->masks);
  params->masks = nullptr;
  free(params->infoBlock);
  params->infoBlock = nullptr;
}

// A layer mask's object: one 8-bit plane, described as a channel is, with
// the mask's record as its information block.
Status DescribeMask(FilterParams* params, const XcfImage* image, int32_t maskIndex, ObjectRef* described) {
  const LayerMask& mask = image->extended->masks[maskIndex];
  PutImageFacts(params, *image, ExtendedObjectCount(*image));
  params->bitsPerPixel = 8;
  params->storedBitsPerPixel = 8;
  if (BuildGreyPalette(params) != Status::kOk) return Status::kNoMemory;
  params->width = static_cast<int32_t>(mask.width);
  params->height = static_cast<int32_t>(mask.height);
  DropRecords(params);
  params->objectKind = kKindPlane;
  params->maskCount = 0;
  if (mask.problem != Status::kOk) return mask.problem;
  uint8_t* record = static_cast<uint8_t*>(calloc(1, kMaskRecordSize));
  if (record == nullptr) return Status::kNoMemory;
  PutMaskRecord(record, *image, maskIndex);
  params->infoBlock = record;
  *described = ObjectRef{ObjectPart::kLayerMask, maskIndex};
  return Status::kOk;
}

Status BuildColormapPalette(FilterParams* params, const XcfImage* image) {
  free(params->palette);
  params->palette = static_cast<uint8_t*>(calloc(static_cast<size_t>(image->colormapCount), 3));
  if (params->palette == nullptr) return Status::kNoMemory;
  for (int32_t i = 0; i < image->colormapCount; ++i) {
    params->palette[3 * i] = image->colormap[3 * i + 2];
    params->palette[3 * i + 1] = image->colormap[3 * i + 1];
    params->palette[3 * i + 2] = image->colormap[3 * i];
  }
  params->paletteCount = image->colormapCount;
  return Status::kOk;
}

Status DescribeComposite(FilterParams* params, const XcfImage* image) {
  params->maskCount = image->channelCount;
  if (image->channelCount != 0) {
    uint8_t* entries = static_cast<uint8_t*>(calloc(static_cast<size_t>(image->channelCount), kMaskEntrySize));
    if (entries == nullptr) return Status::kNoMemory;
    params->masks = reinterpret_cast<XcfMaskEntry*>(entries);
    for (int32_t j = 0; j < image->channelCount; ++j) {
      uint8_t* entry = entries + static_cast<size_t>(j) * kMaskEntrySize;
      const XcfChannel& channel = image->channels[j];
      PutI32(entry + kMaskObject, image->firstChannelIndex + 1 + j);
      PutU32(entry + kMaskKind, XCF_MASK_CHANNEL);
      if (HasName(channel.name, channel.nameLength) &&
          !PutUtf16Name(entry + kMaskName, channel.name, channel.nameLength)) {
        free(params->masks);
        params->masks = nullptr;
        return Status::kNoMemory;
      }
    }
  }
  uint8_t* block = static_cast<uint8_t*>(calloc(1, kDocumentInfoBlockSize));
  if (block == nullptr) return Status::kNoMemory;
  PutRecordHead(block, kDocumentInfoBlockSize, kKindComposite, XCF_DOCUMENT_INFO_TAG);
  PutU32(block + kDocumentFlag, 1);
  params->infoBlock = block;
  return Status::kOk;
}

Status DescribeLayer(FilterParams* params, const XcfImage* image, const ImportObject& entry, int32_t tableIndex) {
  params->maskCount = 1;
  uint8_t* mask = static_cast<uint8_t*>(calloc(1, kMaskEntrySize));
  if (mask == nullptr) return Status::kNoMemory;
  params->masks = reinterpret_cast<XcfMaskEntry*>(mask);
  PutI32(mask + kMaskObject, tableIndex + 2);
  PutU32(mask + kMaskKind, XCF_MASK_TRANSPARENCY);

  uint8_t* block = static_cast<uint8_t*>(calloc(1, kLayerInfoBlockSize));
  if (block == nullptr) return Status::kNoMemory;
  params->infoBlock = block;
  const XcfLayer& layer = image->layers[entry.index];
  PutRecordHead(block, kLayerInfoBlockSize, kKindLayerColour, XCF_LAYER_INFO_TAG);
  // Rows count from the image's bottom row; every sum wraps as 32-bit values do.
  const uint32_t imageHeight = image->height;
  const uint32_t left = static_cast<uint32_t>(layer.offsetX);
  const uint32_t top = imageHeight - static_cast<uint32_t>(layer.offsetY) - 1;
  const uint32_t right = static_cast<uint32_t>(layer.offsetX) + layer.width - 1;
  const uint32_t bottom = imageHeight - layer.height - static_cast<uint32_t>(layer.offsetY);
  for (size_t bounds : {kLayerBounds, kLayerBoundsCopy}) {
    PutU32(block + bounds + kBoundsLeft, left);
    PutU32(block + bounds + kBoundsTop, top);
    PutU32(block + bounds + kBoundsRight, right);
    PutU32(block + bounds + kBoundsBottom, bottom);
  }
  PutI32(block + kLayerIndex, tableIndex);
  PutI32(block + kLayerOpacity, OpacityPercent(layer.opacity));
  PutI32(block + kLayerBlend, image->newerLayout ? BlendCodeForNewerMode(layer.mode) : BlendCodeForMode(layer.mode));
  const uint32_t active = image->activeLayer == &layer ? 1 : 0;
  PutU32(block + kLayerActive, active);
  PutU32(block + kLayerVisible, layer.visible);
  PutU32(block + kLayerActiveToo, active);
  if (HasName(layer.name, layer.nameLength)) {
    memcpy(block + kLayerNameBytes, layer.name, NameBytes(layer.nameLength, kNameBytes));
    if (!PutUtf16Name(block + kLayerNameUnits, layer.name, layer.nameLength)) return Status::kNoMemory;
  }
  return Status::kOk;
}

}  // namespace

int32_t BlendCodeForMode(uint32_t mode) {
  // The host's blend code for each legacy XCF layer mode, by mode number; 0 is
  // the host's normal blend, given also to modes it has no code for.
  static const int32_t kCodes[] = {
      0,   // 0 normal
      32,  // 1 dissolve
      27,  // 2 behind
      9,   // 3 multiply
      28,  // 4 screen
      29,  // 5 overlay
      24,  // 6 difference
      7,   // 7 addition
      8,   // 8 subtract
      12,  // 9 darken only
      11,  // 10 lighten only
      15,  // 11 hue
      16,  // 12 saturation
      14,  // 13 colour
      0,   // 14 value
      10,  // 15 divide
      0,   // 16 dodge
      0,   // 17 burn
      0,   // 18 hard light
  };
  return mode < sizeof(kCodes) / sizeof(kCodes[0]) ? kCodes[mode] : 0;
}

int32_t BlendCodeForNewerMode(uint32_t mode) {
  const int32_t legacy = LegacyModeFor(mode);
  return legacy < 0 ? 0 : BlendCodeForMode(static_cast<uint32_t>(legacy));
}

int32_t OpacityPercent(uint32_t opacity) {
  // The record promises 0 to 100: a damaged file's value above the byte's
  // maximum is full opacity, as GIMP clamps it.
  const uint32_t clamped = opacity < 255 ? opacity : 255;
  return static_cast<int32_t>(clamped * 100.0 / 255.0 + 0.5);
}

Status BuildGreyPalette(FilterParams* params) {
  free(params->palette);
  params->palette = static_cast<uint8_t*>(calloc(256, 3));
  if (params->palette == nullptr) return Status::kNoMemory;
  for (int i = 0; i < 256; ++i) memset(params->palette + 3 * i, i, 3);
  params->paletteCount = 256;
  return Status::kOk;
}

Status ParseModel(FilterParams* params) { return ParseHostFile(params, DecompressLimits{}); }

Status Describe(FilterParams* params, ObjectRef* described, Interface interface) {
  const Status model = EnsureModel(params);
  if (model != Status::kOk) return model;
  XcfImage* image = DocumentOf(params);
  const bool extended = interface == Interface::kExtended;
  if (extended) {
    const Status facts = EnsureExtendedFacts(params, image);
    if (facts != Status::kOk) return facts;
  }
  const int32_t count = extended ? ExtendedObjectCount(*image) : image->objectCount;

  const int32_t n = params->objectNumber;
  const int32_t i = n >= 1 ? n - 1 : 0;
  // Beyond the table there is nothing to describe.
  if (i >= count) return Status::kNoSuchObject;
  if (i >= image->objectCount) {
    const LayerMask& mask = image->extended->masks[i - image->objectCount];
    // Larger than GIMP makes them: refused before anything is written.
    if (!WithinLimits(image->width, image->height) || !WithinLimits(mask.width, mask.height)) {
      return Status::kUnsupportedObject;
    }
    return DescribeMask(params, image, i - image->objectCount, described);
  }
  const ImportObject& entry = image->objects[i];
  if (!ObjectWithinLimits(*image, entry, i)) return Status::kUnsupportedObject;

  PutImageFacts(params, *image, count);
  params->paletteCount = image->colormapCount;
  params->bitsPerPixel = static_cast<int32_t>(entry.bits);
  params->storedBitsPerPixel = static_cast<int32_t>(entry.bits);

  // The layer or channel whose size the entry takes. An entry of a type that
  // cannot be imported still gives its layer's size before it is refused.
  const XcfLayer* layer = entry.index >= 0 && entry.index < image->layerCount ? &image->layers[entry.index] : nullptr;
  const XcfChannel* channel = nullptr;
  if (entry.kind == kKindPlane) {
    if (i >= image->firstChannelIndex) {
      layer = nullptr;
      channel = &image->channels[i - image->firstChannelIndex];
    }
    if (BuildGreyPalette(params) != Status::kOk) return Status::kNoMemory;
  } else if (params->bitsPerPixel == 8) {
    const Status built = params->paletteCount != 0 ? BuildColormapPalette(params, image) : BuildGreyPalette(params);
    if (built != Status::kOk) return Status::kNoMemory;
  }

  if (layer != nullptr) {
    params->width = static_cast<int32_t>(layer->width);
    params->height = static_cast<int32_t>(layer->height);
  } else if (channel != nullptr) {
    params->width = static_cast<int32_t>(channel->width);
    params->height = static_cast<int32_t>(channel->height);
  } else if (entry.kind == kKindComposite) {
    params->width = static_cast<int32_t>(image->width);
    params->height = static_cast<int32_t>(image->height);
  }

  DropRecords(params);
  params->objectKind = entry.kind;

  Status result = Status::kOk;
  switch (entry.kind) {
    case kKindComposite:
      result = DescribeComposite(params, image);
      break;
    case kKindPlane:
      params->maskCount = 0;
      break;
    case kKindLayerColour:
      result = DescribeLayer(params, image, entry, i);
      break;
    default:
      result = Status::kUnsupportedObject;
      break;
  }
  if (result == Status::kOk && extended && entry.kind != kKindPlane) result = ExtendRecord(params, *image, entry);
  if (result == Status::kOk) *described = ResolveObject(*image, i);
  return result;
}

}  // namespace xcf
