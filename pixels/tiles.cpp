// SPDX-License-Identifier: MIT
#include "pixels/tiles.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "pixels/interleave.h"
#include "pixels/populate_ahead.h"
#include "pixels/precision.h"
#include "pixels/rle.h"
#include "pixels/tape.h"
#include "pixels/zlib_tile.h"
#include "xcf/buffer.h"
#include "xcf/extended.h"

namespace xcf {

namespace {

// GIMP never writes a compressed tile longer than 1.5 x 64 x 64 bytes per pixel.
constexpr uint64_t kMaxZlibTileBytesPerPixel = 6144;

// The stream as a source of the run-length decoder (pixels/rle.h). With a
// tape, every byte the decoder consumes is put on it, in order: the bytes it
// takes from the buffer when it next refills or finishes, the bytes of each
// byte-wise read as that read gave them (zeros where the stream had none).
class StreamBytes {
 public:
  StreamBytes(XcfStream* stream, ByteTape* tape) : stream_(stream), tape_(tape), mark_(stream->pos) {}
  const uint8_t* Buffered(int64_t* available) const {
    *available = stream_->filled - stream_->pos;
    return stream_->buffer + stream_->pos;
  }
  void Advance(int64_t count) { stream_->pos += static_cast<int32_t>(count); }
  // Nothing buffered and the host has nothing more to give: every further
  // byte would read as 0. (It only happens once the stream has failed.)
  bool Dry() const { return stream_->exhausted && stream_->pos >= stream_->filled; }
  uint8_t Byte() {
    Flush();
    uint8_t value = ReadByte(stream_);
    if (tape_ != nullptr) tape_->Put(&value, 1);
    mark_ = stream_->pos;
    return value;
  }
  void Bytes(uint8_t* dst, int32_t count) {
    Flush();
    ReadBytes(stream_, dst, count);
    if (tape_ != nullptr) tape_->Put(dst, static_cast<uint64_t>(count));
    mark_ = stream_->pos;
  }
  // Puts the buffered bytes consumed since the last read on the tape.
  void Flush() {
    if (tape_ != nullptr && stream_->pos > mark_) {
      tape_->Put(stream_->buffer + mark_, static_cast<uint64_t>(stream_->pos - mark_));
    }
    mark_ = stream_->pos;
  }
  // Where the next byte goes on the tape.
  uint64_t TapeLength() const { return tape_->length + static_cast<uint64_t>(stream_->pos - mark_); }

 private:
  XcfStream* stream_;
  ByteTape* tape_;
  int32_t mark_;
};

// Planes of up to 4 bytes per pixel are decoded one after the other into
// contiguous scratch planes, where runs and literals are plain fills and
// copies, and interleaved into the tile once.
constexpr uint32_t kScratchPlanes = 4;
constexpr uint32_t kPlaneBytes = kTileSize * kTileSize;

// A plane that ended early keeps the tile's bytes behind what was written.
void KeepUnwritten(uint8_t* scratch, uint32_t written, const uint8_t* tilePlane, uint32_t step, uint32_t planeSize) {
  for (uint32_t i = written; i < planeSize; ++i) scratch[i] = tilePlane[static_cast<size_t>(i) * step];
}

template <class Source>
void DecodePlanesViaScratch(Source& in, XcfTile* tile, uint32_t planeSize) {
  uint8_t planes[kScratchPlanes][kPlaneBytes + rle::kPlanePadding];
  uint32_t decoded = 0;
  for (; decoded < tile->bpp; ++decoded) {
    if (in.Dry()) break;
    uint8_t* scratch = planes[decoded];
    const uint32_t written = rle::DecodePlane<true, true>(in, scratch, 1, planeSize);
    if (written < planeSize) KeepUnwritten(scratch, written, tile->data + decoded, tile->bpp, planeSize);
  }
  if (decoded == tile->bpp) {
    const uint8_t* const views[kScratchPlanes] = {planes[0], planes[1], planes[2], planes[3]};
    InterleavePlanes(views, tile->bpp, planeSize, tile->data);
    return;
  }
  for (uint32_t k = 0; k < decoded; ++k) rle::CopyToPlane(tile->data + k, tile->bpp, planes[k], planeSize);
}

// Walks a run-length tile's opcodes from the stream without writing a pixel:
// the reads that decoding it makes, every byte consumed put on the tape, and
// where each of the first four planes starts on it.
void WalkRleTile(XcfStream* stream, ByteTape* tape, uint32_t storedBpp, uint32_t planeSize, uint32_t* planeStart) {
  StreamBytes in(stream, tape);
  for (uint32_t k = 0; k < kScratchPlanes; ++k) planeStart[k] = kPlaneAbsent;
  for (uint32_t k = 0; k < storedBpp; ++k) {
    if (in.Dry()) break;
    if (k < kScratchPlanes) planeStart[k] = static_cast<uint32_t>(in.TapeLength());
    rle::DecodePlane<false>(in, nullptr, 1, planeSize);
  }
  in.Flush();
}

// The stored pixels of a kept run-length tile into `out` (storedBpp bytes a
// pixel), as DecodeRleTile made them from the stream into a zeroed tile.
// Planes of up to 4 bytes per pixel decode from their own start on the tape,
// those not wanted not at all.
void DecodeKeptRle(const XcfTile& tile, uint32_t storedBpp, uint32_t planes, uint8_t* out, TileScratch* scratch) {
  const uint32_t planeSize = tile.width * tile.height;
  const uint8_t* begin = tile.data;
  const uint8_t* end = tile.data + tile.keptSize;
  // (Decoding the planes in place, with their step, gives the same bytes.)
  if (storedBpp > 1 && storedBpp <= kScratchPlanes && planeSize <= scratch->tilePixels) {
    uint32_t decoded = 0;
    while (decoded < storedBpp && tile.planeStart[decoded] != kPlaneAbsent) ++decoded;
    for (uint32_t k = 0; k < decoded; ++k) {
      if ((planes & (1u << k)) == 0) continue;
      rle::KeptBytes in(begin + tile.planeStart[k], end);
      const uint32_t written = rle::DecodePlane<true, true>(in, scratch->planes[k], 1, planeSize);
      if (written < planeSize) memset(scratch->planes[k] + written, 0, planeSize - written);
    }
    if (decoded == storedBpp) {
      InterleavePlanes(scratch->planes, storedBpp, planeSize, out);
      return;
    }
    memset(out, 0, static_cast<size_t>(planeSize) * storedBpp);
    for (uint32_t k = 0; k < decoded; ++k) rle::CopyToPlane(out + k, storedBpp, scratch->planes[k], planeSize);
    return;
  }
  rle::KeptBytes in(begin, end);
  if (storedBpp == 1) {
    const uint32_t written = in.Dry() ? 0 : rle::DecodePlane<true>(in, out, 1, planeSize);
    if (written < planeSize) memset(out + written, 0, planeSize - written);
    return;
  }
  memset(out, 0, static_cast<size_t>(planeSize) * storedBpp);
  for (uint32_t k = 0; k < storedBpp; ++k) {
    if (in.Dry()) break;
    rle::DecodePlane<true>(in, out + k, storedBpp, planeSize);
  }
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

// A block of pixels (uncompressed, zlib, or a level of one tile) is written
// whole, page by page, right after it is allocated. A large one comes
// straight from the kernel, untouched; asking for 2 MiB pages on its whole
// 2 MiB pages before the first write replaces 512 page faults by one each,
// which measured as fast as the per-tile blocks of before. Where the kernel
// says no, nothing changes.
// Kept run-length bytes are not offered 2 MiB pages: in a virtual machine
// that has just handed freed memory back to its host, a fresh 2 MiB page can
// cost tens of milliseconds. Their 4 KiB pages are faulted in ahead instead
// (pixels/populate_ahead.h); for a block of pixels, 4 KiB pages measured
// slower, faulted in ahead or not.
void AdviseHugePages(uint8_t* block, uint64_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
  if (end > first) madvise(block + (first - reinterpret_cast<uintptr_t>(block)), end - first, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

// Run-length tiles are kept as the bytes their decoder consumed. zlib tiles
// must be inflated to be checked, and inflating them again for every request
// measured 1.7 times as slow as keeping what the check inflated: they keep
// their pixels, as uncompressed tiles do. So does a level of one tile (at
// most 16 KiB of pixels): decoding it once, as it is read, costs less than
// setting up a band for each of its objects.
bool KeepsDecoderBytes(const TileFormat& format, uint32_t tileCells) {
  return format.compression == 1 && tileCells > 1;
}

// What one load needs beside the level's block (the scratch only for a tile
// that keeps its pixels), freed when it ends.
struct LoadWork {
  ByteTape tape;
  TileScratch scratch;
  ~LoadWork() { tape.Release(); }
};

// Reads one run-length tile, walking its opcodes as decoding it would, and
// keeps the bytes consumed at `*at` in the level's block; a tile whose bytes
// outgrow KeptBytesLimit keeps its pixels instead, so the block always has
// room. Returns the tile's result (kOk or kBadTileData), or kNoMemory.
Status KeepTile(XcfStream* stream, XcfTile* tile, const TileFormat& format, uint8_t* block, uint64_t blockSize,
                 uint64_t* at, LoadWork* work) {
  ByteTape& tape = work->tape;
  tape.Begin(block + *at, blockSize - *at);
  const uint32_t pixels = tile->width * tile->height;
  SeekTo(stream, tile->offset);
  WalkRleTile(stream, &tape, format.storedBpp, pixels, tile->planeStart);
  const Status result = stream->failed ? Status::kBadTileData : Status::kOk;
  tile->form = kTileRle;
  if (tape.outOfMemory) return Status::kNoMemory;
  if (!tape.spilled && tape.length <= KeptBytesLimit(tile->size)) {
    tile->data = block + *at;
    tile->keptSize = static_cast<uint32_t>(tape.length);
    *at += tape.length;
    return result;
  }
  // Longer than the pixels with what an encoder adds (a hostile tile, or
  // wide components): keep those.
  if (work->scratch.pixels == nullptr && !work->scratch.Allocate(format.storedBpp, tile->bpp, kPlaneBytes)) {
    return Status::kNoMemory;
  }
  XcfTile kept = *tile;
  kept.data = const_cast<uint8_t*>(tape.Bytes());
  kept.keptSize = static_cast<uint32_t>(tape.length);
  DecodeKeptTile(kept, format, kEveryPlane, work->scratch.pixels, &work->scratch);
  tile->form = kTilePixels;
  tile->data = block + *at;
  tile->keptSize = 0;
  memcpy(tile->data, work->scratch.pixels, tile->size);
  *at += tile->size;
  return result;
}

// kOk, or kNoMemory; *result takes the last decoded tile's result.
Status LoadLevel(XcfLevel* level, uint32_t bpp, const TileFormat& format, XcfStream* stream, uint8_t* scratch,
                 bool populateAhead, Status* result) {
  const uint64_t columns = TileColumns(*level);
  const uint64_t cells = columns * TileRows(*level);
  // The file lists the tiles it holds: allocate by that, not by the grid alone.
  const uint32_t tileCells = static_cast<uint32_t>(cells < level->tileCount ? cells : level->tileCount);
  XcfTile* tiles = static_cast<XcfTile*>(calloc(tileCells ? tileCells : 1, sizeof(XcfTile)));
  if (tiles == nullptr) return Status::kNoMemory;
  uint64_t total = 0;
  uint64_t kept = 0;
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
    kept += KeptBytesLimit(tile.size);
  }
  // Kept tiles write only the bytes they keep: their block is not cleared, and
  // its untouched pages never become memory.
  const bool keep = KeepsDecoderBytes(format, tileCells);
  if (keep) total = kept;
  uint8_t* data = static_cast<uint8_t*>(keep ? malloc(total ? total : 1) : calloc(total ? total : 1, 1));
  if (data == nullptr) {
    free(tiles);
    return Status::kNoMemory;
  }
  LoadWork work;
  // Kept bytes: the pages the offsets tell the tiles will fill, faulted in
  // ahead of the load.
  PopulateAhead populate;
  if (!keep) {
    AdviseHugePages(data, total);
  } else if (populateAhead) {
    populate.Start(data, ExpectedKeptBytes(tiles, tileCells, total));
  }
  uint64_t at = 0;
  for (uint32_t c = 0; c < tileCells; ++c) {
    XcfTile& tile = tiles[c];
    bool decoded = true;
    Status tileResult = Status::kOk;
    if (keep) {
      tileResult = KeepTile(stream, &tile, format, data, total, &at, &work);
    } else {
      tile.data = data + at;
      at += tile.size;
      tileResult = DecodeTile(stream, &tile, format, scratch, &decoded);
    }
    if (tileResult == Status::kNoMemory) {
      populate.Finish();
      free(data);
      free(tiles);
      return Status::kNoMemory;
    }
    if (decoded) *result = tileResult;
  }
  populate.Finish();
  level->tiles = tiles;
  level->tileData = data;
  level->tileCells = tileCells;
  level->format = format;
  level->loaded = true;
  return Status::kOk;
}

}  // namespace

// The most a tile keeps of the bytes its decoder consumed: its pixels' size
// and what an encoder adds for data that does not compress (GIMP's literals
// cost one opcode per 128 bytes). A tile whose bytes are longer keeps its
// pixels instead, so a level's block never needs more than the sum of this
// over its tiles.
uint64_t KeptBytesLimit(uint32_t tileSize) { return uint64_t{tileSize} + tileSize / 64 + 64; }

uint64_t ExpectedKeptBytes(const XcfTile* tiles, uint32_t count, uint64_t blockSize) {
  uint64_t expected = 0;
  for (uint32_t c = 0; c < count; ++c) {
    uint64_t most = KeptBytesLimit(tiles[c].size);
    if (c + 1 < count) {
      if (tiles[c + 1].offset <= tiles[c].offset) return 0;
      const uint64_t gap = tiles[c + 1].offset - tiles[c].offset;
      if (gap < most) most = gap;
    }
    expected += most;
  }
  return expected < blockSize ? expected : blockSize;
}

Status DecodeRleTile(XcfStream* stream, XcfTile* tile) {
  SeekTo(stream, tile->offset);
  StreamBytes in(stream, nullptr);
  const uint32_t planeSize = tile->width * tile->height;
  if (tile->bpp > 1 && tile->bpp <= kScratchPlanes && planeSize <= kPlaneBytes) {
    DecodePlanesViaScratch(in, tile, planeSize);
    return stream->failed ? Status::kBadTileData : Status::kOk;
  }
  for (uint32_t k = 0; k < tile->bpp; ++k) {
    if (in.Dry()) break;
    rle::DecodePlane<true>(in, tile->data + k, tile->bpp, planeSize);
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

bool TileScratch::Allocate(uint32_t storedBpp, uint32_t bpp, uint32_t maxPixels) {
  tilePixels = maxPixels < kPlaneBytes ? maxPixels : kPlaneBytes;
  const uint32_t planeStride = tilePixels + rle::kPlanePadding;
  if (!room_.Allocate(int64_t{kScratchPlanes} * planeStride + int64_t{kMaxTileBpp} * tilePixels)) return false;
  for (uint32_t k = 0; k < kScratchPlanes; ++k) planes[k] = room_.bytes() + k * planeStride;
  pixels = room_.bytes() + kScratchPlanes * planeStride;
  if (storedBpp == bpp) return true;
  if (!storedRoom_.Allocate(int64_t{tilePixels} * storedBpp)) return false;
  stored = storedRoom_.bytes();
  return true;
}

void DecodeKeptTile(const XcfTile& tile, const TileFormat& format, uint32_t planes, uint8_t* out,
                    TileScratch* scratch) {
  const uint32_t pixels = tile.width * tile.height;
  const bool wide = format.storedBpp != tile.bpp;
  uint8_t* stored = wide ? scratch->stored : out;
  DecodeKeptRle(tile, format.storedBpp, wide ? kEveryPlane : planes, stored, scratch);
  ConvertComponentsTo8Bit(stored, pixels, tile.bpp, format.alphaLast, format.plane, format.precision);
  if (wide) memcpy(out, stored, tile.size);
}

bool DecodeKeptRleConverted(const XcfTile& tile, const TileFormat& format, PixelConversion conversion, uint8_t* out,
                            uint64_t stride, TileScratch* scratch) {
  if (tile.form != kTileRle || format.storedBpp != tile.bpp || !ComponentsAre8Bit(format.precision, format.plane)) {
    return false;
  }
  // The planes each output pixel takes, in order.
  uint32_t order[3] = {0, 0, 0};
  uint32_t count = 1;
  switch (conversion) {
    case PixelConversion::kRgbToBgr:
    case PixelConversion::kRgbaToBgr:
      if (tile.bpp != (conversion == PixelConversion::kRgbToBgr ? 3u : 4u)) return false;
      order[0] = 2;
      order[1] = 1;
      order[2] = 0;
      count = 3;
      break;
    case PixelConversion::kAlphaOfFour:
      if (tile.bpp != 4) return false;
      order[0] = 3;
      break;
    case PixelConversion::kFirstOfTwo:
    case PixelConversion::kSecondOfTwo:
      if (tile.bpp != 2) return false;
      order[0] = conversion == PixelConversion::kFirstOfTwo ? 0 : 1;
      break;
    default:
      if (tile.bpp != 1) return false;
      break;
  }
  const uint32_t planeSize = tile.width * tile.height;
  if (planeSize > scratch->tilePixels) return false;
  const uint8_t* end = tile.data + tile.keptSize;
  const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t k = order[j];
    uint8_t* plane = scratch->planes[k];
    planes[j] = plane;
    // A plane the data ran out before stays zero, as in the decoded tile.
    uint32_t written = 0;
    if (tile.planeStart[k] != kPlaneAbsent) {
      rle::KeptBytes in(tile.data + tile.planeStart[k], end);
      written = rle::DecodePlane<true, true>(in, plane, 1, planeSize);
    }
    if (written < planeSize) memset(plane + written, 0, planeSize - written);
  }
  const uint32_t width = tile.width;
  const bool ssse3 = count == 3 && ProcessorHasSsse3();
  for (uint32_t line = 0; line < tile.height; ++line) {
    uint8_t* at = out + line * stride;
    const uint32_t from = line * width;
    if (count == 3) {
      InterleaveThreePlanes(planes[0] + from, planes[1] + from, planes[2] + from, width, at, ssse3);
    } else {
      memcpy(at, planes[0] + from, width);
    }
  }
  return true;
}

TileFormat LegacyTileFormat(const XcfHierarchy& hierarchy, uint32_t compression) {
  return TileFormat{compression, false, hierarchy.bpp, LegacyPrecision(), false, false};
}

Status LoadHierarchyTiles(XcfHierarchy* hierarchy, uint32_t compression, XcfStream* stream) {
  return LoadHierarchyTilesAs(hierarchy, LegacyTileFormat(*hierarchy, compression), stream);
}

Status LoadHierarchyTilesAs(XcfHierarchy* hierarchy, const TileFormat& format, XcfStream* stream, bool populateAhead) {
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
    if (LoadLevel(level, hierarchy->bpp, format, stream, scratch, populateAhead, &result) != Status::kOk) {
      return Status::kNoMemory;
    }
  }
  return result;
}

}  // namespace xcf
