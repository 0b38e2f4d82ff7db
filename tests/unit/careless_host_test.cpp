// SPDX-License-Identifier: MIT
// Hosts that leave callbacks out: a null seek, read or deliverRows ends the
// request with a code before anything is called, one cleared from inside
// another callback ends it too, and a stretched delivery without a stretch is
// resampled by the filter with the contract's own rule.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "filter/filter_params.h"
#include "tests/support/fake_host.h"
#include "tests/support/xcf_builder.h"
#include "tests/unit/description.h"
#include "xcf/model.h"

using namespace xcf;

namespace {

constexpr uint32_t kStretchFlag = 0x800;

Bytes LayerFile(uint32_t width, uint32_t height, uint32_t type, const Bytes& pixels) {
  XcfSpec fixture;
  fixture.width = width;
  fixture.height = height;
  fixture.layers.push_back(MakeLayer(width, height, type, pixels, Encoding::kRaw));
  return BuildXcf(fixture);
}

enum class Missing { kSeek, kRead, kDeliverRows };

void Clear(FilterParams* params, Missing callback) {
  switch (callback) {
    case Missing::kSeek:
      params->seek = nullptr;
      break;
    case Missing::kRead:
      params->read = nullptr;
      break;
    case Missing::kDeliverRows:
      params->deliverRows = nullptr;
      break;
  }
}

Bytes WithoutErrorCode(FilterParams params) {
  params.errorCode = 0;
  return BlockBytes(params);
}

TEST(CarelessHost, ANullSeekReadOrDeliverRowsGivesItsCodeBeforeAnyCall) {
  const struct {
    const char* what;
    Missing callback;
    int32_t selector;
    int32_t result, code;
  } cases[] = {
      // The file cannot be read: 4, as a read that gave nothing.
      {"describe without seek", Missing::kSeek, kSelectorDescribe, 0, kErrShortRead},
      {"describe without read", Missing::kRead, kSelectorDescribe, 0, kErrShortRead},
      {"deliver without seek", Missing::kSeek, kSelectorDeliver, 0, kErrShortRead},
      {"deliver without read", Missing::kRead, kSelectorDeliver, 0, kErrShortRead},
      // The rows cannot be handed over: 5, as a refused start call.
      {"deliver without deliverRows", Missing::kDeliverRows, kSelectorDeliver, 0, kErrRowRefused},
      // A describe hands over no row.
      {"describe without deliverRows", Missing::kDeliverRows, kSelectorDescribe, 1, kOk},
      // The extended description checks as today's selectors do.
      {"extended describe without read", Missing::kRead, kSelectorDescribeExtended, 0, kErrShortRead},
      {"extended deliver without deliverRows", Missing::kDeliverRows, kSelectorDeliverExtended, 0, kErrRowRefused},
  };
  for (const auto& c : cases) {
    // On a block never described, and on one that holds the model already.
    for (bool parsed : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (parsed ? ", parsed" : ", fresh"));
      ReleasingHost host(LayerFile(6, 4, kTypeRgb, PatternPixels(6, 4, 3)));
      host.params.objectNumber = 2;
      if (parsed) {
        ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
      }
      Clear(&host.params, c.callback);
      host.ClearLogs();
      const Bytes before = WithoutErrorCode(host.params);
      EXPECT_EQ(host.Entry(c.selector), c.result);
      EXPECT_EQ(host.params.errorCode, c.code);
      if (c.result == 0) {
        EXPECT_TRUE(host.io.empty());
        EXPECT_EQ(WithoutErrorCode(host.params), before);
      }
      EXPECT_TRUE(host.rows.empty());
      EXPECT_TRUE(host.stretches.empty());
    }
  }
}

TEST(CarelessHost, ACallbackClearedFromInsideAnotherEndsTheRequestWithACode) {
  const Bytes file = LayerFile(70, 70, kTypeGray, PatternPixels(70, 70, 1));
  for (Missing callback : {Missing::kSeek, Missing::kRead, Missing::kDeliverRows}) {
    SCOPED_TRACE(static_cast<int>(callback));
    // During the parse of the first describe.
    {
      ReleasingHost host(file);
      host.params.objectNumber = 2;
      host.onRead = [&] { Clear(&host.params, callback); };
      const int32_t result = host.Entry(kSelectorDescribe);
      // Without deliverRows a describe goes on; without seek or read it cannot.
      if (callback == Missing::kDeliverRows) {
        EXPECT_EQ(result, 1);
      } else {
        EXPECT_EQ(result, 0);
        EXPECT_NE(host.params.errorCode, 0);
      }
    }
    // While a delivery reads the tiles: no row reaches the host after it.
    {
      ReleasingHost host(file);
      host.params.objectNumber = 2;
      ASSERT_EQ(host.Entry(kSelectorDescribe), 1);
      host.ClearLogs();
      host.onRead = [&] { Clear(&host.params, callback); };
      EXPECT_EQ(host.Entry(kSelectorDeliver), 0);
      EXPECT_NE(host.params.errorCode, 0);
      EXPECT_TRUE(host.RowCalls().empty());
    }
  }
}

// Source element i of n under the centre of destination element k of m.
int64_t UnderCentre(int64_t k, int64_t n, int64_t m) { return (2 * k + 1) * n / (2 * m); }

TEST(CarelessHost, WithoutAStretchEachOutputElementCopiesTheSourceElementUnderItsCentre) {
  const struct {
    uint32_t type, bpp, width, height;
    int32_t outWidth, outHeight;
  } cases[] = {
      {kTypeGray, 1, 7, 5, 3, 9},  {kTypeGray, 1, 7, 5, 10, 2}, {kTypeRgb, 3, 5, 4, 5, 4},
      {kTypeRgb, 3, 5, 4, 13, 3},  {kTypeRgb, 3, 64, 3, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " to " << c.outWidth << "x" << c.outHeight);
    const Bytes pixels = PatternPixels(c.width, c.height, c.bpp);
    ReleasingHost host(LayerFile(c.width, c.height, c.type, pixels));
    host.params.stretch = nullptr;
    host.params.objectNumber = 2;
    host.params.flags = kStretchFlag;
    host.params.rect = FilterRect{0, 0, c.outWidth - 1, c.outHeight - 1};
    ASSERT_EQ(host.Entry(kSelectorDeliver), 1) << host.params.errorCode;
    const auto rows = host.RowCalls();
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.outHeight));
    for (int32_t k = 0; k < c.outHeight; ++k) {
      EXPECT_EQ(rows[k].row, c.outHeight - 1 - k);
      EXPECT_EQ(rows[k].width, c.outWidth);
      const int64_t line = UnderCentre(k, c.height, c.outHeight);
      Bytes expected;
      for (int32_t i = 0; i < c.outWidth; ++i) {
        const int64_t column = UnderCentre(i, c.width, c.outWidth);
        const size_t at = static_cast<size_t>((line * c.width + column) * c.bpp);
        // The host's layout: blue, green, red.
        for (uint32_t b = 0; b < c.bpp; ++b) expected.push_back(pixels[at + (c.bpp == 3 ? 2 - b : b)]);
      }
      ASSERT_GE(rows[k].bytes.size(), expected.size());
      EXPECT_EQ(Bytes(rows[k].bytes.begin(), rows[k].bytes.begin() + static_cast<long>(expected.size())), expected)
          << "row " << k;
    }
  }
}

}  // namespace
