// SPDX-License-Identifier: MIT
// Tile loading and RLE decoding: the grid, the opcodes, damaged tile data, and
// what a hostile level costs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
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

// Raw tiles of a level laid out one after the other from offset 0, tile c
// filled with the byte c + 1.
struct RawGrid {
  // The tiles' bytes without gaps, in the order of offsets.
  Bytes file;
  // Where each tile starts in file, row of tiles by row of tiles, left to right.
  std::vector<uint32_t> offsets;
};
// For 130 x 70 at one byte per pixel the tiles take 4096, 4096, 128, 384, 384 and 12 bytes, so the
// offsets are 0, 4096, 8192, 8320, 8704 and 9088.
RawGrid RawTilesOfLevel(uint32_t width, uint32_t height, uint32_t bpp) {
  RawGrid grid;
  uint8_t value = 1;
  for (uint32_t ty = 0; ty < height; ty += 64) {
    for (uint32_t tx = 0; tx < width; tx += 64) {
      // The last column and row take what is left: 130 wide gives 64, 64 and 2.
      const uint32_t tw = width - tx < 64 ? width - tx : 64;
      const uint32_t th = height - ty < 64 ? height - ty : 64;
      grid.offsets.push_back(static_cast<uint32_t>(grid.file.size()));
      grid.file.insert(grid.file.end(), static_cast<size_t>(tw) * th * bpp, value++);
    }
  }
  return grid;
}

// An image of the given size and compression, no layers yet.
XcfSpec ImageSpec(uint32_t width, uint32_t height, uint8_t compression) {
  XcfSpec fixture;
  fixture.width = width;
  fixture.height = height;
  fixture.properties = {CompressionProp(compression)};
  return fixture;
}

Bytes Repeat(uint8_t value, size_t count) { return Bytes(count, value); }

// `count` two-byte pixels a b.
Bytes Pairs(uint8_t a, uint8_t b, size_t count) {
  Bytes out;
  for (size_t i = 0; i < count; ++i) out.insert(out.end(), {a, b});
  return out;
}

}  // namespace

TEST(TileGrid, EdgeTilesTakeTheRemainderAndRowsAreCutAcrossThem) {
  const RawGrid grid = RawTilesOfLevel(130, 70, 1);
  TileLevel f(grid.file, 130, 70, 1, grid.offsets);
  ASSERT_EQ(HostCodeFor(LoadHierarchyTiles(&f.hierarchy, 0, &f.stream)), kOk);
  const XcfLevel& level = f.level();
  ASSERT_EQ(level.loaded, true);
  ASSERT_EQ(level.tileCells, 6u);
  // Cells run row by row. The third column is 130 - 128 = 2 wide and the second row 70 - 64 = 6
  // high.
  const uint32_t widths[] = {64, 64, 2, 64, 64, 2};
  const uint32_t heights[] = {64, 64, 64, 6, 6, 6};
  for (uint32_t c = 0; c < 6; ++c) {
    EXPECT_EQ(level.tiles[c].width, widths[c]) << c;
    EXPECT_EQ(level.tiles[c].height, heights[c]) << c;
    EXPECT_EQ(level.tiles[c].size, widths[c] * heights[c]) << c;
    EXPECT_EQ(level.tiles[c].offset, grid.offsets[c]) << c;
  }
  const Bytes top = Concat({Repeat(1, 64), Repeat(2, 64), Repeat(3, 2)});
  const Bytes bottom = Concat({Repeat(4, 64), Repeat(5, 64), Repeat(6, 2)});
  EXPECT_EQ(f.Row(0, 130), top);
  EXPECT_EQ(f.Row(63, 130), top);
  EXPECT_EQ(f.Row(64, 130), bottom);
  EXPECT_EQ(f.Row(69, 130), bottom);
  // Fewer pixels than the level is wide: the row stops inside a tile.
  EXPECT_EQ(f.Row(69, 100), Concat({Repeat(4, 64), Repeat(5, 36)}));
}

// At an exact multiple the remainder is 0, which must mean a full 64 and not an empty tile.
TEST(TileGrid, ExactMultiplesHaveNoEdgeTiles) {
  const RawGrid grid = RawTilesOfLevel(128, 64, 4);
  TileLevel f(grid.file, 128, 64, 4, grid.offsets);
  ASSERT_EQ(HostCodeFor(LoadHierarchyTiles(&f.hierarchy, 0, &f.stream)), kOk);
  ASSERT_EQ(f.level().tileCells, 2u);
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(f.level().tiles[c].width, 64u);
    EXPECT_EQ(f.level().tiles[c].height, 64u);
    EXPECT_EQ(f.level().tiles[c].size, 64u * 64u * 4u);
  }
  EXPECT_EQ(f.Row(63, 128), Concat({Repeat(1, 256), Repeat(2, 256)}));
}

// Room behind the tile in which an overrun shows. The longest opcode here that goes past its plane
// is the literal of 10.
constexpr size_t kGuard = 64;

struct RleCase {
  const char* name;
  uint32_t width, height, bpp;
  // One plane after the other: first byte 0 of each pixel, then byte 1, and so on. Each plane is
  // width * height values long.
  Bytes encoded;
  Bytes expected;  // the tile's data, interleaved
  // Expects both the tile-data code and the stream's failed flag. An opcode longer than its plane
  // is not such a failure.
  bool failed;     // the data ends before the tile does
};

// Opcodes 0 to 126 repeat the next byte n + 1 times, and 129 to 255 copy 256 - n bytes. 127 is a
// run and 128 a literal with a 16-bit length, high byte first. In the first case 0x03 0x0A sets
// byte 0 of four pixels, 0x03 0x14 byte 1 and 0x03 0x1E byte 2.
TEST(RleTile, DecodesOpcodesPlaneByPlane) {
  // 0xF6 is 246, a literal of 256 - 246 = 10 bytes. The six that do not fit must still be
  // consumed, or the next plane would take them for opcodes.
  Bytes literal10 = {0xF6};
  for (uint8_t b = 0x10; b < 0x1A; ++b) literal10.push_back(b);
  // Runs and literals that are too long behave differently. A run of 4 with 3 places left writes
  // none of them and ends the plane, leaving zeros; a literal of 10 with 4 left writes those 4.
  // Either way the following opcode belongs to the next plane.
  const RleCase cases[] = {
      {"three planes of short runs", 2, 2, 3, {0x03, 0x0A, 0x03, 0x14, 0x03, 0x1E},
       {0x0A, 0x14, 0x1E, 0x0A, 0x14, 0x1E, 0x0A, 0x14, 0x1E, 0x0A, 0x14, 0x1E}, false},
      {"long run", 5, 1, 1, {0x7F, 0x00, 0x05, 0x5A}, Repeat(0x5A, 5), false},
      {"long literal", 3, 1, 1, {0x80, 0x00, 0x03, 0xA1, 0xB2, 0xC3}, {0xA1, 0xB2, 0xC3}, false},
      {"short literal", 3, 1, 1, {0xFD, 0x01, 0x02, 0x03}, {0x01, 0x02, 0x03}, false},
      {"long run of 0 reads its value and writes nothing", 2, 1, 1, {0x7F, 0x00, 0x00, 0x99, 0x01, 0x42},
       {0x42, 0x42}, false},
      {"long literal of 0 writes nothing", 2, 2, 1, {0x80, 0x00, 0x00, 0x03, 0x05}, Repeat(0x05, 4), false},
      {"a run exactly filling the plane", 2, 2, 2, {0x00, 0x01, 0x02, 0x07, 0x03, 0x09},
       {0x01, 0x09, 0x07, 0x09, 0x07, 0x09, 0x07, 0x09}, false},
      {"a run one byte longer writes nothing and ends the plane", 2, 2, 2, {0x00, 0x01, 0x03, 0x07, 0x03, 0x09},
       {0x01, 0x09, 0x00, 0x09, 0x00, 0x09, 0x00, 0x09}, false},
      {"a literal of 10 with 4 left: 10 consumed, 4 written", 2, 2, 2, Concat({literal10, {0x03, 0x55}}),
       {0x10, 0x55, 0x11, 0x55, 0x12, 0x55, 0x13, 0x55}, false},
      {"data ends in the middle of a plane", 4, 4, 2, {0x0F, 0x33, 0x03, 0x44},
       Concat({Pairs(0x33, 0x44, 4), Pairs(0x33, 0x00, 12)}), true},
      {"data ends inside a literal", 4, 1, 1, {0xFC, 0x01, 0x02}, {0x01, 0x02, 0x00, 0x00}, true},
      {"data ends after a long-run opcode", 4, 1, 1, {0x7F}, Repeat(0, 4), true},
  };
  for (const RleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The tile's data starts behind some bytes that are not its own.
    const Bytes file = Concat({Repeat(0xEE, 16), c.encoded});
    TileLevel f(file, c.width, c.height, c.bpp, {16});
    // Offset 16 points past the filler. Read as an opcode, 0xEE would start a literal of 18 bytes,
    // so a decode from the wrong place does not go unnoticed.
    XcfTile tile{c.width, c.height, 16, c.bpp, c.width * c.height * c.bpp, nullptr};
    // Guard bytes behind the tile catch a write beyond it.
    Bytes data(tile.size + kGuard, 0xCD);
    // The tile starts as zeros, so a byte that no opcode writes is expected back as 0.
    memset(data.data(), 0, tile.size);
    tile.data = data.data();
    const int32_t result = HostCodeFor(DecodeRleTile(&f.stream, &tile));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + tile.size), c.expected);
    EXPECT_EQ(Bytes(data.begin() + tile.size, data.end()), Repeat(0xCD, kGuard));
    EXPECT_EQ(result, c.failed ? kErrTileData : kOk);
    EXPECT_EQ(f.stream.failed, c.failed);
    EXPECT_EQ(f.stream.failed, c.failed);
  }
}

TEST(RleTile, LongLiteralAcrossStagingChunks) {
  // 3000 literal bytes (staged 1024, 1024, 952) then a run filling the plane.
  Bytes literal;
  // The i / 256 term makes the staged chunks differ: byte 0 is 0 and byte 1024 is 4, so a chunk
  // repeated or put in the wrong place shows.
  for (int i = 0; i < 3000; ++i) literal.push_back(static_cast<uint8_t>(i * 7 + i / 256));
  // 0x0BB8 is 3000 and 0x0448 is 1096, together the 4096 pixels of the tile.
  const Bytes encoded = Concat({{0x80, 0x0B, 0xB8}, literal, {0x7F, 0x04, 0x48, 0xEE}});
  TileLevel f(encoded, 64, 64, 1, {0});
  ASSERT_EQ(HostCodeFor(LoadHierarchyTiles(&f.hierarchy, 1, &f.stream)), kOk);
  // The tile's 64 lines, as rows cut from the level.
  Bytes tile;
  for (uint32_t y = 0; y < 64; ++y) {
    const Bytes line = f.Row(y, 64);
    tile.insert(tile.end(), line.begin(), line.end());
  }
  EXPECT_EQ(Bytes(tile.begin(), tile.begin() + 3000), literal);
  EXPECT_EQ(Bytes(tile.begin() + 3000, tile.end()), Repeat(0xEE, 1096));
}

TEST(RleTile, DataCutShortStopsAskingTheHost) {
  // A 64x64 RGBA tile whose data stops after one opcode: the rest reads as
  // zero without a read per missing byte.
  TileLevel f({0x7F, 0x10, 0x00, 0x21}, 64, 64, 4, {0});
  XcfTile tile{64, 64, 0, 4, 64 * 64 * 4, nullptr};
  Bytes data(tile.size, 0);
  tile.data = data.data();
  EXPECT_EQ(HostCodeFor(DecodeRleTile(&f.stream, &tile)), kErrTileData);
  // The long run of 0x1000 is 4096 bytes, exactly the first plane, so byte 0 of each pixel is 0x21
  // and the other three planes have no data.
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i], i % 4 == 0 ? 0x21 : 0) << i;
  // One read gets the four bytes and one more finds the end, although 12288 bytes are missing.
  EXPECT_LE(f.host.CountIo(HostIo::kRead), 2);
}

TEST(RleTile, EveryLoadedTileMatchesItsEncodedPixels) {
  // The builder's own encoder against the decoder, over a grid with edge tiles.
  const Bytes pixels = PatternPixels(130, 70, 3, 7);
  XcfSpec fixture = ImageSpec(130, 70, 1);
  fixture.layers.push_back(MakeLayer(130, 70, kTypeRgb, pixels, Encoding::kRle));
  FakeHost host(BuildXcf(fixture));
  host.params.objectNumber = 2;
  // No describe comes first: deliver parses the file itself when the block has no document yet,
  // then loads the layer's tiles.
  ASSERT_EQ(host.Entry(kSelectorDeliver), 1) << host.params.errorCode;
  const XcfLevel& level = DocumentOf(&host.params)->layers[0].hierarchy.levels[0];
  ASSERT_EQ(level.tileCells, 6u);
  for (uint32_t y = 0; y < 70; ++y) {
    Bytes row(130 * 3);
    AssembleRow(&DocumentOf(&host.params)->layers[0].hierarchy, y, 130, row.data());
    ASSERT_EQ(row, Bytes(pixels.begin() + y * 390, pixels.begin() + (y + 1) * 390)) << y;
  }
  // level points into the document, so the release has to come after its last use.
  host.Entry(kSelectorRelease);
}

TEST(TileLoading, OtherCompressionsLeaveZerosWithoutReading) {
  for (uint32_t compression : {2u, 3u, 255u}) {
    const RawGrid grid = RawTilesOfLevel(70, 10, 2);
    TileLevel f(grid.file, 70, 10, 2, grid.offsets);
    EXPECT_EQ(HostCodeFor(LoadHierarchyTiles(&f.hierarchy, compression, &f.stream)), kOk) << compression;
    EXPECT_EQ(f.level().loaded, true);
    // The tiles in the file hold 1 and 2, so zeros show that their bytes were not used. An
    // unsupported compression counts as loaded and not as an error.
    EXPECT_EQ(f.Row(9, 70), Repeat(0, 140)) << compression;
    EXPECT_EQ(f.host.CountIo(HostIo::kRead), 0) << compression;
  }
}

TEST(TileLoading, MissingTilesReadAsZero) {
  // 130x70 has six cells; the file lists four.
  RawGrid grid = RawTilesOfLevel(130, 70, 1);
  // The file still holds all six tiles; it is the list of offsets that decides what exists.
  grid.offsets.resize(4);
  TileLevel f(grid.file, 130, 70, 1, grid.offsets);
  ASSERT_EQ(HostCodeFor(LoadHierarchyTiles(&f.hierarchy, 0, &f.stream)), kOk);
  EXPECT_EQ(f.level().tileCells, 4u);
  EXPECT_EQ(f.Row(0, 130), Concat({Repeat(1, 64), Repeat(2, 64), Repeat(3, 2)}));
  // Cell 3 is the first of the second row. Cells 4 and 5 are not listed, so their 64 + 2 pixels
  // are zero.
  EXPECT_EQ(f.Row(65, 130), Concat({Repeat(4, 64), Repeat(0, 66)}));
  // Lines and columns beyond the level.
  EXPECT_EQ(f.Row(70, 130), Repeat(0, 130));
  EXPECT_EQ(f.Row(0, 140), Concat({Repeat(1, 64), Repeat(2, 64), Repeat(3, 2), Repeat(0, 10)}));
}

TEST(TileLoading, AHugeGridIsAllocatedByTheOffsetsListed) {
  const RawGrid grid = RawTilesOfLevel(128, 64, 1);
  // This size means 2^26 columns and as many rows of tiles. The cells must be bounded by the two
  // offsets listed, as the full grid could not be allocated.
  TileLevel f(grid.file, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, grid.offsets);
  ASSERT_EQ(HostCodeFor(LoadHierarchyTiles(&f.hierarchy, 0, &f.stream)), kOk);
  EXPECT_EQ(f.level().tileCells, 2u);
  EXPECT_EQ(f.Row(0, 200), Concat({Repeat(1, 64), Repeat(2, 64), Repeat(0, 72)}));
  EXPECT_EQ(f.Row(64, 10), Repeat(0, 10));
}

TEST(TileLoading, NoLevelOrNoOffsetsGivesZeroRows) {
  TileLevel f({}, 10, 10, 1, {});
  EXPECT_EQ(HostCodeFor(LoadHierarchyTiles(&f.hierarchy, 0, &f.stream)), kOk);
  // With nothing to load the call succeeds but does not mark the level as loaded.
  EXPECT_EQ(f.level().loaded, false);
  EXPECT_EQ(f.Row(0, 10), Repeat(0, 10));
  XcfHierarchy empty{};
  // The row's length in bytes is pixels times bpp, so bpp is needed even without levels. The 0xAB
  // filling shows that the zeros are really written.
  empty.bpp = 1;
  Bytes row(10, 0xAB);
  AssembleRow(&empty, 0, 10, row.data());
  EXPECT_EQ(row, Repeat(0, 10));
}

TEST(TileLoading, EveryListedLevelIsLoadedOnce) {
  const RawGrid grid = RawTilesOfLevel(10, 10, 1);
  TileLevel f(grid.file, 10, 10, 1, grid.offsets);
  // A second level, 5x5, sharing the first tile's bytes.
  XcfLevel* levels = static_cast<XcfLevel*>(calloc(2, sizeof(XcfLevel)));
  // A shallow copy: the offsets now belong to the new array, so below only the old array itself is
  // freed and not what it points to.
  levels[0] = f.hierarchy.levels[0];
  levels[1].width = 5;
  levels[1].height = 5;
  levels[1].tileCount = 1;
  // calloc leaves the one offset at 0, the start of the first tile. The 5 x 5 level uses the first
  // 25 of its bytes.
  levels[1].tileOffsets = static_cast<uint32_t*>(calloc(1, sizeof(uint32_t)));
  free(f.hierarchy.levels);
  f.hierarchy.levels = levels;
  f.hierarchy.levelCount = 2;
  ASSERT_EQ(HostCodeFor(LoadHierarchyTiles(&f.hierarchy, 0, &f.stream)), kOk);
  EXPECT_EQ(levels[0].loaded, true);
  EXPECT_EQ(levels[1].loaded, true);
  EXPECT_EQ(levels[1].tiles[0].width, 5u);
  f.host.ClearLogs();
  EXPECT_EQ(HostCodeFor(LoadHierarchyTiles(&f.hierarchy, 0, &f.stream)), kOk);
  // The loaded flags of both levels make a second call return without touching the host.
  EXPECT_TRUE(f.host.io.empty());
}

TEST(TileLoading, ARawTileCutShortIsZeroBehindTheCutAndStaysLoaded) {
  const RawGrid grid = RawTilesOfLevel(64, 2, 1);  // one 128-byte tile
  const Bytes cut(grid.file.begin(), grid.file.begin() + 100);
  TileLevel f(cut, 64, 2, 1, grid.offsets);
  // The error is reported by this one call, so the caller has to act on it now.
  EXPECT_EQ(HostCodeFor(LoadHierarchyTiles(&f.hierarchy, 0, &f.stream)), kErrTileData);
  EXPECT_EQ(f.stream.failed, true);
  EXPECT_EQ(f.Row(1, 64), Concat({Repeat(1, 36), Repeat(0, 28)}));
  // Loaded all the same: the next load reads nothing and succeeds.
  f.host.ClearLogs();
  EXPECT_EQ(HostCodeFor(LoadHierarchyTiles(&f.hierarchy, 0, &f.stream)), kOk);
  EXPECT_TRUE(f.host.io.empty());
}

TEST(TileLoading, MoreThanFourBytesPerPixelIsRefusedUnread) {
  TileLevel f(Repeat(1, 64), 4, 4, 5, {0});
  EXPECT_EQ(HostCodeFor(LoadHierarchyTiles(&f.hierarchy, 0, &f.stream)), kErrTileData);
  // Unlike a tile cut short, a refused level is not marked as loaded, and the refusal comes before
  // the first seek.
  EXPECT_EQ(f.level().loaded, false);
  EXPECT_TRUE(f.host.io.empty());
}

// Through the entry point: what a layer's tile layout must be to import.
namespace {

// One RGBA layer whose only level ends the file, so a cut in its last tile
// leaves the structure readable.
Bytes RgbaFile(uint32_t width, uint32_t height, Encoding encoding, uint8_t compression) {
  XcfSpec fixture = ImageSpec(width, height, compression);
  fixture.layers.push_back(MakeLayer(width, height, kTypeRgba, PatternPixels(width, height, 4, 3), encoding));
  // Drops any smaller levels before the file is laid out; their structure would otherwise come
  // after the pixels and be lost in a cut.
  fixture.layers[0].hierarchy.levels.resize(1);
  return BuildXcf(fixture);
}

// Clears the log first, so that counts and rows belong to this one delivery. The result is 1 on
// success and 0 on failure, with the reason in errorCode. The document stays on the block for a
// later import.
int32_t Import(FakeHost& host, int32_t objectNumber) {
  host.params.objectNumber = objectNumber;
  host.ClearLogs();
  return host.Entry(kSelectorDeliver);
}

}  // namespace

TEST(TileLayout, BytesPerPixelThatCannotBeTheObjectsFailWith9) {
  struct Case {
    const char* name;
    // The type settles how many bytes a pixel must have: RGB 3, RGBA 4, GRAY and INDEXED 1, each
    // of the latter one more with alpha. Channel cases do not use it.
    uint32_t layerType;
    uint32_t hierarchyBpp;
    bool channel;
  };
  const Case cases[] = {
      {"RGB layer, bpp 0", kTypeRgb, 0, false},        {"RGB layer, bpp 5", kTypeRgb, 5, false},
      {"RGB layer, bpp 4", kTypeRgb, 4, false},        {"RGBA layer, bpp 3", kTypeRgba, 3, false},
      {"GRAY layer, bpp 2", kTypeGray, 2, false},      {"GRAYA layer, bpp 1", kTypeGraya, 1, false},
      {"INDEXED layer, bpp 3", kTypeIndexed, 3, false}, {"INDEXEDA layer, bpp 4", kTypeIndexeda, 4, false},
      {"channel, bpp 0", 0, 0, true},                   {"channel, bpp 5", 0, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XcfSpec fixture = ImageSpec(8, 8, 0);
    // Object 1 is the whole image and layers come before channels. With no layer in the file, the
    // channel is object 2 as well.
    int32_t object = 2;
    if (c.channel) {
      fixture.channels.push_back(MakeChannel(8, 8, PatternPixels(8, 8, 1), Encoding::kRaw));
      fixture.channels[0].hierarchy.bpp = c.hierarchyBpp;
    } else {
      fixture.layers.push_back(MakeLayer(8, 8, c.layerType, PatternPixels(8, 8, 4), Encoding::kRaw));
      // Changed after the layer is built, so the declared number is what is wrong while the tiles
      // keep their real data.
      fixture.layers[0].hierarchy.bpp = c.hierarchyBpp;
    }
    FakeHost host(BuildXcf(fixture));
    EXPECT_EQ(Import(host, object), 0);
    EXPECT_EQ(host.params.errorCode, kErrTileData);
    // The check has to come before the first row is handed over, so the host does not get part of
    // a picture.
    EXPECT_TRUE(host.RowCalls().empty());
    host.Entry(kSelectorRelease);
  }
}

TEST(TileImport, TheSecondObjectOfALayerReadsNoTileData) {
  FakeHost host(RgbaFile(130, 70, Encoding::kRle, 1));
  ASSERT_EQ(Import(host, 2), 1) << host.params.errorCode;
  // Has to be taken now, as the next Import clears the log. It covers the parse and the tiles.
  const int firstReads = host.CountIo(HostIo::kRead);
  // Object 3 is the transparency of the same layer. Both objects share one hierarchy, so its tiles
  // are already in memory.
  ASSERT_EQ(Import(host, 3), 1) << host.params.errorCode;
  // Only the stream's set-up: open and position at 0.
  EXPECT_GT(firstReads, 2);
  EXPECT_EQ(host.CountIo(HostIo::kRead), 2);
  EXPECT_EQ(host.RowCalls().size(), 70u);
  ASSERT_EQ(Import(host, 2), 1);
  EXPECT_EQ(host.CountIo(HostIo::kRead), 2);
  host.Entry(kSelectorRelease);
}

TEST(TileImport, TruncatedTileDataFailsWith9AndCostsNoMoreThanAGoodFile) {
  for (Encoding encoding : {Encoding::kRle, Encoding::kRaw}) {
    const uint8_t compression = encoding == Encoding::kRle ? 1 : 0;
    const Bytes good = RgbaFile(130, 70, encoding, compression);
    FakeHost goodHost(good);
    ASSERT_EQ(Import(goodHost, 2), 1);
    const int goodReads = goodHost.CountIo(HostIo::kRead);

    // Cut in the middle of the last tile's data: the structure still parses.
    const XcfImage* image = DocumentOf(&goodHost.params);
    // Cell 5 is the last of the 3 x 2 grid. The offset is copied out while goodHost still owns the
    // document.
    const uint32_t lastTile = image->layers[0].hierarchy.levels[0].tileOffsets[5];
    // Keeps 7 bytes of the last tile, which for raw data would be 2 x 6 pixels of 4 bytes, 48 in
    // all.
    const Bytes cut(good.begin(), good.begin() + lastTile + 7);
    FakeHost cutHost(cut);
    EXPECT_EQ(Import(cutHost, 2), 0);
    EXPECT_EQ(cutHost.params.errorCode, kErrTileData);
    EXPECT_TRUE(cutHost.RowCalls().empty());
    // The one read allowed on top is the one that finds the end of the file.
    EXPECT_LE(cutHost.CountIo(HostIo::kRead), goodReads + 1);
    // The failed level stays loaded: the transparency imports its zeros.
    EXPECT_EQ(Import(cutHost, 3), 1);
    EXPECT_EQ(cutHost.RowCalls().size(), 70u);
    goodHost.Entry(kSelectorRelease);
    cutHost.Entry(kSelectorRelease);
  }
}

TEST(TileImport, CompressionTwoOrThreeImportsZerosWithoutReadingTiles) {
  for (uint8_t compression : {2, 3}) {
    SCOPED_TRACE(static_cast<int>(compression));
    // The tiles hold real RLE data and only the declared compression differs, so zeros in the rows
    // cannot come from the file.
    FakeHost host(RgbaFile(70, 5, Encoding::kRle, compression));
    host.params.objectNumber = 1;
    ASSERT_EQ(host.Entry(kSelectorDescribe), 1);  // parsed before the reads are counted
    for (int32_t object : {2, 3}) {
      ASSERT_EQ(Import(host, object), 1) << host.params.errorCode;
      EXPECT_EQ(host.CountIo(HostIo::kRead), 2);  // the stream's set-up only
      const auto rows = host.RowCalls();
      ASSERT_EQ(rows.size(), 5u);
      // The colour object has three bytes per pixel, 70 * 3 = 210 a row; the transparency has one,
      // so 70.
      for (const RowCall& row : rows) EXPECT_EQ(row.bytes, Bytes(object == 2 ? 210 : 70, 0));
    }
    host.Entry(kSelectorRelease);
  }
}
