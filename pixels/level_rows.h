// SPDX-License-Identifier: MIT
// The rows of a hierarchy's first level, for one request. Tiles kept as the
// bytes their decoder read are decoded a band at a time (the tiles of one
// 64-line tile row, as far as the rows reach) into one buffer that every band
// reuses, laid out as 64 rows: a band's pixels are written once, while in
// cache, and each row is then one copy. Levels of tiles held as pixels have
// their rows cut from the tiles, as stored.
#pragma once

#include <cstdint>

#include "pixels/convert.h"
#include "pixels/tiles.h"
#include "xcf/buffer.h"
#include "xcf/model.h"

namespace xcf {

class LevelRows {
 public:
  LevelRows() = default;
  LevelRows(const LevelRows&) = delete;
  LevelRows& operator=(const LevelRows&) = delete;

  // Rows of `pixelCount` pixels, converted for the host by `conversion`; with
  // PixelConversion::kNone, the pixels as stored. kOk, or kNoMemory when the
  // band's buffer cannot be had.
  Status Prepare(const XcfHierarchy* hierarchy, uint32_t pixelCount, PixelConversion conversion);
  // Line y of the first level into `row`, which holds pixelCount x bpp
  // bytes; zero bytes where the level holds no such pixels (no level, a tile
  // the file does not list, a line or column beyond the level). The converted
  // pixels start the row; behind them, the row may hold anything. With
  // `pixels`, a line the band holds whole is not copied: *pixels points at it
  // in the band (valid until the next call), else at `row`.
  void Cut(uint32_t y, uint8_t* row, const uint8_t** pixels = nullptr);

 private:
  void DecodeBand(uint64_t band);
  void PutTile(const XcfTile& tile, uint8_t* at);
  void CutFromTiles(uint32_t y, uint8_t* row) const;

  const XcfLevel* level_ = nullptr;
  PixelConversion conversion_ = PixelConversion::kNone;
  uint32_t bpp_ = 0;
  uint32_t outBpp_ = 0;     // bytes of a converted pixel
  uint32_t pixelCount_ = 0;
  uint32_t planes_ = kEveryPlane;  // the planes the conversion takes
  uint64_t columns_ = 0;     // tile columns the rows reach
  uint64_t stride_ = 0;      // bytes of one line of the band
  uint64_t band_ = UINT64_MAX;  // the band decoded into `bandRows_`
  uint64_t filled_ = 0;      // pixels of each of its lines that tiles cover
  Buffer bandBuffer_;
  uint8_t* bandRows_ = nullptr;
  TileScratch scratch_;
};

}  // namespace xcf
