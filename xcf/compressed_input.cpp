// SPDX-License-Identifier: MIT
#include "xcf/compressed_input.h"

// The libraries are linked statically, on Windows too: their headers must not
// declare DLL imports. bzlib.h includes windows.h there.
#define LZMA_API_STATIC
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#endif
// libbz2 is built without its FILE functions (scripts/build-static-deps.sh):
// its header then declares none of them.
#define BZ_NO_STDIO
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

// libbz2, built with BZ_NO_STDIO, calls this where one of its internal checks
// fails, in place of printing and calling exit(): a filter must not end its
// host's process. Its only checks on the decoding side (codes 4001, 4002,
// 6001) guard a decoder state no input can make; after this returns the
// decoder saves its state unchanged and answers BZ_OK having used no input and
// given no output, which DecompressBzip2 refuses as corrupt. The checks of the
// compressing side are never reached: the filter does not compress. There is
// no context to record the code in, and no global state is kept: it returns.
extern "C" void bz_internal_error(int errcode) { (void)errcode; }

namespace {

constexpr int32_t kInputBufferBytes = 64 << 10;

// The compressed file, read through the caller's callback a buffer-full at a time.
struct Input {
  void* context;
  CompressedReadFn read;
  uint8_t* buffer;
  uint32_t filled;
  bool ended;  // the callback gave nothing: it is not asked again
};

// Reads the next buffer-full; false at the end of the file (or on a failed read).
bool FillInput(Input* input) {
  input->filled = 0;
  if (input->ended) return false;
  int32_t got = input->read(input->context, input->buffer, kInputBufferBytes);
  if (got > kInputBufferBytes) got = kInputBufferBytes;
  if (got < 1) {
    input->ended = true;
    return false;
  }
  input->filled = static_cast<uint32_t>(got);
  return true;
}

// Where decompressed bytes go: the free room of the last chunk, a new chunk
// when it is full. The room offered never passes the limit by more than one
// byte, so a file of exactly the limit fits and one byte more shows a file
// beyond it.
struct Output {
  DecompressedFile* file;
  int64_t limit;
};

// The room to write into next, or nullptr with *room 0 when the limit is
// passed or a chunk cannot be had.
uint8_t* NextWindow(Output* output, uint32_t* room) {
  DecompressedFile* file = output->file;
  *room = 0;
  const int64_t allowed = output->limit + 1 - file->size;
  if (allowed <= 0) return nullptr;
  const int64_t used = file->size - static_cast<int64_t>(file->chunkCount - 1) * kDecompressedChunkBytes;
  if (file->chunkCount == 0 || used == kDecompressedChunkBytes) {
    if (file->chunkCount >= file->chunkSlots) return nullptr;
    uint8_t* chunk = static_cast<uint8_t*>(malloc(kDecompressedChunkBytes));
    if (chunk == nullptr) return nullptr;
    file->chunks[file->chunkCount++] = chunk;
    const int64_t fresh = allowed < kDecompressedChunkBytes ? allowed : kDecompressedChunkBytes;
    *room = static_cast<uint32_t>(fresh);
    return chunk;
  }
  const int64_t free = kDecompressedChunkBytes - used;
  *room = static_cast<uint32_t>(allowed < free ? allowed : free);
  return file->chunks[file->chunkCount - 1] + used;
}

void Commit(Output* output, uint32_t produced) { output->file->size += produced; }

bool BeyondLimit(const Output* output) { return output->file->size > output->limit; }

// After a member or stream ends: true when more input follows (another
// member, or bytes the decoder then refuses), false at the end of the file.
bool MoreInputFollows(Input* input, uint32_t leftover) { return leftover > 0 || FillInput(input); }

// Frees zlib's state on every path.
struct Inflater {
  z_stream z{};
  bool open = false;
  ~Inflater() {
    if (open) inflateEnd(&z);
  }
};

DecompressResult DecompressGzip(Input* input, Output* output) {
  Inflater inflater;
  z_stream& z = inflater.z;
  // 16 + 15: gzip framing only, the largest window.
  if (inflateInit2(&z, 16 + 15) != Z_OK) return DecompressResult::kNoMemory;
  inflater.open = true;
  for (;;) {
    if (z.avail_in == 0) {
      if (!FillInput(input)) return DecompressResult::kTruncated;
      z.next_in = input->buffer;
      z.avail_in = input->filled;
    }
    uint32_t room = 0;
    z.next_out = NextWindow(output, &room);
    if (z.next_out == nullptr) return DecompressResult::kNoMemory;
    z.avail_out = room;
    const uint32_t inputBefore = z.avail_in;
    const int status = inflate(&z, Z_NO_FLUSH);
    Commit(output, room - z.avail_out);
    if (BeyondLimit(output)) return DecompressResult::kNoMemory;
    if (status == Z_STREAM_END) {
      if (!MoreInputFollows(input, z.avail_in)) return DecompressResult::kOk;
      if (z.avail_in == 0) {
        z.next_in = input->buffer;
        z.avail_in = input->filled;
      }
      if (inflateReset(&z) != Z_OK) return DecompressResult::kCorrupt;
      continue;
    }
    if (status == Z_MEM_ERROR) return DecompressResult::kNoMemory;
    if (status != Z_OK && status != Z_BUF_ERROR) return DecompressResult::kCorrupt;
    // Input and room were both offered: zlib always moves one of them.
    if (z.avail_in == inputBefore && z.avail_out == room) return DecompressResult::kCorrupt;
  }
}

struct Bunzipper {
  bz_stream s{};
  bool open = false;
  int Start() {
    const int status = BZ2_bzDecompressInit(&s, 0, 0);
    open = status == BZ_OK;
    return status;
  }
  void Stop() {
    if (open) BZ2_bzDecompressEnd(&s);
    open = false;
  }
  ~Bunzipper() { Stop(); }
};

DecompressResult DecompressBzip2(Input* input, Output* output) {
  Bunzipper bunzipper;
  bz_stream& s = bunzipper.s;
  if (bunzipper.Start() != BZ_OK) return DecompressResult::kNoMemory;
  for (;;) {
    if (s.avail_in == 0) {
      if (!FillInput(input)) return DecompressResult::kTruncated;
      s.next_in = reinterpret_cast<char*>(input->buffer);
      s.avail_in = input->filled;
    }
    uint32_t room = 0;
    uint8_t* window = NextWindow(output, &room);
    if (window == nullptr) return DecompressResult::kNoMemory;
    s.next_out = reinterpret_cast<char*>(window);
    s.avail_out = room;
    const uint32_t inputBefore = s.avail_in;
    const int status = BZ2_bzDecompress(&s);
    Commit(output, room - s.avail_out);
    if (BeyondLimit(output)) return DecompressResult::kNoMemory;
    if (status == BZ_STREAM_END) {
      if (!MoreInputFollows(input, s.avail_in)) return DecompressResult::kOk;
      // The next stream starts in a fresh decoder, with the bytes left over.
      char* nextIn = s.next_in;
      unsigned int availIn = s.avail_in;
      if (availIn == 0) {
        nextIn = reinterpret_cast<char*>(input->buffer);
        availIn = input->filled;
      }
      bunzipper.Stop();
      if (bunzipper.Start() != BZ_OK) return DecompressResult::kNoMemory;
      s.next_in = nextIn;
      s.avail_in = availIn;
      continue;
    }
    if (status == BZ_MEM_ERROR) return DecompressResult::kNoMemory;
    if (status != BZ_OK) return DecompressResult::kCorrupt;
    // Also where libbz2's internal check failed (bz_internal_error above).
    if (s.avail_in == inputBefore && s.avail_out == room) return DecompressResult::kCorrupt;
  }
}

struct Unxzer {
  lzma_stream s = LZMA_STREAM_INIT;
  ~Unxzer() { lzma_end(&s); }
};

DecompressResult DecompressXz(Input* input, Output* output, uint64_t decoderMemory) {
  Unxzer unxzer;
  lzma_stream& s = unxzer.s;
  // Concatenated streams and stream padding, as the xz tool reads them.
  const lzma_ret init = lzma_stream_decoder(&s, decoderMemory < 1 ? 1 : decoderMemory, LZMA_CONCATENATED);
  if (init == LZMA_MEM_ERROR) return DecompressResult::kNoMemory;
  if (init != LZMA_OK) return DecompressResult::kCorrupt;
  lzma_action action = LZMA_RUN;
  for (;;) {
    // The decoder knows the last stream has ended only once told the input has.
    if (s.avail_in == 0 && action == LZMA_RUN) {
      if (FillInput(input)) {
        s.next_in = input->buffer;
        s.avail_in = input->filled;
      } else {
        action = LZMA_FINISH;
      }
    }
    uint32_t room = 0;
    s.next_out = NextWindow(output, &room);
    if (s.next_out == nullptr) return DecompressResult::kNoMemory;
    s.avail_out = room;
    const lzma_ret status = lzma_code(&s, action);
    Commit(output, room - static_cast<uint32_t>(s.avail_out));
    if (BeyondLimit(output)) return DecompressResult::kNoMemory;
    switch (status) {
      case LZMA_OK:
        break;
      case LZMA_STREAM_END:
        return DecompressResult::kOk;
      case LZMA_MEM_ERROR:
      case LZMA_MEMLIMIT_ERROR:
        return DecompressResult::kNoMemory;
      case LZMA_BUF_ERROR:
        // No progress with every byte of the file given: it ended inside a stream.
        return DecompressResult::kTruncated;
      default:
        return DecompressResult::kCorrupt;
    }
  }
}

}  // namespace

Compression DetectCompression(const uint8_t* bytes, int32_t size) {
  if (bytes == nullptr) return Compression::kNone;
  if (size >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b) return Compression::kGzip;
  if (size >= 4 && memcmp(bytes, "BZh", 3) == 0 && bytes[3] >= '1' && bytes[3] <= '9') return Compression::kBzip2;
  static const uint8_t kXzMagic[6] = {0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00};
  if (size >= 6 && memcmp(bytes, kXzMagic, sizeof(kXzMagic)) == 0) return Compression::kXz;
  return Compression::kNone;
}

DecompressResult Decompress(Compression kind, void* context, CompressedReadFn read, const DecompressLimits& limits,
                            DecompressedFile* out) {
  memset(out, 0, sizeof(*out));
  if (kind == Compression::kNone || read == nullptr) return DecompressResult::kCorrupt;
  int64_t limit = limits.maxDecompressedBytes;
  if (limit < 0) limit = 0;
  if (limit > kMaximumDecompressedLimit) limit = kMaximumDecompressedLimit;
  // Slots for limit + 1 bytes: the byte past the limit shows a file beyond it.
  const int64_t slots = (limit + 1 + kDecompressedChunkBytes - 1) >> kDecompressedChunkShift;
  out->chunks = static_cast<uint8_t**>(calloc(static_cast<size_t>(slots), sizeof(uint8_t*)));
  Input input{context, read, static_cast<uint8_t*>(malloc(kInputBufferBytes)), 0, false};
  if (out->chunks == nullptr || input.buffer == nullptr) {
    free(input.buffer);
    FreeDecompressed(out);
    return DecompressResult::kNoMemory;
  }
  out->chunkSlots = static_cast<int32_t>(slots);
  Output output{out, limit};
  DecompressResult result = DecompressResult::kCorrupt;
  switch (kind) {
    case Compression::kGzip:
      result = DecompressGzip(&input, &output);
      break;
    case Compression::kBzip2:
      result = DecompressBzip2(&input, &output);
      break;
    case Compression::kXz:
      result = DecompressXz(&input, &output, limits.xzDecoderMemory);
      break;
    case Compression::kNone:
      break;
  }
  free(input.buffer);
  if (result != DecompressResult::kOk) {
    FreeDecompressed(out);
    return result;
  }
  // A decoder asked for room once more after the last byte: a chunk it left empty goes.
  if (out->chunkCount > 0 && out->size <= static_cast<int64_t>(out->chunkCount - 1) * kDecompressedChunkBytes) {
    free(out->chunks[--out->chunkCount]);
    out->chunks[out->chunkCount] = nullptr;
  }
  return result;
}

void FreeDecompressed(DecompressedFile* file) {
  if (file->chunks != nullptr) {
    for (int32_t i = 0; i < file->chunkCount; ++i) free(file->chunks[i]);
    free(file->chunks);
  }
  memset(file, 0, sizeof(*file));
}

int32_t MemoryRead(void* context, void* dst, int32_t count) {
  MemorySource* source = static_cast<MemorySource*>(context);
  const DecompressedFile* file = source->file;
  if (count < 1 || source->position < 0 || source->position >= file->size) return 0;
  const int64_t available = file->size - source->position;
  const int32_t total = available < count ? static_cast<int32_t>(available) : count;
  uint8_t* to = static_cast<uint8_t*>(dst);
  int32_t copied = 0;
  while (copied < total) {
    const int64_t at = source->position + copied;
    const int64_t chunk = at >> kDecompressedChunkShift;
    const int32_t within = static_cast<int32_t>(at & (kDecompressedChunkBytes - 1));
    int32_t piece = kDecompressedChunkBytes - within;
    if (piece > total - copied) piece = total - copied;
    memcpy(to + copied, file->chunks[chunk] + within, static_cast<size_t>(piece));
    copied += piece;
  }
  source->position += copied;
  return copied;
}

int32_t MemorySeek(void* context, int32_t offset, int32_t origin) {
  MemorySource* source = static_cast<MemorySource*>(context);
  int64_t target;
  if (origin == 0) {
    target = offset;
  } else if (origin == 1) {
    target = source->position + offset;
  } else {
    return -1;
  }
  if (target < 0 || target > INT32_MAX) return -1;
  source->position = target;
  return static_cast<int32_t>(target);
}
