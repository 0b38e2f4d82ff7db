// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/support/reader_fixtures.h"
#include "xcf/properties.h"

using namespace xcf;

namespace {

// One property as it stands in the file: type, length word, payload.
Bytes Property(uint32_t type, uint32_t length, const Bytes& payload = {}) {
  // The length is written as given and never checked against the payload, so a test can make the
  // two disagree on purpose.
  return Concat({U32(type), U32(length), payload});
}
// Here the length word is the payload's real size. Property(17, Bytes{1}) is 4 + 4 + 1 = 9 bytes,
// a sum the position checks below rely on.
Bytes Property(uint32_t type, const Bytes& payload) {
  return Property(type, static_cast<uint32_t>(payload.size()), payload);
}
// Type 0 with length 0: 8 bytes, the final 8 in the expected end positions.
const Bytes kEnd = Property(0, 0);
// After every list: bytes that are not a property, so reading on past the end shows.
const Bytes kAfterList = Words({0xDEADBEEF, 0xDEADBEEF});

Bytes FloatBits(float value) {
  uint32_t bits = 0;
  memcpy(&bits, &value, 4);
  return U32(bits);
}

// The image property list read from the start of `file`, over a zero-filled image.
struct ImageList {
  explicit ImageList(Bytes file, int32_t version = 0) : s(std::move(file)), watch(s.host) {
    // The version must be set before the read, because the layout of a colour map property depends
    // on it.
    image.version = version;
    result = ReadImageProperties(&image, &s.stream);
  }
  // The colour map is a heap block owned by the image and released with free; null, when no table
  // was read, is fine here.
  ~ImageList() { free(image.colormap); }
  int32_t End() { return Tell(&s.stream); }
  Bytes Colormap() const {
    if (image.colormap == nullptr) return {};
    return Bytes(image.colormap, image.colormap + 3 * static_cast<size_t>(image.colormapCount));
  }

  // The order of these members matters: the watch is built from the stream's host, so the stream
  // has to be declared, and thus constructed, first.
  OpenStream s;
  MappingWatch watch;
  XcfImage image{};
  Status result;
};

// The default resolution equals what 72 ppi converts to: 72 x 10^7 / 254 is 2834645.67, cut to
// 2834645.
TEST(ImageProperties, AListWithOnlyTheEndGivesDefaultsAndStopsAfterIt) {
  ImageList list(Concat({kEnd, kAfterList}));
  EXPECT_EQ(list.result, Status::kOk);
  EXPECT_EQ(list.image.compression, 0u);
  EXPECT_EQ(list.image.colormap, nullptr);
  EXPECT_EQ(list.image.colormapCount, 0);
  EXPECT_EQ(list.image.xResolution, 2834645);
  EXPECT_EQ(list.image.yResolution, 2834645);
  EXPECT_EQ(list.End(), 8);
}

// Only 8 bytes follow the end property, so obeying its length of 12 would run off the file instead
// of stopping at position 8.
TEST(ImageProperties, TheEndPropertysLengthIsReadButNothingItAnnouncesIsSkipped) {
  ImageList list(Concat({Property(0, 12), kAfterList}));
  EXPECT_EQ(list.result, Status::kOk);
  EXPECT_EQ(list.End(), 8);
}

// Floats near 11.8 million are 1 apart, so 300 ppi, exactly 11811023.6, becomes 11811024 before
// the cut to an integer. 150 ppi is 5905511.8, where the spacing is 0.5, and becomes 5905512.
// Computing in double would give one less in both cases.
TEST(ImageProperties, ResolutionIsConvertedInSinglePrecision) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Results too large for an int32_t, NaN and both infinities all become INT32_MIN. Zero is tested
  // after the conversion, which is why 1e-6 ppi, about 0.04 once converted, also ends as the
  // default. Each axis is treated on its own.
  struct Case {
    float x, y;
    int32_t xResolution, yResolution;
  } cases[] = {
      {72, 300, 2834645, 11811024},  // exact 300 x 10^7 / 254 truncates to 11811023
      {0, 150, 2834645, 5905512},    // 0 becomes the default at the end of the list
      {96, 72, 3779527, 2834645},
      {-72, 72, -2834645, 2834645},  // a negative resolution is stored negative
      {60000, 72, INT32_MIN, 2834645},
      {nan, 72, INT32_MIN, 2834645},
      {inf, -inf, INT32_MIN, INT32_MIN},
      {1e-6f, 72, 2834645, 2834645},  // truncates to 0: the default
      {0.0000254f, 72, 1, 2834645},
  };
  for (const Case& t : cases) {
    ImageList list(Concat({Property(19, Concat({FloatBits(t.x), FloatBits(t.y)})), kEnd}));
    EXPECT_EQ(list.result, Status::kOk);
    EXPECT_EQ(list.image.xResolution, t.xResolution) << t.x;
    EXPECT_EQ(list.image.yResolution, t.yResolution) << t.y;
  }
}

// The bytes are spelled out rather than copied from a float, so the expectation holds whatever the
// byte order of the machine running the test.
TEST(ImageProperties, ResolutionFromPpiTakesTheFileBytesBigEndian) {
  const uint8_t ppi72[4] = {0x42, 0x90, 0x00, 0x00};  // 72.0f as GIMP writes it
  EXPECT_EQ(ResolutionFromPpi(ppi72), 2834645);
}

TEST(ImageProperties, CompressionZeroToThreeIsAcceptedAndFourIsNot) {
  for (const uint8_t code : {0, 1, 2, 3}) {
    ImageList list(Concat({Property(17, Bytes{code}), kEnd}));
    EXPECT_EQ(list.result, Status::kOk) << int{code};
    EXPECT_EQ(list.image.compression, code);
  }
  // The code is stored before it is checked, so a failed list leaves the rejected number in the
  // field. Only the status tells that it can't be used.
  for (const uint8_t code : {4, 255}) {
    ImageList list(Concat({Property(17, Bytes{code}), kEnd}));
    EXPECT_EQ(list.result, Status::kBadImageProperties) << int{code};
    EXPECT_EQ(list.image.compression, code) << "the value read stays";
  }
}

TEST(ImageProperties, ActedOnTypesAreReadByTheirLayoutNotByTheirLength) {
  // A compression property whose length says 4: one byte is read and the next
  // property starts right after it.
  ImageList list(Concat({Property(17, 4, Bytes{1}), Property(17, Bytes{2}), kEnd, kAfterList}));
  EXPECT_EQ(list.result, Status::kOk);
  EXPECT_EQ(list.image.compression, 2u);
  // Two 9-byte compression properties and the 8-byte end make 26. Trusting the length of 4 would
  // have landed 3 bytes inside the second header.
  EXPECT_EQ(list.End(), 8 + 1 + 8 + 1 + 8);
}

TEST(ImageProperties, ALaterPropertyOverridesAnEarlierOne) {
  // The second resolution's y of 0 must replace the 300 read before it and then turn into the
  // default. If the default were settled per property, or a 0 ignored, 11811024 would remain.
  ImageList list(Concat({Property(17, Bytes{1}), Property(19, Concat({FloatBits(300), FloatBits(300)})),
                         Property(17, Bytes{0}), Property(19, Concat({FloatBits(72), FloatBits(0)})), kEnd}));
  EXPECT_EQ(list.result, Status::kOk);
  EXPECT_EQ(list.image.compression, 0u);
  EXPECT_EQ(list.image.xResolution, 2834645);
  EXPECT_EQ(list.image.yResolution, 2834645);
}

TEST(ImageProperties, TypesNotActedOnAreSkippedByTheirLength) {
  const Bytes payload(12, 0x11);
  // Several of these, such as 2, 5, 6, 15 and 16, do mean something in a layer or channel list. In
  // the image list they are skipped like an unknown number. The end position is 20 for the skipped
  // property (8 + 12), 9 for the compression and 8 for the end.
  for (const uint32_t type : {2u, 5u, 6u, 15u, 16u, 18u, 20u, 21u, 22u, 1000u, 0xFFFFFFFFu}) {
    ImageList list(Concat({Property(type, payload), Property(17, Bytes{3}), kEnd, kAfterList}));
    EXPECT_EQ(list.result, Status::kOk) << type;
    EXPECT_EQ(list.image.compression, 3u) << type;
    EXPECT_EQ(list.End(), 20 + 9 + 8) << type;
  }
}

// The compression value is found only if the position after the skip is exactly 8 + 5000; a skip
// that stays inside the file must not mark the stream as failed.
TEST(ImageProperties, ASkipBeyondTheBufferSeeksForwardAndReadingGoesOn) {
  ImageList list(Concat({Property(21, Bytes(5000, 0x22)), Property(17, Bytes{1}), kEnd}));
  EXPECT_EQ(list.result, Status::kOk);
  EXPECT_EQ(list.image.compression, 1u);
  EXPECT_EQ(list.s.stream.failed, false);
}

TEST(ImageProperties, ALengthPastTheEndOrBeyondWhatTheHostCanReachFails) {
  // 100000 merely passes the end of this short file. The last two would be negative as a signed
  // 32-bit offset, 0xFFFFFFFF being -1, and must not move the position backwards.
  for (const uint32_t length : {100000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    ImageList list(Concat({Property(21, length), kEnd}));
    EXPECT_EQ(list.result, Status::kBadImageProperties) << length;
    EXPECT_EQ(list.s.stream.failed, true);
    EXPECT_EQ(list.s.stream.failed, true);
  }
}

// The last skip ends exactly at the end of the file, so it is the read of the next header that
// finds nothing.
TEST(ImageProperties, AListWithoutAnEndRunsIntoTheEndOfTheFileAndFails) {
  ImageList list(Concat({Property(17, Bytes{1}), Property(21, Bytes(8, 1))}));
  EXPECT_EQ(list.result, Status::kBadImageProperties);
  EXPECT_EQ(list.s.stream.failed, true);
}

// The table has three bytes per colour but the file only one, so 3 bytes are stepped over, not 9.
// Their values are dropped: entry i is (i, i, i), and 0x77, 0x88 and 0x99 appear nowhere.
TEST(ImageColormap, Version0SkipsOneBytePerColourAndBuildsAGreyRamp) {
  ImageList list(Concat({Property(1, Concat({U32(3), Bytes{0x77, 0x88, 0x99}})), Property(17, Bytes{1}), kEnd}), 0);
  EXPECT_EQ(list.result, Status::kOk);
  EXPECT_EQ(list.image.colormapCount, 3);
  EXPECT_EQ(list.Colormap(), (Bytes{0, 0, 0, 1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(list.image.compression, 1u) << "the next property starts 3 bytes after the count";
}

TEST(ImageColormap, Version0With300ColoursRepeatsTheGreyLevelsFrom256) {
  ImageList list(Concat({Property(1, Concat({U32(300), Bytes(300, 0x55)})), Property(17, Bytes{2}), kEnd}), 0);
  EXPECT_EQ(list.result, Status::kOk);
  // ASSERT rather than EXPECT, because the loop below would index past a shorter table. Grey wraps
  // at 256: colour 256 is 0 again and colour 299 is 43.
  ASSERT_EQ(list.image.colormapCount, 300);
  const Bytes table = list.Colormap();
  for (int i = 0; i < 300; ++i) {
    for (int c = 0; c < 3; ++c) ASSERT_EQ(table[3 * i + c], i & 0xFF) << "colour " << i;
  }
  EXPECT_EQ(list.image.compression, 2u);
}

TEST(ImageColormap, LaterVersionsCopyThreeBytesPerColour) {
  for (const int32_t version : {1, 3, 11}) {
    ImageList list(Concat({Property(1, Concat({U32(3), Bytes{10, 20, 30, 40, 50, 60, 70, 80, 90}})),
                           Property(17, Bytes{1}), kEnd}),
                   version);
    EXPECT_EQ(list.result, Status::kOk) << version;
    EXPECT_EQ(list.Colormap(), (Bytes{10, 20, 30, 40, 50, 60, 70, 80, 90})) << version;
    EXPECT_EQ(list.image.compression, 1u) << version;
  }
}

TEST(ImageColormap, ATableLargerThanOneReadChunkArrivesWhole) {
  Bytes rgb(3 * 30000);
  // i * 13 alone repeats every 256 bytes, so a chunk stored at the wrong offset could still match.
  // The slowly growing i / 300 breaks that repetition.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 13 + i / 300);
  ImageList list(Concat({Property(1, Concat({U32(30000), rgb})), Property(17, Bytes{1}), kEnd}), 1);
  EXPECT_EQ(list.result, Status::kOk);
  EXPECT_EQ(list.Colormap(), rgb);
  EXPECT_EQ(list.image.compression, 1u);
}

// The count must shrink along with the table, from 2 to 1. ImageList frees just the table left at
// the end, so releasing the first one falls to the reader.
TEST(ImageColormap, ALaterColourMapReplacesTheEarlierOne) {
  ImageList list(Concat({Property(1, Concat({U32(2), Bytes{1, 2, 3, 4, 5, 6}})),
                         Property(1, Concat({U32(1), Bytes{7, 8, 9}})), kEnd}),
                 1);
  EXPECT_EQ(list.result, Status::kOk);
  EXPECT_EQ(list.Colormap(), (Bytes{7, 8, 9}));
}

TEST(ImageColormap, ANegativeCountFailsTheListWithNoTable) {
  for (const int32_t version : {0, 1}) {
    // Both counts are negative as an int32_t. 0xFFFFFFFF is -1, and three bytes for each colour
    // would be -3, an enormous number once turned into a size.
    for (const uint32_t count : {0x80000000u, 0xFFFFFFFFu}) {
      ImageList list(Concat({Property(1, Concat({U32(count), Bytes(12, 1)})), kEnd}), version);
      EXPECT_EQ(list.result, Status::kBadImageProperties) << count;
      EXPECT_EQ(list.image.colormap, nullptr);
      EXPECT_EQ(list.image.colormapCount, 0);
      EXPECT_LT(list.watch.Growth(), kModestGrowth);
    }
  }
}

TEST(ImageColormap, ACountLargerThanTheFileFailsWithoutAnAllocationOfThatSize) {
  // 0x7FFFFFFF colours would be a 6 GB table; the file holds a few bytes.
  for (const int32_t version : {0, 1}) {
    // The counts cover different scales: 0x10000000 colours would need an 805 MB table, while 100
    // is a believable count that the 3 bytes present still can't satisfy. In each case the image
    // must be left without a table and with a count of 0, so no caller walks a table that was
    // never filled.
    for (const uint32_t count : {0x7FFFFFFFu, 0x10000000u, 100u}) {
      ImageList list(Concat({Property(1, Concat({U32(count), Bytes{1, 2, 3}})), kEnd}), version);
      EXPECT_EQ(list.result, Status::kBadImageProperties) << version << " " << count;
      EXPECT_EQ(list.image.colormap, nullptr);
      EXPECT_EQ(list.image.colormapCount, 0);
      EXPECT_EQ(list.s.stream.failed, true);
      EXPECT_LT(list.watch.Growth(), kModestGrowth) << version << " " << count;
    }
  }
}

// --- layers and channels ---

struct LayerList {
  // The read runs in the constructor's body, when image and layer are already zeroed, so a field
  // the list does not mention compares equal to 0.
  explicit LayerList(Bytes file) : s(std::move(file)) { result = ReadLayerProperties(&image, &layer, &s.stream); }
  OpenStream s;
  XcfImage image{};
  XcfLayer layer{};
  Status result;
};

// Works like LayerList. The image can end up pointing at the channel member inside this object, so
// the pointers it holds are good only while the object lives and stays where it is.
struct ChannelList {
  explicit ChannelList(Bytes file) : s(std::move(file)) {
    result = ReadChannelProperties(&image, &channel, &s.stream);
  }
  OpenStream s;
  XcfImage image{};
  XcfChannel channel{};
  Status result;
};

// Every value a layer's property list can set, in one comparable row.
std::vector<int64_t> LayerFields(const XcfLayer& l) {
  // The order is relied on by index: opacity is 0, showMask is 7, and the two offsets are 8 and 9.
  // The 64-bit elements hold large unsigned values and negative offsets alike without one being
  // mistaken for the other.
  return {l.opacity, l.mode, l.visible, l.linked, l.preserveTransparency, l.applyMask, l.editMask, l.showMask,
          l.offsetX, l.offsetY};
}

TEST(LayerProperties, AListWithOnlyTheEndLeavesEveryFieldZero) {
  LayerList list(Concat({kEnd, kAfterList}));
  EXPECT_EQ(list.result, Status::kOk);
  // The 10 is the length of the row from LayerFields; a field added there needs this number, and
  // the one in the next test, raised as well.
  EXPECT_EQ(LayerFields(list.layer), std::vector<int64_t>(10, 0));
  EXPECT_EQ(list.image.activeLayer, nullptr);
  EXPECT_EQ(list.image.floatingSelection, nullptr);
  EXPECT_EQ(Tell(&list.s.stream), 8);
}

TEST(LayerProperties, EachFourByteValueLandsInItsOwnFieldAsRead) {
  // Values out of their range (opacity 300, visible 7) are stored as read.
  struct Case {
    uint32_t type;
    size_t field;  // index in LayerFields
    uint32_t value;
  } cases[] = {
      {6, 0, 300}, {7, 1, 23}, {8, 2, 7}, {9, 3, 1}, {10, 4, 2}, {11, 5, 3}, {12, 6, 4}, {13, 7, 5},
  };
  for (const Case& t : cases) {
    LayerList list(Concat({Property(t.type, U32(t.value)), kEnd, kAfterList}));
    EXPECT_EQ(list.result, Status::kOk) << t.type;
    std::vector<int64_t> expected(10, 0);
    // The whole row is compared, so a value that also spills into a neighbouring field fails, not
    // just one that misses its own.
    expected[t.field] = t.value;
    EXPECT_EQ(LayerFields(list.layer), expected) << t.type;
    EXPECT_EQ(Tell(&list.s.stream), 12 + 8) << t.type;
  }
}

// 0xFFFFFFF6 is -10 as a signed 32-bit number, so a layer may start left of or above the image's
// origin.
TEST(LayerProperties, OffsetsAreSignedXThenY) {
  LayerList list(Concat({Property(15, Words({0xFFFFFFF6, 20})), kEnd}));
  EXPECT_EQ(list.result, Status::kOk);
  EXPECT_EQ(list.layer.offsetX, -10);
  EXPECT_EQ(list.layer.offsetY, 20);
}

TEST(LayerProperties, ActiveLayerAndFloatingSelectionPointAtTheLayer) {
  // Type 2 has no payload; its presence alone marks the layer. Type 5 marks it too, but carries a
  // word that is kept in the image as floatingAttachment.
  LayerList list(Concat({Property(2, 0), Property(5, U32(800)), kEnd}));
  EXPECT_EQ(list.result, Status::kOk);
  EXPECT_EQ(list.image.activeLayer, &list.layer);
  EXPECT_EQ(list.image.floatingSelection, &list.layer);
  EXPECT_EQ(list.image.floatingAttachment, 800u);
}

TEST(LayerProperties, TheLatestLayerMarkedActiveWins) {
  // Three lists stand back to back in one stream, so each read must stop right behind its own end
  // property for the next to start in the right place. The middle layer is not marked active, and
  // reading it must not clear the pointer set by the first.
  OpenStream s(Concat({Property(2, 0), kEnd, Property(6, U32(1)), kEnd, Property(2, 0), kEnd}));
  XcfImage image{};
  XcfLayer layers[3] = {};
  for (XcfLayer& layer : layers) ASSERT_EQ(ReadLayerProperties(&image, &layer, &s.stream), Status::kOk);
  EXPECT_EQ(image.activeLayer, &layers[2]);
}

TEST(LayerProperties, TypesWithoutARowAreSkippedByTheirLength) {
  const Bytes payload = Words({0x00000006, 0x00000004, 0x00000063});  // misread, it would set opacity 99
  // Among these are types the image list acts on (1, 17, 19) and types the channel list acts on
  // (3, 4, 14, 16); for a layer they are only lengths to skip.
  for (const uint32_t type : {1u, 3u, 4u, 14u, 16u, 17u, 19u, 21u, 33u, 1000u}) {
    LayerList list(Concat({Property(type, payload), Property(6, U32(77)), kEnd}));
    EXPECT_EQ(list.result, Status::kOk) << type;
    EXPECT_EQ(list.layer.opacity, 77u) << type;
    EXPECT_EQ(list.image.activeLayer, nullptr) << type;
  }
}

TEST(LayerProperties, AnOpacityWhoseLengthSays8ReadsTheNextHeaderFromItsSecondWord) {
  // After the header (6, 8) just one word, 0x80, is taken as the opacity. The reader then sees 8,
  // 4, 1: type 8, length 4, value 1, which sets visible. Skipping by the length of 8 would instead
  // have made 4 the next type.
  LayerList list(Concat({Property(6, 8, Words({0x80, 8})), Words({4, 1}), kEnd}));
  EXPECT_EQ(list.result, Status::kOk);
  EXPECT_EQ(list.layer.opacity, 0x80u);
  EXPECT_EQ(list.layer.visible, 1u);
}

TEST(LayerProperties, ALaterPropertyOverridesAnEarlierOne) {
  LayerList list(Concat({Property(6, U32(10)), Property(15, Words({1, 2})), Property(6, U32(20)),
                         Property(15, Words({3, 4})), kEnd}));
  EXPECT_EQ(list.layer.opacity, 20u);
  EXPECT_EQ(list.layer.offsetX, 3);
  EXPECT_EQ(list.layer.offsetY, 4);
}

TEST(LayerProperties, AReadFailureFailsTheList) {
  const Bytes cases[] = {
      Property(6, U32(10)),                        // no end: the file runs out
      Concat({Property(21, 100000), kEnd}),        // skips past the end
      Concat({Property(21, 0xFFFFFFFFu), kEnd}),   // skips beyond what the host can reach
      Concat({Property(15, U32(5))}),              // cut inside the offsets
  };
  for (const Bytes& file : cases) {
    LayerList list(file);
    EXPECT_EQ(list.result, Status::kBadLayerProperties);
    EXPECT_EQ(list.s.stream.failed, true);
  }
}

std::vector<int64_t> ChannelFields(const XcfChannel& c) {
  // The tests write their expected rows in this order, with the three colour bytes last; a field
  // added here changes the length of 6 they assume.
  return {c.opacity, c.visible, c.showMasked, c.color[0], c.color[1], c.color[2]};
}

TEST(ChannelProperties, AListWithOnlyTheEndLeavesEveryFieldZero) {
  ChannelList list(Concat({kEnd, kAfterList}));
  EXPECT_EQ(list.result, Status::kOk);
  EXPECT_EQ(ChannelFields(list.channel), std::vector<int64_t>(6, 0));
  EXPECT_EQ(Tell(&list.s.stream), 8);
}

TEST(ChannelProperties, OpacityVisibleShowMaskedAndColour) {
  ChannelList list(Concat({Property(6, U32(128)), Property(8, U32(1)), Property(14, U32(9)),
                           Property(16, Bytes{10, 20, 30}), kEnd, kAfterList}));
  EXPECT_EQ(list.result, Status::kOk);
  EXPECT_EQ(ChannelFields(list.channel), (std::vector<int64_t>{128, 1, 9, 10, 20, 30}));
  // Three properties of 8 + 4 bytes, a colour of 8 + 3 and the end of 8 come to 55. The showMasked
  // value of 9 is kept as read, not reduced to 0 or 1.
  EXPECT_EQ(Tell(&list.s.stream), 3 * 12 + 11 + 8);
}

TEST(ChannelProperties, ActiveChannelAndSelectionPointAtTheChannel) {
  ChannelList list(Concat({Property(3, 0), Property(4, 0), kEnd}));
  EXPECT_EQ(list.result, Status::kOk);
  EXPECT_EQ(list.image.activeChannel, &list.channel);
  EXPECT_EQ(list.image.selection, &list.channel);
}

TEST(ChannelProperties, AColourWhoseLengthSays4ReadsTheNextHeaderFromItsFourthByte) {
  // Three colour bytes are read whatever the length says, so the fourth byte it announces is
  // already the first byte of the opacity header. Honouring the length would shift that header by
  // one byte and lose the 0x63.
  ChannelList list(Concat({Property(16, 4, Bytes{10, 20, 30}), Property(6, U32(0x63)), kEnd}));
  EXPECT_EQ(list.result, Status::kOk);
  EXPECT_EQ(ChannelFields(list.channel), (std::vector<int64_t>{0x63, 0, 0, 10, 20, 30}));
}

TEST(ChannelProperties, TypesWithoutARowAreSkippedByTheirLength) {
  const Bytes payload = Words({0x00000006, 0x00000004, 0x00000063});
  // Types 2 and 5 set image pointers when they stand in a layer's list. In a channel's list they
  // must not, or the image would refer to a layer that was never read.
  for (const uint32_t type : {1u, 2u, 5u, 7u, 9u, 10u, 11u, 12u, 13u, 15u, 17u, 18u, 19u, 20u, 21u, 22u, 1000u}) {
    ChannelList list(Concat({Property(type, payload), Property(6, U32(77)), kEnd}));
    EXPECT_EQ(list.result, Status::kOk) << type;
    EXPECT_EQ(list.channel.opacity, 77u) << type;
    EXPECT_EQ(list.image.activeLayer, nullptr) << type;
    EXPECT_EQ(list.image.floatingSelection, nullptr) << type;
  }
}

TEST(ChannelProperties, AReadFailureFailsTheList) {
  // In turn: a list with no end, a skip whose length is negative as a signed number, and a colour
  // cut after two of its three bytes.
  const Bytes cases[] = {
      Property(8, U32(1)),
      Concat({Property(20, 0x80000000u), kEnd}),
      Property(16, Bytes{1, 2}),
  };
  for (const Bytes& file : cases) {
    ChannelList list(file);
    // Channel lists report the same status as layer lists, so a caller can't tell from it which
    // kind of list failed.
    EXPECT_EQ(list.result, Status::kBadLayerProperties);
    EXPECT_EQ(list.s.stream.failed, true);
  }
}

}  // namespace
