// SPDX-License-Identifier: MIT
#include "xcf/properties.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace xcf {

namespace {

enum ImagePropertyType : uint32_t {
  kPropEnd = 0,
  kPropColormap = 1,
  kPropActiveLayer = 2,
  kPropActiveChannel = 3,
  kPropSelection = 4,
  kPropFloatingSelection = 5,
  kPropOpacity = 6,
  kPropMode = 7,
  kPropVisible = 8,
  kPropLinked = 9,
  kPropPreserveTransparency = 10,
  kPropApplyMask = 11,
  kPropEditMask = 12,
  kPropShowMask = 13,
  kPropShowMasked = 14,
  kPropOffsets = 15,
  kPropColor = 16,
  kPropCompression = 17,
  kPropFloatOpacity = 33,
  kPropResolution = 19,
};

constexpr int32_t kDefaultResolution = 2834645;  // 72 pixels per inch
constexpr uint32_t kGrowChunk = 1u << 16;

// A colour map: RGB triples from the file, or for version 0 a grey ramp after
// skipping one byte per colour. Returns 0 on a failure that ends the list.
int32_t ReadColormap(XcfImage* image, XcfStream* stream) {
  const uint32_t count = ReadU32(stream);
  if (stream->failed) return 1;  // the caller sees the failure
  if (count > INT32_MAX) {
    // A negative count: no table can hold it.
    free(image->colormap);
    image->colormap = nullptr;
    image->colormapCount = 0;
    return 0;
  }
  uint8_t* table = nullptr;
  if (image->version != 0) {
    uint64_t delivered = 0;
    table = ReadGrowingBuffer(stream, static_cast<uint32_t>(uint64_t{count} * 3 > UINT32_MAX ? UINT32_MAX : count * 3ull),
                              0, &delivered);
    if (table == nullptr) return -1;
    if (delivered < uint64_t{count} * 3) {
      // The file ended inside the table: keep no table; the list fails on the flag.
      free(table);
      table = nullptr;
    }
  } else {
    Skip(stream, count);
    // The skipped bytes are proven present only by the next read; a file too
    // short for them fails the list before any ramp is allocated.
    if (!stream->failed) {
      const uint8_t probe = ReadByte(stream);
      (void)probe;
      if (!stream->failed) {
        // Step back onto the byte just read: it belongs to the next property.
        --stream->pos;
        table = static_cast<uint8_t*>(calloc(count ? count : 1, 3));
        if (table == nullptr) return -1;
        for (uint32_t i = 0; i < count; ++i) memset(table + 3 * uint64_t{i}, static_cast<int>(i & 0xFF), 3);
      }
    }
  }
  free(image->colormap);
  image->colormap = table;
  image->colormapCount = table != nullptr ? static_cast<int32_t>(count) : 0;
  return 1;
}

// Newer files carry the opacity as a fraction too, and GIMP prefers it: the
// byte GIMP would store for it, floor(fraction x 255.999). NaN keeps `current`.
uint32_t OpacityFromFloatProperty(XcfStream* stream, uint32_t current) {
  const uint32_t bits = ReadU32(stream);
  float fraction;
  memcpy(&fraction, &bits, sizeof(fraction));
  if (std::isnan(fraction)) return current;
  if (fraction <= 0.0f) return 0;
  if (fraction >= 1.0f) return 255;
  return static_cast<uint32_t>(static_cast<double>(fraction) * 255.999);
}

}  // namespace

uint8_t* ReadGrowingBuffer(XcfStream* stream, uint32_t length, uint64_t extra, uint64_t* delivered) {
  *delivered = 0;
  uint64_t size = length < kGrowChunk ? length : kGrowChunk;
  uint8_t* buffer = static_cast<uint8_t*>(calloc(size + extra + 1, 1));
  if (buffer == nullptr) return nullptr;
  uint64_t done = 0;
  while (done < length && !stream->failed) {
    if (done == size) {
      uint64_t grown = size * 2;
      if (grown > length) grown = length;
      uint8_t* bigger = static_cast<uint8_t*>(realloc(buffer, grown + extra + 1));
      if (bigger == nullptr) {
        free(buffer);
        return nullptr;
      }
      buffer = bigger;
      memset(buffer + size, 0, grown - size + extra + 1);
      size = grown;
    }
    const int32_t part = static_cast<int32_t>(size - done);
    ReadBytes(stream, buffer + done, part);
    if (stream->failed) break;
    done += static_cast<uint64_t>(part);
  }
  *delivered = done;
  return buffer;
}

int32_t ResolutionFromPpi(const uint8_t bigEndian[4]) {
  const uint32_t bits = (uint32_t{bigEndian[0]} << 24) | (uint32_t{bigEndian[1]} << 16) |
                        (uint32_t{bigEndian[2]} << 8) | bigEndian[3];
  float ppi;
  memcpy(&ppi, &bits, sizeof(ppi));
  volatile float product = ppi * 10000000.0f;
  volatile float quotient = product / 254.0f;
  const float value = quotient;
  if (std::isnan(value) || value >= 2147483648.0f || value < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Deliberate: a property the reader acts on is read by its fixed layout, not
// by the length the file gives it, so a wrong length moves the reader as the
// layout says. Pinned by ImageProperties.ActedOnTypesAreReadByTheirLayoutNotByTheirLength.
Status ReadImageProperties(XcfImage* image, XcfStream* stream) {
  const Status ended = ReadPropertyList(stream, Status::kBadImageProperties, [&](uint32_t type, uint32_t length) {
    switch (type) {
      case kPropColormap: {
        const int32_t read = ReadColormap(image, stream);
        if (read < 0) return PropertyStep::kNoMemory;
        return read == 0 ? PropertyStep::kFail : PropertyStep::kNext;
      }
      case kPropCompression:
        image->compression = ReadByte(stream);
        return image->compression > 3 ? PropertyStep::kFail : PropertyStep::kNext;
      case kPropResolution: {
        uint8_t x[4] = {0, 0, 0, 0};
        uint8_t y[4] = {0, 0, 0, 0};
        ReadBytes(stream, x, 4);
        ReadBytes(stream, y, 4);
        image->xResolution = ResolutionFromPpi(x);
        image->yResolution = ResolutionFromPpi(y);
        return PropertyStep::kNext;
      }
      default:
        Skip(stream, length);
        return PropertyStep::kNext;
    }
  });
  if (ended == Status::kOk) {
    if (image->xResolution == 0) image->xResolution = kDefaultResolution;
    if (image->yResolution == 0) image->yResolution = kDefaultResolution;
  }
  return ended;
}

Status ReadLayerProperties(XcfImage* image, XcfLayer* layer, XcfStream* stream) {
  return ReadPropertyList(stream, Status::kBadLayerProperties, [&](uint32_t type, uint32_t length) {
    switch (type) {
      case kPropActiveLayer:
        image->activeLayer = layer;
        break;
      case kPropFloatingSelection:
        image->floatingSelection = layer;
        image->floatingAttachment = ReadOffset(stream);
        break;
      case kPropOpacity:
        layer->opacity = ReadU32(stream);
        break;
      case kPropMode:
        layer->mode = ReadU32(stream);
        break;
      case kPropVisible:
        layer->visible = ReadU32(stream);
        break;
      case kPropLinked:
        layer->linked = ReadU32(stream);
        break;
      case kPropPreserveTransparency:
        layer->preserveTransparency = ReadU32(stream);
        break;
      case kPropApplyMask:
        layer->applyMask = ReadU32(stream);
        break;
      case kPropEditMask:
        layer->editMask = ReadU32(stream);
        break;
      case kPropShowMask:
        layer->showMask = ReadU32(stream);
        break;
      case kPropFloatOpacity:
        if (!image->newerLayout) {
          Skip(stream, length);
          break;
        }
        layer->opacity = OpacityFromFloatProperty(stream, layer->opacity);
        break;
      case kPropOffsets:
        layer->offsetX = static_cast<int32_t>(ReadU32(stream));
        layer->offsetY = static_cast<int32_t>(ReadU32(stream));
        break;
      default:
        Skip(stream, length);
        break;
    }
    return PropertyStep::kNext;
  });
}

Status ReadChannelProperties(XcfImage* image, XcfChannel* channel, XcfStream* stream) {
  return ReadPropertyList(stream, Status::kBadLayerProperties, [&](uint32_t type, uint32_t length) {
    switch (type) {
      case kPropActiveChannel:
        image->activeChannel = channel;
        break;
      case kPropSelection:
        image->selection = channel;
        break;
      case kPropOpacity:
        channel->opacity = ReadU32(stream);
        break;
      case kPropVisible:
        channel->visible = ReadU32(stream);
        break;
      case kPropShowMasked:
        channel->showMasked = ReadU32(stream);
        break;
      case kPropColor:
        ReadBytes(stream, channel->color, 3);
        break;
      case kPropFloatOpacity:
        if (!image->newerLayout) {
          Skip(stream, length);
          break;
        }
        channel->opacity = OpacityFromFloatProperty(stream, channel->opacity);
        break;
      default:
        Skip(stream, length);
        break;
    }
    return PropertyStep::kNext;
  });
}

}  // namespace xcf
