// SPDX-License-Identifier: MIT
// The three delivery modes through the entry point and the fake host: row
// numbers and percents, blank objects, the host's file position, refusals,
// regions, stretching and hostile line maps.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "filter/filter_params.h"
#include "tests/support/fake_host.h"
#include "tests/support/xcf_builder.h"
#include "xcf/model.h"

using namespace xcf;

namespace {

// Either this flag or kRestoreFlag sends a delivery down the stretched path:
// RowBytesIsTheSourceRowsBufferSize runs once with each and expects the same rows.
constexpr uint32_t kStretchFlag = 0x800;
constexpr uint32_t kRestoreFlag = 0x40;

enum class Mode { kWhole, kRegion, kStretched };

// An image of the given size and compression, no layers yet.
XcfSpec ImageSpec(uint32_t width, uint32_t height, uint8_t compression) {
  XcfSpec fixture;
  fixture.width = width;
  fixture.height = height;
  fixture.properties = {CompressionProp(compression)};
  return fixture;
}

// The image's compression property has to agree with how the tiles are encoded, 1 for run-length
// and 0 for raw, so both come from the one argument. The file's objects are then 1 the composite,
// 2 the layer's colour and 3 its transparency.
Bytes LayerFile(uint32_t width, uint32_t height, uint32_t type, const Bytes& pixels,
                Encoding encoding = Encoding::kRaw) {
  XcfSpec fixture = ImageSpec(width, height, encoding == Encoding::kRle ? 1 : 0);
  fixture.layers.push_back(MakeLayer(width, height, type, pixels, encoding));
  return BuildXcf(fixture);
}

// A host with the file parsed and described, its logs cleared.
struct Host {
  // Describing object 1 parses the file, so the reads of the parse lie behind before a test
  // delivers anything. The check is an EXPECT because a constructor cannot use the ASSERT macros,
  // which return from the function.
  explicit Host(Bytes file) : fake(std::move(file)) {
    fake.params.objectNumber = 1;
    EXPECT_EQ(fake.Entry(kSelectorDescribe), 1) << fake.params.errorCode;
  }
  ~Host() { fake.Entry(kSelectorRelease); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Runs one delivery and returns the entry point's result, 1 for success and 0 for failure. An
  // all-zero rectangle with no flags asks for the whole object. The logs are cleared just before
  // the call, so what Rows() and Reads() report belongs to this delivery alone.
  int32_t Deliver(int32_t object, FilterRect rect = {}, uint32_t flags = 0) {
    fake.params.objectNumber = object;
    fake.params.rect = rect;
    fake.params.flags = flags;
    fake.ClearLogs();
    return fake.Entry(kSelectorDeliver);
  }
  std::vector<RowCall> Rows() const { return fake.RowCalls(); }
  int Reads() const { return fake.CountIo(HostIo::kRead); }

  FakeHost fake;
};

// Bounds are inclusive. For a 10 x 6 object the region is {1, 1, 8, 5}, 8 columns by 5 rows; for 5
// x 3 it is {1, 1, 3, 2}, 3 columns by 2 rows. The right edge stays one column short of the
// object's last, so a region differs from the whole on all sides but the bottom.
FilterRect RectFor(Mode mode, int32_t width, int32_t height) {
  if (mode == Mode::kWhole) return FilterRect{};
  if (mode == Mode::kRegion) return FilterRect{1, 1, width - 2, height - 1};
  return FilterRect{0, 0, width - 1, height - 1};  // stretched to the object's own size
}

uint32_t FlagsFor(Mode mode) { return mode == Mode::kStretched ? kStretchFlag : 0; }

const char* NameOf(Mode mode) {
  return mode == Mode::kWhole ? "whole" : mode == Mode::kRegion ? "region" : "stretched";
}

// Line y of an interleaved image, columns [left, left + count).
Bytes Line(const Bytes& pixels, uint32_t width, uint32_t bpp, uint32_t y, uint32_t left, uint32_t count) {
  const size_t from = (static_cast<size_t>(y) * width + left) * bpp;
  return Bytes(pixels.begin() + static_cast<long>(from), pixels.begin() + static_cast<long>(from + count * bpp));
}

// The first n bytes of a delivered row: a stretched row's buffer is larger
// than its pixels.
Bytes Prefix(const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)); }

// XCF stores red first and the host takes blue first, so expected rows swap the outer bytes of
// each triple: {1, 2, 3} becomes {3, 2, 1}. The loop bound adds to i instead of subtracting from
// the size, which would wrap for an empty row.
Bytes Bgr(const Bytes& rgb) {
  Bytes out = rgb;
  for (size_t i = 0; i + 2 < out.size(); i += 3) std::swap(out[i], out[i + 2]);
  return out;
}

}  // namespace

TEST(WholeDelivery, RowNumbersCountFromTheBottomAndPercentsRound) {
  const Bytes pixels = PatternPixels(3, 200, 1);
  Host host(LayerFile(3, 200, kTypeGray, pixels));
  ASSERT_EQ(host.Deliver(2), 1) << host.fake.params.errorCode;
  const auto rows = host.Rows();
  ASSERT_EQ(rows.size(), 200u);
  for (int32_t y = 0; y < 200; ++y) {
    ASSERT_EQ(rows[y].row, 199 - y);
    ASSERT_EQ(rows[y].zero, 0);
    ASSERT_EQ(rows[y].rowCount, 1);
    ASSERT_EQ(rows[y].width, 3);
    // Three pixels of 8 bits are three bytes: rows of a whole delivery are not padded to a
    // multiple of four.
    ASSERT_EQ(rows[y].rowBytes, 3);
    ASSERT_EQ(rows[y].userData, host.fake.params.userData);
    ASSERT_EQ(rows[y].bytes, Line(pixels, 3, 1, y, 0, 3)) << y;
  }
  // y x 100 / 200, halves away from zero.
  EXPECT_EQ(rows[0].percent, 0);
  // Row 1 stands at 0.5 and row 3 at 1.5. Truncating would give 0 and 1, and rounding halves to
  // even would give 0 for row 1, so these two values pin the rounding. Row 199 stands at 99.5 and
  // so already reports 100.
  EXPECT_EQ(rows[1].percent, 1);
  EXPECT_EQ(rows[2].percent, 1);
  EXPECT_EQ(rows[3].percent, 2);
  EXPECT_EQ(rows[199].percent, 100);
  // The start call came first, with nothing to deliver.
  ASSERT_FALSE(host.fake.rows.empty());
  // The log keeps the start call as its first entry, whereas Rows() leaves it out, which is why
  // 200 rows were counted above.
  EXPECT_TRUE(host.fake.rows[0].start);
}

// Each type is written to a file with one extra channel, then its colour, its transparency and the
// channel are delivered in turn and compared pixel by pixel. A width of 100 spans two tiles of 64,
// so each row has to be joined from a 64-pixel and a 36-pixel part.
TEST(WholeDelivery, EveryLayerTypeAndAChannelInTheHostsLayout) {
  struct Case {
    uint32_t type;
    uint32_t bpp;
  };
  const Case cases[] = {{kTypeRgb, 3},  {kTypeRgba, 4},    {kTypeGray, 1},
                        {kTypeGraya, 2}, {kTypeIndexed, 1}, {kTypeIndexeda, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    const uint32_t width = 100;
    const uint32_t height = 37;
    const Bytes pixels = PatternPixels(width, height, c.bpp, c.type + 1);
    XcfSpec fixture = ImageSpec(width, height, 1);
    // The two indexed types need an image of the indexed base type with a colour map; the other
    // types go into the default image.
    if (c.type == kTypeIndexed || c.type == kTypeIndexeda) {
      fixture.header = "gimp xcf v001";  // colour maps of version 0 hold no colours
      fixture.baseType = 2;
      fixture.properties.push_back(ColormapProp(PatternPixels(256, 1, 3)));
    }
    fixture.layers.push_back(MakeLayer(width, height, c.type, pixels, Encoding::kRle));
    const Bytes channelPixels = PatternPixels(width, height, 1, 99);
    fixture.channels.push_back(MakeChannel(width, height, channelPixels, Encoding::kRle));
    Host host(BuildXcf(fixture));
    // Alpha is the last byte of a pixel, so it is there exactly for the 2-byte and 4-byte types of
    // this table.
    const bool alpha = c.bpp == 2 || c.bpp == 4;
    // A colour row drops the alpha byte: RGBA is delivered as 3 bytes per pixel, and grey or
    // indexed with alpha as 1.
    const uint32_t colourBytes = c.bpp >= 3 ? 3 : 1;

    ASSERT_EQ(host.Deliver(2), 1) << host.fake.params.errorCode;
    auto rows = host.Rows();
    ASSERT_EQ(rows.size(), height);
    for (uint32_t y = 0; y < height; ++y) {
      ASSERT_EQ(rows[y].rowBytes, static_cast<int32_t>(colourBytes * width));
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = &pixels[(y * width + x) * c.bpp];
        const uint8_t* q = &rows[y].bytes[x * colourBytes];
        if (colourBytes == 3) {
          // The source pixel is read red first and expected blue first. An alpha byte in p[3] must
          // not show up in the row.
          ASSERT_EQ(Bytes(q, q + 3), (Bytes{p[2], p[1], p[0]})) << x << "," << y;
        } else {
          ASSERT_EQ(q[0], p[0]) << x << "," << y;
        }
      }
    }
    // Object 3 is the layer's transparency, one byte per pixel whatever the layer's type. It is
    // the pixel's last byte, or 0xFF where the type has no alpha.
    ASSERT_EQ(host.Deliver(3), 1) << host.fake.params.errorCode;
    rows = host.Rows();
    ASSERT_EQ(rows.size(), height);
    for (uint32_t y = 0; y < height; ++y) {
      ASSERT_EQ(rows[y].rowBytes, static_cast<int32_t>(width));
      for (uint32_t x = 0; x < width; ++x) {
        ASSERT_EQ(rows[y].bytes[x], alpha ? pixels[(y * width + x) * c.bpp + c.bpp - 1] : 0xFF) << x << "," << y;
      }
    }
    // The single layer takes objects 2 and 3, so the first channel is object 4.
    ASSERT_EQ(host.Deliver(4), 1) << host.fake.params.errorCode;
    rows = host.Rows();
    ASSERT_EQ(rows.size(), height);
    for (uint32_t y = 0; y < height; ++y) ASSERT_EQ(rows[y].bytes, Line(channelPixels, width, 1, y, 0, width));
  }
}

// The composite has no tiles of its own to read. It is delivered as white rows in the image's size
// and the first layer's depth: 3 pixels of 24 bits make 9 bytes.
TEST(WholeDelivery, TheCompositeIsRowsOfFF) {
  Host host(LayerFile(3, 2, kTypeRgb, PatternPixels(3, 2, 3)));
  ASSERT_EQ(host.Deliver(1), 1) << host.fake.params.errorCode;
  const auto rows = host.Rows();
  ASSERT_EQ(rows.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(rows[i].width, 3);
    EXPECT_EQ(rows[i].rowBytes, 9);
    EXPECT_EQ(rows[i].row, 1 - i);
    EXPECT_EQ(rows[i].percent, 50 * i);
    EXPECT_EQ(rows[i].bytes, Bytes(9, 0xFF));
  }
  EXPECT_EQ(host.Reads(), 2);  // the stream's set-up only
}

// With no alpha to fetch, the rows are filled with 0xFF in all three modes. The indexed layer has
// no colour map in its file, which this delivery does not need.
TEST(WholeDelivery, TransparencyOfALayerWithoutAlphaIsOpaqueAndReadsNoTile) {
  for (uint32_t type : {kTypeRgb, kTypeGray, kTypeIndexed}) {
    SCOPED_TRACE("type " + std::to_string(type));
    const uint32_t bpp = type == kTypeRgb ? 3 : 1;
    Host host(LayerFile(5, 3, type, PatternPixels(5, 3, bpp)));
    for (Mode mode : {Mode::kWhole, Mode::kRegion, Mode::kStretched}) {
      SCOPED_TRACE(NameOf(mode));
      ASSERT_EQ(host.Deliver(3, RectFor(mode, 5, 3), FlagsFor(mode)), 1) << host.fake.params.errorCode;
      const auto rows = host.Rows();
      const size_t width = mode == Mode::kRegion ? 3 : 5;
      ASSERT_EQ(rows.size(), mode == Mode::kRegion ? 2u : 3u);
      for (const RowCall& row : rows) {
        EXPECT_EQ(row.width, static_cast<int32_t>(width));
        EXPECT_EQ(row.bytes, Bytes(width, 0xFF));
      }
      EXPECT_EQ(host.Reads(), 2);
    }
  }
}

// An object without lines is a success with an empty result, not an error: the import ends with 1
// and no row call is made.
TEST(WholeDelivery, HeightZeroDeliversNoRow) {
  Host host(LayerFile(5, 0, kTypeRgb, {}));
  EXPECT_EQ(host.Deliver(2), 1) << host.fake.params.errorCode;
  EXPECT_TRUE(host.Rows().empty());
}

TEST(WholeDelivery, ADescribedSizeBeyondTheFirstLevelReadsZeros) {
  // The layer says 100 x 37, its tiles cover 64 x 20.
  const Bytes pixels = PatternPixels(64, 20, 1);
  XcfSpec fixture = ImageSpec(100, 37, 0);
  // The layer is built at 100 x 37 and its hierarchy then replaced by one of 64 x 20. The sizes
  // now disagree: the layer's own size decides how many rows and columns are delivered, the
  // hierarchy's how many have data.
  fixture.layers.push_back(MakeLayer(100, 37, kTypeGray, PatternPixels(100, 37, 1), Encoding::kRaw));
  fixture.layers[0].hierarchy = MakeHierarchy(64, 20, 1, pixels, Encoding::kRaw);
  Host host(BuildXcf(fixture));
  ASSERT_EQ(host.Deliver(2), 1) << host.fake.params.errorCode;
  auto rows = host.Rows();
  ASSERT_EQ(rows.size(), 37u);
  for (uint32_t y = 0; y < 37; ++y) {
    const Bytes expected = y < 20 ? Concat({Line(pixels, 64, 1, y, 0, 64), Bytes(36, 0)}) : Bytes(100, 0);
    ASSERT_EQ(rows[y].bytes, expected) << y;
  }
  ASSERT_EQ(host.Deliver(2, {60, 18, 70, 22}), 1) << host.fake.params.errorCode;
  rows = host.Rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].bytes, Concat({Line(pixels, 64, 1, 18, 60, 4), Bytes(7, 0)}));
  EXPECT_EQ(rows[4].bytes, Bytes(11, 0));
}

// Where the host's file position is saved and put back, by mode and by
// whether the object has pixels or is blank.
TEST(HostPosition, SavedAndPutBackExceptForBlankObjects) {
  struct Case {
    Mode mode;
    int32_t object;  // 2: the RGB layer's colour, 3: its transparency (blank)
    bool restored;
  };
  const Case cases[] = {
      {Mode::kWhole, 2, true},     {Mode::kWhole, 3, false},      {Mode::kWhole, 1, false},
      {Mode::kRegion, 2, true},    {Mode::kRegion, 3, false},     {Mode::kRegion, 1, false},
      {Mode::kStretched, 2, true}, {Mode::kStretched, 3, false},  {Mode::kStretched, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.mode)) + " object " + std::to_string(c.object));
    Host host(LayerFile(10, 6, kTypeRgb, PatternPixels(10, 6, 3)));
    host.fake.params.objectNumber = c.object;
    host.fake.params.rect = RectFor(c.mode, 10, 6);
    host.fake.params.flags = FlagsFor(c.mode);
    host.fake.ClearLogs();
    // A position other than 0, which the stream's set-up seeks to, shows whether the old place was
    // recorded and returned to.
    host.fake.position = 1234;
    ASSERT_EQ(host.fake.Entry(kSelectorDeliver), 1) << host.fake.params.errorCode;
    const std::vector<HostIo>& io = host.fake.io;
    ASSERT_GE(io.size(), 4u);
    // Every mode opens its stream and positions it at 0: seek 0, read, seek 0, read.
    const size_t setUp = c.mode == Mode::kStretched ? 0 : 1;
    EXPECT_EQ(io[setUp].kind, HostIo::kSeek);
    EXPECT_EQ(io[setUp].offset, 0);
    EXPECT_EQ(io[setUp].origin, 0);
    EXPECT_EQ(io[setUp + 1].kind, HostIo::kRead);
    EXPECT_EQ(io[setUp + 2].kind, HostIo::kSeek);
    EXPECT_EQ(io[setUp + 2].offset, 0);
    EXPECT_EQ(io[setUp + 3].kind, HostIo::kRead);
    int saves = 0;
    int32_t saved = -1;
    for (const HostIo& call : io) {
      // Origin 1 is a seek relative to the current position. Its result is the position itself, so
      // this is the call that saves it, while the set-up and the restoring seek use origin 0.
      if (call.kind == HostIo::kSeek && call.origin == 1) {
        ++saves;
        saved = call.result;
      }
    }
    if (c.mode != Mode::kStretched) {
      // Saved first of all, before the stream's set-up.
      EXPECT_EQ(io[0].kind, HostIo::kSeek);
      EXPECT_EQ(io[0].origin, 1);
      EXPECT_EQ(io[0].result, 1234);
      EXPECT_EQ(saves, 1);
    } else {
      // Saved behind the set-up reads, and only for an object with pixels.
      EXPECT_EQ(saves, c.restored ? 1 : 0);
      if (c.restored) {
        // The four set-up calls fill indexes 0 to 3, so the save is the fifth. What it records is
        // therefore the place the set-up left, not 1234.
        EXPECT_EQ(io[4].kind, HostIo::kSeek);
        EXPECT_EQ(io[4].origin, 1);
      }
    }
    const HostIo& last = io.back();
    if (c.restored) {
      EXPECT_EQ(last.kind, HostIo::kSeek);
      EXPECT_EQ(last.origin, 0);
      // Compared with the position the log shows as saved, since that is 1234 for the whole and
      // region modes but a later place for the stretched one.
      EXPECT_EQ(last.offset, saved);
      EXPECT_EQ(host.fake.position, saved);
    } else {
      // A blank object leaves the file where the set-up's second read ended: nothing follows that
      // read, not even a seek back.
      EXPECT_EQ(last.kind, HostIo::kRead);
      EXPECT_NE(host.fake.position, 1234);
    }
  }
}

// Runs both kinds of refusal with and without an error code stored by the host, for pixels and for
// blank rows in each mode. The smallest output, the region of 10 x 6, still has 5 rows, so a third
// row exists in each case.
TEST(Refusals, TheStartCallOrTheThirdRowEndsTheImport) {
  struct Case {
    Mode mode;
    int32_t object;  // 1 composite (blank), 2 layer colour
  };
  const Case cases[] = {{Mode::kWhole, 2},  {Mode::kRegion, 2},  {Mode::kStretched, 2},
                        {Mode::kWhole, 1},  {Mode::kRegion, 1},  {Mode::kStretched, 1}};
  for (const Case& c : cases) {
    for (bool atStart : {true, false}) {
      for (bool hostCode : {false, true}) {
        SCOPED_TRACE(std::string(NameOf(c.mode)) + " object " + std::to_string(c.object) +
                     (atStart ? " start" : " third row") + (hostCode ? " host code" : ""));
        Host host(LayerFile(10, 6, kTypeRgba, PatternPixels(10, 6, 4), Encoding::kRle));
        host.fake.refuseStart = atStart;
        // Row calls are counted from 0, so 2 refuses the third row; -1 refuses none.
        host.fake.refuseRowCall = atStart ? -1 : 2;
        host.fake.storeHostCode = hostCode;
        EXPECT_EQ(host.Deliver(c.object, RectFor(c.mode, 10, 6), FlagsFor(c.mode)), 0);
        // A code the host stored itself must survive. The filter's own kErrRowRefused goes in when
        // the host left none.
        EXPECT_EQ(host.fake.params.errorCode, hostCode ? kErrHostCode : kErrRowRefused);
        // The refused call is logged as well, so refusing the third row leaves three entries and
        // no fourth.
        EXPECT_EQ(host.Rows().size(), atStart ? 0u : 3u);
        // Refused at the start: not a byte of the file was read.
        if (atStart) {
          EXPECT_TRUE(host.fake.io.empty());
        }
        // The description was made all the same.
        EXPECT_EQ(host.fake.params.width, 10);
      }
    }
  }
}

TEST(RegionDelivery, AWindowIntoTheConvertedRow) {
  const Bytes pixels = PatternPixels(100, 30, 3);
  Host host(LayerFile(100, 30, kTypeRgb, pixels, Encoding::kRle));
  ASSERT_EQ(host.Deliver(2, {10, 20, 29, 24}), 1) << host.fake.params.errorCode;
  const auto rows = host.Rows();
  ASSERT_EQ(rows.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(rows[i].width, 20);
    EXPECT_EQ(rows[i].rowBytes, 60);
    EXPECT_EQ(rows[i].row, 4 - i);
    EXPECT_EQ(rows[i].percent, 20 * i);
    // Bytes 30 on of the converted line 20 + i.
    EXPECT_EQ(rows[i].bytes, Bgr(Line(pixels, 100, 3, 20 + i, 10, 20))) << i;
  }
}

TEST(RegionDelivery, LayerOffsetsPlayNoPart) {
  const Bytes pixels = PatternPixels(40, 50, 1);
  XcfSpec fixture = ImageSpec(100, 100, 0);
  fixture.layers.push_back(MakeLayer(40, 50, kTypeGray, pixels, Encoding::kRaw));
  // Places the layer at (30, 40) in the 100 x 100 image. In image coordinates the rectangle asked
  // for below would miss the layer altogether; in the layer's own it is the top left corner.
  fixture.layers[0].properties.push_back(Prop(15, Concat({U32(30), U32(40)})));
  Host host(BuildXcf(fixture));
  ASSERT_EQ(host.Deliver(2, {0, 0, 9, 9}), 1) << host.fake.params.errorCode;
  const auto rows = host.Rows();
  ASSERT_EQ(rows.size(), 10u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(rows[i].bytes, Line(pixels, 40, 1, i, 0, 10)) << i;
}

TEST(RegionDelivery, TheCompositeRegionIsRowsOfFF) {
  Host host(LayerFile(10, 6, kTypeRgb, PatternPixels(10, 6, 3)));
  ASSERT_EQ(host.Deliver(1, {2, 1, 5, 3}), 1) << host.fake.params.errorCode;
  const auto rows = host.Rows();
  ASSERT_EQ(rows.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].width, 4);
    EXPECT_EQ(rows[i].rowBytes, 12);
    EXPECT_EQ(rows[i].row, 2 - i);
    EXPECT_EQ(rows[i].bytes, Bytes(12, 0xFF));
  }
  EXPECT_EQ(host.Reads(), 2);
}

TEST(RegionDelivery, ARectangleReachingOutsideIsRefusedUnread) {
  const FilterRect outside[] = {
      {-1, 0, 5, 5}, {0, -1, 5, 5}, {5, 0, 10, 5}, {0, 2, 5, 8}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
      {0, 0, INT32_MAX, 5},
  };
  for (int32_t object : {1, 2}) {
    for (const FilterRect& rect : outside) {
      SCOPED_TRACE("object " + std::to_string(object) + " rect " + std::to_string(rect.left) + "," +
                   std::to_string(rect.top) + "," + std::to_string(rect.right) + "," + std::to_string(rect.bottom));
      Host host(LayerFile(10, 8, kTypeRgb, PatternPixels(10, 8, 3)));
      EXPECT_EQ(host.Deliver(object, rect), 0);
      EXPECT_EQ(host.fake.params.errorCode, kErrNotXcf);
      // The rectangle is checked before the file is touched, so even the seek that saves the
      // position is absent. This holds for the blank composite too.
      EXPECT_TRUE(host.fake.io.empty());
      EXPECT_TRUE(host.Rows().empty());
    }
  }
}

TEST(StretchedDelivery, ReducingDeliversTheMappedLines) {
  const Bytes pixels = PatternPixels(3, 4, 1);
  Host host(LayerFile(3, 4, kTypeGray, pixels));
  // Three columns and two rows out of a 3 x 4 layer: the width stays and the height halves.
  ASSERT_EQ(host.Deliver(2, {0, 0, 2, 1}, kStretchFlag), 1) << host.fake.params.errorCode;
  // The line map, then only the two source lines the rows show.
  const auto& stretches = host.fake.stretches;
  ASSERT_EQ(stretches.size(), 3u);
  // The host stretches the list of line numbers as if it were a row of 32-bit pixels, four entries
  // into two. The answer says which source line each output row shows, here 0 and 2.
  EXPECT_EQ(stretches[0].srcCount, 4);
  EXPECT_EQ(stretches[0].dstCount, 2);
  EXPECT_EQ(stretches[0].bits, 32);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(stretches[i].srcCount, 3);
    EXPECT_EQ(stretches[i].dstCount, 3);
    EXPECT_EQ(stretches[i].bits, 8);
  }
  const auto rows = host.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].row, 1);
  EXPECT_EQ(rows[0].percent, 0);
  // The row size handed over is the source width times the bits per pixel, 3 x 8 = 24, although
  // the row has only 3 bytes of pixels. Hence only a prefix is compared.
  EXPECT_EQ(rows[0].rowBytes, 24);
  EXPECT_EQ(Prefix(rows[0].bytes, 3), Line(pixels, 3, 1, 0, 0, 3));
  EXPECT_EQ(rows[1].row, 0);
  EXPECT_EQ(rows[1].percent, 50);
  EXPECT_EQ(Prefix(rows[1].bytes, 3), Line(pixels, 3, 1, 2, 0, 3));
}

TEST(StretchedDelivery, EnlargingRepeatsEachLine) {
  const Bytes pixels = PatternPixels(2, 2, 3);
  Host host(LayerFile(2, 2, kTypeRgb, pixels));
  ASSERT_EQ(host.Deliver(2, {0, 0, 3, 3}, kStretchFlag), 1) << host.fake.params.errorCode;
  const auto rows = host.Rows();
  ASSERT_EQ(rows.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(rows[k].row, 3 - k);
    EXPECT_EQ(rows[k].percent, 25 * k);
    EXPECT_EQ(rows[k].width, 4);
    const Bytes line = Bgr(Line(pixels, 2, 3, k / 2, 0, 2));
    // Each pixel twice: nearest-neighbour from 2 to 4.
    const Bytes expected = Concat({Bytes(line.begin(), line.begin() + 3), Bytes(line.begin(), line.begin() + 3),
                                   Bytes(line.begin() + 3, line.end()), Bytes(line.begin() + 3, line.end())});
    EXPECT_EQ(Prefix(rows[k].bytes, 12), expected) << k;
  }
}

TEST(StretchedDelivery, RowBytesIsTheSourceRowsBufferSize) {
  Host host(LayerFile(50, 30, kTypeRgb, PatternPixels(50, 30, 3)));
  for (uint32_t flags : {kStretchFlag, kRestoreFlag}) {
    ASSERT_EQ(host.Deliver(2, {5, 5, 24, 14}, flags), 1) << host.fake.params.errorCode;
    const auto rows = host.Rows();
    ASSERT_EQ(rows.size(), 10u) << flags;
    for (const RowCall& row : rows) {
      EXPECT_EQ(row.width, 20);
      // 50 source pixels times 24 bits is 1200, whatever the output width; the 20 pixels delivered
      // fill only 60 bytes of it.
      EXPECT_EQ(row.rowBytes, 1200);
    }
  }
}

TEST(StretchedDelivery, BlankObjectsAreOutputSizedRowsOfFF) {
  Host host(LayerFile(10, 6, kTypeRgb, PatternPixels(10, 6, 3)));
  for (int32_t object : {1, 3}) {
    ASSERT_EQ(host.Deliver(object, {0, 0, 3, 2}, kStretchFlag), 1) << host.fake.params.errorCode;
    const auto rows = host.Rows();
    ASSERT_EQ(rows.size(), 3u) << object;
    // Four output pixels take 12 bytes in the 24-bit composite and 4 in the 8-bit transparency.
    // Blank rows are sized to the output, so the whole buffer can be compared, and the host is
    // asked for no stretching.
    const size_t bytes = object == 1 ? 12 : 4;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(rows[k].width, 4);
      EXPECT_EQ(rows[k].row, 2 - k);
      EXPECT_EQ(rows[k].bytes, Bytes(bytes, 0xFF));
    }
    EXPECT_TRUE(host.fake.stretches.empty());
  }
}

TEST(StretchedDelivery, AHostileLineMapStopsTheRowsButNotTheImport) {
  struct Case {
    const char* name;
    // Replaces the answer to the line map's stretch. Four lines go to four rows here, so valid
    // entries are 0 to 3 and must not go backwards.
    std::vector<int32_t> map;
    size_t delivered;
    size_t lines;  // source lines stretched: those the rows delivered show
  };
  const Case cases[] = {
      {"decreasing", {0, 2, 1, 3}, 2, 2},
      {"beyond the last line", {0, 7, 1, 2}, 1, 1},
      {"negative", {-1, 0, 1, 2}, 0, 0},
      {"huge", {INT32_MAX, INT32_MIN, 0, 0}, 0, 0},
  };
  const Bytes pixels = PatternPixels(3, 4, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host(LayerFile(3, 4, kTypeGray, pixels));
    host.fake.hostileLineMap = c.map;
    EXPECT_EQ(host.Deliver(2, {0, 0, 2, 3}, kStretchFlag), 1);
    EXPECT_EQ(host.fake.params.errorCode, 0);
    const auto rows = host.Rows();
    ASSERT_EQ(rows.size(), c.delivered);
    for (size_t k = 0; k < rows.size(); ++k) {
      // Numbering still runs from the full output height of 4, so an import cut short leaves the
      // lowest row numbers undelivered.
      EXPECT_EQ(rows[k].row, static_cast<int32_t>(3 - k));
      EXPECT_EQ(Prefix(rows[k].bytes, 3), Line(pixels, 3, 1, static_cast<uint32_t>(c.map[k]), 0, 3));
    }
    // The line map, then the lines shown; none once the map names none ahead.
    EXPECT_EQ(host.fake.stretches.size(), 1 + c.lines);
  }
}

TEST(StretchedDelivery, AnOutputWiderThanTheSourceBufferGetsItsOwn) {
  // 2 pixels of 8 bits: the source buffer holds 16 bytes, the output needs 100.
  const Bytes pixels = PatternPixels(2, 3, 1);
  Host host(LayerFile(2, 3, kTypeGray, pixels));
  ASSERT_EQ(host.Deliver(2, {0, 0, 99, 2}, kStretchFlag), 1) << host.fake.params.errorCode;
  const auto rows = host.Rows();
  ASSERT_EQ(rows.size(), 3u);
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(rows[k].width, 100);
    ASSERT_GE(rows[k].rowBytes, 100);
    // Each of the two pixels fills 50 of the 100 output columns.
    const Bytes expected = Concat({Bytes(50, pixels[2 * k]), Bytes(50, pixels[2 * k + 1])});
    EXPECT_EQ(Prefix(rows[k].bytes, 100), expected) << k;
  }
}

TEST(StretchedDelivery, AnOutputSizeBeyond32BitsIsRefusedUnread) {
  // INT32_MAX - INT32_MIN + 1 is 2 to the power of 32, which wraps to 0 in 32 bits. The size has
  // to be worked out wider and refused before anything is read; one rectangle tries the width, the
  // other the height.
  const FilterRect rects[] = {{INT32_MIN, 0, INT32_MAX, 3}, {0, INT32_MIN, 3, INT32_MAX}};
  for (const FilterRect& rect : rects) {
    Host host(LayerFile(4, 4, kTypeGray, PatternPixels(4, 4, 1)));
    EXPECT_EQ(host.Deliver(2, rect, kStretchFlag), 0);
    EXPECT_EQ(host.fake.params.errorCode, kErrNotXcf);
    EXPECT_TRUE(host.fake.io.empty());
    EXPECT_TRUE(host.Rows().empty());
  }
}

TEST(RegionDelivery, AHostChangingTheDepthDuringTheImportGetsNoBytesOutsideTheRow) {
  // The depth is read once: a host that rewrites bitsPerPixel while the tiles
  // are read must not move the window past the row buffer.
  Host host(LayerFile(100, 4, kTypeGray, PatternPixels(100, 4, 1)));
  int reads = 0;
  host.fake.onRead = [&] {
    // The hook is set after the Host was built, so the parse's reads do not count. Reads 1 and 2
    // are the stream's set-up; the third is the first one behind it. At 32 bits the window would
    // start at byte 60 x 4 = 240 of a row of 100 bytes.
    if (++reads == 3) host.fake.params.bitsPerPixel = 32;
  };
  ASSERT_EQ(host.Deliver(2, {60, 0, 99, 3}), 1) << host.fake.params.errorCode;
  const auto rows = host.Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].rowBytes, 40);
  EXPECT_EQ(rows[0].bytes, Line(PatternPixels(100, 4, 1), 100, 1, 0, 60, 40));
}
