// SPDX-License-Identifier: MIT
// Teardown and FreeHierarchy: everything the filter hung on the block goes,
// the description fields stay, and a second call does nothing.
#include <gtest/gtest.h>

#include "filter/teardown.h"
#include "pixels/tiles.h"
#include "tests/support/fake_host.h"
#include "tests/support/xcf_builder.h"
#include "tests/unit/description.h"
#include "xcf/hierarchy.h"
#include "xcf/model.h"

using namespace xcf;

namespace {

// Image 70 x 66 (two tile columns and rows) with an RGBA layer, a GRAY layer
// and a channel: objects 2, 3 GRAY, 4, 5 RGBA, 6 the channel.
Bytes ThreeObjectFile() {
  XcfSpec fixture;
  fixture.width = 70;
  fixture.height = 66;
  fixture.properties = {CompressionProp(1)};
  fixture.layers.push_back(MakeLayer(70, 66, 1, PatternPixels(70, 66, 4), Encoding::kRle, "rgba"));
  fixture.layers.push_back(MakeLayer(70, 66, 2, PatternPixels(70, 66, 1), Encoding::kRle, "grey"));
  fixture.channels.push_back(MakeChannel(70, 66, PatternPixels(70, 66, 1, 7), Encoding::kRle, "sel"));
  return BuildXcf(fixture);
}

void ExpectNothingHangs(const FilterParams& params) {
  EXPECT_EQ(params.document, nullptr);
  EXPECT_EQ(params.palette, nullptr);
  EXPECT_EQ(params.masks, nullptr);
  EXPECT_EQ(params.infoBlock, nullptr);
}

TEST(Teardown, OnABlockNeverDescribedChangesNothing) {
  ReleasingHost host(ThreeObjectFile());
  host.params.width = 7;
  host.params.paletteCount = 3;
  host.params.errorCode = 4;
  const Bytes before = BlockBytes(host.params);
  Teardown(&host.params);
  Teardown(&host.params);
  EXPECT_EQ(BlockBytes(host.params), before);
  EXPECT_TRUE(host.io.empty());
}

TEST(Teardown, FreesModelTilesAndResultsKeepingTheDescriptionFields) {
  ReleasingHost host(ThreeObjectFile());
  for (int32_t n : {3, 4, 6, 2}) {  // tiles of every hierarchy loaded, the last describe a layer
    host.params.objectNumber = n;
    ASSERT_EQ(host.Entry(kSelectorDeliver), 1) << n << " " << host.params.errorCode;
  }
  ASSERT_NE(host.params.palette, nullptr);
  ASSERT_NE(host.params.masks, nullptr);
  ASSERT_NE(host.params.infoBlock, nullptr);
  FilterParams expected = host.params;
  expected.document = nullptr;
  expected.palette = nullptr;
  expected.masks = nullptr;
  expected.infoBlock = nullptr;

  Teardown(&host.params);
  EXPECT_EQ(BlockBytes(host.params), BlockBytes(expected));
  EXPECT_EQ(host.params.paletteCount, 256);  // no longer matches the null palette
  EXPECT_EQ(host.params.maskCount, 1);
  Teardown(&host.params);
  EXPECT_EQ(BlockBytes(host.params), BlockBytes(expected));
}

TEST(Teardown, FreeHierarchyTwiceThenTeardown) {
  ReleasingHost host(ThreeObjectFile());
  host.params.objectNumber = 4;
  ASSERT_EQ(host.Entry(kSelectorDeliver), 1) << host.params.errorCode;  // loads the RGBA layer's first level only
  XcfImage* image = DocumentOf(&host.params);
  ASSERT_NE(image, nullptr);
  XcfHierarchy* loaded = &image->layers[1].hierarchy;
  XcfHierarchy* untouched = &image->channels[0].hierarchy;
  ASSERT_EQ(loaded->levels[0].loaded, true);
  ASSERT_EQ(untouched->levels[0].loaded, false);
  for (XcfHierarchy* h : {loaded, untouched}) {
    const uint32_t levels = h->levelCount;
    ReleaseTiles(h);
    FreeHierarchy(h);
    EXPECT_EQ(h->levels, nullptr);
    ReleaseTiles(h);
    FreeHierarchy(h);
    EXPECT_EQ(h->levels, nullptr);
    EXPECT_EQ(h->levelCount, levels);
  }
  Teardown(&host.params);
  ExpectNothingHangs(host.params);
}

TEST(Teardown, FreesWhatEveryFailedParseLeftAndTheNextDescribeParsesAgain) {
  const Bytes file = ThreeObjectFile();
  // A prefix of the file fails somewhere in the parse or describes cleanly;
  // either way a release leaves nothing behind (the sanitizer build checks
  // for leaks). Byte by byte through the first layer, then in steps.
  for (size_t length = 0; length < file.size(); length += length < 400 ? 1 : 97) {
    ReleasingHost host(Bytes(file.begin(), file.begin() + static_cast<long>(length)));
    host.params.objectNumber = 1;
    const int32_t described = host.Entry(kSelectorDescribe);
    EXPECT_TRUE(described == 1 || host.params.errorCode != 0) << length;
    EXPECT_NE(host.params.document, nullptr) << length;
    EXPECT_EQ(host.Entry(kSelectorReleaseToo), 1);
    ExpectNothingHangs(host.params);
    host.file = file;
    host.ClearLogs();
    ASSERT_EQ(host.Entry(kSelectorDescribe), 1) << length;
    EXPECT_EQ(host.params.objectCount, 6) << length;
    EXPECT_GT(host.CountIo(HostIo::kRead), 0) << length;
    host.Entry(kSelectorRelease);
  }
}

TEST(Teardown, DescribeReleaseDescribeGivesTheSameDescription) {
  ReleasingHost host(ThreeObjectFile());
  for (int32_t n = 1; n <= 6; ++n) {
    host.params.objectNumber = n;
    ASSERT_EQ(host.Entry(kSelectorDescribe), 1) << n;
    const Description first = DescriptionOf(host.params);
    ASSERT_EQ(host.Entry(kSelectorRelease), 1);
    ASSERT_EQ(host.Entry(kSelectorDescribe), 1) << n;
    EXPECT_EQ(DescriptionOf(host.params), first) << n;
    host.Entry(kSelectorRelease);
  }
}

}  // namespace
