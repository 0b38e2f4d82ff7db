// SPDX-License-Identifier: MIT
// Loading a hierarchy's tiles into the model: uncompressed or run-length
// encoded, every level that lists tiles, once per loaded model.
#pragma once

#include <cstdint>

#include "xcf/model.h"
#include "xcf/stream.h"

namespace xcf {

// How a hierarchy's tiles are stored and become the host's 8-bit pixels.
struct TileFormat {
  uint32_t compression;    // 0 none, 1 RLE, 2 zlib (newer files only), other: tiles stay zero
  bool zlib;               // compression 2 is zlib: the file has the newer layout
  uint32_t storedBpp;      // bytes per pixel in the file
  PixelPrecision precision;
  bool alphaLast;          // the last component is alpha, never curved
  bool plane;              // a channel: coverage, never curved
};

// The format of legacy files: 8-bit components as stored.
TileFormat LegacyTileFormat(const XcfHierarchy& hierarchy, uint32_t compression);

// kOk; kBadTileData when the stream has failed; kNoMemory (the level is then
// left unloaded). Bytes per pixel above 4 cannot be tile data: kBadTileData.
Status LoadHierarchyTiles(XcfHierarchy* hierarchy, uint32_t compression, XcfStream* stream);
Status LoadHierarchyTilesAs(XcfHierarchy* hierarchy, const TileFormat& format, XcfStream* stream);

// Frees the pixels of every loaded level of the hierarchy; they read as
// unloaded afterwards. Safe to call twice.
void ReleaseTiles(XcfHierarchy* hierarchy);
// ReleaseTiles for every layer, channel and layer mask of the image.
void ReleaseImageTiles(XcfImage* image);

// Decodes one run-length encoded tile into its zero-filled data. kOk, or
// kBadTileData when the stream has failed by the end.
Status DecodeRleTile(XcfStream* stream, XcfTile* tile);

constexpr uint32_t kMaxTileBpp = 4;
constexpr uint32_t kMaxStoredBpp = 32;  // RGBA of 64-bit components

}  // namespace xcf
