// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/reader_fixtures.h"
#include "xcf/hierarchy.h"

using namespace xcf;

namespace {

// ReadHierarchy over a file laid out in words, with the hierarchy at word 0.
// The host's calls during the read are kept in `host.io`.
struct HierarchyRead {
  explicit HierarchyRead(Bytes file) : s(std::move(file)) {
    SeekTo(&s.stream, 0);
    s.host.ClearLogs();
    result = HostCodeFor(ReadHierarchy(&s.stream, &hierarchy));
  }
  ~HierarchyRead() { FreeHierarchy(&hierarchy); }
  std::vector<uint32_t> Offsets(uint32_t level) const {
    const XcfLevel& l = hierarchy.levels[level];
    return l.tileOffsets == nullptr ? std::vector<uint32_t>{} : std::vector<uint32_t>(l.tileOffsets, l.tileOffsets + l.tileCount);
  }

  OpenStream s;
  XcfHierarchy hierarchy{};
  int32_t result;
};

std::string Seeks(const FakeHost& host) {
  std::string out;
  for (const HostIo& call : host.io) {
    if (call.kind != HostIo::kSeek) continue;
    if (!out.empty()) out += ' ';
    out += std::to_string(call.offset) + "," + std::to_string(call.origin);
  }
  return out;
}

TEST(Hierarchy, OneLevelWithItsTileOffsetsInFileOrder) {
  HierarchyRead read(Words({
      100, 70, 3,         // 0: width, height, bytes per pixel
      20, 0,              // 12: level offsets
      100, 70,            // 20: the level
      4000, 1000, 3000, 2000, 0,
  }));
  ASSERT_EQ(read.result, kOk);
  EXPECT_EQ(read.hierarchy.width, 100u);
  EXPECT_EQ(read.hierarchy.height, 70u);
  EXPECT_EQ(read.hierarchy.bpp, 3u);
  ASSERT_EQ(read.hierarchy.levelCount, 1u);
  const XcfLevel& level = read.hierarchy.levels[0];
  EXPECT_EQ(level.width, 100u);
  EXPECT_EQ(level.height, 70u);
  EXPECT_EQ(level.tileCount, 4u);
  EXPECT_EQ(read.Offsets(0), (std::vector<uint32_t>{4000, 1000, 3000, 2000}));
  EXPECT_EQ(level.loaded, false);
  EXPECT_EQ(level.tiles, nullptr) << "no pixel data is read here";
  EXPECT_EQ(read.s.stream.failed, false);
}

TEST(Hierarchy, EachListIsCountedThenReadAgainAfterASeekBack) {
  HierarchyRead read(Words({
      64, 64, 4,
      24, 40, 0,                 // 12: two levels
      64, 64, 9000, 0,           // 24: level 0, one tile
      32, 32, 0,                 // 40: level 1, no tiles
  }));
  ASSERT_EQ(read.result, kOk);
  // Tell at the level list; per level: back to its slot in the list, to the
  // level, Tell at its tile list, and back to that list when it has tiles.
  EXPECT_EQ(Seeks(read.s.host), "0,1 12,0 24,0 0,1 32,0 16,0 40,0 0,1");
}

TEST(Hierarchy, EveryLevelIsKeptAndEmptyTileListsGiveNoArray) {
  HierarchyRead read(Words({
      130, 70, 1,
      28, 64, 76, 0,                           // 12: three levels
      130, 70, 11, 12, 13, 14, 15, 16, 0,      // 28: level 0, six tiles
      65, 35, 0,                               // 64: level 1, empty
      32, 17, 0,                               // 76: level 2, empty
  }));
  ASSERT_EQ(read.result, kOk);
  ASSERT_EQ(read.hierarchy.levelCount, 3u);
  EXPECT_EQ(read.hierarchy.levels[0].tileCount, 6u);
  EXPECT_EQ(read.Offsets(0), (std::vector<uint32_t>{11, 12, 13, 14, 15, 16}));
  const uint32_t sizes[3][2] = {{130, 70}, {65, 35}, {32, 17}};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read.hierarchy.levels[i].width, sizes[i][0]) << i;
    EXPECT_EQ(read.hierarchy.levels[i].height, sizes[i][1]) << i;
  }
  for (uint32_t i = 1; i < 3; ++i) {
    EXPECT_EQ(read.hierarchy.levels[i].tileCount, 0u) << i;
    EXPECT_EQ(read.hierarchy.levels[i].tileOffsets, nullptr) << i;
  }
}

TEST(Hierarchy, AnEmptyLevelListGivesNoLevels) {
  HierarchyRead read(Words({64, 64, 3, 0}));
  EXPECT_EQ(read.result, kOk);
  EXPECT_EQ(read.hierarchy.levelCount, 0u);
  EXPECT_EQ(read.hierarchy.levels, nullptr);
  EXPECT_EQ(read.hierarchy.bpp, 3u);
}

TEST(Hierarchy, TheTileCountIsWhatTheFileListsNotWhatTheSizeCallsFor) {
  struct Case {
    uint32_t width, height, listed;
  } cases[] = {
      {65, 64, 2},                  // two tiles across, as it should be
      {64, 64, 1},
      {130, 70, 2},                 // the grid wants 6
      {1, 1, 5},                    // the grid wants 1
      {0xFFFFFFFF, 0xFFFFFFFF, 1},  // a grid that does not fit 32 bits
  };
  for (const Case& t : cases) {
    Bytes file = Words({t.width, t.height, 4, 20, 0, t.width, t.height});
    for (uint32_t i = 0; i < t.listed; ++i) file = Concat({file, U32(100 + i)});
    file = Concat({file, U32(0)});
    HierarchyRead read(file);
    EXPECT_EQ(read.result, kOk) << t.width << "x" << t.height;
    ASSERT_EQ(read.hierarchy.levelCount, 1u);
    EXPECT_EQ(read.hierarchy.levels[0].tileCount, t.listed) << t.width << "x" << t.height;
    EXPECT_EQ(read.hierarchy.levels[0].tileOffsets[t.listed - 1], 100 + t.listed - 1);
  }
}

TEST(Hierarchy, BytesPerPixelAreStoredAsRead) {
  for (const uint32_t bpp : {0u, 7u, 0xFFFFFFFFu}) {
    HierarchyRead read(Words({64, 64, bpp, 20, 0, 64, 64, 100, 0}));
    EXPECT_EQ(read.result, kOk);
    EXPECT_EQ(read.hierarchy.bpp, bpp);
  }
}

TEST(Hierarchy, AFileCutInsideATileListGives5WithTheOffsetsReadSoFar) {
  HierarchyRead read(Words({100, 70, 3, 20, 0, 100, 70, 4000, 1000}));  // two of four offsets, no 0
  EXPECT_EQ(read.result, kErrRowRefused);
  EXPECT_EQ(read.s.stream.failed, true);
  ASSERT_EQ(read.hierarchy.levelCount, 1u);
  EXPECT_EQ(read.hierarchy.levels[0].tileCount, 2u);
  // The failure is already set when the second pass begins, so it stores
  // nothing; the array still has the counted size.
  EXPECT_NE(read.hierarchy.levels[0].tileOffsets, nullptr);
}

TEST(Hierarchy, ListsAndLevelsRunningPastTheEndGive5) {
  const Bytes cases[] = {
      Words({100, 70}),                      // cut inside the header
      Words({100, 70, 3, 20}),               // cut inside the level list
      Words({100, 70, 3, 20, 5000, 0}),      // a level beyond the end
      Words({100, 70, 3, 20, 0, 100}),       // cut inside the level's size
      Words({100, 70, 3, 0x80000000u, 0}),   // a level offset the host cannot name
  };
  for (const Bytes& file : cases) {
    HierarchyRead read(file);
    EXPECT_EQ(read.result, kErrRowRefused) << file.size();
    EXPECT_EQ(read.s.stream.failed, true);
    for (uint32_t i = 0; i < read.hierarchy.levelCount; ++i) {
      EXPECT_EQ(read.hierarchy.levels[i].tileOffsets == nullptr, read.hierarchy.levels[i].tileCount == 0);
    }
  }
}

TEST(Hierarchy, ASeekIntoTheHierarchyThatFailedAlreadyGives5) {
  OpenStream s(Words({64, 64, 3, 0}));
  SeekTo(&s.stream, 1000);  // past the end: the parse's seek to the hierarchy
  SeekTo(&s.stream, 0);
  XcfHierarchy hierarchy{};
  EXPECT_EQ(HostCodeFor(ReadHierarchy(&s.stream, &hierarchy)), kErrRowRefused);
  FreeHierarchy(&hierarchy);
}

// Many levels pointing at one level with a long tile list: without a bound the
// reader would read levels x tiles words from a file of levels + tiles words.
Bytes SharedLevels(uint32_t levels, uint32_t tiles) {
  Bytes file = Words({64, 64, 3});
  const uint32_t level = 4 * (3 + levels + 1);
  for (uint32_t i = 0; i < levels; ++i) file = Concat({file, U32(level)});
  file = Concat({file, Words({0, 64, 64})});
  for (uint32_t t = 0; t < tiles; ++t) file = Concat({file, U32(1 + t)});
  return Concat({file, U32(0)});
}

TEST(Hierarchy, SharedLevelOffsetsStopWithACodeInsteadOfRunningAway) {
  HierarchyRead read(SharedLevels(3000, 3000));
  EXPECT_EQ(read.result, kErrRowRefused);
  EXPECT_EQ(read.s.stream.failed, true);
  // Work in proportion to the file's 6007 words, not 3000 x 3000: the budget
  // stops the tile lists, and the levels left over cost a few words each.
  EXPECT_LT(read.s.stream.wordsRead, 10 * 6007);
}

TEST(Hierarchy, AFewLevelsSharingOneAreReadNormally) {
  HierarchyRead read(SharedLevels(3, 50));
  EXPECT_EQ(read.result, kOk);
  ASSERT_EQ(read.hierarchy.levelCount, 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(read.hierarchy.levels[i].tileCount, 50u);
}

TEST(Hierarchy, LayersSharingOneHierarchyStopTheParseWithACode) {
  // 2000 layer offsets to one layer whose hierarchy lists 2000 tiles.
  const uint32_t layers = 2000;
  const uint32_t tiles = 2000;
  const uint32_t layerAt = 26 + 8 + 4 * (layers + 1) + 4;
  Bytes file(Bytes{'g', 'i', 'm', 'p', ' ', 'x', 'c', 'f', ' ', 'f', 'i', 'l', 'e', 0});
  file = Concat({file, Words({64, 64, 0}), Words({0, 0})});
  for (uint32_t i = 0; i < layers; ++i) file = Concat({file, U32(layerAt)});
  file = Concat({file, U32(0), U32(0)});  // end of the layer list, empty channel list
  ASSERT_EQ(file.size(), layerAt);
  const uint32_t hierarchyAt = layerAt + 16 + 8 + 8;
  file = Concat({file, Words({64, 64, 0, 0}), Words({0, 0}), Words({hierarchyAt, 0})});
  file = Concat({file, Words({64, 64, 3, hierarchyAt + 20, 0, 64, 64})});
  for (uint32_t t = 0; t < tiles; ++t) file = Concat({file, U32(1 + t)});
  file = Concat({file, U32(0)});
  ParsedXcf parsed(file);
  EXPECT_NE(parsed.result, kOk);
  EXPECT_EQ(parsed.host.params.errorCode, kErrShortRead);
  EXPECT_LT(parsed.host.io.size(), 2000u);
  EXPECT_LT(parsed.mappedGrowth, kModestGrowth);
}

}  // namespace
