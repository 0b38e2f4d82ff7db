// SPDX-License-Identifier: MIT
#include "pixels/tiles.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "pixels/precision.h"
#include "xcf/extended.h"
#include "pixels/zlib_tile.h"
#include "xcf/buffer.h"

namespace xcf {

namespace {

constexpr int32_t kLiteralChunk = 1024;
// GIMP never writes a compressed tile longer than 1.5 x 64 x 64 bytes per pixel.
constexpr uint64_t kMaxZlibTileBytesPerPixel = 6144;

// The stream has nothing buffered and the host has nothing more to give: every
// further byte would read as 0, and zero bytes are already in place.
bool StreamDry(const XcfStream* stream) { return stream->exhausted && stream->pos >= stream->filled; }

uint32_t ReadLength(XcfStream* stream) {
  uint8_t bytes[2] = {0, 0};
  ReadBytes(stream, bytes, 2);
  return (uint32_t{bytes[0]} << 8) | bytes[1];
}

// Writes `count` bytes of `value` to a plane, every `step` bytes.
void FillPlane(uint8_t* at, uint32_t step, uint32_t count, uint8_t value) {
  if (step == 1) {
    memset(at, value, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) at[static_cast<size_t>(i) * step] = value;
}

void CopyToPlane(uint8_t* at, uint32_t step, const uint8_t* src, uint32_t count) {
  if (step == 1) {
    memcpy(at, src, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) at[static_cast<size_t>(i) * step] = src[i];
}

// Short runs are the common case in smooth areas: fill them inline.
constexpr uint32_t kShortRun = 16;

// Fills a plane's bytes [written, written + count) with a run's value.
void PutRun(uint8_t* plane, uint32_t step, uint32_t written, uint32_t count, uint8_t value) {
  uint8_t* at = plane + static_cast<size_t>(written) * step;
  if (step == 1 && count <= kShortRun) {
    for (uint32_t i = 0; i < count; ++i) at[i] = value;
    return;
  }
  FillPlane(at, step, count, value);
}

// Decodes, straight from the stream's buffer, every opcode whose bytes are all
// buffered already: the byte-wise reads would not call the host for them
// either, so the host sees the same calls. Stops at the first opcode that
// reaches past the buffered bytes, or when the plane ends; true when it ended.
bool DecodeBufferedOpcodes(XcfStream* stream, uint8_t* plane, uint32_t step, uint32_t planeSize, int64_t* remaining,
                           uint32_t* written) {
  const uint8_t* buffer = stream->buffer;
  const int64_t filled = stream->filled;
  int64_t pos = stream->pos;
  bool ended = false;
  while (*remaining > 0) {
    const int64_t available = filled - pos;
    if (available < 2) break;
    const uint8_t opcode = buffer[pos];
    const bool isLong = opcode == 127 || opcode == 128;
    if (isLong && available < 4) break;
    const uint32_t header = isLong ? 3 : 1;
    const uint32_t length = isLong ? (uint32_t{buffer[pos + 1]} << 8) | buffer[pos + 2]
                            : opcode < 127 ? uint32_t{opcode} + 1 : 256u - opcode;
    if (opcode <= 127) {
      const uint8_t value = buffer[pos + header];
      pos += header + 1;
      *remaining -= length;
      if (*remaining < 0) {
        ended = true;  // a run longer than the rest of the plane writes nothing
        break;
      }
      PutRun(plane, step, *written, length, value);
      *written += length;
    } else {
      if (available < int64_t{header} + length) break;
      const uint8_t* literal = buffer + pos + header;
      pos += header + length;
      *remaining -= length;
      const uint32_t room = planeSize - *written;
      const uint32_t fits = length < room ? length : room;
      CopyToPlane(plane + static_cast<size_t>(*written) * step, step, literal, fits);
      *written += fits;
      if (*remaining < 0) {
        ended = true;
        break;
      }
    }
  }
  stream->pos = static_cast<int32_t>(pos);
  return ended || *remaining <= 0;
}

// One plane: runs and literals until the plane is full or an opcode overruns
// it. Returns how many leading bytes of the plane were written.
uint32_t DecodePlane(XcfStream* stream, uint8_t* plane, uint32_t step, uint32_t planeSize) {
  uint8_t staging[kLiteralChunk];
  int64_t remaining = planeSize;
  uint32_t written = 0;
  while (remaining > 0) {
    if (DecodeBufferedOpcodes(stream, plane, step, planeSize, &remaining, &written)) return written;
    // An opcode at the buffer's edge: read byte by byte, refilling as needed.
    if (StreamDry(stream)) return written;
    const uint8_t opcode = ReadByte(stream);
    if (opcode <= 127) {
      const uint32_t length = opcode == 127 ? ReadLength(stream) : uint32_t{opcode} + 1;
      remaining -= length;
      const uint8_t value = ReadByte(stream);
      if (remaining < 0) return written;
      PutRun(plane, step, written, length, value);
      written += length;
    } else {
      const uint32_t length = opcode == 128 ? ReadLength(stream) : 256u - opcode;
      remaining -= length;
      for (uint32_t done = 0; done < length;) {
        const uint32_t chunk = length - done < kLiteralChunk ? length - done : kLiteralChunk;
        memset(staging, 0, chunk);
        ReadBytes(stream, staging, static_cast<int32_t>(chunk));
        const uint32_t room = planeSize - written;
        const uint32_t fits = chunk < room ? chunk : room;
        CopyToPlane(plane + static_cast<size_t>(written) * step, step, staging, fits);
        written += fits;
        done += chunk;
      }
      if (remaining < 0) return written;
    }
  }
  return written;
}

// Planes of up to 4 bytes per pixel are decoded one after the other into
// contiguous scratch planes, where runs and literals are plain fills and
// copies, and interleaved into the tile once.
constexpr uint32_t kScratchPlanes = 4;
constexpr uint32_t kPlaneBytes = kTileSize * kTileSize;

#if defined(__SSE2__) || defined(_M_X64)
// 16 pixels at a time with SSE2, which every x86-64 processor has. Each
// returns how many pixels it interleaved; the byte loop does the rest.
__m128i Load16(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
void Store16(uint8_t* at, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value); }

uint32_t Interleave2(const uint8_t* p0, const uint8_t* p1, uint32_t pixels, uint8_t* out) {
  uint32_t i = 0;
  for (; i + 16 <= pixels; i += 16, out += 32) {
    const __m128i a = Load16(p0 + i);
    const __m128i b = Load16(p1 + i);
    Store16(out, _mm_unpacklo_epi8(a, b));
    Store16(out + 16, _mm_unpackhi_epi8(a, b));
  }
  return i;
}

uint32_t Interleave4(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, const uint8_t* p3, uint32_t pixels,
                     uint8_t* out) {
  uint32_t i = 0;
  for (; i + 16 <= pixels; i += 16, out += 64) {
    const __m128i ab0 = _mm_unpacklo_epi8(Load16(p0 + i), Load16(p1 + i));
    const __m128i ab1 = _mm_unpackhi_epi8(Load16(p0 + i), Load16(p1 + i));
    const __m128i cd0 = _mm_unpacklo_epi8(Load16(p2 + i), Load16(p3 + i));
    const __m128i cd1 = _mm_unpackhi_epi8(Load16(p2 + i), Load16(p3 + i));
    Store16(out, _mm_unpacklo_epi16(ab0, cd0));
    Store16(out + 16, _mm_unpackhi_epi16(ab0, cd0));
    Store16(out + 32, _mm_unpacklo_epi16(ab1, cd1));
    Store16(out + 48, _mm_unpackhi_epi16(ab1, cd1));
  }
  return i;
}

// Four 4-byte pixels whose fourth bytes are 0, as 12 packed bytes (and 4 zero
// bytes): the gap inside each 64-bit half is closed, then the upper half's six
// bytes move down next to the lower half's.
__m128i PackThreeOfFour(__m128i quad) {
  const __m128i firstPixel = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i secondPixelMoved = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF,
                                                 static_cast<int>(0xFF000000u));
  const __m128i firstSix = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  const __m128i pairs =
      _mm_or_si128(_mm_and_si128(quad, firstPixel), _mm_and_si128(_mm_srli_epi64(quad, 8), secondPixelMoved));
  return _mm_or_si128(_mm_and_si128(pairs, firstSix), _mm_srli_si128(_mm_andnot_si128(firstSix, pairs), 2));
}

// Each step stores 52 bytes for its 48: it stops two pixels early so the
// last store stays inside the tile; the byte loop overwrites the extra bytes.
uint32_t Interleave3(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint32_t pixels, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + 18 <= pixels; i += 16, out += 48) {
    const __m128i ab0 = _mm_unpacklo_epi8(Load16(p0 + i), Load16(p1 + i));
    const __m128i ab1 = _mm_unpackhi_epi8(Load16(p0 + i), Load16(p1 + i));
    const __m128i c0 = _mm_unpacklo_epi8(Load16(p2 + i), zero);
    const __m128i c1 = _mm_unpackhi_epi8(Load16(p2 + i), zero);
    Store16(out, PackThreeOfFour(_mm_unpacklo_epi16(ab0, c0)));
    Store16(out + 12, PackThreeOfFour(_mm_unpackhi_epi16(ab0, c0)));
    Store16(out + 24, PackThreeOfFour(_mm_unpacklo_epi16(ab1, c1)));
    Store16(out + 36, PackThreeOfFour(_mm_unpackhi_epi16(ab1, c1)));
  }
  return i;
}
#endif

void InterleavePlanes(const uint8_t (*planes)[kPlaneBytes], uint32_t bpp, uint32_t pixels, uint8_t* out) {
  uint32_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
  if (bpp == 2) i = Interleave2(planes[0], planes[1], pixels, out);
  if (bpp == 3) i = Interleave3(planes[0], planes[1], planes[2], pixels, out);
  if (bpp == 4) i = Interleave4(planes[0], planes[1], planes[2], planes[3], pixels, out);
#endif
  for (; i < pixels; ++i) {
    for (uint32_t k = 0; k < bpp; ++k) out[static_cast<size_t>(i) * bpp + k] = planes[k][i];
  }
}

// A plane that ended early keeps the tile's bytes behind what was written.
void KeepUnwritten(uint8_t* scratch, uint32_t written, const uint8_t* tilePlane, uint32_t step, uint32_t planeSize) {
  for (uint32_t i = written; i < planeSize; ++i) scratch[i] = tilePlane[static_cast<size_t>(i) * step];
}

void DecodePlanesViaScratch(XcfStream* stream, XcfTile* tile, uint32_t planeSize) {
  uint8_t planes[kScratchPlanes][kPlaneBytes];
  uint32_t decoded = 0;
  for (; decoded < tile->bpp; ++decoded) {
    if (StreamDry(stream)) break;
    uint8_t* scratch = planes[decoded];
    const uint32_t written = DecodePlane(stream, scratch, 1, planeSize);
    if (written < planeSize) KeepUnwritten(scratch, written, tile->data + decoded, tile->bpp, planeSize);
  }
  if (decoded == tile->bpp) {
    InterleavePlanes(planes, tile->bpp, planeSize, tile->data);
    return;
  }
  for (uint32_t k = 0; k < decoded; ++k) CopyToPlane(tile->data + k, tile->bpp, planes[k], planeSize);
}

// Decodes one tile by the file's compression into its 8-bit pixels: newer
// files with wider components decode into `scratch` first and are converted.
// Returns the tile's result (kOk, kBadTileData or kNoMemory); *decoded is false
// when nothing was read (an unknown compression: the tile stays zero).
Status DecodeTile(XcfStream* stream, XcfTile* tile, const TileFormat& format, uint8_t* scratch, bool* decoded) {
  XcfTile stored = *tile;
  if (format.storedBpp != tile->bpp) {
    stored.bpp = format.storedBpp;
    stored.size = tile->width * tile->height * format.storedBpp;
    stored.data = scratch;
    memset(scratch, 0, stored.size);
  }
  Status result = Status::kOk;
  *decoded = true;
  if (format.compression == 0) {
    SeekTo(stream, stored.offset);
    ReadBytes(stream, stored.data, static_cast<int32_t>(stored.size));
    result = stream->failed ? Status::kBadTileData : Status::kOk;
  } else if (format.compression == 1) {
    result = DecodeRleTile(stream, &stored);
  } else if (format.compression == 2 && format.zlib) {
    result = DecodeZlibTile(stream, stored.offset, stored.data, stored.size, kMaxZlibTileBytesPerPixel * format.storedBpp);
  } else {
    *decoded = false;
  }
  if (result == Status::kNoMemory) return result;
  if (*decoded || stored.data != tile->data) {
    ConvertComponentsTo8Bit(stored.data, tile->width * tile->height, tile->bpp, format.alphaLast, format.plane,
                            format.precision);
    if (stored.data != tile->data) memcpy(tile->data, stored.data, tile->size);
  }
  return result;
}

// A level's pixels are written once, page by page, right after the block is
// allocated. A large calloc comes straight from the kernel, untouched; asking
// for 2 MiB pages on its whole 2 MiB pages before the first write replaces
// 512 page faults by one each. Where the kernel says no, nothing changes.
void AdviseHugePages(uint8_t* block, uint64_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

// kOk, or kNoMemory; *result takes the last decoded tile's result.
Status LoadLevel(XcfLevel* level, uint32_t bpp, const TileFormat& format, XcfStream* stream, uint8_t* scratch,
                 Status* result) {
  const uint64_t columns = TileColumns(*level);
  const uint64_t cells = columns * TileRows(*level);
  // The file lists the tiles it holds: allocate by that, not by the grid alone.
  const uint32_t tileCells = static_cast<uint32_t>(cells < level->tileCount ? cells : level->tileCount);
  XcfTile* tiles = static_cast<XcfTile*>(calloc(tileCells ? tileCells : 1, sizeof(XcfTile)));
  if (tiles == nullptr) return Status::kNoMemory;
  uint64_t total = 0;
  for (uint32_t c = 0; c < tileCells; ++c) {
    XcfTile& tile = tiles[c];
    const uint64_t column = c % columns;
    const uint64_t row = c / columns;
    tile.width = (column + 1 == columns && level->width % kTileSize) ? level->width % kTileSize : kTileSize;
    tile.height = (row + 1 == TileRows(*level) && level->height % kTileSize) ? level->height % kTileSize : kTileSize;
    tile.offset = level->tileOffsets[c];
    tile.bpp = bpp;
    tile.size = tile.width * tile.height * bpp;
    total += tile.size;
  }
  uint8_t* data = static_cast<uint8_t*>(calloc(total ? total : 1, 1));
  if (data == nullptr) {
    free(tiles);
    return Status::kNoMemory;
  }
  AdviseHugePages(data, total);
  uint64_t at = 0;
  for (uint32_t c = 0; c < tileCells; ++c) {
    XcfTile& tile = tiles[c];
    tile.data = data + at;
    at += tile.size;
    bool decoded = false;
    const Status tileResult = DecodeTile(stream, &tile, format, scratch, &decoded);
    if (tileResult == Status::kNoMemory) {
      free(data);
      free(tiles);
      return Status::kNoMemory;
    }
    if (decoded) *result = tileResult;
  }
  level->tiles = tiles;
  level->tileData = data;
  level->tileCells = tileCells;
  level->loaded = true;
  return Status::kOk;
}

}  // namespace

Status DecodeRleTile(XcfStream* stream, XcfTile* tile) {
  SeekTo(stream, tile->offset);
  const uint32_t planeSize = tile->width * tile->height;
  if (tile->bpp > 1 && tile->bpp <= kScratchPlanes && planeSize <= kPlaneBytes) {
    DecodePlanesViaScratch(stream, tile, planeSize);
    return stream->failed ? Status::kBadTileData : Status::kOk;
  }
  for (uint32_t k = 0; k < tile->bpp; ++k) {
    if (StreamDry(stream)) break;
    DecodePlane(stream, tile->data + k, tile->bpp, planeSize);
  }
  return stream->failed ? Status::kBadTileData : Status::kOk;
}

void ReleaseTiles(XcfHierarchy* hierarchy) {
  for (uint32_t i = 0; i < hierarchy->levelCount && hierarchy->levels != nullptr; ++i) {
    XcfLevel& level = hierarchy->levels[i];
    // Every tile's pixels live in the level's one block.
    free(level.tileData);
    level.tileData = nullptr;
    free(level.tiles);
    level.tiles = nullptr;
    level.tileCells = 0;
    level.loaded = false;
  }
}

void ReleaseImageTiles(XcfImage* image) {
  for (int32_t i = 0; i < image->layerCount && image->layers != nullptr; ++i) ReleaseTiles(&image->layers[i].hierarchy);
  for (int32_t j = 0; j < image->channelCount && image->channels != nullptr; ++j) {
    ReleaseTiles(&image->channels[j].hierarchy);
  }
  const ExtendedFacts* extended = image->extended;
  for (int32_t k = 0; extended != nullptr && k < extended->maskCount; ++k) ReleaseTiles(&extended->masks[k].hierarchy);
}

TileFormat LegacyTileFormat(const XcfHierarchy& hierarchy, uint32_t compression) {
  return TileFormat{compression, false, hierarchy.bpp, LegacyPrecision(), false, false};
}

Status LoadHierarchyTiles(XcfHierarchy* hierarchy, uint32_t compression, XcfStream* stream) {
  return LoadHierarchyTilesAs(hierarchy, LegacyTileFormat(*hierarchy, compression), stream);
}

Status LoadHierarchyTilesAs(XcfHierarchy* hierarchy, const TileFormat& format, XcfStream* stream) {
  if (hierarchy->bpp > kMaxTileBpp || format.storedBpp > kMaxStoredBpp) return Status::kBadTileData;
  // A tile of wider components is decoded here before it is converted.
  Buffer scratchBuffer;
  if (format.storedBpp != hierarchy->bpp && !scratchBuffer.Allocate(int64_t{kTileSize} * kTileSize * format.storedBpp)) {
    return Status::kNoMemory;
  }
  uint8_t* scratch = format.storedBpp != hierarchy->bpp ? scratchBuffer.bytes() : nullptr;
  Status result = Status::kOk;
  for (uint32_t i = 0; i < hierarchy->levelCount; ++i) {
    XcfLevel* level = &hierarchy->levels[i];
    if (level->tileOffsets == nullptr || level->loaded) continue;
    if (LoadLevel(level, hierarchy->bpp, format, stream, scratch, &result) != Status::kOk) return Status::kNoMemory;
  }
  return result;
}

}  // namespace xcf
