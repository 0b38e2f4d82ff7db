// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/reader_fixtures.h"
#include "xcf/object_table.h"

using namespace xcf;

namespace {

// The two layer fields that Table fills in; the rest of each XcfLayer stays zero from calloc.
struct LayerShape {
  uint32_t type, bpp;
};

struct Entry {
  int32_t index;
  uint32_t kind, bits;
  // EXPECT_EQ on two vectors of Entry compares element by element with this operator, so a field
  // added to Entry has to be added here or it goes untested.
  bool operator==(const Entry& o) const { return index == o.index && kind == o.kind && bits == o.bits; }
};

// gtest finds this through the argument's namespace and prints entries as (index, kind, bits) when
// a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << "(" << e.index << ", " << e.kind << ", " << e.bits << ")";
}

// BuildObjectTable over layers and channels that have only what it reads.
struct Table {
  // Builds an image by hand, without a file. The image hangs on params.document, which the
  // destructor passes to Teardown, so the arrays are allocated with calloc just as a C-style
  // cleanup expects and each count is set with its array.
  Table(const std::vector<LayerShape>& layers, const std::vector<uint32_t>& channelBpp) {
    XcfImage* image = static_cast<XcfImage*>(calloc(1, sizeof(XcfImage)));
    params.document = image;
    image->layerCount = static_cast<int32_t>(layers.size());
    // With no layers the pointer stays null from the zeroed image; calloc with a count of 0 could
    // return either null or a pointer.
    if (!layers.empty()) image->layers = static_cast<XcfLayer*>(calloc(layers.size(), sizeof(XcfLayer)));
    for (size_t i = 0; i < layers.size(); ++i) {
      image->layers[i].type = layers[i].type;
      image->layers[i].hierarchy.bpp = layers[i].bpp;
    }
    image->channelCount = static_cast<int32_t>(channelBpp.size());
    if (!channelBpp.empty()) image->channels = static_cast<XcfChannel*>(calloc(channelBpp.size(), sizeof(XcfChannel)));
    for (size_t j = 0; j < channelBpp.size(); ++j) image->channels[j].hierarchy.bpp = channelBpp[j];
    result = HostCodeFor(BuildObjectTable(image));
  }
  ~Table() { Teardown(&params); }
  // A copy would hold the same document pointer, and both destructors would tear it down.
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const XcfImage& image() const { return *static_cast<const XcfImage*>(params.document); }
  // Copies the fields under test out of the table, objectCount entries in order, so that spare
  // entries at the end are compared as well.
  std::vector<Entry> Entries() const {
    std::vector<Entry> out;
    for (int32_t n = 0; n < image().objectCount; ++n) {
      const ImportObject& o = image().objects[n];
      out.push_back({o.index, o.kind, o.bits});
    }
    return out;
  }

  FilterParams params{};
  int32_t result;
};

TEST(ObjectTable, EntriesForEveryShapeOfImage) {
  // Entry 0 is the composite, with index -1. Each supported layer then takes two entries: colour
  // of kind 8 and transparency of kind 2, which is 8 bits even when the layer has no alpha. Alpha
  // does not count in the colour bits, so RGBA at 4 bytes gives 24. Channels come next with index
  // -1.
  struct Case {
    const char* what;
    std::vector<LayerShape> layers;
    std::vector<uint32_t> channels;
    std::vector<Entry> entries;
    // One more than twice the number of supported layers, so it is 5 for RGB, type 7, RGB. An
    // unsupported layer does not move the write position; the next layer or channel takes its
    // place, and the unused entries end up at the back.
    int32_t firstChannelIndex;
  } cases[] = {
      {"nothing", {}, {}, {{-1, 1, 0}}, 1},
      {"one RGBA layer", {{kTypeRgba, 4}}, {}, {{-1, 1, 24}, {0, 8, 24}, {0, 2, 8}}, 3},
      {"one RGB layer and a channel", {{kTypeRgb, 3}}, {1}, {{-1, 1, 24}, {0, 8, 24}, {0, 2, 8}, {-1, 2, 8}}, 3},
      {"grey, then indexed with alpha",
       {{kTypeGray, 1}, {kTypeIndexeda, 2}},
       {},
       {{-1, 1, 8}, {0, 8, 8}, {0, 2, 8}, {1, 8, 8}, {1, 2, 8}},
       5},
      {"grey with alpha and indexed", {{kTypeGraya, 2}, {kTypeIndexed, 1}}, {},
       {{-1, 1, 8}, {0, 8, 8}, {0, 2, 8}, {1, 8, 8}, {1, 2, 8}}, 5},
      {"two channels only", {}, {1, 1}, {{-1, 1, 0}, {-1, 2, 8}, {-1, 2, 8}}, 1},
      {"a channel of 2 bytes per pixel", {}, {2}, {{-1, 1, 0}, {-1, 2, 16}}, 1},
      {"one layer of type 6", {{6, 3}}, {}, {{-1, 1, 24}, {0, 0, 24}, {0, 0, 0}}, 1},
      {"type 9 then type 0",
       {{9, 3}, {kTypeRgb, 3}},
       {},
       {{-1, 1, 24}, {1, 8, 24}, {1, 2, 8}, {0, 0, 0}, {0, 0, 0}},
       3},
      {"type 7 between two RGB layers",
       {{kTypeRgb, 3}, {7, 3}, {kTypeRgb, 3}},
       {},
       {{-1, 1, 24}, {0, 8, 24}, {0, 2, 8}, {2, 8, 24}, {2, 2, 8}, {0, 0, 0}, {0, 0, 0}},
       5},
      {"an unsupported last layer leaves its index and bits in the first spare entry",
       {{kTypeRgb, 3}, {6, 4}},
       {},
       {{-1, 1, 24}, {0, 8, 24}, {0, 2, 8}, {1, 0, 32}, {0, 0, 0}},
       3},
      {"a channel writes over what an unsupported layer left",
       {{6, 3}},
       {1},
       {{-1, 1, 24}, {-1, 2, 8}, {0, 0, 0}, {0, 0, 0}},
       1},
      {"the type is taken as unsigned", {{0xFFFFFFFFu, 3}}, {}, {{-1, 1, 24}, {0, 0, 24}, {0, 0, 0}}, 1},
  };
  // In the case where a channel overwrites an unsupported layer's entry, the composite still has
  // that layer's 24 bits while entry 1 ends with the channel's 8. With channels alone the
  // composite has 0 bits, so its depth never comes from a channel.
  for (const Case& t : cases) {
    Table table(t.layers, t.channels);
    EXPECT_EQ(table.result, kOk) << t.what;
    // The count includes the entries that unsupported layers leave empty: three layers, one of
    // them of type 7, still give 2 x 3 + 1 = 7.
    EXPECT_EQ(table.image().objectCount,
              static_cast<int32_t>(2 * t.layers.size() + 1 + t.channels.size())) << t.what;
    EXPECT_EQ(table.Entries(), t.entries) << t.what;
    EXPECT_EQ(table.image().firstChannelIndex, t.firstChannelIndex) << t.what;
  }
}

// --- through the host: object numbers name entries n - 1 ---

XcfSpec LayersAndChannels(std::vector<LayerSpec> layers, std::vector<ChannelSpec> channels) {
  XcfSpec fixture;
  // The image size differs from the sizes of the layers and channels used below, so a describe
  // that reported the image's size for one of them would show.
  fixture.width = 20;
  fixture.height = 10;
  fixture.layers = std::move(layers);
  fixture.channels = std::move(channels);
  return fixture;
}

TEST(ObjectNumbers, ChannelsFollowTheLayersPairs) {
  const Bytes plane = PatternPixels(5, 3, 1);
  FakeHost host(BuildXcf(LayersAndChannels({}, {MakeChannel(5, 3, plane, Encoding::kRaw, "first"),
                                                MakeChannel(7, 2, PatternPixels(7, 2, 1), Encoding::kRaw, "second")})));
  host.params.objectNumber = 1;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
  EXPECT_EQ(host.params.objectCount, 3);
  // With no layers the first channel comes right after the composite, as object 2. The two planes
  // differ in size so that the numbers tell them apart.
  host.params.objectNumber = 2;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
  EXPECT_EQ(host.params.width, 5);
  EXPECT_EQ(host.params.height, 3);
  EXPECT_EQ(host.params.objectKind, kKindPlane);
  host.params.objectNumber = 3;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
  EXPECT_EQ(host.params.width, 7);
  EXPECT_EQ(host.params.height, 2);
  host.Entry(kSelectorRelease);
}

TEST(ObjectNumbers, TheLayerListedLastInTheFileIsObject2) {
  FakeHost host(BuildXcf(LayersAndChannels(
      {MakeLayer(4, 4, kTypeRgb, PatternPixels(4, 4, 3), Encoding::kRaw, "top"),
       MakeLayer(6, 5, kTypeGray, PatternPixels(6, 5, 1), Encoding::kRaw, "bottom")},
      {MakeChannel(3, 3, PatternPixels(3, 3, 1), Encoding::kRaw)})));
  // Layer record r has object numbers 2r + 2 for colour and 2r + 3 for transparency. The widths 6,
  // 4 and 3 are all different, which makes a swapped layer or channel visible.
  struct Expect {
    int32_t number, width, bits;
    uint32_t kind;
  } objects[] = {
      {2, 6, 8, kKindLayerColour},  // "bottom", record 0
      {3, 6, 8, kKindPlane},
      {4, 4, 24, kKindLayerColour},  // "top", record 1
      {5, 4, 8, kKindPlane},
      {6, 3, 8, kKindPlane},  // the channel: firstChannelIndex 5 + 0 + 1
  };
  for (const Expect& e : objects) {
    host.params.objectNumber = e.number;
    ASSERT_EQ(host.Entry(kSelectorDescribe), 1) << e.number;
    EXPECT_EQ(host.params.objectCount, 6);
    EXPECT_EQ(host.params.width, e.width) << e.number;
    EXPECT_EQ(host.params.bitsPerPixel, e.bits) << e.number;
    EXPECT_EQ(host.params.objectKind, e.kind) << e.number;
  }
  host.Entry(kSelectorRelease);
}

TEST(ObjectNumbers, TheEmptyEntriesOfAnUnsupportedLayerCannotBeDescribed) {
  LayerSpec odd = MakeLayer(4, 4, kTypeRgb, PatternPixels(4, 4, 3), Encoding::kRaw);
  // The type is changed after the layer was built as RGB, so its 3 bytes per pixel stay and the
  // composite still gets 24 bits.
  odd.type = 6;
  FakeHost host(BuildXcf(LayersAndChannels({odd}, {})));
  host.params.objectNumber = 1;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
  EXPECT_EQ(host.params.objectCount, 3);
  EXPECT_EQ(host.params.bitsPerPixel, 24) << "the composite takes entry 1's bits";
  for (const int32_t number : {2, 3}) {
    host.params.objectNumber = number;
    // Cleared in each round, because a code left by object 2 would otherwise let the check for
    // object 3 pass.
    host.params.errorCode = 0;
    EXPECT_EQ(host.Entry(kSelectorDescribe), 0) << number;
    EXPECT_EQ(host.params.errorCode, kErrNotXcf) << number;
  }
  host.Entry(kSelectorRelease);
}

TEST(ObjectNumbers, AGreyLayerWithoutAlphaStillHasATransparencyOfOpaqueRows) {
  FakeHost host(BuildXcf(LayersAndChannels({MakeLayer(9, 4, kTypeGray, PatternPixels(9, 4, 1), Encoding::kRle)}, {})));
  // Object 3 is the second entry of the only layer, its transparency. No alpha is stored in the
  // file, so the rows have to be made up: four of them, each nine bytes of 0xFF.
  host.params.objectNumber = 3;
  ASSERT_EQ(host.Entry(kSelectorDeliver), 1) << host.params.errorCode;
  const std::vector<RowCall> rows = host.RowCalls();
  ASSERT_EQ(rows.size(), 4u);
  for (const RowCall& row : rows) EXPECT_EQ(row.bytes, Bytes(9, 0xFF));
  host.Entry(kSelectorRelease);
}

}  // namespace
