// SPDX-License-Identifier: MIT
// Buffered random-access reader over a source's seek and read. A short read
// never aborts: it raises `failed` and reading goes on; whoever opened the
// stream reports the failure (to a host: code 4).
#pragma once

#include <cstdint>

#include "xcf/source.h"
#include "xcf/status.h"

namespace xcf {

struct XcfStream {
  Source source;
  uint8_t* buffer;
  int32_t pos;
  int32_t capacity;
  int32_t filled;
  int32_t base;
  bool failed;
  // Our own bookkeeping, invisible to the host:
  // the host returned nothing at its current position; asking again without a
  // seek in between would return nothing again, so the stream does not ask.
  bool exhausted;
  // File offset of buffer[0], and the furthest file offset the host has delivered.
  int64_t bufferStart;
  int64_t highWater;
  // Structure words read by ReadU32. A real file's structure is read at most
  // twice over, so more words than twice the file's delivered size means
  // offsets shared or looping: the stream then fails as on a short read.
  int64_t wordsRead;
  // Bytes of one file offset: 4, or 8 in the newer layout from version 11.
  uint32_t offsetBytes;
};

// Buffer capacity for a stream that serves objects of this width and depth
// (the host's figures, which may be stale or hostile): twice the row size of
// width x bitsPerPixel (rounded up to 4 bytes), at least 2048 and at most
// 16 MiB. Every read asks the source for a whole buffer. Returns -1 when the
// row size does not fit a 32-bit count.
int64_t StreamCapacity(int32_t width, int32_t bitsPerPixel);

// Opens a stream at file offset 0 with its buffer filled. kNoMemory when the
// buffer cannot be had (then nothing is read).
Status Open(XcfStream* stream, const Source& source, int64_t capacity);
// Frees the buffer; safe to call on a stream that failed to open.
void Close(XcfStream* stream);

void Refill(XcfStream* stream);
void SeekTo(XcfStream* stream, uint32_t offset);
int32_t Tell(XcfStream* stream);
void Skip(XcfStream* stream, uint32_t count);
uint8_t ReadByte(XcfStream* stream);
int32_t ReadBytes(XcfStream* stream, void* dst, int32_t count);
uint32_t ReadU32(XcfStream* stream);

// A file offset of `offsetBytes` bytes. An 8-byte offset the host's 32-bit
// seek cannot reach fails the stream and reads as 0, which ends any list.
uint32_t ReadOffset(XcfStream* stream);
// The next four bytes as a big-endian value when they are already buffered,
// without moving; false when they are not.
bool PeekU32(const XcfStream* stream, uint32_t* value);
// Records a failure of the data being read, as a short read does.
void FailStream(XcfStream* stream);

// Frees the stream's buffer when the operation that opened it returns.
struct StreamGuard {
  XcfStream* stream;
  ~StreamGuard() { Close(stream); }
};

}  // namespace xcf
