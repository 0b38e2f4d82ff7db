// SPDX-License-Identifier: MIT
// Describe and BuildGreyPalette: the fields, the palettes, and the records the
// host reads byte by byte. Expected records are written out here, by offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filter/describe.h"
#include "filter/teardown.h"
#include "tests/support/fake_host.h"
#include "tests/support/xcf_builder.h"
#include "tests/unit/description.h"
#include "xcf/model.h"

using namespace xcf;

namespace {

// Writes `bytes` into `out` at `at`.
void Set(Bytes& out, size_t at, std::initializer_list<uint8_t> bytes) {
  // There is no bounds check: the caller keeps `at` plus the number of bytes within `out`, which
  // must already have its full size.
  std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<long>(at));
}

// Writes the low byte first by shifting, so expected records do not depend on the byte order of
// the machine running the test: 332, or 0x14C, becomes 4C 01 00 00.
void SetLe32(Bytes& out, size_t at, uint32_t value) {
  Set(out, at, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                static_cast<uint8_t>(value >> 24)});
}

// 256 entries of three equal bytes, 768 in all, so the order of the colours within an entry does
// not matter.
Bytes GreyPalette() {
  Bytes out;
  for (int i = 0; i < 256; ++i) out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  return out;
}

// A 4 x 2 layer of `type` with only the properties given.
LayerSpec Layer(uint32_t type, std::optional<std::string> name, std::vector<PropertySpec> properties,
                uint32_t width = 4, uint32_t height = 2) {
  // Bytes per pixel, indexed by the layer type, which must be 0 to 7. The last two entries serve
  // types that are not among the six importable ones; a test below uses type 7.
  static const uint32_t kBytes[] = {3, 4, 1, 2, 1, 2, 3, 3};
  LayerSpec layer = MakeLayer(width, height, type, PatternPixels(width, height, kBytes[type]), Encoding::kRaw);
  layer.name = std::move(name);
  layer.properties = std::move(properties);
  return layer;
}

// The casts keep the bit pattern, so a negative offset is written in two's complement: -5 becomes
// FFFFFFFB.
PropertySpec Offsets(int32_t x, int32_t y) {
  return Prop(kPropOffsets, Concat({U32(static_cast<uint32_t>(x)), U32(static_cast<uint32_t>(y))}));
}

// The LayerInfoBlock of a layer, from values the test states.
struct LayerBlock {
  int32_t left, top, right, bottom;
  // Position in the object table, counted from 0 and so one less than the object number: 1 belongs
  // to object 2, the first layer's colour.
  int32_t tableIndex = 1;
  // The defaults describe a visible layer of full opacity. They are not what a layer without
  // properties yields, which is 0 for both.
  int32_t opacity = 100;
  int32_t blend = 0;
  int32_t active = 0;
  uint32_t visible = 1;
  Bytes nameBytes = {};           // what offset 92 holds, at most 40 bytes
  std::vector<uint16_t> units = {};  // what offset 204 holds, at most 40 units
};

Bytes LayerBlockBytes(const LayerBlock& b) {
  Bytes out(332, 0);
  // The header's first number is the block's full size, 0x14C = 332. The third, 0x13C = 316, is
  // what remains after these 16 bytes. The second equals the object kind 8 that a layer's colour
  // reports.
  Set(out, 0, {0x4C, 0x01, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x3C, 0x01, 0x00, 0x00, 0x66, 0x6E, 0x69, 0x6F});
  // The rectangle is stored twice, at offsets 16 and 32, with the same values.
  for (size_t copy : {16, 32}) {
    SetLe32(out, copy, static_cast<uint32_t>(b.left));
    SetLe32(out, copy + 4, static_cast<uint32_t>(b.top));
    SetLe32(out, copy + 8, static_cast<uint32_t>(b.right));
    SetLe32(out, copy + 12, static_cast<uint32_t>(b.bottom));
  }
  SetLe32(out, 48, static_cast<uint32_t>(b.tableIndex));
  SetLe32(out, 52, static_cast<uint32_t>(b.opacity));
  SetLe32(out, 56, static_cast<uint32_t>(b.blend));
  SetLe32(out, 64, static_cast<uint32_t>(b.active));
  SetLe32(out, 68, b.visible);
  // The active flag appears a second time here, on the other side of the visible flag.
  SetLe32(out, 72, static_cast<uint32_t>(b.active));
  // Copied without a length check. More than 40 bytes would not match the record's limit, so tests
  // pass names already cut.
  std::copy(b.nameBytes.begin(), b.nameBytes.end(), out.begin() + 92);
  for (size_t u = 0; u < b.units.size(); ++u) {
    out[204 + 2 * u] = static_cast<uint8_t>(b.units[u]);
    out[205 + 2 * u] = static_cast<uint8_t>(b.units[u] >> 8);
  }
  return out;
}

// An entry is 92 bytes: object number, type, then the name as little-endian UTF-16 from offset 8.
// With at most 40 units the name ends by offset 88, and the zeros after it terminate it.
Bytes MaskEntryBytes(int32_t objectNumber, uint32_t type, const std::vector<uint16_t>& units = {}) {
  Bytes out(92, 0);
  SetLe32(out, 0, static_cast<uint32_t>(objectNumber));
  SetLe32(out, 4, type);
  for (size_t u = 0; u < units.size(); ++u) {
    out[8 + 2 * u] = static_cast<uint8_t>(units[u]);
    out[9 + 2 * u] = static_cast<uint8_t>(units[u] >> 8);
  }
  return out;
}

// Widens each char to one unit, which is right for ASCII only. Other characters are given as
// explicit units in the tests.
std::vector<uint16_t> Units(const std::string& ascii) { return std::vector<uint16_t>(ascii.begin(), ascii.end()); }
Bytes BytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Image 10 x 8 whose file lists "Top" (RGBA 4 x 2 at (3, 2), active) above
// "Bottom" (RGB, the full image at (0, 0), hidden). layers[0] is Bottom:
// objects 2, 3 are Bottom's, 4, 5 Top's.
XcfSpec TwoLayerImage() {
  XcfSpec fixture;
  fixture.width = 10;
  fixture.height = 8;
  // 72 and 254 pixels per inch give easily checked metric values in the composite test.
  fixture.properties = {CompressionProp(1), ResolutionProp(72.0f, 254.0f)};
  fixture.layers.push_back(Layer(1, "Top \xC3\xA9",
                              {PropU32(kPropOpacity, 191), PropU32(kPropMode, 3), PropU32(kPropVisible, 1),
                               Offsets(3, 2), Prop(kPropActiveLayer, {})}));
  // Listed last and so the lowest layer, which makes it layers[0]. It has no visible property, and
  // the tests expect it hidden for that reason.
  fixture.layers.push_back(Layer(0, "Bottom", {PropU32(kPropOpacity, 255), Offsets(0, 0)}, 10, 8));
  return fixture;
}

// The whole record is spelled out as literal bytes instead of going through LayerBlockBytes, so a
// mistake in that helper cannot hide one in the code under test.
TEST(Describe, LayerInfoBlockOfAnActiveLayerByteByByte) {
  ReleasingHost host(BuildXcf(TwoLayerImage()));
  host.params.objectNumber = 4;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1) << host.params.errorCode;

  Bytes expected(332, 0);
  Set(expected, 0, {0x4C, 0x01, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x3C, 0x01, 0x00, 0x00, 0x66, 0x6E, 0x69, 0x6F});
  // left 3, top 8 - 2 - 1 = 5, right 3 + 4 - 1 = 6, bottom 8 - 2 - 2 = 4, twice.
  Set(expected, 16, {0x03, 0, 0, 0, 0x05, 0, 0, 0, 0x06, 0, 0, 0, 0x04, 0, 0, 0});
  Set(expected, 32, {0x03, 0, 0, 0, 0x05, 0, 0, 0, 0x06, 0, 0, 0, 0x04, 0, 0, 0});
  // table index 3, opacity 191 -> 75 %, Multiply -> 9, 0, active, visible, active.
  Set(expected, 48, {0x03, 0, 0, 0, 0x4B, 0, 0, 0, 0x09, 0, 0, 0, 0, 0, 0, 0});
  Set(expected, 64, {0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0});
  // The name "Top é" in both forms: the file's UTF-8 here, with C3 A9 for the last letter, and
  // UTF-16 at offset 204, where the same letter is the single unit 00E9.
  Set(expected, 92, {0x54, 0x6F, 0x70, 0x20, 0xC3, 0xA9});
  Set(expected, 204, {0x54, 0x00, 0x6F, 0x00, 0x70, 0x00, 0x20, 0x00, 0xE9, 0x00});
  EXPECT_EQ(InfoBlockBytes(host.params), expected);

  EXPECT_EQ(host.params.objectKind, 8u);
  EXPECT_EQ(host.params.width, 4);
  EXPECT_EQ(host.params.height, 2);
  // The layer is stored as RGBA, but its colour object reports 24 bits, since the alpha is
  // delivered as an object of its own.
  EXPECT_EQ(host.params.bitsPerPixel, 24);
  EXPECT_EQ(host.params.storedBitsPerPixel, 24);
  ASSERT_EQ(host.params.maskCount, 1);
  Bytes mask(92, 0);
  // The colour object points at its transparency: object 5, with type 4.
  Set(mask, 0, {0x05, 0, 0, 0, 0x04, 0, 0, 0});
  EXPECT_EQ(MaskBytes(host.params), mask);
}

TEST(Describe, LayerInfoBlockOfAFullSizeInactiveHiddenLayer) {
  ReleasingHost host(BuildXcf(TwoLayerImage()));
  host.params.objectNumber = 2;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1) << host.params.errorCode;
  // A layer filling the 10 x 8 image has top 8 - 0 - 1 = 7 and bottom 8 - 0 - 8 = 0: top is the
  // larger number because rows count upwards.
  LayerBlock b{0, 7, 9, 0};
  b.visible = 0;
  b.nameBytes = BytesOf("Bottom");
  b.units = Units("Bottom");
  EXPECT_EQ(InfoBlockBytes(host.params), LayerBlockBytes(b));
  EXPECT_EQ(MaskBytes(host.params), MaskEntryBytes(3, 4));
  EXPECT_EQ(host.params.width, 10);
  EXPECT_EQ(host.params.height, 8);
}

// With image height H the edges are top = H - y - 1, bottom = H - y - height and right = x + width
// - 1. For the layer at (-5, -3) of size 4 x 2 that is 8 + 3 - 1 = 10, 8 + 3 - 2 = 9 and -5 + 4 -
// 1 = -2. Nothing is clipped to the image.
TEST(Describe, LayerRectangleCountsRowsFromTheImageBottomAndWraps) {
  struct Case {
    int32_t x, y;
    uint32_t width, height;
    int32_t left, top, right, bottom;
  } cases[] = {
      {0, 0, 10, 8, 0, 7, 9, 0},
      {-5, -3, 4, 2, -5, 10, -2, 9},
      {9, 7, 1, 1, 9, 0, 9, 0},
      {20, 30, 2, 2, 20, -23, 21, -24},                      // entirely outside the image
      {INT32_MAX, 0, 2, 1, INT32_MAX, 7, INT32_MIN, 7},      // right wraps as 32-bit values do
  };
  for (const Case& c : cases) {
    XcfSpec fixture;
    fixture.width = 10;
    fixture.height = 8;
    fixture.layers.push_back(Layer(0, "r", {PropU32(kPropOpacity, 255), PropU32(kPropVisible, 1), Offsets(c.x, c.y)},
                                c.width, c.height));
    ReleasingHost host(BuildXcf(fixture));
    host.params.objectNumber = 2;
    ASSERT_EQ(host.Entry(kSelectorDescribe), 1) << host.params.errorCode;
    LayerBlock b{c.left, c.top, c.right, c.bottom};
    b.nameBytes = BytesOf("r");
    b.units = Units("r");
    EXPECT_EQ(InfoBlockBytes(host.params), LayerBlockBytes(b)) << c.x << "," << c.y;
  }
}

// One RGB layer with the given properties, described as object 2.
Bytes DescribedLayerBlock(std::vector<PropertySpec> properties, std::optional<std::string> name = "n",
                          std::optional<uint32_t> nameLength = std::nullopt) {
  // Image and layer are both 4 x 2 and the layer sits at (0, 0) unless a property says otherwise,
  // so the rectangle is 0, 1, 3, 0.
  XcfSpec fixture;
  fixture.width = 4;
  fixture.height = 2;
  LayerSpec layer = Layer(0, std::move(name), std::move(properties));
  layer.nameLength = nameLength;
  fixture.layers.push_back(layer);
  ReleasingHost host(BuildXcf(fixture));
  host.params.objectNumber = 2;
  EXPECT_EQ(host.Entry(kSelectorDescribe), 1) << host.params.errorCode;
  // Copied out before the release, after which the host's parameters no longer hold the block.
  Bytes block = InfoBlockBytes(host.params);
  host.Entry(kSelectorRelease);
  return block;
}

int32_t Le32At(const Bytes& bytes, size_t at) {
  // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
  // shifted by 24 would reach the sign bit.
  return static_cast<int32_t>(uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
                              uint32_t{bytes[at + 3]} << 24);
}

TEST(Describe, BlendCodeOfEveryMode) {
  const struct {
    // The modes run through the table's known range and on to values no mode has. Modes without a
    // counterpart, and unknown ones up to 0xFFFFFFFF, all give 0, the same code as mode 0.
    uint32_t mode;
    int32_t blend;
  } cases[] = {{0, 0},   {1, 32},  {2, 27},  {3, 9},   {4, 28},  {5, 29},  {6, 24},  {7, 7},
               {8, 8},   {9, 12},  {10, 11}, {11, 15}, {12, 16}, {13, 14}, {14, 0},  {15, 10},
               {16, 0},  {17, 0},  {18, 0},  {19, 0},  {25, 0},  {0x80000000u, 0}, {0xFFFFFFFFu, 0}};
  for (const auto& c : cases) {
    // The function is checked on its own and then through a described layer, so a wrong table and
    // a wrong offset show up separately.
    EXPECT_EQ(BlendCodeForMode(c.mode), c.blend) << c.mode;
    const Bytes block = DescribedLayerBlock({PropU32(kPropMode, c.mode)});
    ASSERT_EQ(block.size(), 332u);
    EXPECT_EQ(Le32At(block, 56), c.blend) << c.mode;
  }
}

TEST(Describe, OpacityRoundsToTheNearestPercent) {
  const struct {
    // The percentage is opacity x 100 / 255: 1 gives 0.39 and so 0, 2 gives 0.78 and so 1, 191
    // gives 74.9 and so 75. The large values need the limit applied before multiplying, since
    // 0x80000000 x 100 in 32 bits wraps to 0.
    uint32_t opacity;
    int32_t percent;
  } cases[] = {{0, 0},     {1, 0},      {2, 1},           {3, 1},          {128, 50}, {191, 75}, {254, 100},
               {255, 100},
               // A damaged file's opacity beyond 255 is full opacity, as GIMP clamps it.
               {256, 100}, {9436, 100}, {0x80000000u, 100}, {0xFFFFFFFFu, 100}};
  for (const auto& c : cases) {
    EXPECT_EQ(OpacityPercent(c.opacity), c.percent) << c.opacity;
    const Bytes block = DescribedLayerBlock({PropU32(kPropOpacity, c.opacity)});
    ASSERT_EQ(block.size(), 332u);
    EXPECT_EQ(Le32At(block, 52), c.percent) << c.opacity;
  }
  // A layer without an opacity property has opacity 0.
  EXPECT_EQ(Le32At(DescribedLayerBlock({}), 52), 0);
}

// The two name fields are cut independently: the bytes at 40 of the stored name, the units at 40
// of its conversion. Neither cut moves back to a character boundary, so half a character may stand
// at the end.
TEST(Describe, NameCutsAt40BytesAnd40UnitsKeepingHalves) {
  const std::string a39(39, 'a');
  const std::string a40(40, 'a');
  std::string e40;
  for (int i = 0; i < 40; ++i) e40 += "\xC3\xA9";
  const struct {
    const char* what;
    std::optional<std::string> name;
    Bytes bytes;                   // offset 92
    std::vector<uint16_t> units;   // offset 204
  } cases[] = {
      {"no name", std::nullopt, {}, {}},
      {"empty name", std::string(), {}, {}},
      {"40 bytes", a40, BytesOf(a40), Units(a40)},
      {"45 bytes", a40 + "bcdef", BytesOf(a40), Units(a40)},
      {"2-byte character split at byte 40", a39 + "\xC3\xA9", BytesOf(a39 + "\xC3"), [&] {
         auto u = Units(a39);
         // The byte field ends in a lone C3, but the conversion works from the full 41-byte name,
         // so the letter comes out whole as unit 40.
         u.push_back(0x00E9);
         return u;
       }()},
      {"4-byte character split at byte 40 and unit 40", a39 + "\xF0\x9F\x98\x80", BytesOf(a39 + "\xF0"), [&] {
         auto u = Units(a39);
         u.push_back(0xD83D);  // the low surrogate falls beyond the cut
         return u;
       }()},
      {"surrogate pair ending at unit 40", std::string(38, 'a') + "\xF0\x9F\x98\x80",
       BytesOf(std::string(38, 'a') + "\xF0\x9F"), [&] {
         auto u = Units(std::string(38, 'a'));
         // 38 letters and a pair make exactly 40 units, so both halves fit, while the byte field
         // holds only the first two of the character's four bytes.
         u.insert(u.end(), {0xD83D, 0xDE00});
         return u;
       }()},
      {"80 bytes, 40 units", e40, BytesOf(e40.substr(0, 40)), std::vector<uint16_t>(40, 0x00E9)},
      {"bytes that are not UTF-8", std::string("a\xFF" "b"), BytesOf("a\xFF" "b"), {'a', 0xFFFD, 'b'}},
      // The bytes are the name's first 40 as stored; its UTF-16 form ends at the zero.
      {"a zero inside the name", std::string("ab\0cd", 5), BytesOf(std::string("ab\0cd", 5)), Units("ab")},
  };
  for (const auto& c : cases) {
    // Opacity and visible are set so that the block matches LayerBlock's defaults; only the name
    // differs between cases.
    const Bytes block = DescribedLayerBlock({PropU32(kPropOpacity, 255), PropU32(kPropVisible, 1)}, c.name);
    LayerBlock b{0, 1, 3, 0};
    b.nameBytes = c.bytes;
    b.units = c.units;
    EXPECT_EQ(block, LayerBlockBytes(b)) << c.what;
  }
}

TEST(Describe, CompositeFieldsDocumentBlockAndOneMaskEntryPerChannel) {
  XcfSpec fixture = TwoLayerImage();
  const Bytes plane = PatternPixels(3, 5, 1);
  fixture.channels.push_back(MakeChannel(3, 5, plane, Encoding::kRaw, "Sel"));
  ChannelSpec unnamed = MakeChannel(3, 5, plane, Encoding::kRaw);
  unnamed.name = std::nullopt;
  fixture.channels.push_back(unnamed);
  // 41 letters and one more character: the cut at 40 units falls before the accented one, so a
  // mask entry's name has the same limit as a layer's.
  fixture.channels.push_back(MakeChannel(3, 5, plane, Encoding::kRaw, std::string(41, 'c') + "\xC3\xA9"));
  ReleasingHost host(BuildXcf(fixture));
  host.params.objectNumber = 1;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1) << host.params.errorCode;

  // One composite, two objects for each of the two layers and one for each of the three channels:
  // 1 + 4 + 3 = 8.
  EXPECT_EQ(host.params.objectCount, 8);
  EXPECT_EQ(host.params.objectKind, 1u);
  EXPECT_EQ(host.params.width, 10);
  EXPECT_EQ(host.params.height, 8);
  EXPECT_EQ(host.params.bitsPerPixel, 24);  // the first layer's colour depth
  EXPECT_EQ(host.params.storedBitsPerPixel, 24);
  // Thousandths of a pixel per metre: 72 / 0.0254 = 2834.645 and 254 / 0.0254 = 10000, each times
  // 1000.
  EXPECT_EQ(host.params.xResolution, 2834645);
  EXPECT_EQ(host.params.yResolution, 10000000);
  EXPECT_EQ(host.params.compression, 1u);
  EXPECT_EQ(host.params.paletteCount, 0);
  EXPECT_EQ(host.params.palette, nullptr);

  // Built like a layer's header: the full size 0x30 = 48, the object kind 1, and 0x20 = 32 for
  // what follows the first 16 bytes.
  const Bytes documentBlock = {0x30, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
                               0x73, 0x63, 0x6F, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(InfoBlockBytes(host.params), documentBlock);

  ASSERT_EQ(host.params.maskCount, 3);
  // Layers take objects 1 to 4 of the table: the channels are objects 6, 7, 8.
  Bytes masks = MaskEntryBytes(6, 2, Units("Sel"));
  // A channel without a name still gets its entry, with the name left zero, so entries and
  // channels stay in step.
  const Bytes second = MaskEntryBytes(7, 2);
  masks.insert(masks.end(), second.begin(), second.end());
  const Bytes third = MaskEntryBytes(8, 2, Units(std::string(40, 'c')));
  masks.insert(masks.end(), third.begin(), third.end());
  EXPECT_EQ(MaskBytes(host.params), masks);
}

TEST(Describe, PlaneObjectsTakeTheirSizeAndNoRecords) {
  XcfSpec fixture = TwoLayerImage();
  fixture.channels.push_back(MakeChannel(3, 5, PatternPixels(3, 5, 1), Encoding::kRaw, "Sel"));
  ReleasingHost host(BuildXcf(fixture));
  // Object 5 is Top's transparency in the layer's size, 6 the channel in its own size, 3 Bottom's
  // transparency. None of them may keep the info block or mask left by the describe of object 4.
  const struct {
    int32_t objectNumber;
    int32_t width, height;
  } cases[] = {{5, 4, 2}, {6, 3, 5}, {3, 10, 8}, {1, 10, 8}};
  host.params.objectNumber = 4;  // leaves an info block and a mask to be released
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
  for (const auto& c : cases) {
    host.params.objectNumber = c.objectNumber;
    ASSERT_EQ(host.Entry(kSelectorDescribe), 1) << c.objectNumber;
    EXPECT_EQ(host.params.width, c.width) << c.objectNumber;
    EXPECT_EQ(host.params.height, c.height) << c.objectNumber;
    if (c.objectNumber == 1) continue;  // the composite after a channel: image size
    EXPECT_EQ(host.params.objectKind, 2u);
    EXPECT_EQ(host.params.bitsPerPixel, 8);
    EXPECT_EQ(host.params.maskCount, 0);
    EXPECT_EQ(host.params.masks, nullptr);
    EXPECT_EQ(host.params.infoBlock, nullptr);
  }
}

// Indexed image (version 1 colour map of three colours) whose file lists an
// RGB layer above an INDEXED one, and a channel: objects 2, 3 indexed, 4, 5
// RGB, 6 the channel.
XcfSpec IndexedImage() {
  XcfSpec fixture;
  // The three colours are only taken from a file of version 1 or later, which the header has to
  // state.
  fixture.header = "gimp xcf v001";
  fixture.width = 4;
  fixture.height = 2;
  fixture.properties = {ColormapProp({0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90})};
  fixture.layers.push_back(Layer(0, "rgb", {}));
  fixture.layers.push_back(Layer(4, "idx", {}));
  fixture.channels.push_back(MakeChannel(4, 2, PatternPixels(4, 2, 1), Encoding::kRaw));
  return fixture;
}

TEST(Describe, PalettesFollowTheObject) {
  // The colour map's triples with red and blue exchanged: 10 20 30 becomes 30 20 10.
  const Bytes reversed = {0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0x90, 0x80, 0x70};
  ReleasingHost host(BuildXcf(IndexedImage()));
  const struct {
    int32_t objectNumber;
    int32_t paletteCount;
    Bytes palette;
  } cases[] = {
      {2, 3, reversed},        // an 8-bit layer: the colour map, blue first
      {1, 3, reversed},        // the composite takes the first layer's 8 bits
      {3, 256, GreyPalette()}, // transparency: grey, even in an indexed image
      {6, 256, GreyPalette()}, // a channel: grey
  };
  // One host goes through the cases in order, so each describe also has to replace the previous
  // palette. The last case leaves the grey one in place for the check that follows.
  for (const auto& c : cases) {
    host.params.objectNumber = c.objectNumber;
    ASSERT_EQ(host.Entry(kSelectorDescribe), 1) << c.objectNumber;
    EXPECT_EQ(host.params.paletteCount, c.paletteCount) << c.objectNumber;
    EXPECT_EQ(PaletteBytes(host.params), c.palette) << c.objectNumber;
  }
  // A 24-bit object leaves the grey palette in place and reports the colour-map count.
  const uint8_t* grey = host.params.palette;
  host.params.objectNumber = 4;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
  EXPECT_EQ(host.params.bitsPerPixel, 24);
  // The pointer is unchanged while the count drops from 256 to 3, so count and palette do not
  // belong together for a 24-bit object. The contents are therefore compared over an explicit 768
  // bytes.
  EXPECT_EQ(host.params.palette, grey);
  EXPECT_EQ(host.params.paletteCount, 3);
  EXPECT_EQ(CopyBytes(host.params.palette, 768), GreyPalette());
}

TEST(Describe, TwentyFourBitObjectFirstLeavesNoPalette) {
  ReleasingHost indexed(BuildXcf(IndexedImage()));
  indexed.params.objectNumber = 4;
  ASSERT_EQ(indexed.Entry(kSelectorDescribe), 1);
  // The count comes from the colour map even when no palette has been built, so it must not be
  // taken as a sign that the pointer can be read.
  EXPECT_EQ(indexed.params.palette, nullptr);
  EXPECT_EQ(indexed.params.paletteCount, 3);

  XcfSpec grey;
  grey.width = 4;
  grey.height = 2;
  grey.layers.push_back(Layer(2, "grey", {}));
  // Listed last in the file, the RGB layer becomes layers[0] and takes objects 2 and 3, the grey
  // one 4 and 5.
  grey.layers.push_back(Layer(0, "rgb", {}));
  ReleasingHost host(BuildXcf(grey));
  host.params.objectNumber = 2;  // layers[0] is the RGB layer
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
  EXPECT_EQ(host.params.palette, nullptr);
  EXPECT_EQ(host.params.paletteCount, 0);
  host.params.objectNumber = 4;  // an 8-bit layer without colour map: grey
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
  EXPECT_EQ(host.params.paletteCount, 256);
  EXPECT_EQ(PaletteBytes(host.params), GreyPalette());
}

TEST(Describe, BuildGreyPaletteReplacesThePalette) {
  ReleasingHost host;
  // On the heap, since the call under test replaces the old palette. Nine bytes are three colours,
  // too few for a grey palette to be written in place.
  host.params.palette = static_cast<uint8_t*>(calloc(9, 1));
  host.params.paletteCount = 3;
  EXPECT_EQ(BuildGreyPalette(&host.params), Status::kOk);
  EXPECT_EQ(host.params.paletteCount, 256);
  EXPECT_EQ(PaletteBytes(host.params), GreyPalette());
  // A second call replaces a palette the function made itself and must give the same result.
  EXPECT_EQ(BuildGreyPalette(&host.params), Status::kOk);
  EXPECT_EQ(PaletteBytes(host.params), GreyPalette());
  Teardown(&host.params);  // no model: nothing freed
  free(host.params.palette);
}

TEST(Describe, ObjectNumberBelowOneIsObjectOneAndTheSameObjectTwiceIsTheSame) {
  ReleasingHost host(BuildXcf(TwoLayerImage()));
  host.params.objectNumber = 1;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
  const Description first = DescriptionOf(host.params);
  // Numbers below 1 down to the smallest integer act as 1. Comparing with the first description
  // also shows that repeated describes add up nothing, such as a second set of mask entries.
  for (int32_t n : {1, 0, -1, INT32_MIN}) {
    host.params.objectNumber = n;
    ASSERT_EQ(host.Entry(kSelectorDescribe), 1) << n;
    EXPECT_EQ(DescriptionOf(host.params), first) << n;
  }
  host.params.objectNumber = 4;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
  const Description layer = DescriptionOf(host.params);
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
  EXPECT_EQ(DescriptionOf(host.params), layer);
}

TEST(Describe, AnObjectBeyondGimpsMaximumSizeFailsWithSevenTouchingNothingElse) {
  // 524,288 pixels a side at most; a layer's tiles unlisted cost the file nothing.
  for (const auto& size : {std::pair<uint32_t, uint32_t>{524289, 1}, {1, 524289}, {0xFFFFFFFFu, 0xFFFFFFFFu}}) {
    XcfSpec fixture = TwoLayerImage();
    // The first listed layer is the top one, so the oversized layer owns objects 4 and 5 and the
    // normal one keeps 2 and 3.
    LayerSpec& huge = fixture.layers.front();
    // 524289 is one pixel past the limit. Width and height are tried separately, then both at the
    // 32-bit maximum, where a product of the two would overflow.
    huge.width = size.first;
    huge.height = size.second;
    huge.hierarchy = {size.first, size.second, huge.hierarchy.bpp, {}};
    ReleasingHost host(BuildXcf(fixture));
    host.params.objectNumber = 2;
    // Taken from the layer of normal size, which still describes; the failing calls below must
    // leave it as it is.
    ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
    const Description before = DescriptionOf(host.params);
    // The top layer's colour and transparency (objects 4 and 5); the bottom layer's stays described.
    for (int32_t n : {5, 4}) {
      host.params.objectNumber = n;
      for (int32_t selector : {kSelectorDescribe, kSelectorDeliver}) {
        host.ClearLogs();
        EXPECT_EQ(host.Entry(selector), 0) << n;
        EXPECT_EQ(host.params.errorCode, 7) << n;
        // Cleared after each check, so the next call has to set the code again for its own check
        // to pass.
        host.params.errorCode = 0;
        EXPECT_TRUE(host.io.empty());
        EXPECT_TRUE(host.rows.empty());
      }
    }
    // The number is put back before comparing, so that a difference can only come from the refused
    // calls.
    host.params.objectNumber = 2;
    EXPECT_EQ(DescriptionOf(host.params), before);
  }
}

TEST(Describe, ObjectNumberBeyondTheTableFailsWithSevenTouchingNothingElse) {
  ReleasingHost host(BuildXcf(TwoLayerImage()));
  host.params.objectNumber = 4;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
  const Description before = DescriptionOf(host.params);
  // Two layers without channels make 5 objects, so 6 is the first number past the table.
  for (int32_t n : {6, 7, INT32_MAX}) {
    host.params.objectNumber = n;
    host.ClearLogs();
    EXPECT_EQ(host.Entry(kSelectorDescribe), 0) << n;
    EXPECT_EQ(host.params.errorCode, 7) << n;
    host.params.errorCode = 0;
    host.params.objectNumber = 4;
    EXPECT_EQ(DescriptionOf(host.params), before) << n;
    EXPECT_TRUE(host.io.empty());
  }
  // Also on the first describe of a block: the file is parsed, nothing is described.
  ReleasingHost fresh(BuildXcf(TwoLayerImage()));
  fresh.params.objectNumber = 6;
  EXPECT_EQ(fresh.Entry(kSelectorDescribe), 0);
  EXPECT_EQ(fresh.params.errorCode, 7);
  // The parsed model is kept, but none of its fields reach the host: the object number is checked
  // before the count is published.
  EXPECT_EQ(fresh.params.objectCount, 0);
  EXPECT_EQ(fresh.params.infoBlock, nullptr);
  EXPECT_NE(fresh.params.document, nullptr);
  fresh.Entry(kSelectorRelease);
}

TEST(Describe, EmptyTableEntryFailsWithSevenAfterTheSizeFields) {
  XcfSpec fixture;
  fixture.width = 10;
  fixture.height = 8;
  fixture.layers.push_back(Layer(7, "odd", {}, 5, 3));  // a type that cannot be imported, 3 bytes per pixel
  ReleasingHost host(BuildXcf(fixture));
  host.params.objectNumber = 1;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
  // The layer that cannot be imported still takes its two places in the table, so the numbers of
  // later objects do not shift.
  EXPECT_EQ(host.params.objectCount, 3);
  EXPECT_EQ(host.params.bitsPerPixel, 24);
  ASSERT_NE(host.params.infoBlock, nullptr);
  const struct {
    // The colour entry keeps the depth of 3 bytes per pixel, 24, and the transparency entry has 0.
    // Both have kind 0, which is what makes the describe fail.
    int32_t objectNumber, bits;
  } cases[] = {{2, 24}, {3, 0}};
  for (const auto& c : cases) {
    host.params.objectNumber = c.objectNumber;
    host.params.errorCode = 0;
    EXPECT_EQ(host.Entry(kSelectorDescribe), 0);
    EXPECT_EQ(host.params.errorCode, 7);
    EXPECT_EQ(host.params.objectKind, 0u);
    EXPECT_EQ(host.params.bitsPerPixel, c.bits);
    EXPECT_EQ(host.params.width, 5);  // the entry still names the layer
    EXPECT_EQ(host.params.height, 3);
    EXPECT_EQ(host.params.masks, nullptr);
    // The composite's info block was present before these calls, so a null here means it was
    // dropped before the failure was reported.
    EXPECT_EQ(host.params.infoBlock, nullptr);
  }
}

TEST(Describe, AfterAFailedParseFailsAgainWithoutReadingUntilReleased) {
  XcfSpec badCompression = TwoLayerImage();
  badCompression.properties = {CompressionProp(4)};
  // The file ends inside the first layer's opacity value.
  Bytes badLayer = BuildXcf(TwoLayerImage());
  // The opacity property as stored, big-endian: type 6, length 4, value 191. The search finds its
  // first occurrence, in the top layer, and keeping 10 of the 12 bytes cuts the value after its
  // second byte.
  const Bytes opacity = {0, 0, 0, 6, 0, 0, 0, 4, 0, 0, 0, 191};
  badLayer.resize(static_cast<size_t>(std::search(badLayer.begin(), badLayer.end(), opacity.begin(), opacity.end()) -
                                      badLayer.begin()) + 10);
  const struct {
    const char* what;
    Bytes file;
    int32_t code;
  } cases[] = {
      {"not an XCF file", BytesOf("gimp xcf?file and more bytes"), 7},
      {"image properties", BuildXcf(badCompression), 1},
      {"layer properties", badLayer, 3},
      {"empty file", {}, 7},
  };
  for (const auto& c : cases) {
    ReleasingHost host(c.file);
    host.params.objectNumber = 1;
    EXPECT_EQ(host.Entry(kSelectorDescribe), 0) << c.what;
    EXPECT_EQ(host.params.errorCode, c.code) << c.what;
    // A failed parse still leaves a document behind. It makes later calls return the same code
    // without touching the file, and it has to be released like a good one.
    EXPECT_NE(host.params.document, nullptr) << c.what;
    host.params.errorCode = 0;
    host.ClearLogs();
    for (int32_t selector : {3, 1}) {
      EXPECT_EQ(host.Entry(selector), 0) << c.what;
      EXPECT_EQ(host.params.errorCode, c.code) << c.what;
    }
    EXPECT_TRUE(host.io.empty()) << c.what;
    EXPECT_TRUE(host.rows.empty()) << c.what;
    EXPECT_EQ(host.Entry(kSelectorRelease), 1);
    EXPECT_EQ(host.params.document, nullptr);
    // Release forgets the failure, so the next describe reads the file afresh and fails on its own
    // account.
    EXPECT_EQ(host.Entry(kSelectorDescribe), 0) << c.what;  // parsed again
    EXPECT_FALSE(host.io.empty()) << c.what;
    host.Entry(kSelectorRelease);
  }
}

// A model built by hand whose names carry no terminating zero: the describe
// reads no byte past nameLength.
TEST(Describe, NamesAreNeverReadPastTheirLength) {
  ReleasingHost host;
  // Zeroed memory stands for a layer without properties: offsets, opacity and visibility are 0, as
  // the expected block below states.
  XcfImage* image = static_cast<XcfImage*>(calloc(1, sizeof(XcfImage)));
  image->width = 4;
  image->height = 2;
  image->layerCount = 1;
  image->layers = static_cast<XcfLayer*>(calloc(1, sizeof(XcfLayer)));
  image->layers[0].width = 4;
  image->layers[0].height = 2;
  image->layers[0].nameLength = 3;
  // Exactly as long as the name, with no byte to spare, so a memory checker can catch a read of
  // one byte more.
  image->layers[0].name = static_cast<uint8_t*>(malloc(3));
  memcpy(image->layers[0].name, "abc", 3);
  image->channelCount = 1;
  image->channels = static_cast<XcfChannel*>(calloc(1, sizeof(XcfChannel)));
  // Longer than the 40 units an entry takes, so here the cut, not the end of the name, has to stop
  // the copy.
  image->channels[0].nameLength = 50;
  image->channels[0].name = static_cast<uint8_t*>(malloc(50));
  memset(image->channels[0].name, 'x', 50);
  image->objectCount = 4;
  image->objects = static_cast<ImportObject*>(calloc(4, sizeof(ImportObject)));
  // Each entry holds a layer index, a kind and a depth; -1 stands for no layer. In order they are
  // the composite, the layer's colour, its transparency and the channel.
  image->objects[0] = {-1, 1, 24};
  image->objects[1] = {0, 8, 24};
  image->objects[2] = {0, 2, 8};
  image->objects[3] = {-1, 2, 8};
  // An index into the table counted from 0, so the channel's object number in the mask entry is 3
  // + 1 = 4.
  image->firstChannelIndex = 3;
  // With a document already in place the describe skips the parse, which the empty log at the end
  // confirms.
  host.params.document = image;

  host.params.objectNumber = 2;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
  LayerBlock b{0, 1, 3, 0};
  b.visible = 0;
  b.opacity = 0;
  b.nameBytes = BytesOf("abc");
  b.units = Units("abc");
  EXPECT_EQ(InfoBlockBytes(host.params), LayerBlockBytes(b));
  host.params.objectNumber = 1;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
  EXPECT_EQ(MaskBytes(host.params), MaskEntryBytes(4, 2, Units(std::string(40, 'x'))));
  EXPECT_TRUE(host.io.empty());
  EXPECT_EQ(host.Entry(kSelectorRelease), 1);
}

}  // namespace
