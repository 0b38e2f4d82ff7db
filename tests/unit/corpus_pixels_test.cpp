// SPDX-License-Identifier: MIT
// The real files GIMP wrote, of the legacy and the newer layout: pixels we know
// from GIMP itself, and every object of every file imported whole, as a region
// and stretched.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"
#include "tests/support/sample_files.h"
#include "tests/support/xcf_builder.h"

namespace {

Bytes ReadCorpusFile(const std::string& name) {
  return xcf_test::ReadFileBytes(std::string(XCF_CORPUS_DIR) + "/" + name);
}

// A corpus file parsed on a fake host; imports are cached per object.
struct CorpusHost {
  // Describes the file at once, with object 1 selected. The result is stored instead of checked,
  // because the test of damaged files accepts a refusal. An empty file is reported with EXPECT,
  // since ASSERT returns from the function and cannot be used in a constructor.
  explicit CorpusHost(const std::string& name) : host(ReadCorpusFile(name)) {
    EXPECT_FALSE(host.file.empty()) << name;
    host.params.objectNumber = 1;
    described = host.Entry(kSelectorDescribe);
  }
  // Release runs whether or not describe succeeded. Copying is deleted so that one host state is
  // not released twice.
  ~CorpusHost() { host.Entry(kSelectorRelease); }
  CorpusHost(const CorpusHost&) = delete;
  CorpusHost& operator=(const CorpusHost&) = delete;

  // Sets the rectangle and flags on each call, so a plain import after a region or stretched one
  // does not inherit their values. The logs are cleared first, so RowCalls afterwards holds the
  // rows of this import alone.
  int32_t Import(int32_t object, FilterRect rect = {}, uint32_t flags = 0) {
    host.params.objectNumber = object;
    host.params.rect = rect;
    host.params.flags = flags;
    host.ClearLogs();
    return host.Entry(kSelectorDeliver);
  }
  // Imports an object on first use and answers later calls from the cache. A cached answer does
  // not touch the host, whose parameters then still describe whichever object was imported last.
  // References stay valid while other objects are added, because std::map does not move its
  // elements; the layer test holds two at once.
  const std::vector<RowCall>& Whole(int32_t object) {
    auto found = whole.find(object);
    if (found != whole.end()) return found->second;
    // A failed import is reported but its rows are still stored, so the same object is not
    // imported again for the next pixel.
    EXPECT_EQ(Import(object), 1) << "object " << object << " code " << host.params.errorCode;
    return whole[object] = host.RowCalls();
  }

  FakeHost host;
  int32_t described = 0;
  std::map<int32_t, std::vector<RowCall>> whole;
};

// A pixel as GIMP reports it for a layer (R G B [A], grey [A], index [A]),
// read with gimp-drawable-get-pixel. `object` is the layer's colour object;
// its transparency object follows it.
struct GimpPixel {
  const char* file;
  int32_t object;
  // Counted from the layer's own corner, not the canvas: tiletest-128.xcf has a canvas of 33x33,
  // yet a pixel at x = 64 is checked.
  uint32_t x, y;
  Bytes gimp;
  // True when the last byte of the GIMP value is alpha. When false, the transparency object is
  // expected to read 0xFF there.
  bool alpha;
};

}  // namespace

// Each pixel is looked up twice, in the colour object and in the transparency object numbered one
// higher. For huetest.xcf object 4 at (17,3), GIMP's {160, 221, 68, 255} must appear as {68, 221,
// 160} in the colour row and as 255 in the transparency row.
TEST(CorpusPixels, LayersMatchWhatGimpReads) {
  const GimpPixel pixels[] = {
      // comptest.xcf, v0 grey: a GRAYA layer (grey = y, alpha = x) over a GRAY background.
      {"comptest.xcf", 4, 1, 0, {0, 1}, true},
      {"comptest.xcf", 4, 0, 63, {63, 0}, true},
      {"comptest.xcf", 4, 64, 64, {64, 64}, true},
      {"comptest.xcf", 4, 5, 7, {7, 5}, true},
      {"comptest.xcf", 4, 85, 170, {170, 85}, true},
      {"comptest.xcf", 4, 255, 255, {255, 255}, true},
      {"comptest.xcf", 2, 0, 64, {64}, false},
      {"comptest.xcf", 2, 17, 3, {3}, false},
      {"comptest.xcf", 2, 85, 170, {170}, false},
      // huetest.xcf, v0 RGB: an RGBA layer over an RGB background.
      {"huetest.xcf", 4, 0, 0, {68, 221, 160, 255}, true},
      {"huetest.xcf", 4, 17, 3, {160, 221, 68, 255}, true},
      {"huetest.xcf", 4, 31, 39, {221, 68, 96, 255}, true},
      {"huetest.xcf", 4, 16, 20, {255, 255, 255, 0}, true},
      {"huetest.xcf", 2, 0, 0, {0, 0, 255}, false},
      {"huetest.xcf", 2, 5, 7, {68, 221, 160}, false},
      {"huetest.xcf", 2, 16, 20, {255, 255, 0}, false},
      {"huetest.xcf", 2, 10, 26, {160, 68, 221}, false},
      // modetest.xcf: the 10x10 layer at (27,27), and two 64x64 RGBA layers.
      {"modetest.xcf", 8, 9, 9, {0, 0, 0, 255}, true},
      {"modetest.xcf", 6, 5, 7, {255, 0, 119, 15}, true},
      {"modetest.xcf", 6, 32, 32, {255, 135, 56, 255}, true},
      {"modetest.xcf", 6, 63, 0, {0, 0, 0, 0}, true},
      {"modetest.xcf", 4, 17, 3, {255, 0, 119, 165}, true},
      {"modetest.xcf", 4, 21, 42, {255, 0, 119, 225}, true},
      {"modetest.xcf", 2, 63, 63, {220, 152, 133}, false},
      // tiletest.xcf: layers of odd sizes, pixels on both sides of tile edges.
      {"tiletest.xcf", 2, 63, 0, {0, 0, 0}, false},
      {"tiletest.xcf", 2, 64, 0, {255, 255, 255}, false},
      {"tiletest.xcf", 2, 0, 63, {0, 0, 0}, false},
      {"tiletest.xcf", 2, 0, 64, {255, 255, 255}, false},
      {"tiletest.xcf", 2, 80, 80, {0, 0, 0}, false},
      {"tiletest.xcf", 10, 5, 7, {243, 3, 123, 73}, true},
      {"tiletest.xcf", 10, 17, 3, {123, 3, 243, 190}, true},
      {"tiletest.xcf", 10, 49, 49, {3, 3, 123, 0}, true},
      {"tiletest.xcf", 8, 17, 3, {123, 243, 123, 190}, true},
      {"tiletest.xcf", 8, 25, 25, {243, 123, 3, 255}, true},
      {"tiletest.xcf", 14, 63, 63, {238, 111, 0, 255}, true},
      {"tiletest.xcf", 14, 64, 64, {238, 111, 0, 255}, true},
      {"tiletest.xcf", 14, 143, 140, {0, 0, 0, 0}, true},
      {"tiletest.xcf", 16, 63, 0, {0, 0, 255, 255}, true},
      {"tiletest.xcf", 16, 63, 63, {0, 0, 255, 0}, true},
      {"tiletest.xcf", 18, 0, 0, {0, 255, 255, 149}, true},
      {"tiletest.xcf", 18, 12, 121, {0, 255, 255, 127}, true},
      // tiletest-128.xcf: the same layers at negative offsets on a 33x33 canvas.
      {"tiletest-128.xcf", 14, 64, 0, {238, 111, 0, 255}, true},
      {"tiletest-128.xcf", 18, 12, 121, {0, 255, 255, 127}, true},
      // i255.xcf and i256.xcf, v1 indexed: colour-map indices.
      {"i255.xcf", 2, 63, 0, {15}, false},
      {"i255.xcf", 2, 0, 63, {240}, false},
      {"i255.xcf", 2, 5, 7, {17}, false},
      {"i255.xcf", 2, 32, 32, {136}, false},
      {"i255.xcf", 2, 63, 63, {0}, false},
      {"i256.xcf", 2, 63, 63, {255}, false},
      {"i256.xcf", 2, 21, 42, {165}, false},
      // indextest.xcf: an INDEXED background under two INDEXEDA layers.
      {"indextest.xcf", 6, 0, 0, {38, 255}, true},
      {"indextest.xcf", 6, 5, 7, {8, 255}, true},
      {"indextest.xcf", 6, 21, 42, {32, 255}, true},
      {"indextest.xcf", 4, 63, 0, {38, 255}, true},
      {"indextest.xcf", 4, 32, 32, {23, 255}, true},
      {"indextest.xcf", 2, 32, 32, {3}, false},
      {"indextest.xcf", 2, 21, 42, {25}, false},
      // masknoalpha.xcf: a 20x15 INDEXEDA layer under a 20x20 INDEXED one.
      {"masknoalpha.xcf", 2, 17, 3, {1, 255}, true},
      {"masknoalpha.xcf", 2, 19, 14, {0, 0}, true},
      {"masknoalpha.xcf", 2, 10, 7, {1, 255}, true},
      {"masknoalpha.xcf", 4, 0, 0, {1}, false},
      {"masknoalpha.xcf", 4, 17, 3, {0}, false},
      {"masknoalpha.xcf", 4, 6, 13, {1}, false},
      // zlib.xcf (v8, zlib tiles) and wide-pointers.xcf (v11, 64-bit offsets):
      // the same pink stroke on a white RGB layer of 3x3 tiles.
      {"zlib.xcf", 2, 54, 27, {255, 0, 128}, false},
      {"zlib.xcf", 2, 64, 40, {255, 0, 128}, false},
      {"zlib.xcf", 2, 65, 41, {255, 255, 255}, false},
      {"zlib.xcf", 2, 11, 64, {255, 0, 128}, false},
      {"zlib.xcf", 2, 62, 158, {255, 255, 255}, false},
      {"zlib.xcf", 2, 63, 158, {255, 0, 128}, false},
      {"zlib.xcf", 2, 20, 100, {255, 255, 255}, false},
      {"zlib.xcf", 2, 21, 100, {255, 0, 128}, false},
      {"zlib.xcf", 2, 128, 100, {255, 0, 128}, false},
      {"zlib.xcf", 2, 129, 100, {255, 255, 255}, false},
      {"zlib.xcf", 2, 145, 128, {255, 0, 128}, false},
      {"zlib.xcf", 2, 191, 191, {255, 255, 255}, false},
      {"wide-pointers.xcf", 2, 54, 27, {255, 0, 128}, false},
      {"wide-pointers.xcf", 2, 64, 40, {255, 0, 128}, false},
      {"wide-pointers.xcf", 2, 65, 41, {255, 255, 255}, false},
      {"wide-pointers.xcf", 2, 62, 158, {255, 255, 255}, false},
      {"wide-pointers.xcf", 2, 63, 158, {255, 0, 128}, false},
      {"wide-pointers.xcf", 2, 21, 100, {255, 0, 128}, false},
      {"wide-pointers.xcf", 2, 128, 100, {255, 0, 128}, false},
      {"wide-pointers.xcf", 2, 129, 100, {255, 255, 255}, false},
      {"wide-pointers.xcf", 2, 191, 191, {255, 255, 255}, false},
  };
  // One host per file, made when the file first turns up, so the many pixels of a file share a
  // single describe and its cached imports. The pointer is needed because CorpusHost can be
  // neither copied nor moved.
  std::map<std::string, std::unique_ptr<CorpusHost>> hosts;
  for (const GimpPixel& p : pixels) {
    SCOPED_TRACE(std::string(p.file) + " object " + std::to_string(p.object) + " at " + std::to_string(p.x) + "," +
                 std::to_string(p.y));
    auto& slot = hosts[p.file];
    if (!slot) slot = std::make_unique<CorpusHost>(p.file);
    ASSERT_EQ(slot->described, 1);
    const auto& colour = slot->Whole(p.object);
    const auto& transparency = slot->Whole(p.object + 1);
    // Guards the indexing by y below: an object with too few rows ends the test here instead of
    // reading past the vector.
    ASSERT_GT(colour.size(), p.y);
    ASSERT_GT(transparency.size(), p.y);
    // Leaves 3 for RGB and 1 for grey or an index: {68, 221, 160, 255} with alpha gives 3, {7, 5}
    // with alpha gives 1.
    const size_t colourBytes = p.gimp.size() - (p.alpha ? 1 : 0);
    const Bytes expectedColour = colourBytes == 3 ? Bytes{p.gimp[2], p.gimp[1], p.gimp[0]} : Bytes{p.gimp[0]};
    const RowCall& row = colour[p.y];
    // Rows of a whole import are expected without padding, so their byte count is exactly pixels
    // times bytes per pixel.
    ASSERT_EQ(row.rowBytes, static_cast<int32_t>(colourBytes * row.width));
    // Byte offset of the pixel in its row: x = 17 in a three-byte colour row starts at 51, and in
    // a one-byte row at 17.
    const size_t at = p.x * expectedColour.size();
    EXPECT_EQ(Bytes(row.bytes.begin() + at, row.bytes.begin() + at + expectedColour.size()), expectedColour);
    EXPECT_EQ(transparency[p.y].bytes[p.x], p.alpha ? p.gimp.back() : 0xFF);
  }
}

// The region and the stretched rows of an object are cut from the same
// pixels as its whole rows.
namespace {

// The size and depth come from the host's parameters, so this object must be the one imported
// last. A failing ASSERT leaves this helper only, and the caller goes on with its next check.
void CheckRegionMatchesWhole(CorpusHost& c, int32_t object, const std::vector<RowCall>& whole) {
  const int32_t width = c.host.params.width;
  const int32_t height = c.host.params.height;
  const int32_t bytesPerPixel = c.host.params.bitsPerPixel / 8;
  // Both ends are inclusive. A 161x161 object gives left 40, top 53, right 160 and bottom 159,
  // hence 107 rows of 121 pixels. The region starts inside the object, reaches its right edge and
  // stops one line short of the bottom.
  const FilterRect rect{width / 4, height / 3, width - 1, height - 2};
  ASSERT_EQ(c.Import(object, rect), 1) << c.host.params.errorCode;
  const auto rows = c.host.RowCalls();
  ASSERT_EQ(rows.size(), static_cast<size_t>(rect.bottom - rect.top + 1));
  for (size_t i = 0; i < rows.size(); ++i) {
    // Row i of the region is line top + i of the whole import, cut at the left edge; with left 40
    // and three bytes per pixel the slice starts at byte 120.
    const Bytes& line = whole[rect.top + i].bytes;
    const auto from = line.begin() + rect.left * bytesPerPixel;
    ASSERT_EQ(rows[i].bytes, Bytes(from, from + (rect.right - rect.left + 1) * bytesPerPixel)) << i;
  }
}

// Relies on the region import before it having left the object's full size in the host's
// parameters, since they are read again here.
void CheckStretchedMatchesWhole(CorpusHost& c, int32_t object, const std::vector<RowCall>& whole) {
  const int32_t width = c.host.params.width;
  const int32_t height = c.host.params.height;
  const int32_t bits = c.host.params.bitsPerPixel;
  // Narrows the object and nearly doubles its height, so one import tests both directions: 161x161
  // becomes 81 pixels by 321 lines.
  const int32_t outWidth = width / 2 + 1;
  const int32_t outHeight = height * 2 - 1;
  // In a stretched import the rectangle gives the size of the output, not a part of the source;
  // here it runs from 0 to 80 and from 0 to 320.
  ASSERT_EQ(c.Import(object, {0, 0, outWidth - 1, outHeight - 1}, 0x800), 1) << c.host.params.errorCode;
  const auto rows = c.host.RowCalls();
  ASSERT_EQ(rows.size(), static_cast<size_t>(outHeight));
  for (int32_t k = 0; k < outHeight; ++k) {
    // The fake host resamples nearest-neighbour, lines as pixels.
    const int64_t line = int64_t{k} * height / outHeight;
    // Multiplies before dividing, so a depth below 8 bits would not be rounded down to zero bytes
    // per pixel. For 81 pixels of 24 bits this is 243 bytes.
    Bytes expected(static_cast<size_t>(outWidth) * bits / 8);
    NearestStretch(whole[line].bytes.data(), expected.data(), width, outWidth, static_cast<uint16_t>(bits));
    ASSERT_EQ(rows[k].width, outWidth);
    // Compares just the bytes that hold pixels; whatever a row carries after them is not looked
    // at.
    ASSERT_EQ(Bytes(rows[k].bytes.begin(), rows[k].bytes.begin() + static_cast<long>(expected.size())), expected)
        << k;
  }
}

}  // namespace

// The whole import comes first for each object, because it supplies both the reference rows and
// the size that the two helpers read from the host.
TEST(CorpusPixels, EveryObjectImportsInAllThreeModes) {
  for (const char* name : {"comptest.xcf", "huetest.xcf", "modetest.xcf", "tiletest.xcf", "tiletest-61.xcf",
                           "tiletest-128.xcf", "i255.xcf", "i256.xcf", "indextest.xcf", "masknoalpha.xcf",
                           "zlib.xcf", "wide-pointers.xcf"}) {
    SCOPED_TRACE(name);
    CorpusHost c(name);
    ASSERT_EQ(c.described, 1) << c.host.params.errorCode;
    for (int32_t object = 1; object <= c.host.params.objectCount; ++object) {
      SCOPED_TRACE("object " + std::to_string(object));
      const std::vector<RowCall> whole = c.Whole(object);
      // The helpers index these rows by line number up to the object's height, so a wrong count
      // has to stop the test before they run.
      ASSERT_EQ(whole.size(), static_cast<size_t>(c.host.params.height));
      CheckRegionMatchesWhole(c, object, whole);
      CheckStretchedMatchesWhole(c, object, whole);
    }
  }
}

// Either outcome is accepted for a damaged file, but it must be consistent: a failure comes with
// an error code, and a successful import comes with rows.
TEST(CorpusPixels, DamagedFilesAreRefusedOrReadWithoutHarm) {
  for (const char* name : {"badindexed0.xcf", "truncated.xcf"}) {
    SCOPED_TRACE(name);
    CorpusHost c(name);
    // After a refused describe, an import must fail as well and send no rows to the host.
    if (c.described != 1) {
      EXPECT_NE(c.host.params.errorCode, 0);
      EXPECT_EQ(c.Import(1), 0);
      EXPECT_TRUE(c.host.RowCalls().empty());
      continue;
    }
    for (int32_t object = 1; object <= c.host.params.objectCount; ++object) {
      // One rectangle per mode: the empty one imports the whole object, the second cuts a 2x2
      // region, and the third asks for a stretched output of 10x10, recognised below by its right
      // edge of 9.
      const FilterRect rects[] = {{}, {0, 0, 1, 1}, {0, 0, 9, 9}};
      for (const FilterRect& rect : rects) {
        const uint32_t flags = rect.right == 9 ? 0x800 : 0;
        if (c.Import(object, rect, flags) == 1) {
          EXPECT_FALSE(c.host.RowCalls().empty()) << object;
        } else {
          EXPECT_NE(c.host.params.errorCode, 0) << object;
        }
      }
    }
  }
}
