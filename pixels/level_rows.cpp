// SPDX-License-Identifier: MIT
#include "pixels/level_rows.h"

#include <cstdlib>
#include <cstring>

namespace xcf {

namespace {

// Each band line has room behind its pixels for the 4 bytes a line's
// interleave may write past them.
constexpr uint64_t kLineSlack = 16;

bool HoldsKeptTiles(const XcfLevel& level) {
  for (uint32_t c = 0; c < level.tileCells; ++c) {
    if (level.tiles[c].form != kTilePixels) return true;
  }
  return false;
}

// Pixels of the level's largest tile: scratch enough for every one.
uint32_t LargestTile(const XcfLevel& level) {
  const uint32_t width = level.width < kTileSize ? level.width : kTileSize;
  const uint32_t height = level.height < kTileSize ? level.height : kTileSize;
  return width * height;
}

uint32_t PlanesTaken(PixelConversion conversion) {
  switch (conversion) {
    case PixelConversion::kRgbaToBgr:
      return 0x7u;
    case PixelConversion::kAlphaOfFour:
      return 0x8u;
    case PixelConversion::kFirstOfTwo:
      return 0x1u;
    case PixelConversion::kSecondOfTwo:
      return 0x2u;
    default:
      return kEveryPlane;
  }
}

}  // namespace

Status LevelRows::Prepare(const XcfHierarchy* hierarchy, uint32_t pixelCount, PixelConversion conversion) {
  bpp_ = hierarchy->bpp;
  pixelCount_ = pixelCount;
  conversion_ = conversion;
  outBpp_ = ConvertedBytesPerPixel(conversion, bpp_);
  planes_ = PlanesTaken(conversion);
  const XcfLevel* level = hierarchy->levelCount != 0 ? &hierarchy->levels[0] : nullptr;
  if (level == nullptr || !level->loaded) return Status::kOk;
  level_ = level;
  if (!HoldsKeptTiles(*level)) return Status::kOk;
  const uint64_t reach = (uint64_t{pixelCount} + kTileSize - 1) / kTileSize;
  uint64_t columns = TileColumns(*level);
  if (columns > reach) columns = reach;
  if (columns > level->tileCells) columns = level->tileCells;
  columns_ = columns;
  uint64_t pixels = columns * kTileSize;
  if (pixels > level->width) pixels = level->width;
  stride_ = pixels * outBpp_ + kLineSlack;
  if (!bandBuffer_.Allocate(static_cast<int64_t>(stride_ * kTileSize)) || !scratch_.Allocate(level->format.storedBpp, bpp_, LargestTile(*level))) {
    return Status::kNoMemory;
  }
  bandRows_ = bandBuffer_.bytes();
  return Status::kOk;
}

// One tile's converted lines at `at` in the band.
void LevelRows::PutTile(const XcfTile& tile, uint8_t* at) {
  if (DecodeKeptRleConverted(tile, level_->format, conversion_, at, stride_, &scratch_)) return;
  uint8_t* pixels = scratch_.pixels;
  if (tile.form == kTilePixels) {
    memcpy(pixels, tile.data, tile.size);
  } else {
    DecodeKeptTile(tile, level_->format, planes_, pixels, &scratch_);
  }
  ConvertPixels(conversion_, pixels, uint64_t{tile.width} * tile.height);
  const uint64_t lineBytes = uint64_t{tile.width} * outBpp_;
  for (uint32_t line = 0; line < tile.height; ++line) memcpy(at + line * stride_, pixels + line * lineBytes, lineBytes);
}

void LevelRows::DecodeBand(uint64_t band) {
  const uint64_t first = band * TileColumns(*level_);
  uint64_t x = 0;
  for (uint64_t column = 0; column < columns_; ++column) {
    const uint64_t cell = first + column;
    if (cell >= level_->tileCells) break;
    const XcfTile& tile = level_->tiles[cell];
    PutTile(tile, bandRows_ + x * outBpp_);
    x += tile.width;
  }
  band_ = band;
  filled_ = x;
}

void LevelRows::CutFromTiles(uint32_t y, uint8_t* row) const {
  uint64_t done = 0;
  if (level_ != nullptr && y < level_->height) {
    const uint64_t columns = TileColumns(*level_);
    const uint64_t first = uint64_t{y / kTileSize} * columns;
    const uint32_t line = y % kTileSize;
    for (uint64_t column = 0; column < columns && done < pixelCount_; ++column) {
      const uint64_t cell = first + column;
      if (cell >= level_->tileCells) break;
      const XcfTile& tile = level_->tiles[cell];
      const uint64_t n = pixelCount_ - done < tile.width ? pixelCount_ - done : tile.width;
      memcpy(row + done * bpp_, tile.data + uint64_t{line} * tile.width * bpp_, n * bpp_);
      done += n;
    }
  }
  if (done < pixelCount_) memset(row + done * bpp_, 0, (pixelCount_ - done) * bpp_);
  ConvertPixels(conversion_, row, pixelCount_);
}

void LevelRows::Cut(uint32_t y, uint8_t* row, const uint8_t** pixels) {
  if (pixels != nullptr) *pixels = row;
  if (bandRows_ == nullptr || y >= level_->height) {
    CutFromTiles(y, row);
    return;
  }
  const uint64_t band = y / kTileSize;
  if (band != band_) DecodeBand(band);
  const uint8_t* line = bandRows_ + (y % kTileSize) * stride_;
  if (pixels != nullptr && filled_ >= pixelCount_) {
    *pixels = line;
    return;
  }
  const uint64_t n = filled_ < pixelCount_ ? filled_ : pixelCount_;
  memcpy(row, line, n * outBpp_);
  if (n < pixelCount_) memset(row + n * outBpp_, 0, (pixelCount_ - n) * outBpp_);
}

}  // namespace xcf
