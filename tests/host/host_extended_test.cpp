// SPDX-License-Identifier: MIT
// The extended description as a host sees it: selectors 103 and 101 through a
// raw block, the records read at offsets written out here (not the filter's
// header), and today's selectors beside them on the same block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_block.h"
#include "xcf_builder.h"

namespace {

using host::Bytes;
using namespace host;

// The layer record's extension, at 332.
enum LayerExtension : size_t {
  // The extension starts right behind the 332-byte base record, so a whole layer record is 332 +
  // 160 = 492 bytes. Offsets count from the start of the record.
  kLxSize = 332,
  kLxVersion = 336,
  kLxFlags = 340,
  kLxMode = 344,
  kLxOpacity = 352,
  kLxParent = 360,
  kLxDepth = 364,
  kLxChildren = 368,
  kLxMask = 372,
  kLxFloating = 376,
  kLxFloatingKind = 380,
  kLxEffects = 396,
  kLxNick = 404,
  kLxName = 436,
};
// The document record's extension, at 48.
enum DocumentExtension : size_t {
  // Same scheme for the document: a 48-byte base record plus a 64-byte extension makes 112 bytes.
  kDxSize = 48,
  kDxVersion = 52,
  kDxFlags = 56,
  kDxXcfVersion = 60,
  kDxPrecision = 64,
  kDxBaseObjects = 76,
  kDxMasks = 80,
  kDxLayers = 84,
  kDxGroups = 88,
  kDxFloating = 100,
};
constexpr uint32_t kGroup = 0x0001, kFloating = 0x0008, kHasMask = 0x0010, kApplied = 0x0020, kVisible = 0x0400,
                   kNoMode = 0x0800;

// Copies up to the first zero byte, so the text must end inside the record: no length limits the
// read.
std::string Text(const Bytes& record, size_t at) { return std::string(reinterpret_cast<const char*>(&record[at])); }

// Moves the four bytes through an integer of the same width; reading the record through a float
// pointer would break aliasing and alignment rules.
float F32(const Bytes& record, size_t at) {
  const uint32_t bits = static_cast<uint32_t>(Le32(record, at));
  float value;
  memcpy(&value, &bits, 4);
  return value;
}

// The file lists, top first: a floating selection over "leaf", a group,
// "leaf" inside it with a mask, and a background. Objects: 1 composite,
// 2, 3 background, 4, 5 leaf, 6, 7 group, 8, 9 floating; 10 leaf's mask.
Bytes TreeFile() {
  XcfSpec fixture;
  fixture.width = 30;
  fixture.height = 20;
  fixture.properties = {CompressionProp(1)};
  LayerSpec floating = MakeLayer(5, 5, 1, PatternPixels(5, 5, 4), Encoding::kRle, "floating");
  // The 2 is an index into fixture.layers below, where "leaf" stands third. Reordering that list
  // means changing this index.
  floating.floatingOver = FloatingTarget{FloatingTarget::kLayer, 2};
  LayerSpec group = MakeLayer(10, 10, 1, PatternPixels(10, 10, 4), Encoding::kRle, "group");
  group.properties.push_back(Prop(29, {}));
  LayerSpec leaf = MakeLayer(10, 10, 1, PatternPixels(10, 10, 4), Encoding::kRle, "leaf");
  // The path walks the tree from the top: entry 1 of the top level is the group, since the
  // floating selection takes entry 0, and entry 0 inside it is this layer.
  leaf.properties.push_back(ItemPathProp({1, 0}));
  leaf.properties.push_back(PropU32(7, 5));  // the old overlay: GIMP's soft light
  leaf.mask = MakeChannel(10, 10, PatternPixels(10, 10, 1, 9), Encoding::kRle, "leaf mask");
  // Objects are numbered from the bottom of this list upwards, two to a layer, so the background
  // gets 2 and 3 and the floating selection 8 and 9.
  fixture.layers = {floating, group, leaf,
                    MakeLayer(30, 20, 0, PatternPixels(30, 20, 3), Encoding::kRle, "background")};
  return BuildXcf(fixture);
}

TEST(HostExtended, AFreshBlockAnswersTheExtendedDescribeOfTheComposite) {
  RawHost host(TreeFile());
  host.SetI32(kObjectNumber, 1);
  ASSERT_EQ(host.Entry(kSelectDescribeExtended), 1);
  const Bytes record = host.InfoBlock();
  ASSERT_EQ(record.size(), 112u);
  EXPECT_EQ(Le32(record, 0), 112);
  EXPECT_EQ(Le32(record, 8), 96);
  EXPECT_EQ(Le32(record, kDxSize), 64);
  EXPECT_EQ(Le32(record, kDxVersion), 1);
  EXPECT_EQ(Le32(record, kDxFlags), 0x02 | 0x04);  // groups, a floating selection
  EXPECT_EQ(Le32(record, kDxXcfVersion), 0);
  EXPECT_EQ(Le32(record, kDxPrecision), 150);
  // One composite and two objects for each of the four layers: 1 + 4 * 2 = 9. The mask is counted
  // apart, which is why the object count at the end is 10.
  EXPECT_EQ(Le32(record, kDxBaseObjects), 9);
  EXPECT_EQ(Le32(record, kDxMasks), 1);
  EXPECT_EQ(Le32(record, kDxLayers), 4);
  EXPECT_EQ(Le32(record, kDxGroups), 1);
  EXPECT_EQ(Le32(record, kDxFloating), 8);
  EXPECT_EQ(host.I32(kObjectCount), 10);
}

TEST(HostExtended, LayerRecordsNameTheTreeTheMaskAndTheFloatingSelection) {
  RawHost host(TreeFile());
  struct Expected {
    int32_t number;
    uint32_t flags, mode;
    int32_t parent, depth, children, mask, floating, floatingKind;
    const char* nick;
  };
  // Even numbers are the colour objects. Object 6 has two children, the leaf and the floating
  // selection: the latter has no path of its own but takes parent 6 and depth 1 from the leaf it
  // floats over.
  const Expected layers[] = {
      {2, kVisible | kNoMode, 28, 0, 0, 0, 0, 0, 0, "normal"},
      {4, kVisible | kHasMask | kApplied, 19, 6, 1, 0, 10, 0, 0, "softlight-legacy"},
      {6, kVisible | kGroup | kNoMode, 28, 0, 0, 2, 0, 0, 0, "normal"},
      {8, kVisible | kFloating | kNoMode, 28, 6, 1, 0, 0, 4, 1, "normal"},
  };
  for (const Expected& e : layers) {
    SCOPED_TRACE(e.number);
    host.SetI32(kObjectNumber, e.number);
    ASSERT_EQ(host.Entry(kSelectDescribeExtended), 1);
    const Bytes record = host.InfoBlock();
    ASSERT_EQ(record.size(), 492u);
    EXPECT_EQ(Le32(record, kLxSize), 160);
    EXPECT_EQ(Le32(record, kLxVersion), 1);
    EXPECT_EQ(static_cast<uint32_t>(Le32(record, kLxFlags)), e.flags);
    EXPECT_EQ(static_cast<uint32_t>(Le32(record, kLxMode)), e.mode);
    EXPECT_EQ(F32(record, kLxOpacity), 1.0f);
    EXPECT_EQ(Le32(record, kLxParent), e.parent);
    EXPECT_EQ(Le32(record, kLxDepth), e.depth);
    EXPECT_EQ(Le32(record, kLxChildren), e.children);
    EXPECT_EQ(Le32(record, kLxMask), e.mask);
    EXPECT_EQ(Le32(record, kLxFloating), e.floating);
    EXPECT_EQ(Le32(record, kLxFloatingKind), e.floatingKind);
    EXPECT_EQ(Le32(record, kLxEffects), 0);
    EXPECT_EQ(Text(record, kLxNick), e.nick);
  }
}

TEST(HostExtended, TodaysSelectorsOnTheSameBlockSeeToday) {
  RawHost mixed(TreeFile());
  for (int32_t n = 1; n <= 9; ++n) {
    SCOPED_TRACE(n);
    mixed.SetI32(kObjectNumber, n);
    ASSERT_EQ(mixed.Entry(kSelectDescribe), 1);
    const Description today = mixed.Snapshot();
    ASSERT_EQ(mixed.Entry(kSelectDescribeExtended), 1);
    // The extended call must have changed the block, or the comparison after the second plain
    // describe would prove nothing.
    EXPECT_FALSE(mixed.Snapshot() == today);
    ASSERT_EQ(mixed.Entry(kSelectDescribe), 1);
    EXPECT_TRUE(mixed.Snapshot() == today);
    // The extended describe just before counted 10; the plain one has to put 9 back.
    EXPECT_EQ(mixed.I32(kObjectCount), 9);
  }
  // A mask object is not today's.
  mixed.SetI32(kObjectNumber, 10);
  EXPECT_EQ(mixed.Entry(kSelectDescribe), 0);
  EXPECT_EQ(mixed.I32(kErrorCode), 7);
  EXPECT_EQ(mixed.Entry(kSelectDeliver), 0);
}

TEST(HostExtended, AMaskObjectArrivesAsAPlaneWithItsRecord) {
  RawHost host(TreeFile());
  host.SetI32(kObjectNumber, 10);
  // No describe comes first: the deliver call has to parse the file and fill in the block itself.
  ASSERT_EQ(host.Entry(kSelectDeliverExtended), 1) << host.I32(kErrorCode);
  EXPECT_EQ(host.U32(kObjectKind), 2u);
  EXPECT_EQ(host.I32(kWidth), 10);
  EXPECT_EQ(host.I32(kHeight), 10);
  EXPECT_EQ(host.I32(kBitsPerPixel), 8);
  const Bytes record = host.InfoBlock();
  ASSERT_EQ(record.size(), 80u);
  EXPECT_EQ(std::string(record.begin() + 12, record.begin() + 16), "ksam");
  EXPECT_EQ(Le32(record, 20), 4);  // the leaf's colour object
  EXPECT_EQ(Le32(record, 24), 0x20);
  EXPECT_EQ(Text(record, 32), "leaf mask");
  // Size, channel count and the last argument must match the mask made in TreeFile.
  const Bytes pixels = PatternPixels(10, 10, 1, 9);
  const std::vector<RowCall> rows = host.RowCalls();
  ASSERT_EQ(rows.size(), 10u);
  for (int y = 0; y < 10; ++y) {
    // Lines arrive top first but carry bottom-up numbers: y = 0 is row 9 and y = 9 is row 0.
    EXPECT_EQ(rows[y].row, 9 - y);
    EXPECT_EQ(rows[y].bytes, Bytes(pixels.begin() + 10 * y, pixels.begin() + 10 * y + 10));
  }
}

}  // namespace
