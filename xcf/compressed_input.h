// SPDX-License-Identifier: MIT
// Compressed XCF files (.xcf.gz, .xcf.bz2, .xcf.xz): recognised by their first
// bytes, decompressed whole into memory (the reader needs random access), then
// read from there through callbacks with the host's read and seek semantics.
//
// The decompressed file is kept as a list of fixed-size chunks, so it never
// needs one large contiguous block and never holds more than it decompressed
// plus one chunk. Its size is bounded by a limit (1 GiB unless the caller
// asks for less; never more than a 32-bit offset can name): a file that
// decompresses to more fails as "no memory". Every decoder's own memory is
// bounded too, whatever the compressed file claims: zlib's is fixed, bzip2's
// is at most about 3.7 MB (block size 9), xz's is capped by a limit given to
// the decoder (a stream asking for more fails as "no memory").
//
// Concatenations are read as the command-line tools read them: gzip members
// one after another (as `cat a.gz b.gz` makes), bzip2 streams one after
// another, xz streams with stream padding between and after them. Bytes after
// the last complete member or stream that do not start another one are
// refused in all three formats: as corrupt, or as truncated when they are too
// few for the decoder to tell (a lone byte after a gzip member). A compressed
// file inside is not decompressed again: the reader finds no XCF in it.
#pragma once

#include <cstdint>

enum class Compression : uint8_t {
  kNone = 0,
  kGzip = 1,   // 1f 8b
  kBzip2 = 2,  // "BZh" and a block size digit '1' to '9'
  kXz = 3,     // fd 37 7a 58 5a 00
};

// The longest magic, in bytes: DetectCompression needs no more than these.
constexpr int32_t kCompressionMagicBytes = 6;

// Which compression the file's first `size` bytes announce; kNone when they
// name none of the three, or are too few to tell.
Compression DetectCompression(const uint8_t* bytes, int32_t size);

enum class DecompressResult : int32_t {
  kOk = 0,
  kNoMemory = 1,   // beyond the size limit, a decoder's memory limit, or memory not to be had
  kTruncated = 2,  // the compressed input ended inside a member or stream
  kCorrupt = 3,    // the compressed data is damaged, or is followed by bytes of no member
};

// The decompressed file: `size` bytes in chunks of kDecompressedChunkBytes,
// each full but the last.
struct DecompressedFile {
  uint8_t** chunks;
  int32_t chunkCount;
  int32_t chunkSlots;  // room in `chunks`, fixed by the size limit
  int64_t size;
};

constexpr int32_t kDecompressedChunkShift = 20;
constexpr int32_t kDecompressedChunkBytes = int32_t{1} << kDecompressedChunkShift;  // 1 MiB
// The largest decompressed file accepted unless the caller asks for less.
constexpr int64_t kDefaultDecompressedLimit = int64_t{1} << 30;  // 1 GiB
// No limit above this is honoured: offsets in the file are 32-bit and signed.
constexpr int64_t kMaximumDecompressedLimit = INT32_MAX;
// The memory the xz decoder may use: every preset of the xz tool, -9e
// included (64 MiB dictionary), decodes within it.
constexpr uint64_t kDefaultXzDecoderMemory = uint64_t{80} << 20;

struct DecompressLimits {
  int64_t maxDecompressedBytes = kDefaultDecompressedLimit;  // clamped to 0..kMaximumDecompressedLimit
  uint64_t xzDecoderMemory = kDefaultXzDecoderMemory;
};

// Reads up to `count` bytes of the compressed file into `dst`; the result is
// the number read, and a result below 1 means the end of the file or a failure.
// A result above `count` is taken as `count`.
using CompressedReadFn = int32_t (*)(void* context, void* dst, int32_t count);

// Decompresses the whole of a `kind` file, read from its current position
// (the caller places it at the start) through `read`, into `out`. On success
// `out` holds the decompressed bytes; on any failure it holds nothing. Either
// way FreeDecompressed releases it. kind kNone gives kCorrupt.
DecompressResult Decompress(Compression kind, void* context, CompressedReadFn read, const DecompressLimits& limits,
                            DecompressedFile* out);

// Frees every chunk; safe on a zero-filled or already freed file.
void FreeDecompressed(DecompressedFile* file);

// A read position over a decompressed file, for MemoryRead and MemorySeek.
struct MemorySource {
  const DecompressedFile* file;
  int64_t position;
};

// The host's read semantics over a MemorySource (`context`): copies up to
// `count` bytes from the position, advances it by as many, returns how many
// (0 at or beyond the end, and for a count below 1).
int32_t MemoryRead(void* context, void* dst, int32_t count);
// The host's seek semantics: origin 0 moves to `offset` from the start, origin
// 1 by `offset` from the position; the result is the new position. A position
// may lie beyond the end (reads there give 0). A target below 0 or beyond
// INT32_MAX, or another origin, leaves the position and returns -1.
int32_t MemorySeek(void* context, int32_t offset, int32_t origin);
