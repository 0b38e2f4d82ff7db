// SPDX-License-Identifier: MIT
// The interface's limits as a host meets them through the loaded library:
// objects larger than 524,288 pixels refused at describe, a stretched
// delivery that resamples only the lines its output shows, opacity within
// 0 to 100 percent whatever the file says.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host_block.h"
#include "xcf_builder.h"

namespace {

using host::Bytes;
using namespace host;

constexpr uint32_t kMaxSide = 524288;

// A layer or channel whose tiles the file does not list: any size costs the
// file nothing (its pixels read as zero).
LayerSpec UnlistedLayer(uint32_t width, uint32_t height, const char* name) {
  LayerSpec layer;
  layer.width = width;
  layer.height = height;
  layer.type = 0;
  layer.name = std::string(name);
  layer.hierarchy = {width, height, 3, {}};
  return layer;
}

ChannelSpec UnlistedChannel(uint32_t width, uint32_t height) {
  ChannelSpec channel;
  channel.width = width;
  channel.height = height;
  channel.name = std::string("channel");
  channel.hierarchy = {width, height, 1, {}};
  return channel;
}

TEST(HostLimits, ObjectsBeyond524288PixelsAreRefusedWith7AtDescribe) {
  const struct {
    const char* what;
    uint32_t imageWidth, imageHeight;
    uint32_t layerWidth, layerHeight;  // the lower layer; the upper one is 4 x 4
    uint32_t channelWidth, channelHeight;
    std::vector<int32_t> refused;  // of objects 1 to 6
  } cases[] = {
      {"at the limit", kMaxSide, kMaxSide, kMaxSide, 1, 1, kMaxSide, {}},
      {"a layer too wide", 8, 8, kMaxSide + 1, 1, 8, 8, {2, 3}},
      {"a layer too tall", 8, 8, 1, kMaxSide + 1, 8, 8, {2, 3}},
      {"a layer far too wide", 8, 8, 0x80000000u, 1, 8, 8, {2, 3}},
      {"a channel too tall", 8, 8, 4, 4, 8, kMaxSide + 1, {6}},
      {"an image too wide", kMaxSide + 1, 8, 4, 4, 8, 8, {1, 2, 3, 4, 5, 6}},
      {"an image too tall", 8, 0xFFFFFFFFu, 4, 4, 8, 8, {1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    XcfSpec fixture;
    fixture.width = c.imageWidth;
    fixture.height = c.imageHeight;
    fixture.layers.push_back(UnlistedLayer(4, 4, "upper"));
    fixture.layers.push_back(UnlistedLayer(c.layerWidth, c.layerHeight, "lower"));
    fixture.channels.push_back(UnlistedChannel(c.channelWidth, c.channelHeight));
    RawHost host(BuildXcf(fixture));
    for (int32_t n = 1; n <= 6; ++n) {
      const bool refused = std::find(c.refused.begin(), c.refused.end(), n) != c.refused.end();
      host.SetI32(kWidth, 0);
      host.SetI32(kErrorCode, 0);
      EXPECT_EQ(host.Describe(n), refused ? 0 : 1) << n;
      EXPECT_EQ(host.I32(kErrorCode), refused ? 7 : 0) << n;
      // A refused object's size never reaches the host.
      EXPECT_LE(host.I32(kWidth), static_cast<int32_t>(kMaxSide)) << n;
      host.SetI32(kErrorCode, 0);
      host.ClearLogs();
      if (refused) {
        EXPECT_EQ(host.Entry(kSelectDeliver), 0) << n;
        EXPECT_EQ(host.I32(kErrorCode), 7) << n;
        EXPECT_TRUE(host.rows.empty()) << n;
      }
    }
  }
}

TEST(HostLimits, AStretchedDeliveryResamplesOnlyTheLinesItsOutputShows) {
  // The tallest layer there is, shown as 40 x 2: the line map, then two lines.
  XcfSpec fixture;
  fixture.width = 8;
  fixture.height = kMaxSide;
  fixture.layers.push_back(UnlistedLayer(3, kMaxSide, "tall"));
  RawHost host(BuildXcf(fixture));
  ASSERT_EQ(host.Describe(2), 1) << host.I32(kErrorCode);
  host.SetRect(0, 0, 39, 1);
  host.SetU32(kFlags, 0x800);
  host.ClearLogs();
  ASSERT_EQ(host.Entry(kSelectDeliver), 1) << host.I32(kErrorCode);
  ASSERT_EQ(host.stretches.size(), 3u);
  EXPECT_EQ(host.stretches[0].bits, 32);
  EXPECT_EQ(host.stretches[0].srcCount, static_cast<int32_t>(kMaxSide));
  EXPECT_EQ(host.stretches[0].dstCount, 2);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(host.stretches[i].bits, 24);
    EXPECT_EQ(host.stretches[i].srcCount, 3);
    EXPECT_EQ(host.stretches[i].dstCount, 40);
  }
  const auto rows = host.RowCalls();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].row, 1);
  EXPECT_EQ(rows[1].row, 0);
}

TEST(HostLimits, OpacityInTheLayerRecordStaysWithin0To100) {
  const struct {
    uint32_t opacity;
    int32_t percent;
  } cases[] = {{0, 0}, {128, 50}, {255, 100}, {256, 100}, {24062, 100}, {0xFFFFFFFFu, 100}};
  for (const auto& c : cases) {
    XcfSpec fixture;
    fixture.width = 4;
    fixture.height = 4;
    LayerSpec layer = UnlistedLayer(4, 4, "layer");
    layer.properties = {PropU32(6, c.opacity)};
    fixture.layers.push_back(layer);
    RawHost host(BuildXcf(fixture));
    ASSERT_EQ(host.Describe(2), 1) << c.opacity;
    EXPECT_EQ(Le32(host.InfoBlock(), 52), c.percent) << c.opacity;
  }
}

}  // namespace
