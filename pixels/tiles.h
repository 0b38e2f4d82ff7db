// SPDX-License-Identifier: MIT
// Loading a hierarchy's tiles into the model, every level that lists tiles,
// once per loaded model: run-length tiles as the bytes their decoder consumed,
// their opcodes walked during the load (the same reads as decoding them) and
// decoded again, a band of tiles at a time, as rows are cut (pixels/level_rows.h);
// uncompressed and zlib tiles, and a level of one tile, as their pixels.
#pragma once

#include <cstdint>

#include "pixels/convert.h"
#include "xcf/buffer.h"
#include "xcf/model.h"
#include "xcf/stream.h"

namespace xcf {

// The format of legacy files: 8-bit components as stored.
TileFormat LegacyTileFormat(const XcfHierarchy& hierarchy, uint32_t compression);

// kOk; kBadTileData when the stream has failed; kNoMemory (the level is then
// left unloaded). Bytes per pixel above 4 cannot be tile data: kBadTileData.
// With `populateAhead`, a few threads fault in the pages of a large
// run-length level's block while its tiles load (pixels/populate_ahead.h);
// without, no thread but the caller's runs.
Status LoadHierarchyTiles(XcfHierarchy* hierarchy, uint32_t compression, XcfStream* stream);
Status LoadHierarchyTilesAs(XcfHierarchy* hierarchy, const TileFormat& format, XcfStream* stream,
                            bool populateAhead = false);

// The bytes at the start of a level's block that its kept run-length tiles
// are expected to fill, as far as their offsets tell (at most blockSize): in a
// file written tile after tile, a tile's bytes end where the next one's begin,
// and no tile keeps more than its KeptBytesLimit. 0 when the offsets do not
// rise from tile to tile: nothing can be told then.
uint64_t ExpectedKeptBytes(const XcfTile* tiles, uint32_t count, uint64_t blockSize);
// The most a tile of `tileSize` pixel bytes keeps of its run-length bytes.
uint64_t KeptBytesLimit(uint32_t tileSize);

// Frees the pixels of every loaded level of the hierarchy; they read as
// unloaded afterwards. Safe to call twice.
void ReleaseTiles(XcfHierarchy* hierarchy);
// ReleaseTiles for every layer, channel and layer mask of the image.
void ReleaseImageTiles(XcfImage* image);

// Decodes one run-length encoded tile into its zero-filled data. kOk, or
// kBadTileData when the stream has failed by the end.
Status DecodeRleTile(XcfStream* stream, XcfTile* tile);

// Room to decode one kept tile: four planes (each with rle::kPlanePadding
// bytes behind it, for the decoder's whole stores), one tile's 8-bit
// pixels, and the tile as stored when its components are wider than a byte,
// each for tiles of up to `tilePixels` pixels.
struct TileScratch {
  // Zero-filled room for tiles of up to `tilePixels` pixels (at most 64 x 64)
  // stored with `storedBpp` bytes a pixel that become `bpp`; false when
  // memory ran out.
  bool Allocate(uint32_t storedBpp, uint32_t bpp, uint32_t tilePixels);
  uint32_t tilePixels = 0;
  uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
  uint8_t* pixels = nullptr;  // tilePixels x 4 bytes
  uint8_t* stored = nullptr;  // tilePixels x storedBpp bytes, or null when storedBpp is bpp

 private:
  Buffer room_;
  Buffer storedRoom_;
};

constexpr uint32_t kEveryPlane = 0xFFFFFFFFu;

// The 8-bit pixels of a run-length tile kept as read (form kTileRle) into
// `out` (tile.size bytes), exactly as decoding it from the file gave them,
// damaged data included. `planes` has bit k set when byte k of each pixel is
// wanted; the other bytes may hold anything.
void DecodeKeptTile(const XcfTile& tile, const TileFormat& format, uint32_t planes, uint8_t* out,
                    TileScratch* scratch);

// The pixels of a kept run-length tile of 8-bit components straight in the
// host's layout, line by line from `out` (`stride` bytes a line, nothing
// written past a line's pixels): only the planes the conversion takes are
// decoded, and interleaved into place at once. False (nothing written) when
// the tile needs DecodeKeptTile and ConvertPixels instead.
bool DecodeKeptRleConverted(const XcfTile& tile, const TileFormat& format, PixelConversion conversion, uint8_t* out,
                            uint64_t stride, TileScratch* scratch);

constexpr uint32_t kMaxTileBpp = 4;
constexpr uint32_t kMaxStoredBpp = 32;  // RGBA of 64-bit components

}  // namespace xcf
