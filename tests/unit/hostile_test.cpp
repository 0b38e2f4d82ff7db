// SPDX-License-Identifier: MIT
// Hostile files that the other suites do not reach: depths no tile can have,
// a width left on the block by the last describe, and a small file that asks
// for gigabytes of pixels.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filter/filter_params.h"
#include "filter/teardown.h"
#include "tests/support/fake_host.h"
#include "tests/support/sanitizers.h"
#include "tests/support/xcf_builder.h"
#include "xcf/model.h"

using namespace xcf;

namespace {

constexpr uint32_t kStretchFlag = 0x800;

// An RGBA layer (or whatever `type` says) whose hierarchy claims `bpp` bytes
// per pixel over one real tile.
Bytes LayerWithHierarchyBpp(uint32_t type, uint32_t bpp) {
  XcfSpec fixture;
  fixture.width = 8;
  fixture.height = 4;
  fixture.properties = {CompressionProp(0)};
  LayerSpec layer = MakeLayer(8, 4, type, PatternPixels(8, 4, 4), Encoding::kRaw);
  layer.hierarchy.bpp = bpp;
  fixture.layers.push_back(layer);
  return BuildXcf(fixture);
}

int32_t DeliverIn(FakeHost& host, int32_t object, int mode) {
  host.params.objectNumber = object;
  host.params.flags = mode == 2 ? kStretchFlag : 0;
  host.params.rect = mode == 0 ? FilterRect{} : FilterRect{1, 1, 3, 2};
  host.ClearLogs();
  return host.Entry(kSelectorDeliver);
}

TEST(HostileDepth, AHierarchyDeeperThanAnyTileFailsWith9InEveryModeWithoutARow) {
  struct Case {
    const char* name;
    uint32_t type, bpp;
    int32_t object;
  } cases[] = {
      // 8 x 200 - 8 bits: the composite takes them from the first layer.
      {"composite of a 200-byte layer", 1, 200, 1},
      {"colour of a 200-byte layer", 1, 200, 2},
      {"transparency of a 200-byte layer", 1, 200, 3},
      // 8 x (2^29 + 2) - 8 wraps to 8 bits: only the hierarchy shows the depth.
      {"colour of a layer whose depth wraps to 8 bits", 1, (1u << 29) + 2, 2},
      {"colour of an RGB layer with 5 bytes", 0, 5, 2},
  };
  for (const Case& c : cases) {
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
      FakeHost host(LayerWithHierarchyBpp(c.type, c.bpp));
      EXPECT_EQ(DeliverIn(host, c.object, mode), 0);
      EXPECT_EQ(host.params.errorCode, kErrTileData);
      EXPECT_TRUE(host.RowCalls().empty());
      host.Entry(kSelectorRelease);
    }
  }
}

TEST(HostileDepth, AFourByteLayerStillDelivers) {
  FakeHost host(LayerWithHierarchyBpp(1, 4));
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(DeliverIn(host, 2, mode), 1) << host.params.errorCode;
    EXPECT_FALSE(host.RowCalls().empty());
  }
  host.Entry(kSelectorRelease);
}

TEST(HostileWidth, AParseOnABlockLeftWithAHugeWidthReadsAhead16MiBAtMost) {
  // The first describe sizes its read-ahead from width and bitsPerPixel as
  // the block holds them: a block reused, or never zeroed, may hold anything.
  XcfSpec fixture;
  fixture.width = 8;
  fixture.height = 8;
  FakeHost host(BuildXcf(fixture));
  host.params.width = 100000000;
  host.params.bitsPerPixel = 24;
  host.params.objectNumber = 1;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1) << host.params.errorCode;
  ASSERT_GE(host.io.size(), 2u);
  EXPECT_EQ(host.io[1].kind, HostIo::kRead);
  EXPECT_EQ(host.io[1].offset, 16 << 20);
  host.Entry(kSelectorRelease);
}

TEST(HostileRect, AStretchToTheWidestOutputThe32BitsHoldFailsWith2WithoutARow) {
  FakeHost host(LayerWithHierarchyBpp(1, 4));
  host.params.objectNumber = 2;
  host.params.flags = kStretchFlag;
  host.params.rect = {1, 0, INT32_MAX, 1};  // INT32_MAX pixels wide, 2 lines
  EXPECT_EQ(host.Entry(kSelectorDeliver), 0);
  EXPECT_EQ(host.params.errorCode, kErrNoMemory);
  EXPECT_TRUE(host.RowCalls().empty());
  host.Entry(kSelectorRelease);
}

// Bytes the process has mapped now, from /proc/self/statm (pages).
size_t MappedBytes() {
  FILE* statm = fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm != nullptr) {
    if (fscanf(statm, "%lu", &pages) != 1) pages = 0;
    fclose(statm);
  }
  return static_cast<size_t>(pages) * 4096;
}

// One RGBA layer of 32768 x 32768 pixels whose 262144 tile offsets all name
// the same place: about a megabyte of file for 4 GiB of decoded tiles.
Bytes DecompressionBomb() {
  XcfSpec fixture;
  fixture.width = 32768;
  fixture.height = 32768;
  fixture.properties = {CompressionProp(1)};
  LayerSpec layer;
  layer.width = 32768;
  layer.height = 32768;
  layer.type = 1;
  layer.name = std::string("bomb");
  LevelSpec level{32768, 32768, {}};
  level.tiles.assign(512 * 512, Bytes{});
  layer.hierarchy = {32768, 32768, 4, {level}};
  fixture.layers.push_back(layer);
  return BuildXcf(fixture);
}

void DeliverUnderAnAddressSpaceLimit(Bytes file) {
  FakeHost host(std::move(file));
  host.params.objectNumber = 2;
  if (host.Entry(kSelectorDescribe) != 1) exit(10 + host.params.errorCode);
  const XcfHierarchy& hierarchy = DocumentOf(&host.params)->layers[0].hierarchy;
  if (hierarchy.levelCount != 1 || hierarchy.levels[0].tileCount != 512 * 512) exit(4);
  rlimit limit{};
  limit.rlim_cur = static_cast<rlim_t>(MappedBytes() + (512 << 20));
  limit.rlim_max = RLIM_INFINITY;
  if (setrlimit(RLIMIT_AS, &limit) != 0) exit(3);
  const int32_t result = host.Entry(kSelectorDeliver);
  const bool noRow = host.RowCalls().empty();
  host.Entry(kSelectorRelease);
  exit(result == 0 && host.params.errorCode == kErrNoMemory && noRow ? 0 : 1);
}

TEST(HostileSizeDeathTest, ADecompressionBombFailsWith2WhenTheMemoryCannotBeHad) {
  if (kSanitized) GTEST_SKIP() << "an address space limit does not work under the sanitizers";
  Bytes file = DecompressionBomb();
  ASSERT_LT(file.size(), size_t{2} << 20);
  EXPECT_EXIT(DeliverUnderAnAddressSpaceLimit(std::move(file)), ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// A host that rewrites the block's width and depth in the start call.
int32_t gRewrittenWidth = 0;
int32_t gRewrittenBits = 0;
int gRowCalls = 0;
uint8_t RewritingStartCall(void* data, int32_t, int32_t, int32_t rowCount, int32_t, int32_t rowBytes, int32_t,
                           uint64_t) {
  if (rowCount == 0) {
    FilterParams* params = static_cast<FilterParams*>(data);
    params->width = gRewrittenWidth;
    params->bitsPerPixel = gRewrittenBits;
    return 1;
  }
  // Every byte of the row is read, as a host copies it.
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  volatile uint8_t sum = 0;
  for (int32_t i = 0; i < rowBytes; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  ++gRowCalls;
  return 1;
}

// Negative sizes are refused (entry_test.cpp); any other width and depth the
// host writes are what the buffers are sized by.
TEST(HostileHost, AWidthAndDepthRewrittenInTheStartCallCutNoRowPastItsBuffer) {
  for (const int32_t width : {0, 3, 100}) {
    for (const int32_t bits : {0, 1, 8, 24, 32}) {
      for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(bits) + ", mode " + std::to_string(mode));
        FakeHost host(LayerWithHierarchyBpp(1, 4));
        host.params.deliverRows = RewritingStartCall;
        gRewrittenWidth = width;
        gRewrittenBits = bits;
        gRowCalls = 0;
        const int32_t result = DeliverIn(host, 2, mode);
        if (width == 100 && bits == 24) {
          EXPECT_GT(gRowCalls, 0);
        }
        EXPECT_TRUE(result == 1 || host.params.errorCode != kOk);
        EXPECT_EQ(host.params.width, width);
        host.Entry(kSelectorRelease);
      }
    }
  }
}

}  // namespace
