// SPDX-License-Identifier: MIT
#include "xcf/stream.h"

#include <cstdlib>
#include <cstring>

namespace xcf {

namespace {

constexpr int32_t kMinimumCapacity = 2048;
constexpr int32_t kMaximumCapacity = 16 << 20;
constexpr int64_t kStructureSlackWords = 4096;

void MarkFailed(XcfStream* stream) { stream->failed = true; }

// One read of a whole buffer-full from the host's current position. A result
// beyond the count asked for is clamped: the buffer holds no more.
int32_t ReadFromHost(XcfStream* stream) {
  if (stream->exhausted) return 0;
  int32_t got = stream->source.read(stream->source.context, stream->buffer, stream->capacity);
  if (got < 0) got = 0;
  if (got > stream->capacity) got = stream->capacity;
  if (got == 0) stream->exhausted = true;
  const int64_t end = stream->bufferStart + got;
  if (end > stream->highWater) stream->highWater = end;
  return got;
}

void HostSeek(XcfStream* stream, int32_t offset, int32_t origin) {
  stream->exhausted = false;
  stream->source.seek(stream->source.context, offset, origin);
}

}  // namespace

int64_t StreamCapacity(int32_t objectWidth, int32_t bitsPerPixel) {
  const uint64_t bits = static_cast<uint32_t>(bitsPerPixel);
  const uint64_t width = static_cast<uint32_t>(objectWidth);
  const uint64_t rowBytes = (((bits * width + 7) >> 3) + 3) & ~uint64_t{3};
  uint64_t capacity = 2 * rowBytes;
  if (capacity < kMinimumCapacity) capacity = kMinimumCapacity;
  if (capacity > INT32_MAX) return -1;
  // The width and depth may be stale, the host's, or a hostile file's:
  // a read-ahead buffer gains nothing from more.
  if (capacity > kMaximumCapacity) capacity = kMaximumCapacity;
  return static_cast<int64_t>(capacity);
}

Status Open(XcfStream* stream, const Source& source, int64_t capacity) {
  memset(stream, 0, sizeof(*stream));
  stream->source = source;
  if (capacity > 0 && capacity <= INT32_MAX) stream->buffer = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(capacity)));
  if (stream->buffer == nullptr) return Status::kNoMemory;
  stream->capacity = static_cast<int32_t>(capacity);
  stream->offsetBytes = 4;
  HostSeek(stream, 0, 0);
  Refill(stream);
  return Status::kOk;
}

void Close(XcfStream* stream) {
  free(stream->buffer);
  stream->buffer = nullptr;
}

void Refill(XcfStream* stream) {
  stream->bufferStart += stream->filled;
  stream->filled = ReadFromHost(stream);
  if (stream->filled < 1) MarkFailed(stream);
  stream->pos = 0;
}

void SeekTo(XcfStream* stream, uint32_t offset) {
  const uint32_t target = static_cast<uint32_t>(stream->base) + offset;
  if (target > INT32_MAX) {
    // The host's seek takes a signed 32-bit offset: this one cannot be reached.
    MarkFailed(stream);
    stream->exhausted = true;
    stream->bufferStart = target;
    stream->filled = 0;
    stream->pos = 0;
    return;
  }
  HostSeek(stream, static_cast<int32_t>(target), 0);
  stream->bufferStart = target;
  stream->filled = 0;
  Refill(stream);
}

int32_t Tell(XcfStream* stream) {
  const int32_t hostPosition = stream->source.seek(stream->source.context, 0, 1);
  return static_cast<int32_t>(static_cast<uint32_t>(hostPosition) - static_cast<uint32_t>(stream->filled) +
                              static_cast<uint32_t>(stream->pos));
}

void Skip(XcfStream* stream, uint32_t count) {
  const int64_t target = int64_t{stream->pos} + count;
  if (target <= stream->filled) {
    stream->pos = static_cast<int32_t>(target);
    return;
  }
  const int64_t move = target - stream->filled;
  if (move > INT32_MAX || stream->bufferStart + target > INT32_MAX) {
    // Beyond what one forward seek of the host can express, or to an offset the
    // host cannot name: the file cannot hold it.
    MarkFailed(stream);
    stream->exhausted = true;
  } else {
    HostSeek(stream, static_cast<int32_t>(move), 1);
  }
  stream->bufferStart += target;
  stream->filled = 0;
  stream->pos = 0;
}

uint8_t ReadByte(XcfStream* stream) {
  if (stream->pos < stream->filled) return stream->buffer[stream->pos++];
  Refill(stream);
  if (stream->filled < 1) return 0;
  stream->pos = 1;
  return stream->buffer[0];
}

int32_t ReadBytes(XcfStream* stream, void* dst, int32_t count) {
  if (count < 0) {
    MarkFailed(stream);
    return 0;
  }
  uint8_t* out = static_cast<uint8_t*>(dst);
  int64_t end = int64_t{stream->pos} + count;
  while (end > stream->filled) {
    const int32_t available = stream->filled - stream->pos;
    if (available < 0) {
      MarkFailed(stream);
      return 0;
    }
    memcpy(out, stream->buffer + stream->pos, static_cast<size_t>(available));
    out += available;
    end -= stream->filled;
    stream->bufferStart += stream->filled;
    stream->filled = ReadFromHost(stream);
    if (stream->filled < stream->capacity && stream->filled < end) {
      MarkFailed(stream);
      end = stream->filled;
    }
    stream->pos = 0;
  }
  memcpy(out, stream->buffer + stream->pos, static_cast<size_t>(end - stream->pos));
  stream->pos = static_cast<int32_t>(end);
  return 1;
}

// Deliberate: a word is taken byte by byte from its last byte to its first, and
// a word that straddles the buffer's end costs a relative seek and a read for
// each byte, as hosts have always seen it. Pinned by
// StreamReadU32.StraddlingSeeksToEachByteFromTheLastToTheFirst and
// StreamReadU32.AValueStraddlingTheBufferEndReadsTheSameAndCostsFourSeekReadPairs.
uint32_t ReadU32(XcfStream* stream) {
  uint8_t bytes[4];
  int32_t i = stream->pos + 3;
  for (int k = 0; k < 4; ++k) {
    if (i < 0 || i >= stream->filled) {
      const int64_t move = int64_t{i} - stream->filled;
      HostSeek(stream, static_cast<int32_t>(move), 1);
      stream->bufferStart += stream->filled + move;
      stream->filled = 0;
      Refill(stream);
      i = 0;
    }
    bytes[k] = stream->buffer[i];
    if (k < 3) --i;
  }
  stream->pos = i + 4;
  if (++stream->wordsRead > 2 * (stream->highWater / 4) + kStructureSlackWords && !stream->failed) MarkFailed(stream);
  return (uint32_t{bytes[3]} << 24) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[1]} << 8) | bytes[0];
}

uint32_t ReadOffset(XcfStream* stream) {
  if (stream->offsetBytes != 8) return ReadU32(stream);
  const uint32_t high = ReadU32(stream);
  const uint32_t low = ReadU32(stream);
  if (high != 0 || low > INT32_MAX) {
    MarkFailed(stream);
    return 0;
  }
  return low;
}

bool PeekU32(const XcfStream* stream, uint32_t* value) {
  if (stream->pos < 0 || int64_t{stream->pos} + 4 > stream->filled) return false;
  const uint8_t* at = stream->buffer + stream->pos;
  *value = (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
  return true;
}

void FailStream(XcfStream* stream) { MarkFailed(stream); }

}  // namespace xcf
