// SPDX-License-Identifier: MIT
// Files of the newer layout: precision field, 64-bit offsets, zlib tiles,
// components wider than a byte, newer layer modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "filter/describe.h"
#include "pixels/precision.h"
#include "tests/support/fake_host.h"
#include "tests/support/xcf_builder.h"

using namespace xcf;

namespace {

// The precision code fixes how many bytes each component takes, and the caller has to build pixels
// to match. The tests pair 100 and 150 with 1 byte, 200, 250 and 500 with 2, 600 with 4 and 750
// with 8.
constexpr uint32_t kU8Linear = 100;
constexpr uint32_t kU8NonLinear = 150;
constexpr uint32_t kU16NonLinear = 250;
constexpr uint32_t kU16Linear = 200;
constexpr uint32_t kHalfLinear = 500;
constexpr uint32_t kFloatLinear = 600;
constexpr uint32_t kDoubleNonLinear = 750;

// A version-12 image: 8-byte offsets, big-endian components.
XcfSpec Image(uint32_t width, uint32_t height, uint8_t compression) {
  // The header string and the offset size are set apart: BuildNewerXcf takes the offset size as
  // its own argument. A test that changes one has to change the other, as the zlib test does with
  // v008 and 4 bytes against v011 and 8.
  XcfSpec fixture;
  fixture.header = "gimp xcf v012";
  fixture.width = width;
  fixture.height = height;
  fixture.properties = {CompressionProp(compression)};
  return fixture;
}

// Big-endian components of `bytes` bytes each.
Bytes BigEndian(const std::vector<uint64_t>& values, uint32_t bytes) {
  Bytes out;
  for (uint64_t v : values) {
    // The highest byte goes out first. For 0x3800 in 2 bytes the shifts are 8 and 0, which gives
    // 0x38, 0x00. Bits above the chosen width are dropped.
    for (uint32_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * (bytes - 1 - i))));
  }
  return out;
}

// The result is widened to 64 bits so that float, double and integer components can share one list
// for BigEndian, which then writes just the low 4 bytes.
uint64_t FloatBits(float f) {
  uint32_t bits;
  // Copying the bytes is the defined way to see a float's bit pattern; reading it through a
  // uint32_t pointer would break the aliasing rules.
  memcpy(&bits, &f, 4);
  return bits;
}

uint64_t DoubleBits(double d) {
  uint64_t bits;
  memcpy(&bits, &d, 8);
  return bits;
}

// The type tells which components a pixel has and storedBpp how many bytes they take together, so
// the two must agree with the precision. Type 1 has four components: 4 bytes at 8 bits, 16 bytes
// as floats.
LayerSpec WideLayer(uint32_t width, uint32_t height, uint32_t type, uint32_t storedBpp, const Bytes& pixels,
                    Encoding encoding) {
  LayerSpec layer;
  layer.width = width;
  layer.height = height;
  layer.type = type;
  layer.name = "wide";
  layer.properties = {PropU32(6, 255), PropU32(8, 1)};
  layer.hierarchy = MakeHierarchy(width, height, storedBpp, pixels, encoding);
  return layer;
}

// Delivers one object and returns the rows logged for it. The logs are cleared first so that rows
// of an earlier delivery through the same host are not counted. A failed delivery is reported but
// does not stop the test, so callers check the row count before they index where an empty result
// is possible.
std::vector<RowCall> Import(FakeHost& host, int32_t object) {
  host.params.objectNumber = object;
  host.ClearLogs();
  EXPECT_EQ(host.Entry(kSelectorDeliver), 1) << "error " << host.params.errorCode;
  return host.RowCalls();
}

}  // namespace

TEST(NewerLayout, AV011HeaderWithLegacyBytesIsReadAsLegacy) {
  XcfSpec fixture;
  fixture.header = "gimp xcf v011";
  fixture.width = 2;
  fixture.height = 1;
  fixture.properties = {CompressionProp(1)};
  fixture.layers.push_back(MakeLayer(2, 1, 0, Bytes{1, 2, 3, 4, 5, 6}, Encoding::kRle));
  // BuildXcf writes the older layout whatever the header says, so the v011 string is contradicted
  // by the bytes after it. Had the reader trusted the string, it would have looked for a precision
  // field and 8-byte offsets that are not there.
  FakeHost legacy(BuildXcf(fixture));
  const auto rows = Import(legacy, 2);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].bytes, (Bytes{3, 2, 1, 6, 5, 4}));
}

TEST(NewerLayout, EightByteOffsetsAndZlibTilesImport) {
  for (const uint32_t offsetBytes : {4u, 8u}) {
    // 130 x 70 needs three columns and two rows of 64 x 64 tiles, with narrow ones at the edges:
    // 130 = 64 + 64 + 2 and 70 = 64 + 6. That makes the reader place partial tiles too.
    XcfSpec fixture = Image(130, 70, 2);
    fixture.header = offsetBytes == 8 ? "gimp xcf v011" : "gimp xcf v008";
    const Bytes pixels = PatternPixels(130, 70, 4);
    fixture.layers.push_back(WideLayer(130, 70, 1, 4, pixels, Encoding::kZlib));
    fixture.channels.push_back(MakeChannel(130, 70, PatternPixels(130, 70, 1, 7), Encoding::kZlib));
    FakeHost host(BuildNewerXcf(fixture, kU8NonLinear, offsetBytes));
    const auto colour = Import(host, 2);
    ASSERT_EQ(colour.size(), 70u);
    for (uint32_t y = 0; y < 70; y += 23) {
      for (uint32_t x = 0; x < 130; x += 17) {
        // The source has four bytes per pixel in R G B A order and the delivered row three in B G
        // R order, so byte 3x of the row is p[2] and byte 3x + 2 is p[0].
        const uint8_t* p = &pixels[(y * 130 + x) * 4];
        ASSERT_EQ(colour[y].bytes[3 * x], p[2]) << offsetBytes << " " << x << "," << y;
        ASSERT_EQ(colour[y].bytes[3 * x + 2], p[0]);
      }
    }
    const auto alpha = Import(host, 3);
    // The loop above samples x up to 119, which is still in the second tile column. This check
    // takes the last pixel of the last row, which lies in the small corner tile.
    EXPECT_EQ(alpha[69].bytes[129], pixels[(69 * 130 + 129) * 4 + 3]);
    const auto channel = Import(host, 4);
    const Bytes plane = PatternPixels(130, 70, 1, 7);
    // Row 10 of a plane 130 wide covers bytes 1300 up to but not including 1430.
    EXPECT_EQ(channel[10].bytes, Bytes(plane.begin() + 1300, plane.begin() + 1430));
  }
}

TEST(NewerLayout, ZlibStreamsThatGiveTooMuchOrTooLittleFailWithNine) {
  // The tile needs exactly 4 x 4 x 3 = 48 bytes. The longer stream unpacks to 49 and the shorter
  // to 47, so one byte either way has to be enough to fail.
  const Bytes tile = PatternPixels(4, 4, 3);
  Bytes longer = tile;
  longer.push_back(9);
  const Bytes shorter(tile.begin(), tile.end() - 1);
  Bytes damaged = ZlibCompress(tile);
  // XOR with a value other than zero changes the byte for certain, whatever the compressor put
  // there.
  damaged[damaged.size() / 2] ^= 0x55;
  for (const Bytes& data : {ZlibCompress(longer), ZlibCompress(shorter), damaged, Bytes{0x78}}) {
    XcfSpec fixture = Image(4, 4, 2);
    LayerSpec layer = WideLayer(4, 4, 0, 3, tile, Encoding::kZlib);
    // The hierarchy was built with a correct tile; replacing just its data keeps the dimensions
    // and the bytes per pixel, so the reader still expects 48 bytes.
    layer.hierarchy.levels[0].tiles[0] = data;
    fixture.layers.push_back(layer);
    FakeHost host(BuildNewerXcf(fixture, kU8NonLinear, 8));
    host.params.objectNumber = 2;
    EXPECT_EQ(host.Entry(kSelectorDeliver), 0);
    EXPECT_EQ(host.params.errorCode, 9);
    // The failure must come before a row is handed over, so the host never gets part of a picture.
    EXPECT_TRUE(host.RowCalls().empty());
  }
}

TEST(NewerLayout, AnOffsetBeyondTheHostsSeekFailsTheParse) {
  XcfSpec fixture = Image(1, 1, 1);
  fixture.header = "gimp xcf v011";
  fixture.layers.push_back(WideLayer(1, 1, 0, 3, Bytes{1, 2, 3}, Encoding::kRle));
  Bytes file = BuildNewerXcf(fixture, kU8NonLinear, 8);
  // The first layer offset gets a high word: it follows the header, size and
  // base type, the precision, the compression property and the end property.
  const size_t list = 14 + 12 + 4 + 9 + 8;
  // The list starts at byte 47 and its entries are 8 bytes, big-endian. Byte 3 of an entry is the
  // lowest byte of the high word, so setting it to 1 adds 2^32 to the offset, while the low word
  // still points at the real layer.
  file[list + 3] = 1;
  FakeHost host(file);
  EXPECT_EQ(host.Entry(kSelectorDescribe), 0);
  EXPECT_NE(host.params.errorCode, 0);
  // Release is called after a failed describe as well, so whatever the parse had built by then
  // goes through the same cleanup.
  host.Entry(kSelectorRelease);
}

TEST(NewerLayout, WiderComponentsBecomeEightBitsAsGimpConvertsThem) {
  struct Case {
    uint32_t precision;
    uint32_t bytes;
    std::vector<uint64_t> rgba;  // one pixel
    Bytes expected;              // B G R, then alpha
  };
  // The first case shows rounding without a curve: (32896 + 128) / 257 = 128. In the linear cases
  // colour passes through the sRGB curve and alpha does not, so 32768 gives 188 as blue's
  // neighbour red but 128 as alpha. NaN becomes 0, -3.0 clamps to 0 and 2.0 to 255. The value
  // 0.001 lies on the straight part of the curve: 0.001 x 12.92 x 255 = 3.3, so 3.
  const std::vector<Case> cases = {
      {kU16NonLinear, 2, {0, 65535, 32896, 257 * 7}, {128, 255, 0, 7}},
      {kU16Linear, 2, {32768, 1000, 0, 32768}, {0, 33, 188, 128}},
      {kFloatLinear, 4, {FloatBits(0.18f), FloatBits(0.5f), FloatBits(-3.0f), FloatBits(2.0f)}, {0, 188, 118, 255}},
      {kFloatLinear, 4, {FloatBits(NAN), FloatBits(0.001f), FloatBits(0.01f), FloatBits(0.5f)}, {25, 3, 0, 128}},
      {kDoubleNonLinear, 8, {DoubleBits(0.5), DoubleBits(1.0), DoubleBits(0.0), DoubleBits(1.0)}, {0, 255, 128, 255}},
      {kHalfLinear, 2, {0x3800 /* 0.5 */, 0x3C00 /* 1.0 */, 0x0000, 0x3800}, {0, 255, 188, 128}},
  };
  for (const Case& c : cases) {
    XcfSpec fixture = Image(1, 1, 1);
    fixture.layers.push_back(WideLayer(1, 1, 1, 4 * c.bytes, BigEndian(c.rgba, c.bytes), Encoding::kRle));
    FakeHost host(BuildNewerXcf(fixture, c.precision, 8));
    host.params.objectNumber = 2;
    ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
    // The host is told 24 bits whatever the stored width, since components are reduced to 8 bits
    // and alpha is a separate object.
    EXPECT_EQ(host.params.bitsPerPixel, 24) << c.precision;
    const auto colour = Import(host, 2);
    const auto alpha = Import(host, 3);
    ASSERT_EQ(colour.size(), 1u);
    EXPECT_EQ(Bytes(colour[0].bytes.begin(), colour[0].bytes.begin() + 3), Bytes(c.expected.begin(), c.expected.begin() + 3))
        << "precision " << c.precision;
    EXPECT_EQ(alpha[0].bytes[0], c.expected[3]) << "precision " << c.precision;
  }
}

TEST(NewerLayout, EightBitLinearColourGetsTheCurveButChannelsStayLinear) {
  XcfSpec fixture = Image(2, 1, 1);
  // Both pixels carry the same number in grey and in alpha, and the channel repeats those numbers.
  // A difference between the three results can therefore come only from the curve.
  fixture.layers.push_back(WideLayer(2, 1, 3, 2, Bytes{46, 46, 128, 128}, Encoding::kRle));  // GRAYA
  fixture.channels.push_back(MakeChannel(2, 1, Bytes{46, 128}, Encoding::kRle));
  FakeHost host(BuildNewerXcf(fixture, kU8Linear, 8));
  EXPECT_EQ(Import(host, 2)[0].bytes, (Bytes{118, 188}));  // 46/255 = 0.18, 128/255 = 0.5
  EXPECT_EQ(Import(host, 3)[0].bytes, (Bytes{46, 128}));
  EXPECT_EQ(Import(host, 4)[0].bytes, (Bytes{46, 128}));
}

TEST(NewerLayout, NewerModesTakeTheirLegacyCounterpartsCode) {
  struct Case {
    uint32_t mode;
    int32_t code;
  };
  // Code 0 is also the answer for a mode the table does not know, such as 1000. Modes from the
  // older numbering still work here: 3 and 30 both give 9.
  for (const Case& c : std::vector<Case>{{28, 0}, {23, 29}, {29, 27}, {30, 9}, {31, 28}, {32, 24}, {33, 7}, {34, 8},
                                         {35, 12}, {36, 11}, {37, 15}, {38, 16}, {39, 14}, {41, 10}, {44, 0},
                                         {45, 0}, {48, 0}, {61, 0}, {3, 9}, {1000, 0}}) {
    EXPECT_EQ(BlendCodeForNewerMode(c.mode), c.code) << c.mode;
  }
  // The legacy table is unchanged for legacy files: mode 30 there is no known mode.
  EXPECT_EQ(BlendCodeForMode(30), 0);

  XcfSpec fixture = Image(1, 1, 1);
  LayerSpec layer = WideLayer(1, 1, 0, 3, Bytes{1, 2, 3}, Encoding::kRle);
  float half = 0.25f;
  uint32_t bits;
  memcpy(&bits, &half, 4);
  // The byte in property 6 stands for full opacity and property 33 holds a float's bits. The two
  // disagree on purpose, so the result tells which one was used.
  layer.properties = {PropU32(6, 255), PropU32(33, bits), PropU32(7, 30), PropU32(8, 1)};
  fixture.layers.push_back(layer);
  FakeHost host(BuildNewerXcf(fixture, kU8NonLinear, 8));
  host.params.objectNumber = 2;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
  int32_t blend = 0;
  int32_t opacity = 0;
  const uint8_t* record = static_cast<const uint8_t*>(host.params.infoBlock);
  // The fields are copied out by byte offset, so these positions are part of what the host relies
  // on: opacity at 52 and the blend code at 56.
  memcpy(&opacity, record + 52, 4);
  memcpy(&blend, record + 56, 4);
  EXPECT_EQ(blend, 9);
  EXPECT_EQ(opacity, 25);  // the fraction wins over the byte: floor(0.25 x 255.999) = 63 -> 25 %
  host.Entry(kSelectorRelease);
}

// The second argument switches the sRGB curve on. Without it 0.5 gives 127.5, which rounds up to
// 128; with it 0.18 gives 118. Values outside 0 to 1 are clamped and NaN gives 0.
TEST(NewerLayout, EightBitFromValueRoundsAndClamps) {
  EXPECT_EQ(EightBitFromValue(0.5, false), 128);
  EXPECT_EQ(EightBitFromValue(-0.1, true), 0);
  EXPECT_EQ(EightBitFromValue(7.0, true), 255);
  EXPECT_EQ(EightBitFromValue(NAN, false), 0);
  EXPECT_EQ(EightBitFromValue(0.18, true), 118);
  for (int c = 0; c < 65536; c += 97) {
    // The integer formula must agree with the floating-point one. For c = 194 both give 1: 194 /
    // 65535 x 255 = 0.75 rounds up, and (194 + 128) / 257 = 1.
    EXPECT_EQ(EightBitFromValue(c / 65535.0, false), (c + 128) / 257) << c;
  }
}

TEST(NewerLayout, DevelopmentBuildsPrecisionsAreReadLittleEndian) {
  struct Case {
    const char* header;
    uint32_t precision;
  };
  // One RGB pixel of 16-bit non-linear components, least significant byte first.
  const Bytes pixel = {0x00, 0x00, 0xFF, 0xFF, 0x80, 0x80};
  for (const Case& c : std::vector<Case>{{"gimp xcf v004", 1}, {"gimp xcf v005", 250}, {"gimp xcf v006", 250}}) {
    XcfSpec fixture = Image(1, 1, 1);
    fixture.header = c.header;
    fixture.layers.push_back(WideLayer(1, 1, 0, 6, pixel, Encoding::kRle));
    // The same pixel bytes are used with each header, although v004 names this format with code 1
    // and the later two with 250. These versions have 4-byte offsets.
    FakeHost host(BuildNewerXcf(fixture, c.precision, 4));
    const auto rows = Import(host, 2);
    ASSERT_EQ(rows.size(), 1u) << c.header;
    EXPECT_EQ(rows[0].bytes, (Bytes{128, 255, 0})) << c.header;
  }
}
