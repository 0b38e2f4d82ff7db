#include "pixels/tiles.h"

#include <cstdlib>
#include <cstring>

#include "pixels/precision.h"
#include "pixels/zlib_tile.h"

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

// One plane: runs and literals until the plane is full or an opcode overruns it.
void DecodePlane(XcfStream* stream, uint8_t* plane, uint32_t step, uint32_t planeSize) {
  uint8_t staging[kLiteralChunk];
  int64_t remaining = planeSize;
  uint32_t written = 0;
  while (remaining > 0) {
    if (StreamDry(stream)) return;
    const uint8_t opcode = ReadByte(stream);
    if (opcode <= 127) {
      const uint32_t length = opcode == 127 ? ReadLength(stream) : uint32_t{opcode} + 1;
      remaining -= length;
      const uint8_t value = ReadByte(stream);
      if (remaining < 0) return;
      FillPlane(plane + static_cast<size_t>(written) * step, step, length, value);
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
      if (remaining < 0) return;
    }
  }
}

// Decodes one tile by the file's compression into its 8-bit pixels: newer
// files with wider components decode into `scratch` first and are converted.
// Returns the tile's result, -1 when nothing was read (an unknown
// compression: the tile stays zero), or 2 when memory ran out.
int32_t DecodeTile(XcfStream* stream, XcfTile* tile, const TileFormat& format, uint8_t* scratch) {
  XcfTile stored = *tile;
  if (format.storedBpp != tile->bpp) {
    stored.bpp = format.storedBpp;
    stored.size = tile->width * tile->height * format.storedBpp;
    stored.data = scratch;
    memset(scratch, 0, stored.size);
  }
  int32_t result = -1;
  if (format.compression == 0) {
    SeekTo(stream, stored.offset);
    ReadBytes(stream, stored.data, static_cast<int32_t>(stored.size));
    result = stream->failed ? kErrTileData : kOk;
  } else if (format.compression == 1) {
    result = DecodeRleTile(stream, &stored);
  } else if (format.compression == 2 && format.zlib) {
    result = DecodeZlibTile(stream, stored.offset, stored.data, stored.size, kMaxZlibTileBytesPerPixel * format.storedBpp);
  }
  if (result == kErrNoMemory) return result;
  if (result >= 0 || stored.data != tile->data) {
    ConvertComponentsTo8Bit(stored.data, tile->width * tile->height, tile->bpp, format.alphaLast, format.plane,
                            format.precision);
    if (stored.data != tile->data) memcpy(tile->data, stored.data, tile->size);
  }
  return result;
}

int32_t LoadLevel(XcfLevel* level, uint32_t bpp, const TileFormat& format, XcfStream* stream, uint8_t* scratch,
                  int32_t* result) {
  const uint64_t columns = TileColumns(*level);
  const uint64_t cells = columns * TileRows(*level);
  // The file lists the tiles it holds: allocate by that, not by the grid alone.
  const uint32_t tileCells = static_cast<uint32_t>(cells < level->tileCount ? cells : level->tileCount);
  XcfTile* tiles = static_cast<XcfTile*>(calloc(tileCells ? tileCells : 1, sizeof(XcfTile)));
  if (tiles == nullptr) return kErrNoMemory;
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
    return kErrNoMemory;
  }
  uint64_t at = 0;
  for (uint32_t c = 0; c < tileCells; ++c) {
    XcfTile& tile = tiles[c];
    tile.data = data + at;
    at += tile.size;
    const int32_t decoded = DecodeTile(stream, &tile, format, scratch);
    if (decoded == kErrNoMemory) {
      free(data);
      free(tiles);
      return kErrNoMemory;
    }
    if (decoded >= 0) *result = decoded;
  }
  level->tiles = tiles;
  level->tileData = data;
  level->tileCells = tileCells;
  level->loaded = 1;
  return kOk;
}

}  // namespace

int32_t DecodeRleTile(XcfStream* stream, XcfTile* tile) {
  SeekTo(stream, tile->offset);
  const uint32_t planeSize = tile->width * tile->height;
  for (uint32_t k = 0; k < tile->bpp; ++k) {
    if (StreamDry(stream)) break;
    DecodePlane(stream, tile->data + k, tile->bpp, planeSize);
  }
  return stream->failed ? kErrTileData : kOk;
}

TileFormat LegacyTileFormat(const XcfHierarchy& hierarchy, uint32_t compression) {
  return TileFormat{compression, 0, hierarchy.bpp, LegacyPrecision(), false, false};
}

int32_t LoadHierarchyTiles(XcfHierarchy* hierarchy, uint32_t compression, XcfStream* stream) {
  return LoadHierarchyTilesAs(hierarchy, LegacyTileFormat(*hierarchy, compression), stream);
}

int32_t LoadHierarchyTilesAs(XcfHierarchy* hierarchy, const TileFormat& format, XcfStream* stream) {
  if (hierarchy->bpp > kMaxTileBpp || format.storedBpp > kMaxStoredBpp) return kErrTileData;
  // A tile of wider components is decoded here before it is converted.
  uint8_t* scratch = nullptr;
  if (format.storedBpp != hierarchy->bpp) {
    scratch = static_cast<uint8_t*>(calloc(kTileSize * kTileSize, format.storedBpp));
    if (scratch == nullptr) return kErrNoMemory;
  }
  int32_t result = kOk;
  for (uint32_t i = 0; i < hierarchy->levelCount; ++i) {
    XcfLevel* level = &hierarchy->levels[i];
    if (level->tileOffsets == nullptr || level->loaded) continue;
    if (LoadLevel(level, hierarchy->bpp, format, stream, scratch, &result) != kOk) {
      free(scratch);
      return kErrNoMemory;
    }
  }
  free(scratch);
  return result;
}
