// SPDX-License-Identifier: MIT
// The in-memory document model: plain zero-filled records. filter/ hangs it on
// the host's block and releases it at the teardown.
#pragma once

#include <cstdint>

#include "xcf/compressed_input.h"
#include "xcf/layout.h"
#include "xcf/status.h"

namespace xcf {

struct ExtendedFacts;  // xcf/extended.h

enum ObjectKind : uint32_t {
  kKindEmpty = 0,
  kKindComposite = 1,
  kKindPlane = 2,          // a layer's transparency or a channel, one byte per pixel
  kKindLayerMaskEntry = 4, // how a layer's description names its transparency object
  kKindLayerColour = 8,
};

enum XcfLayerType : uint32_t {
  kTypeRgb = 0,
  kTypeRgba = 1,
  kTypeGray = 2,
  kTypeGraya = 3,
  kTypeIndexed = 4,
  kTypeIndexeda = 5,
};

// What a loaded tile's `data` holds: its 8-bit pixels (`size` bytes), or the
// bytes its run-length decoder consumed from the file during the load
// (`keptSize` bytes), decoded again each time rows are cut from it.
enum TileForm : uint8_t { kTilePixels = 0, kTileRle = 1 };
constexpr uint32_t kPlaneAbsent = UINT32_MAX;

struct XcfTile {
  uint32_t width;
  uint32_t height;
  uint32_t offset;
  uint32_t bpp;
  uint32_t size;
  uint8_t* data;
  TileForm form = kTilePixels;
  uint32_t keptSize = 0;
  // A run-length tile of up to 4 planes: where each plane's opcodes start in
  // its kept bytes; kPlaneAbsent for the planes its data ran out before.
  uint32_t planeStart[4] = {kPlaneAbsent, kPlaneAbsent, kPlaneAbsent, kPlaneAbsent};
};

// How a hierarchy's tiles are stored and become the host's 8-bit pixels.
struct TileFormat {
  uint32_t compression;    // 0 none, 1 RLE, 2 zlib (newer files only), other: tiles stay zero
  bool zlib;               // compression 2 is zlib: the file has the newer layout
  uint32_t storedBpp;      // bytes per pixel in the file
  PixelPrecision precision;
  bool alphaLast;          // the last component is alpha, never curved
  bool plane;              // a channel: coverage, never curved
};

struct XcfLevel {
  uint32_t width;
  uint32_t height;
  uint32_t tileCount;
  uint32_t* tileOffsets;
  bool loaded;
  XcfTile* tiles;
  // Cells in `tiles`: the grid's cell count, but never more than the file lists
  // offsets for. Cells beyond it hold no data and read as zero bytes.
  uint32_t tileCells;
  // One block holding every tile's pixels or kept bytes; each tile's `data`
  // points into it. It is sized for the most the tiles may keep, of which run-
  // length tiles write only what they keep.
  uint8_t* tileData;
  // How the level's tiles were stored, to decode its kept ones.
  TileFormat format;
};

struct XcfHierarchy {
  uint32_t width;
  uint32_t height;
  uint32_t bpp;
  uint32_t levelCount;
  XcfLevel* levels;
  // Bytes per pixel as stored in the file, when they differ from `bpp`: in
  // newer files with components wider than a byte, `bpp` counts the 8-bit
  // pixels the host receives. 0 means the same as `bpp`.
  uint32_t storedBpp;
};

struct XcfLayer {
  uint32_t width;
  uint32_t height;
  uint32_t type;
  uint32_t nameLength;
  uint8_t* name;
  uint32_t opacity;
  uint32_t visible;
  uint32_t linked;
  uint32_t preserveTransparency;
  uint32_t applyMask;
  uint32_t editMask;
  uint32_t showMask;
  int32_t offsetX;
  int32_t offsetY;
  uint32_t mode;
  XcfHierarchy hierarchy;
  // Where the file holds the layer's record and its mask's (0 for none), for
  // the extended description's pass.
  uint32_t recordOffset;
  uint32_t maskOffset;
};

struct XcfChannel {
  uint32_t width;
  uint32_t height;
  uint32_t nameLength;
  uint8_t* name;
  uint32_t opacity;
  uint32_t visible;
  uint32_t showMasked;
  uint8_t color[3];
  XcfHierarchy hierarchy;
  uint32_t recordOffset;  // where the file holds the channel's record
};

struct ImportObject {
  int32_t index;
  uint32_t kind;
  uint32_t bits;
};

struct XcfImage {
  int32_t version;
  uint32_t width;
  uint32_t height;
  uint32_t baseType;
  uint32_t compression;
  int32_t xResolution;
  int32_t yResolution;
  uint8_t* colormap;
  int32_t colormapCount;
  int32_t layerCount;
  XcfLayer* layers;
  XcfLayer* activeLayer;
  int32_t channelCount;
  XcfChannel* channels;
  XcfChannel* activeChannel;
  XcfLayer* floatingSelection;
  XcfChannel* selection;
  uint32_t floatingAttachment;
  int32_t objectCount;
  ImportObject* objects;
  int32_t firstChannelIndex;
  // Our own: the parse's result, so a describe after a failed parse fails the
  // same way instead of reading the missing object table.
  Status parseResult;
  // A compressed file's XCF, decompressed at the parse: every later read of
  // the file comes from here, not from the host. Empty (no chunks) otherwise.
  DecompressedFile decompressed;
  // The newer layout (precision field, zlib tiles, newer modes), and the
  // precision of its components; legacy files hold 8-bit non-linear pixels.
  bool newerLayout;
  PixelPrecision precision;
  // What the extended description adds, read on its first request; null until then.
  ExtendedFacts* extended;
  Status extendedResult;
};

// Frees everything the parse hung on the image (names, colour map, records,
// hierarchies' levels and tile lists, the object table, the extended facts),
// leaving the image itself and any tiles' pixels (see ReleaseTiles) to
// whoever made them.
// Safe to call twice.
void FreeImageRecords(XcfImage* image);

// A layer of a type the object table gives objects to (and the extended
// description masks and tree places): the six known types.
inline bool IsImportable(const XcfLayer& layer) { return layer.type <= kTypeIndexeda; }

// Tile grid of a level: 64-pixel cells, counted in 64 bits so no size wraps.
constexpr uint32_t kTileSize = 64;
inline uint64_t TileColumns(const XcfLevel& level) { return (uint64_t{level.width} + 63) / 64; }
inline uint64_t TileRows(const XcfLevel& level) { return (uint64_t{level.height} + 63) / 64; }

}  // namespace xcf
