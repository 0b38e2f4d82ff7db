// SPDX-License-Identifier: MIT
#include "xcf/parse.h"

#include <cstdlib>
#include <cstring>

#include "xcf/hierarchy.h"
#include "xcf/model.h"
#include "xcf/object_table.h"
#include "xcf/properties.h"
#include "xcf/stream.h"

namespace xcf {

namespace {

constexpr int32_t kHeaderSize = 14;

bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// kOk when the header names a version (or "file"), kNotXcf otherwise.
Status TestHeader(const uint8_t* header, int32_t got, int32_t* version) {
  static const char kMagic[] = "gimp xcf ";
  // A file that cannot give the whole header is no XCF file, even when the
  // bytes it has match: byte 13 is not tested, but it must be there.
  if (got < kHeaderSize) return Status::kNotXcf;
  for (int32_t i = 0; i < 9; ++i) {
    if (header[i] != static_cast<uint8_t>(kMagic[i])) return Status::kNotXcf;
  }
  if (memcmp(header + 9, "file", 4) == 0) return Status::kOk;
  if (header[9] != 'v') return Status::kNotXcf;
  *version = ParseHeaderVersion(header, got);
  return Status::kOk;
}

// The name: nameLength bytes from the file and one more zero byte. Memory
// grows only as the file delivers the bytes. False when memory ran out.
bool ReadName(XcfStream* stream, uint32_t nameLength, uint8_t** name) {
  if (nameLength == 0) return true;
  uint64_t delivered = 0;
  *name = ReadGrowingBuffer(stream, nameLength, 0, &delivered);
  return *name != nullptr;
}

// A file of version 4 or later whose word after the base type is a precision
// code GIMP writes for that version uses the newer layout. The word is looked
// at in the buffer, so a legacy file is read with exactly the same calls.
void DetectLayout(XcfImage* image, XcfStream* stream) {
  image->precision = LegacyPrecision();
  uint32_t code = 0;
  PixelPrecision precision;
  if (image->version < 4 || !PeekU32(stream, &code) || !PrecisionForCode(image->version, code, &precision)) return;
  (void)ReadU32(stream);
  image->newerLayout = true;
  image->precision = precision;
  stream->offsetBytes = OffsetBytesForVersion(image->version);
}

// Counts the nonzero offsets of a list, stopping at 0 or a failed read.
int32_t CountList(XcfStream* stream) {
  int32_t count = 0;
  for (;;) {
    const uint32_t value = ReadOffset(stream);
    if (value == 0 || stream->failed) return count;
    if (count == INT32_MAX) return count;
    ++count;
  }
}

Status ReadLayer(XcfImage* image, XcfStream* stream, XcfLayer* layer) {
  layer->width = ReadU32(stream);
  layer->height = ReadU32(stream);
  layer->type = ReadU32(stream);
  layer->nameLength = ReadU32(stream);
  if (!ReadName(stream, layer->nameLength, &layer->name)) return Status::kNoMemory;
  const Status properties = ReadLayerProperties(image, layer, stream);
  if (properties != Status::kOk) return properties;
  const uint32_t hierarchyOffset = ReadOffset(stream);
  // Kept for the extended description, which reads the mask in a pass of its own.
  layer->maskOffset = ReadOffset(stream);
  SeekTo(stream, hierarchyOffset);
  const Status result = ReadHierarchy(stream, &layer->hierarchy);
  CountStoredComponents(*image, &layer->hierarchy);
  return result;
}

Status ReadChannel(XcfImage* image, XcfStream* stream, XcfChannel* channel) {
  channel->width = ReadU32(stream);
  channel->height = ReadU32(stream);
  channel->nameLength = ReadU32(stream);
  if (!ReadName(stream, channel->nameLength, &channel->name)) return Status::kNoMemory;
  const Status properties = ReadChannelProperties(image, channel, stream);
  if (properties != Status::kOk) return properties;
  const uint32_t hierarchyOffset = ReadOffset(stream);
  SeekTo(stream, hierarchyOffset);
  const Status result = ReadHierarchy(stream, &channel->hierarchy);
  CountStoredComponents(*image, &channel->hierarchy);
  return result;
}

Status ReadLayers(XcfImage* image, XcfStream* stream, uint32_t* channelListStart) {
  uint32_t list = static_cast<uint32_t>(Tell(stream));
  image->layerCount = CountList(stream);
  *channelListStart = static_cast<uint32_t>(Tell(stream));
  const int32_t count = image->layerCount;
  image->layerCount = 0;
  if (count != 0) {
    image->layers = static_cast<XcfLayer*>(calloc(static_cast<size_t>(count), sizeof(XcfLayer)));
    if (image->layers == nullptr) return Status::kNoMemory;
  }
  image->layerCount = count;
  // Deliberate: a seek to the list, then one more before every record's offset
  // (two in a row before the first), as hosts have always seen it. Pinned by
  // ParseStructure.SeeksBackToTheListForEveryRecordAndToEveryHierarchyAndLevel.
  SeekTo(stream, list);
  // The file lists layers from the top of the stack; the array runs bottom up.
  for (int32_t i = count - 1; i >= 0; --i) {
    SeekTo(stream, list);
    const uint32_t offset = ReadOffset(stream);
    list += stream->offsetBytes;
    SeekTo(stream, offset);
    image->layers[i].recordOffset = offset;
    const Status result = ReadLayer(image, stream, &image->layers[i]);
    if (result != Status::kOk) return result;
  }
  return Status::kOk;
}

Status ReadChannels(XcfImage* image, XcfStream* stream, uint32_t list) {
  SeekTo(stream, list);
  list = static_cast<uint32_t>(Tell(stream));
  const int32_t count = CountList(stream);
  if (count != 0) {
    image->channels = static_cast<XcfChannel*>(calloc(static_cast<size_t>(count), sizeof(XcfChannel)));
    if (image->channels == nullptr) return Status::kNoMemory;
  }
  image->channelCount = count;
  SeekTo(stream, list);
  for (int32_t j = 0; j < count; ++j) {
    SeekTo(stream, list);
    const uint32_t offset = ReadOffset(stream);
    list += stream->offsetBytes;
    SeekTo(stream, offset);
    image->channels[j].recordOffset = offset;
    const Status result = ReadChannel(image, stream, &image->channels[j]);
    if (result != Status::kOk) return result;
  }
  return Status::kOk;
}

}  // namespace

int32_t ParseHeaderVersion(const uint8_t header[14], int32_t headerBytes) {
  int32_t end = headerBytes < kHeaderSize ? headerBytes : kHeaderSize;
  int32_t i = 10;
  while (i < end && IsSpace(header[i])) ++i;
  bool negative = false;
  if (i < end && (header[i] == '+' || header[i] == '-')) {
    negative = header[i] == '-';
    ++i;
  }
  int32_t value = 0;
  while (i < end && header[i] >= '0' && header[i] <= '9') {
    value = value * 10 + (header[i] - '0');
    ++i;
  }
  return negative ? -value : value;
}

void CountStoredComponents(const XcfImage& image, XcfHierarchy* hierarchy) {
  if (!image.newerLayout || image.precision.componentBytes == 1) return;
  hierarchy->storedBpp = hierarchy->bpp;
  const uint32_t bytes = image.precision.componentBytes;
  // Bytes that are not whole components cannot be this precision's pixels.
  hierarchy->bpp = hierarchy->bpp % bytes == 0 ? hierarchy->bpp / bytes : 0;
}

Status ReadXcfDocument(XcfStream* stream, XcfImage* image) {
  SeekTo(stream, 0);
  image->version = 0;
  uint8_t header[kHeaderSize] = {0};
  ReadBytes(stream, header, kHeaderSize);
  // Only the bytes that really came take part in the test.
  const int32_t got = stream->failed ? static_cast<int32_t>(stream->highWater < kHeaderSize ? stream->highWater : kHeaderSize)
                                     : kHeaderSize;
  const Status headerResult = TestHeader(header, got, &image->version);
  if (headerResult != Status::kOk) return headerResult;
  image->width = ReadU32(stream);
  image->height = ReadU32(stream);
  image->baseType = ReadU32(stream);
  DetectLayout(image, stream);
  const Status properties = ReadImageProperties(image, stream);
  if (properties != Status::kOk) return properties;
  uint32_t channelList = 0;
  Status result = ReadLayers(image, stream, &channelList);
  if (result != Status::kOk) return result;
  result = ReadChannels(image, stream, channelList);
  if (result != Status::kOk) return result;
  // A newer file whose structure could not be read in full (a list cut short,
  // an offset the host cannot reach) is refused rather than read in part.
  if (image->newerLayout && stream->failed) return Status::kBadHierarchy;
  return BuildObjectTable(image);
}

}  // namespace xcf
