// SPDX-License-Identifier: MIT
#include "pixels/zlib_tile.h"

#include <zlib.h>

#include <cstring>

namespace xcf {

namespace {

// Frees zlib's state on every path.
struct Inflater {
  z_stream z;
  bool open = false;
  ~Inflater() {
    if (open) inflateEnd(&z);
  }
};

}  // namespace

Status DecodeZlibTile(XcfStream* stream, uint32_t offset, uint8_t* out, uint32_t size, uint64_t inputLimit) {
  SeekTo(stream, offset);
  Inflater inflater;
  // Zeroed allocator fields make zlib use its own malloc and free, and no input is on offer yet
  // when inflateInit looks.
  memset(&inflater.z, 0, sizeof(inflater.z));
  if (inflateInit(&inflater.z) != Z_OK) return Status::kNoMemory;
  // Set only after inflateInit succeeds, so the destructor does not end a state that was never set
  // up.
  inflater.open = true;
  z_stream& z = inflater.z;
  z.next_out = out;
  z.avail_out = size;
  uint64_t consumed = 0;
  int status = Z_OK;
  // Room for one more byte than the tile holds shows a stream that would give more.
  uint8_t overflow = 0;
  while (status == Z_OK) {
    if (stream->pos >= stream->filled) {
      if (stream->failed && stream->exhausted) break;
      Refill(stream);
      if (stream->filled < 1) break;
    }
    const uint64_t buffered = static_cast<uint64_t>(stream->filled - stream->pos);
    const uint64_t allowed = inputLimit - consumed;
    // The smaller of what is buffered and what the limit leaves: with 100 bytes buffered and 40
    // allowed, 40 are offered. So consumed cannot pass inputLimit and the subtraction above cannot
    // wrap.
    const uint32_t offer = static_cast<uint32_t>(buffered < allowed ? buffered : allowed);
    if (offer == 0) break;
    z.next_in = stream->buffer + stream->pos;
    z.avail_in = offer;
    // A full tile is not yet a finished stream: inflate still has to read the end marker and
    // checksum, and needs somewhere to write in case more data follows.
    if (z.avail_out == 0) {
      z.next_out = &overflow;
      z.avail_out = 1;
    }
    status = inflate(&z, Z_NO_FLUSH);
    const uint32_t used = offer - z.avail_in;
    // Only the bytes inflate took are passed over; the rest stays buffered for the next reader.
    stream->pos += static_cast<int32_t>(used);
    consumed += used;
    if (z.next_out == &overflow + 1) {
      status = Z_DATA_ERROR;
      break;
    }
    if (status == Z_BUF_ERROR && z.avail_out != 0) status = Z_OK;  // wants more input
  }
  // An end reached early, with fewer than size bytes given, counts as damage too.
  const bool complete = status == Z_STREAM_END && z.total_out == size;
  if (status == Z_MEM_ERROR) return Status::kNoMemory;
  if (!complete) FailStream(stream);
  return stream->failed ? Status::kBadTileData : Status::kOk;
}

}  // namespace xcf
