// SPDX-License-Identifier: MIT
#include "xcf/hierarchy.h"

#include <cstdlib>

namespace xcf {

namespace {

// Counts the nonzero words up to the terminating 0, stopping at a failed read.
uint32_t CountOffsets(XcfStream* stream) {
  uint32_t count = 0;
  for (;;) {
    const uint32_t value = ReadOffset(stream);
    if (stream->failed || value == 0) return count;
    // Stopping here keeps the count from wrapping to 0, which the callers would take for an empty
    // list.
    if (count == UINT32_MAX) return count;
    ++count;
  }
}

// Walks the tile list twice: once to count it, then again from listStart to fill an array of
// exactly that size. With sizeOnly, tileCount and tileOffsets keep the zeros that ReadHierarchy's
// calloc gave them.
Status ReadLevel(XcfStream* stream, XcfLevel* level, bool sizeOnly) {
  level->width = ReadU32(stream);
  level->height = ReadU32(stream);
  if (sizeOnly) return Status::kOk;
  const int32_t listStart = Tell(stream);
  const uint32_t count = CountOffsets(stream);
  level->tileCount = count;
  if (count == 0) return Status::kOk;
  level->tileOffsets = static_cast<uint32_t*>(calloc(count, sizeof(uint32_t)));
  if (level->tileOffsets == nullptr) {
    level->tileCount = 0;
    return Status::kNoMemory;
  }
  SeekTo(stream, static_cast<uint32_t>(listStart));
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t value = ReadOffset(stream);
    // Entries not reached stay 0 from calloc, while tileCount keeps the full count.
    if (stream->failed || value == 0) break;
    level->tileOffsets[i] = value;
  }
  return Status::kOk;
}

}  // namespace

// levelCount is left as it was; the null levels pointer is what makes a second call do nothing.
void FreeHierarchy(XcfHierarchy* hierarchy) {
  for (uint32_t i = 0; i < hierarchy->levelCount && hierarchy->levels != nullptr; ++i) {
    free(hierarchy->levels[i].tileOffsets);
    hierarchy->levels[i].tileOffsets = nullptr;
  }
  free(hierarchy->levels);
  hierarchy->levels = nullptr;
}

Status ReadHierarchy(XcfStream* stream, XcfHierarchy* hierarchy) {
  hierarchy->width = ReadU32(stream);
  hierarchy->height = ReadU32(stream);
  hierarchy->bpp = ReadU32(stream);
  const uint32_t listStart = static_cast<uint32_t>(Tell(stream));
  const uint32_t count = CountOffsets(stream);
  if (count != 0) {
    hierarchy->levels = static_cast<XcfLevel*>(calloc(count, sizeof(XcfLevel)));
    if (hierarchy->levels == nullptr) return Status::kNoMemory;
  }
  // Set before any level is read, so after kNoMemory partway FreeHierarchy still reaches the lists
  // already allocated; levels not yet read hold null, which free accepts.
  hierarchy->levelCount = count;
  for (uint32_t i = 0; i < count; ++i) {
    // Reading a level moves the stream away, so each turn seeks back into the offset list: with
    // 8-byte offsets, level 2's entry is at listStart + 16.
    SeekTo(stream, listStart + stream->offsetBytes * i);
    const uint32_t levelOffset = ReadOffset(stream);
    SeekTo(stream, levelOffset);
    // With 8-byte offsets, the smaller levels after the first end their empty
    // tile list with a 4-byte zero: only their size is read.
    const bool sizeOnly = stream->offsetBytes == 8 && i > 0;
    if (ReadLevel(stream, &hierarchy->levels[i], sizeOnly) == Status::kNoMemory) return Status::kNoMemory;
  }
  return stream->failed ? Status::kBadHierarchy : Status::kOk;
}

}  // namespace xcf
