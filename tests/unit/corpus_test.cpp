// SPDX-License-Identifier: MIT
// The real files GIMP wrote, parsed into the model. The expected values were
// taken from the files' bytes and checked against what GIMP shows for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/reader_fixtures.h"
#include "tests/support/sample_files.h"

using namespace xcf;

namespace {

Bytes CorpusFile(const std::string& name) { return xcf_test::ReadFileBytes(std::string(XCF_CORPUS_DIR) + "/" + name); }

// Building a std::string from a null pointer is undefined, so a missing name becomes a visible
// marker that a failed comparison can print. Other names must end in a zero byte.
std::string Name(const uint8_t* name) { return name == nullptr ? "<none>" : reinterpret_cast<const char*>(name); }

// For the listed files, the tile count follows from tiles of 64x64: 122x13 needs 2 columns and 1
// row, so 2. The level count follows from halving the size until both sides fit in one tile: 161,
// 80, 40 makes 3 levels.
struct LayerFacts {
  std::string name;
  uint32_t width, height, type;
  int32_t offsetX, offsetY;
  uint32_t opacity, visible, mode;
  uint32_t bpp, levels, tiles;  // tiles of the first level
};

struct FileFacts {
  const char* file;
  int32_t version;
  uint32_t width, height, baseType;
  int32_t colormapCount;
  std::vector<LayerFacts> layers;  // in the file's order, the top of the stack first
  std::string activeLayer;
};

// The three tiletest files hold the same ten layers and differ in where these lie, so the shapes
// are written once and the offsets passed in. The zero offsets in the table are placeholders that
// the loop overwrites. The parameter is a reference to a 10 by 2 array, so a list of another
// length does not compile.
std::vector<LayerFacts> kTiletestLayers(const int32_t (&offsets)[10][2]) {
  const LayerFacts shapes[10] = {
      {"Long and low", 122, 13, 1, 0, 0, 255, 1, 0, 4, 2, 2},
      {"Tall and narrow", 13, 122, 1, 0, 0, 255, 1, 6, 4, 2, 2},
      {"Displaced loop", 118, 118, 1, 0, 0, 166, 1, 0, 4, 2, 4},
      {"Doodle", 144, 141, 1, 0, 0, 255, 0, 0, 4, 3, 9},
      {"Straight loop", 161, 161, 1, 0, 0, 255, 1, 0, 4, 3, 9},
      {"Crossed", 50, 50, 1, 0, 0, 255, 1, 0, 4, 1, 1},
      {"Mid", 50, 50, 1, 0, 0, 255, 1, 0, 4, 1, 1},
      {"Horiz", 50, 50, 1, 0, 0, 213, 1, 0, 4, 1, 1},
      {"Vert", 50, 50, 1, 0, 0, 255, 1, 0, 4, 1, 1},
      {"Background", 161, 161, 0, 0, 0, 255, 1, 0, 3, 3, 9},
  };
  std::vector<LayerFacts> out;
  for (int i = 0; i < 10; ++i) {
    LayerFacts layer = shapes[i];
    layer.offsetX = offsets[i][0];
    layer.offsetY = offsets[i][1];
    out.push_back(layer);
  }
  return out;
}

const int32_t kTiletestOffsets[10][2] = {{19, 74}, {74, 19}, {38, 47}, {4, 18}, {0, 0},
                                         {100, 105}, {8, 8}, {8, 102}, {101, 7}, {0, 0}};
// The offsets of tiletest.xcf less 61 on both axes: {19, 74} becomes {-42, 13}. Negative values
// check that offsets are read as signed numbers.
const int32_t kTiletest61Offsets[10][2] = {{-42, 13}, {13, -42}, {-23, -14}, {-57, -43}, {-61, -61},
                                           {39, 44}, {-53, -53}, {-53, 41}, {40, -54}, {-61, -61}};
// The same offsets less 128, which makes them all negative: {19, 74} becomes {-109, -54}.
const int32_t kTiletest128Offsets[10][2] = {{-109, -54}, {-54, -109}, {-90, -81}, {-124, -110}, {-128, -128},
                                            {-28, -23}, {-120, -120}, {-120, -26}, {-27, -121}, {-128, -128}};

// Must stay above kReadableFiles, which copies it twice during static initialisation; objects in
// one source file are initialised in the order they are defined.
const std::vector<LayerFacts> kIndextestLayers = {
    {"B", 64, 64, 5, 0, 0, 255, 1, 8, 2, 1, 1},
    {"A", 64, 64, 5, 0, 0, 255, 1, 7, 2, 1, 1},
    {"Background", 64, 64, 4, 0, 0, 255, 0, 0, 1, 1, 1},
};

const FileFacts kReadableFiles[] = {
    {"comptest.xcf", 0, 256, 256, 1, 0,
     {{"Partially transparent", 256, 256, 3, 0, 0, 255, 1, 0, 2, 3, 16},
      {"Background", 256, 256, 2, 0, 0, 255, 1, 0, 1, 3, 16}},
     "Partially transparent"},
    {"huetest.xcf", 0, 32, 40, 0, 0,
     {{"Hue", 32, 40, 1, 0, 0, 255, 1, 11, 4, 1, 1}, {"Background", 32, 40, 0, 0, 0, 255, 1, 0, 3, 1, 1}},
     "Background"},
    {"modetest.xcf", 0, 64, 64, 0, 0,
     {{"\xC3\x86=AE", 10, 10, 1, 27, 27, 255, 0, 0, 4, 1, 1},
      {"B", 64, 64, 1, 0, 0, 255, 1, 8, 4, 1, 1},
      {"A", 64, 64, 1, 0, 0, 255, 1, 7, 4, 1, 1},
      {"Background", 64, 64, 0, 0, 0, 255, 0, 0, 3, 1, 1}},
     "B"},
    {"tiletest.xcf", 0, 161, 161, 0, 0, kTiletestLayers(kTiletestOffsets), "Doodle"},
    {"tiletest-61.xcf", 0, 161, 161, 0, 0, kTiletestLayers(kTiletest61Offsets), "Doodle"},
    {"tiletest-128.xcf", 0, 33, 33, 0, 0, kTiletestLayers(kTiletest128Offsets), "Doodle"},
    {"i255.xcf", 1, 64, 64, 2, 255, {{"Background", 64, 64, 4, 0, 0, 255, 1, 0, 1, 1, 1}}, "Background"},
    {"i256.xcf", 1, 64, 64, 2, 256, {{"Background", 64, 64, 4, 0, 0, 255, 1, 0, 1, 1, 1}}, "Background"},
    {"indextest.xcf", 1, 64, 64, 2, 39, kIndextestLayers, "A"},
    // The damaged copy differs only in the colour map's length word, which the
    // reader does not consult: it reads exactly like the original.
    {"badindexed0.xcf", 1, 64, 64, 2, 39, kIndextestLayers, "A"},
    {"masknoalpha.xcf", 1, 20, 20, 2, 2,
     {{"Lines", 20, 20, 4, 0, 0, 255, 1, 0, 1, 1, 1}, {"Core", 20, 15, 5, 0, 0, 255, 1, 0, 2, 1, 1}},
     "Lines"},
};

// Compares each model field by field with its table entry. A parse that fails or a wrong layer
// count ends the test at once, because the later checks index the layers.
TEST(Corpus, FilesOfVersions0And1GiveTheLayersThatAreInThem) {
  for (const FileFacts& facts : kReadableFiles) {
    SCOPED_TRACE(facts.file);
    const Bytes file = CorpusFile(facts.file);
    ASSERT_FALSE(file.empty());
    ParsedXcf parsed(file);
    ASSERT_EQ(parsed.result, kOk);
    EXPECT_EQ(parsed.host.params.errorCode, 0);
    const XcfImage& image = parsed.image();
    EXPECT_EQ(image.version, facts.version);
    EXPECT_EQ(image.width, facts.width);
    EXPECT_EQ(image.height, facts.height);
    EXPECT_EQ(image.baseType, facts.baseType);
    EXPECT_EQ(image.compression, 1u);
    EXPECT_EQ(image.xResolution, 2834645);  // 72 pixels per inch
    EXPECT_EQ(image.yResolution, 2834645);
    EXPECT_EQ(image.channelCount, 0);
    EXPECT_EQ(image.colormapCount, facts.colormapCount);
    if (facts.colormapCount > 0) {
      // The colour map is the first image property: its triples follow the count at byte 38.
      ASSERT_NE(image.colormap, nullptr);
      // Compares with the file's own bytes, so the table needs to state just the number of
      // colours: 39 colours are bytes 38 to 154.
      EXPECT_EQ(Bytes(image.colormap, image.colormap + 3 * facts.colormapCount),
                Bytes(file.begin() + 38, file.begin() + 38 + 3 * facts.colormapCount));
    }
    const int32_t count = static_cast<int32_t>(facts.layers.size());
    ASSERT_EQ(image.layerCount, count);
    for (int32_t k = 0; k < count; ++k) {
      const LayerFacts& want = facts.layers[k];
      // The model stores layers from the bottom of the stack up, the reverse of the file. With ten
      // layers, "Long and low" comes first in the file and is layers[9], while "Background" comes
      // last and is layers[0].
      const XcfLayer& layer = image.layers[count - 1 - k];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(Name(layer.name), want.name);
      // The stored length counts the terminating zero, as the file does: "B" has length 2.
      EXPECT_EQ(layer.nameLength, want.name.size() + 1);
      EXPECT_EQ(layer.width, want.width);
      EXPECT_EQ(layer.height, want.height);
      EXPECT_EQ(layer.type, want.type);
      EXPECT_EQ(layer.offsetX, want.offsetX);
      EXPECT_EQ(layer.offsetY, want.offsetY);
      EXPECT_EQ(layer.opacity, want.opacity);
      EXPECT_EQ(layer.visible, want.visible);
      EXPECT_EQ(layer.mode, want.mode);
      EXPECT_EQ(layer.hierarchy.width, want.width);
      EXPECT_EQ(layer.hierarchy.height, want.height);
      EXPECT_EQ(layer.hierarchy.bpp, want.bpp);
      ASSERT_EQ(layer.hierarchy.levelCount, want.levels);
      EXPECT_EQ(layer.hierarchy.levels[0].width, want.width);
      EXPECT_EQ(layer.hierarchy.levels[0].tileCount, want.tiles);
      // The stored count must agree with the tile grid worked out from the level's size: 161x161
      // gives 3 columns by 3 rows, 9 tiles. The product is 64 bits wide, so the expected count is
      // widened to match.
      EXPECT_EQ(uint64_t{want.tiles}, TileColumns(layer.hierarchy.levels[0]) * TileRows(layer.hierarchy.levels[0]));
    }
    ASSERT_NE(image.activeLayer, nullptr);
    EXPECT_EQ(Name(image.activeLayer->name), facts.activeLayer);
    EXPECT_EQ(image.floatingSelection, nullptr);
    // One composite plus a colour and a transparency object per layer: ten layers make 21. These
    // files have no channels, so the index of the first channel equals the number of objects.
    EXPECT_EQ(image.objectCount, 2 * count + 1);
    EXPECT_EQ(image.firstChannelIndex, 2 * count + 1);
    EXPECT_LT(parsed.mappedGrowth, kModestGrowth);
  }
}

// Counts that match their arrays, names that end where their length says,
// tile lists that exist when counted, and a table of the right shape.
void ExpectWellFormed(const XcfImage& image) {
  ASSERT_GE(image.layerCount, 0);
  ASSERT_GE(image.channelCount, 0);
  // Comparing the two conditions checks both directions: a null array needs a count of zero, and a
  // count of zero needs a null array.
  EXPECT_EQ(image.layers == nullptr, image.layerCount == 0);
  EXPECT_EQ(image.channels == nullptr, image.channelCount == 0);
  auto expectHierarchy = [](const XcfHierarchy& h) {
    EXPECT_EQ(h.levels == nullptr, h.levelCount == 0);
    for (uint32_t i = 0; i < h.levelCount; ++i) {
      EXPECT_EQ(h.levels[i].tileOffsets == nullptr, h.levels[i].tileCount == 0);
    }
  };
  for (int32_t i = 0; i < image.layerCount; ++i) {
    const XcfLayer& layer = image.layers[i];
    EXPECT_EQ(layer.name == nullptr, layer.nameLength == 0);
    if (layer.name != nullptr) {
      // Looks at the byte just after the counted length, so the model must keep one zero byte more
      // than the length says, even when the file's name lacks its own terminator.
      EXPECT_EQ(layer.name[layer.nameLength], 0);
    }
    expectHierarchy(layer.hierarchy);
  }
  for (int32_t j = 0; j < image.channelCount; ++j) {
    const XcfChannel& channel = image.channels[j];
    EXPECT_EQ(channel.name == nullptr, channel.nameLength == 0);
    if (channel.name != nullptr) {
      EXPECT_EQ(channel.name[channel.nameLength], 0);
    }
    expectHierarchy(channel.hierarchy);
  }
  // Has to hold before the loop below, which walks the table up to the first channel's entry.
  ASSERT_EQ(image.objectCount, 2 * image.layerCount + 1 + image.channelCount);
  ASSERT_NE(image.objects, nullptr);
  EXPECT_EQ(image.objects[0].kind, kKindComposite);
  // Entry 0 is the composite and belongs to no layer, so the check starts at 1. The entries before
  // the first channel must each point at an existing layer.
  for (int32_t n = 1; n < image.firstChannelIndex; ++n) {
    EXPECT_GE(image.objects[n].index, 0);
    EXPECT_LT(image.objects[n].index, image.layerCount);
  }
}

TEST(Corpus, DamagedAndNewerFilesEndWithACodeOrAWellFormedModel) {
  struct Case {
    const char* file;
    int32_t version;
  } cases[] = {{"truncated.xcf", 3}, {"wide-pointers.xcf", 11}, {"zlib.xcf", 8}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.file);
    const Bytes file = CorpusFile(t.file);
    ASSERT_FALSE(file.empty());
    ParsedXcf parsed(file);
    // Checked before the result is looked at, so the version has to be in the model even when the
    // parse fails later on.
    EXPECT_EQ(parsed.image().version, t.version);
    EXPECT_LT(parsed.mappedGrowth, kModestGrowth);
    if (parsed.result == kOk) {
      ExpectWellFormed(parsed.image());
    } else {
      // A failed parse must not leave an object table behind.
      EXPECT_EQ(parsed.image().objects, nullptr);
    }
  }
}

TEST(Corpus, TheTruncatedFileEndsInsideItsImagePropertiesAndFailsThere) {
  // Its last parasite property announces 339 bytes; the file ends first.
  ParsedXcf parsed(CorpusFile("truncated.xcf"));
  // The result names the section that failed, while the host's error code gives the cause, here
  // the short read.
  EXPECT_EQ(parsed.result, kErrImageProperties);
  EXPECT_EQ(parsed.host.params.errorCode, kErrShortRead);
  // Values read before the failure stay in the model, so the width and the compression are set
  // although no layer was reached.
  EXPECT_EQ(parsed.image().width, 64u);
  EXPECT_EQ(parsed.image().compression, 1u);
  EXPECT_EQ(parsed.image().layerCount, 0);
}

TEST(Corpus, EveryCutOfARealFileEndsWithACodeOrAWellFormedModel) {
  const Bytes whole = CorpusFile("indextest.xcf");
  ASSERT_FALSE(whole.empty());
  // Tries lengths 0, 7, 14 and so on, each shorter than the full file, so that cuts fall at many
  // different places inside the structures.
  for (size_t size = 0; size < whole.size(); size += 7) {
    ParsedXcf parsed(Bytes(whole.begin(), whole.begin() + static_cast<long>(size)));
    if (parsed.result == kOk) {
      ExpectWellFormed(parsed.image());
    } else {
      EXPECT_EQ(parsed.image().objects, nullptr) << size;
    }
    // Stops at the first bad cut and names its size. It is needed because a failed ASSERT in
    // ExpectWellFormed returns from that function alone and the loop would carry on.
    ASSERT_FALSE(::testing::Test::HasFailure()) << "cut at " << size;
  }
}

}  // namespace
