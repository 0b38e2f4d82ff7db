// SPDX-License-Identifier: MIT
// Run-length tiles kept as the bytes the load read: what is kept, and that
// rows decoded from it later are exactly the tiles the stream decoder makes,
// damaged data included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "filter/host_codes.h"
#include "filter/host_io.h"
#include "filter/teardown.h"
#include "pixels/deliver.h"
#include "pixels/tiles.h"
#include "tests/support/fake_host.h"
#include "tests/support/reader_fixtures.h"
#include "tests/support/xcf_builder.h"
#include "xcf/hierarchy.h"
#include "xcf/model.h"
#include "xcf/stream.h"

using namespace xcf;

namespace {

Bytes Repeat(uint8_t value, size_t count) { return Bytes(count, value); }

}  // namespace

TEST(KeptTiles, EachTileKeepsExactlyTheBytesItsDecoderRead) {
  const uint32_t width = 130, height = 70, bpp = 3;
  const Bytes pixels = PatternPixels(width, height, bpp, 5);
  const HierarchySpec fixture = MakeHierarchy(width, height, bpp, pixels, Encoding::kRle);
  Bytes file;
  std::vector<uint32_t> offsets;
  for (const Bytes& tile : fixture.levels[0].tiles) {
    offsets.push_back(static_cast<uint32_t>(file.size()));
    file.insert(file.end(), tile.begin(), tile.end());
  }
  TileLevel f(file, width, height, bpp, offsets);
  ASSERT_EQ(LoadHierarchyTiles(&f.hierarchy, 1, &f.stream), Status::kOk);
  ASSERT_EQ(f.level().tileCells, 6u);
  for (uint32_t c = 0; c < 6; ++c) {
    const XcfTile& tile = f.level().tiles[c];
    ASSERT_EQ(tile.form, kTileRle) << c;
    EXPECT_EQ(Bytes(tile.data, tile.data + tile.keptSize), fixture.levels[0].tiles[c]) << c;
  }
  EXPECT_EQ(f.Lines(), pixels);
  // Written tile after tile, the offsets tell what the tiles keep, all but the
  // last one's, which only its limit bounds.
  uint64_t kept = 0;
  for (uint32_t c = 0; c < 5; ++c) kept += f.level().tiles[c].keptSize;
  EXPECT_EQ(ExpectedKeptBytes(f.level().tiles, 6, UINT64_MAX), kept + KeptBytesLimit(f.level().tiles[5].size));
}

// What the pages faulted in ahead of a load cover.
TEST(KeptTiles, TheExpectedBytesFollowRisingOffsetsWithinEachTilesLimit) {
  const uint32_t size = 64 * 64 * 3;
  const uint64_t limit = KeptBytesLimit(size);
  const struct {
    const char* what;
    std::vector<uint32_t> offsets;
    uint64_t blockSize;
    uint64_t expected;
  } cases[] = {
      {"each tile up to the next, the last its limit", {100, 1100, 3100}, UINT64_MAX, 1000 + 2000 + limit},
      {"a gap wider than a tile's limit counts the limit", {100, 60100, 60110}, UINT64_MAX, limit + 10 + limit},
      {"offsets that go back tell nothing", {5000, 100, 9000}, UINT64_MAX, 0},
      {"an offset repeated tells nothing", {100, 100}, UINT64_MAX, 0},
      {"never more than the block", {100, 1100, 3100}, 2500, 2500},
      {"one tile: its limit", {100}, UINT64_MAX, limit},
      {"no tile", {}, UINT64_MAX, 0},
  };
  for (const auto& c : cases) {
    std::vector<XcfTile> tiles(c.offsets.size());
    for (size_t i = 0; i < tiles.size(); ++i) {
      tiles[i].offset = c.offsets[i];
      tiles[i].size = size;
    }
    EXPECT_EQ(ExpectedKeptBytes(tiles.data(), static_cast<uint32_t>(tiles.size()), c.blockSize), c.expected) << c.what;
  }
}

TEST(KeptTiles, RowsFromTheKeptBytesAreWhatTheStreamDecodes) {
  // Whole, cut inside a plane, cut inside a literal, cut after an opcode, and
  // cut before the last plane: the rows of a damaged tile are the zero-filled
  // tile the stream decoder leaves, which a second import delivers.
  const Bytes full = {0x0F, 0x33, 0x0F, 0x44, 0xF1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x0F, 0x66};
  for (size_t cut : {full.size(), size_t{3}, size_t{9}, size_t{4}, size_t{20}}) {
    SCOPED_TRACE(cut);
    const Bytes file = Concat({Repeat(0xEE, 8), Bytes(full.begin(), full.begin() + cut)});
    TileLevel f(file, 4, 4, 3, {8});
    EXPECT_EQ(LoadHierarchyTiles(&f.hierarchy, 1, &f.stream), cut == full.size() ? Status::kOk : Status::kBadTileData);
    EXPECT_EQ(f.Lines(), StreamDecodedTile(file, 8, 4, 4, 3));
  }
}

TEST(KeptTiles, ATileWhoseBytesOutgrowItsPixelsKeepsThePixels) {
  // 1000 long runs of length 0 (four bytes each, writing nothing) before the
  // run that fills the 64 x 1 plane.
  Bytes encoded;
  for (int i = 0; i < 1000; ++i) encoded.insert(encoded.end(), {0x7F, 0x00, 0x00, 0x11});
  encoded.insert(encoded.end(), {0x3F, 0x5A});
  TileLevel f(encoded, 64, 1, 1, {0});
  ASSERT_EQ(LoadHierarchyTiles(&f.hierarchy, 1, &f.stream), Status::kOk);
  EXPECT_EQ(f.level().tiles[0].form, kTilePixels);
  EXPECT_EQ(f.Lines(), Repeat(0x5A, 64));
}

// Through the entry point: a layer whose tile data is cut short fails with 9
// and no row; imported again, its colour and transparency are the rows of the
// tiles as the stream decoded them, from the bytes the first import kept.
TEST(KeptTiles, ADamagedLayerImportedAgainDeliversTheTilesAsDecoded) {
  const uint32_t width = 100, height = 30;  // two tiles, 64 and 36 pixels wide
  XcfSpec fixture;
  fixture.width = width;
  fixture.height = height;
  fixture.properties = {CompressionProp(1)};
  fixture.layers.push_back(MakeLayer(width, height, kTypeRgba, PatternPixels(width, height, 4, 9), Encoding::kRle));
  fixture.layers[0].hierarchy.levels.resize(1);  // the second tile ends the file
  Bytes file = BuildXcf(fixture);
  std::vector<uint32_t> offsets;
  {
    FakeHost probe(file);
    probe.params.objectNumber = 2;
    ASSERT_EQ(probe.Entry(kSelectorDescribe), 1);
    const XcfLevel& level = DocumentOf(&probe.params)->layers[0].hierarchy.levels[0];
    offsets.assign(level.tileOffsets, level.tileOffsets + level.tileCount);
  }
  ASSERT_EQ(offsets.size(), 2u);
  file.resize(file.size() - 300);
  const Bytes tiles[2] = {StreamDecodedTile(file, offsets[0], 64, height, 4),
                          StreamDecodedTile(file, offsets[1], 36, height, 4)};

  FakeHost host(file);
  for (int32_t object : {2, 3}) {
    SCOPED_TRACE(object);
    host.params.objectNumber = object;
    ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
    host.ClearLogs();
    if (object == 2) {
      EXPECT_NE(host.Entry(kSelectorDeliver), 1);
      EXPECT_EQ(host.params.errorCode, kErrTileData);
      EXPECT_TRUE(host.RowCalls().empty());
      host.ClearLogs();
    }
    ASSERT_EQ(host.Entry(kSelectorDeliver), 1);
    EXPECT_EQ(host.CountIo(HostIo::kRead), 2) << "the stream's opening and its seek to 0, no tile data";
    const std::vector<RowCall> rows = host.RowCalls();
    ASSERT_EQ(rows.size(), height);
    for (uint32_t y = 0; y < height; ++y) {
      Bytes expected;
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t tileWidth = x < 64 ? 64 : 36;
        const uint8_t* pixel = &tiles[x / 64][(y * tileWidth + x % 64) * 4];
        if (object == 2) {
          expected.insert(expected.end(), {pixel[2], pixel[1], pixel[0]});
        } else {
          expected.push_back(pixel[3]);
        }
      }
      ASSERT_EQ(rows[y].row, static_cast<int32_t>(height - 1 - y));
      ASSERT_EQ(rows[y].bytes, expected) << y;
    }
  }
}
