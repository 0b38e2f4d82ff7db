// SPDX-License-Identifier: MIT
// Selectors 103 and 101: today's description with the records grown and the
// layer masks as objects after today's, and what a damaged mask does to each
// interface. Offsets of the records are written out here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tests/support/fake_host.h"
#include "tests/support/xcf_builder.h"
#include "tests/unit/description.h"

namespace {

// The extension's fields, by offset in the record.
constexpr size_t kLx = 332;
// Each extension starts where today's record ends, so these offsets are also the old record sizes:
// 332 + 160 = 492 bytes for a layer, 48 + 64 = 112 for the document.
constexpr size_t kDx = 48;

// Bytes are widened to unsigned before the shift; otherwise they would be promoted to a signed
// int, and a top byte of 0x80 or more would not fit after moving up 24 bits. Nothing checks `at`,
// so at + 3 has to lie inside the record.
uint32_t Le32(const Bytes& bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

// The bits are copied because reading the integer through a float pointer would break the aliasing
// rules.
float LeF32(const Bytes& bytes, size_t at) {
  const uint32_t bits = Le32(bytes, at);
  float value;
  memcpy(&value, &bits, 4);
  return value;
}

// Reads up to the first zero byte, which has to come before the record's end, or the read runs
// past the vector.
std::string Text(const Bytes& bytes, size_t at) { return std::string(reinterpret_cast<const char*>(&bytes[at])); }

// The stack's masks are built through here, so a test can rebuild their stored bytes from the size
// alone, as the delivery test does for 70 x 66.
Bytes MaskPixels(uint32_t width, uint32_t height) { return PatternPixels(width, height, 1, 7); }

// The stack, top first: a group holding a masked RGBA layer, an unsupported
// layer with a mask (no objects, no mask object), a masked grey layer, one
// channel. Objects: 1 composite, 2..3 grey, 4..5 inside, 6..7 group, then
// two empty entries, 8 the channel (empties after it: 9, 10); masks 11, 12.
XcfSpec Stack() {
  XcfSpec fixture;
  // Tiles are 64 x 64, so this size takes two columns and two rows of them, the last column 6
  // pixels wide and the last row 2 lines high.
  fixture.width = 70;
  fixture.height = 66;
  fixture.properties = {CompressionProp(1)};
  LayerSpec group = MakeLayer(5, 4, 1, PatternPixels(5, 4, 4), Encoding::kRle, "group");
  group.properties.push_back(Prop(kPropGroupItem, {}));
  LayerSpec inside = MakeLayer(70, 66, 1, PatternPixels(70, 66, 4), Encoding::kRle, "inside");
  // Path {0, 0} is the first child of top-level item 0, which is the group because it is listed
  // first.
  inside.properties.push_back(ItemPathProp({0, 0}));
  inside.properties.push_back(PropU32(kPropMode, 45));
  inside.properties.push_back(PropF32(kPropFloatOpacity, 0.605f));
  inside.mask = MakeChannel(70, 66, MaskPixels(70, 66), Encoding::kRle, "inside mask");
  LayerSpec unsupported = MakeLayer(3, 3, 1, PatternPixels(3, 3, 4), Encoding::kRaw, "odd");
  unsupported.type = 9;
  unsupported.mask = MakeChannel(3, 3, MaskPixels(3, 3), Encoding::kRaw);
  LayerSpec grey = MakeLayer(6, 5, 2, PatternPixels(6, 5, 1), Encoding::kRle, "grey");
  // Switches the mask off but leaves it in the file. The grey mask's flags are therefore expected
  // to be 0x00, while the inside mask, which has no such property, shows 0x20.
  grey.properties.push_back(PropU32(kPropApplyMask, 0));
  grey.mask = MakeChannel(6, 5, MaskPixels(6, 5), Encoding::kRaw, "grey mask");
  // Objects are numbered from the other end of this list: grey, the last here, takes 2 and 3, and
  // the group, the first here, takes 6 and 7. Reordering the layers changes the numbers the tests
  // below expect.
  fixture.layers = {group, inside, unsupported, grey};
  fixture.channels = {MakeChannel(70, 66, PatternPixels(70, 66, 1, 3), Encoding::kRle, "channel")};
  return fixture;
}

struct Described {
  int32_t ok;
  Description description;
};

// The entry has to run before the snapshot, since DescriptionOf reads the params that the call
// fills in. A snapshot is taken on failure too, and host.params still holds the error code and
// counts for the test to read.
Described DescribeWith(FakeHost& host, int32_t selector, int32_t number) {
  host.params.objectNumber = number;
  const int32_t ok = host.Entry(selector);
  return {ok, DescriptionOf(host.params)};
}

TEST(ExtendedDescribe, TodaysRecordsComeFirstWithTheirSizeWordsCountingTheExtension) {
  // Two hosts over identical bytes keep the two interfaces apart: neither can lean on a document
  // the other has parsed.
  ReleasingHost today(BuildXcf(Stack()));
  ReleasingHost extended(BuildXcf(Stack()));
  ASSERT_EQ(DescribeWith(today, kSelectorDescribe, 1).ok, 1);
  const int32_t base = today.params.objectCount;
  ASSERT_EQ(base, 10);
  for (int32_t n = 1; n <= base; ++n) {
    SCOPED_TRACE(n);
    const Described old = DescribeWith(today, kSelectorDescribe, n);
    const Described now = DescribeWith(extended, kSelectorDescribeExtended, n);
    ASSERT_EQ(now.ok, old.ok);
    // Where today's selector fails, the extended one has to fail with the same code, and there is
    // no record left to compare.
    if (!old.ok) {
      EXPECT_EQ(extended.params.errorCode, today.params.errorCode);
      continue;
    }
    // Ten objects of today plus the two masks. The mask of the unsupported layer is not counted.
    EXPECT_EQ(extended.params.objectCount, 12);
    // The fields but objectCount, and the host's own (each fake host keeps
    // its userData and a pointer to itself there).
    Bytes fields = now.description.fields;
    // Old bytes are written over the places where a difference is expected, so that one comparison
    // covers the whole block. Any other field that differs fails the test.
    memcpy(&fields[16], &old.description.fields[16], 4);
    memcpy(&fields[488], &old.description.fields[488], 16);
    EXPECT_EQ(fields, old.description.fields);
    EXPECT_EQ(now.description.palette, old.description.palette);
    EXPECT_EQ(now.description.masks, old.description.masks);
    const Bytes& was = old.description.info;
    const Bytes& is = now.description.info;
    // An object without an info record today must not gain one through the extension.
    if (was.empty()) {
      EXPECT_TRUE(is.empty());
      continue;
    }
    // A record of 332 bytes is a layer's and grows by 160; the others grow by 64.
    const size_t extension = was.size() == 332 ? 160 : 64;
    ASSERT_EQ(is.size(), was.size() + extension);
    EXPECT_EQ(Le32(is, 0), is.size());
    // This word counts what follows the first 16 bytes: 476 for a layer record of 492, and 96 for
    // the document's 112.
    EXPECT_EQ(Le32(is, 8), is.size() - 16);
    // The comparison starts at byte 12 because the size words at 0 and 8 have grown. From there on
    // the old record is unchanged, so a reader of today's layout finds its fields where they were.
    EXPECT_TRUE(std::equal(was.begin() + 12, was.end(), is.begin() + 12));
    // The extension opens with its own size, 160 or 64, followed by the word 1.
    EXPECT_EQ(Le32(is, was.size()), extension);
    EXPECT_EQ(Le32(is, was.size() + 4), 1u);
  }
}

TEST(ExtendedDescribe, TheLayerExtensionCarriesGimpsFacts) {
  ReleasingHost host(BuildXcf(Stack()));
  ASSERT_EQ(DescribeWith(host, kSelectorDescribeExtended, 4).ok, 1);  // "inside"
  const Bytes record = DescriptionOf(host.params).info;
  ASSERT_EQ(record.size(), 492u);
  // The whole word is compared, 0x1430 in all, so a stray extra flag fails the test as well as a
  // missing one.
  EXPECT_EQ(Le32(record, kLx + 8), 0x0010u | 0x0020u | 0x0400u | 0x1000u);  // mask, applied, visible, float
  EXPECT_EQ(Le32(record, kLx + 12), 45u);
  EXPECT_EQ(Le32(record, kLx + 16), 45u);
  EXPECT_FLOAT_EQ(LeF32(record, kLx + 20), 0.605f);
  // 0.605 x 65535 is 39648.7, so cutting the fraction off instead of rounding would give 39648.
  EXPECT_EQ(Le32(record, kLx + 24), 39649u);  // round(0.605 x 65535)
  EXPECT_EQ(Le32(record, kLx + 28), 6u);      // the group's colour object
  EXPECT_EQ(Le32(record, kLx + 32), 1u);
  // Mask numbers start after today's 10 objects and follow the layers from the bottom up: the grey
  // layer's mask is 11 and this one 12.
  EXPECT_EQ(Le32(record, kLx + 40), 12u);  // its mask: the second, as the layers run
  EXPECT_EQ(Text(record, kLx + 72), "softlight");
  EXPECT_EQ(Text(record, kLx + 104), "Soft light");
  // Words that have nothing to say for this layer are zero. Those at 152 and 156 close the 160
  // bytes of the extension.
  for (size_t at : {kLx + 44, kLx + 48, kLx + 64, kLx + 68, kLx + 152, kLx + 156}) EXPECT_EQ(Le32(record, at), 0u);

  ASSERT_EQ(DescribeWith(host, kSelectorDescribeExtended, 6).ok, 1);  // the group
  const Bytes group = DescriptionOf(host.params).info;
  EXPECT_EQ(Le32(group, kLx + 8) & 0x0001u, 0x0001u);
  EXPECT_EQ(Le32(group, kLx + 28), 0u);
  // Only "inside" has a path into the group, so one child is expected.
  EXPECT_EQ(Le32(group, kLx + 36), 1u);
  EXPECT_EQ(Text(group, kLx + 104), "Normal");  // no mode property: GIMP's default
}

TEST(ExtendedDescribe, TheDocumentExtension) {
  XcfSpec fixture = Stack();
  fixture.header = "gimp xcf v012";
  ReleasingHost host(BuildNewerXcf(fixture, 200, 8));
  ASSERT_EQ(DescribeWith(host, kSelectorDescribeExtended, 1).ok, 1) << host.params.errorCode;
  const Bytes record = DescriptionOf(host.params).info;
  ASSERT_EQ(record.size(), 112u);
  EXPECT_EQ(Le32(record, 0), 112u);
  EXPECT_EQ(Le32(record, 8), 96u);
  EXPECT_EQ(Le32(record, 24), 1u);
  // Sixteen words fill the 64 bytes from offset 48 to the record's end. The 12 and the 200 are the
  // version and the number the fixture was built with; the 10 and the 2 match today's object count
  // and the masks after it.
  const uint32_t expected[] = {64, 1, 0x01 | 0x02 | 0x10, 12, 200, 16, 0, 10, 2, 4, 1, 0, 0, 0, 0, 0};
  for (size_t k = 0; k < 16; ++k) EXPECT_EQ(Le32(record, kDx + 4 * k), expected[k]) << k;
}

TEST(ExtendedMasks, MaskObjectsFollowEveryObjectOfToday) {
  ReleasingHost host(BuildXcf(Stack()));
  host.params.objectNumber = 11;
  // To today's selector 11 is past the last object. The same host then goes on to the extended
  // calls, so this failure must not spoil the document for them.
  ASSERT_EQ(host.Entry(kSelectorDescribe), 0);
  EXPECT_EQ(host.params.errorCode, kErrNotXcf);

  struct Mask {
    int32_t number, width, height, layerObject;
    uint32_t flags;
    const char* name;
  };
  // The owning layer is named by its colour object, the first of its pair: 2 for grey (2 and 3), 4
  // for inside (4 and 5).
  const Mask masks[] = {{11, 6, 5, 2, 0x00, "grey mask"}, {12, 70, 66, 4, 0x20, "inside mask"}};
  for (const Mask& mask : masks) {
    SCOPED_TRACE(mask.number);
    ASSERT_EQ(DescribeWith(host, kSelectorDescribeExtended, mask.number).ok, 1) << host.params.errorCode;
    EXPECT_EQ(host.params.objectCount, 12);
    EXPECT_EQ(host.params.objectKind, 2u);
    EXPECT_EQ(host.params.bitsPerPixel, 8);
    EXPECT_EQ(host.params.width, mask.width);
    EXPECT_EQ(host.params.height, mask.height);
    EXPECT_EQ(host.params.paletteCount, 256);
    EXPECT_EQ(host.params.maskCount, 0);
    const Bytes record = DescriptionOf(host.params).info;
    ASSERT_EQ(record.size(), 80u);
    EXPECT_EQ(Le32(record, 4), 2u);
    EXPECT_EQ(Le32(record, 8), 64u);
    // These are the letters of "mask" backwards, as a four-character code looks when its low byte
    // is stored first.
    EXPECT_EQ(std::string(record.begin() + 12, record.begin() + 16), "ksam");
    EXPECT_EQ(Le32(record, 16), 1u);
    EXPECT_EQ(static_cast<int32_t>(Le32(record, 20)), mask.layerObject);
    EXPECT_EQ(Le32(record, 24), mask.flags);
    EXPECT_EQ(Text(record, 32), mask.name);
  }
  // One past the last mask fails just as a number past the last object does for today's selector.
  host.params.objectNumber = 13;
  EXPECT_EQ(host.Entry(kSelectorDescribeExtended), 0);
  EXPECT_EQ(host.params.errorCode, kErrNotXcf);
}

TEST(ExtendedMasks, AMaskIsDeliveredWholeAsARegionAndStretched) {
  ReleasingHost host(BuildXcf(Stack()));
  const Bytes pixels = MaskPixels(70, 66);
  host.params.objectNumber = 12;
  ASSERT_EQ(host.Entry(kSelectorDeliverExtended), 1) << host.params.errorCode;
  std::vector<RowCall> rows = host.RowCalls();
  ASSERT_EQ(rows.size(), 66u);
  for (int y = 0; y < 66; ++y) {
    // Row numbers count up from the bottom while the calls run from the top: the first call
    // carries the file's top line and is numbered 65.
    ASSERT_EQ(rows[y].row, 65 - y);
    ASSERT_EQ(rows[y].bytes, Bytes(pixels.begin() + 70 * y, pixels.begin() + 70 * (y + 1)));
  }
  host.ClearLogs();
  host.params.rect = FilterRect{64, 60, 69, 65};
  ASSERT_EQ(host.Entry(kSelectorDeliverExtended), 1) << host.params.errorCode;
  rows = host.RowCalls();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].bytes, Bytes(pixels.begin() + 70 * 60 + 64, pixels.begin() + 70 * 60 + 70));
  host.ClearLogs();
  host.params.flags = kFlagsStretch;
  // Columns 0 to 34 and rows 0 to 32 ask for 35 x 33, half the mask each way. Only the row count
  // and width are checked here, not the pixels.
  host.params.rect = FilterRect{0, 0, 34, 32};
  ASSERT_EQ(host.Entry(kSelectorDeliverExtended), 1) << host.params.errorCode;
  rows = host.RowCalls();
  ASSERT_EQ(rows.size(), 33u);
  EXPECT_EQ(rows[0].width, 35);
  // Selector 1 knows no mask objects.
  host.params.rect = FilterRect{};
  EXPECT_EQ(host.Entry(kSelectorDeliver), 0);
  EXPECT_EQ(host.params.errorCode, kErrNotXcf);
}

TEST(ExtendedMasks, AMaskOfWiderComponentsComesAsAChannelOfTheSameBytesDoes) {
  // 16-bit linear: masks and channels are linear, taken to 8 bits alike.
  const Bytes wide = PatternPixels(40, 9, 2, 5);
  XcfSpec fixture;
  fixture.header = "gimp xcf v012";
  fixture.width = 40;
  fixture.height = 9;
  fixture.properties = {CompressionProp(1)};
  LayerSpec layer = MakeLayer(40, 9, 1, PatternPixels(40, 9, 4), Encoding::kRle);
  // Replaces the 8-bit pixels given to MakeLayer with 8 bytes a pixel: four components of two
  // bytes each.
  layer.hierarchy = MakeHierarchy(40, 9, 8, PatternPixels(40, 9, 8), Encoding::kRle);
  ChannelSpec plane = MakeChannel(40, 9, PatternPixels(40, 9, 1), Encoding::kRle);
  plane.hierarchy = MakeHierarchy(40, 9, 2, wide, Encoding::kRle);
  // One spec serves as both the layer's mask and the image's channel, so the two deliveries start
  // from equal bytes and have to end in equal rows.
  layer.mask = plane;
  fixture.layers = {layer};
  fixture.channels = {plane};
  ReleasingHost host(BuildNewerXcf(fixture, 200, 8));
  // Object 1 is the composite, 2 and 3 are the layer's and 4 is the channel; the mask follows as
  // 5.
  host.params.objectNumber = 4;
  ASSERT_EQ(host.Entry(kSelectorDeliver), 1) << host.params.errorCode;
  const std::vector<RowCall> channel = host.RowCalls();
  host.ClearLogs();
  host.params.objectNumber = 5;
  ASSERT_EQ(host.Entry(kSelectorDeliverExtended), 1) << host.params.errorCode;
  const std::vector<RowCall> mask = host.RowCalls();
  ASSERT_EQ(mask.size(), channel.size());
  for (size_t y = 0; y < mask.size(); ++y) EXPECT_EQ(mask[y].bytes, channel[y].bytes) << y;
}

// Everything selectors 3 and 1 show a host: descriptions, rows, and each
// seek and read in order.
struct Seen {
  std::vector<Description> descriptions;
  std::vector<std::vector<RowCall>> rows;
  std::vector<HostIo> io;
};

Seen SeenByToday(const Bytes& file) {
  ReleasingHost host(file);
  Seen seen;
  host.params.objectNumber = 1;
  host.Entry(kSelectorDescribe);
  const int32_t count = host.params.objectCount;
  // Going two past the count also covers the number a mask object has in the extended interface,
  // which today's selectors have to refuse in the same way each time.
  for (int32_t n = 1; n <= count + 2; ++n) {
    seen.descriptions.push_back(DescribeWith(host, kSelectorDescribe, n).description);
    host.params.objectNumber = n;
    host.Entry(kSelectorDeliver);
    seen.rows.push_back(host.RowCalls());
    // Only the rows are emptied between objects; host.io has to go on growing, because the whole
    // run's calls are compared at the end.
    host.rows.clear();
  }
  seen.io = host.io;
  return seen;
}

TEST(ExtendedMasks, WhateverTheMaskWordSaysTodaysInterfaceSeesTheSame) {
  // The same file but for the word of the layer's mask offset.
  auto file = [](uint32_t maskWord) {
    XcfSpec fixture;
    fixture.width = 20;
    fixture.height = 10;
    fixture.properties = {CompressionProp(1)};
    LayerSpec layer = MakeLayer(20, 10, 1, PatternPixels(20, 10, 4), Encoding::kRle);
    layer.maskOffset = maskWord;
    fixture.layers = {layer, MakeLayer(20, 10, 0, PatternPixels(20, 10, 3), Encoding::kRle)};
    return BuildXcf(fixture);
  };
  const Seen none = SeenByToday(file(0));
  // Past the end; beyond what the host's seek can name; into the layer's own
  // record (a structure that is no mask); onto the file's header.
  for (uint32_t word : {0x00100000u, 0xFFFFFFF0u, 0x80u, 14u}) {
    SCOPED_TRACE(word);
    const Seen damaged = SeenByToday(file(word));
    EXPECT_TRUE(damaged.descriptions == none.descriptions);
    EXPECT_EQ(damaged.rows.size(), none.rows.size());
    // The size check above does not stop the test, so the loop is bounded by both lists.
    for (size_t k = 0; k < none.rows.size() && k < damaged.rows.size(); ++k) {
      ASSERT_EQ(damaged.rows[k].size(), none.rows[k].size()) << k;
      for (size_t r = 0; r < none.rows[k].size(); ++r) EXPECT_EQ(damaged.rows[k][r].bytes, none.rows[k][r].bytes);
    }
    // The strictest of the checks: today's interface may not make even one extra seek or read on
    // account of the mask word.
    EXPECT_TRUE(damaged.io == none.io);

    // The extended interface says so, and fails the mask's object alone.
    ReleasingHost host(file(word));
    // The masked layer is listed first and so lies on top: the lower layer has objects 2 and 3,
    // this one 4 and 5, and its mask comes out as 6.
    ASSERT_EQ(DescribeWith(host, kSelectorDescribeExtended, 4).ok, 1) << host.params.errorCode;
    const Bytes record = DescriptionOf(host.params).info;
    EXPECT_EQ(Le32(record, kLx + 8) & 0x0110u, 0x0110u);  // has a mask, unreadable
    EXPECT_EQ(Le32(record, kLx + 40), 6u);
    EXPECT_EQ(host.params.objectCount, 6);
    host.params.objectNumber = 6;
    EXPECT_EQ(host.Entry(kSelectorDescribeExtended), 0);
    EXPECT_NE(host.params.errorCode, 0);
    // The layer's own pixels still have to arrive although its mask cannot be read.
    host.params.objectNumber = 4;
    EXPECT_EQ(host.Entry(kSelectorDeliverExtended), 1) << host.params.errorCode;
  }
}

}  // namespace
