// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "tests/support/fake_host.h"
#include "tests/support/xcf_builder.h"

// Builds a one-layer RGB image in memory and takes it through the filter's entry point in the
// order describe, deliver, release. Object 2 is the layer's colour, and its delivered rows are
// compared with the source pixels.
TEST(Smoke, DescribesAndDeliversAnRgbLayer) {
  XcfSpec fixture;
  fixture.width = 100;
  fixture.height = 37;
  fixture.properties = {CompressionProp(1)};
  const Bytes pixels = PatternPixels(100, 37, 3);
  fixture.layers.push_back(MakeLayer(100, 37, 0, pixels, Encoding::kRle));
  FakeHost host(BuildXcf(fixture));
  host.params.objectNumber = 2;
  ASSERT_EQ(host.Entry(kSelectorDescribe), 1) << host.params.errorCode;
  EXPECT_EQ(host.params.objectCount, 3);
  EXPECT_EQ(host.params.width, 100);
  EXPECT_EQ(host.params.bitsPerPixel, 24);
  ASSERT_EQ(host.Entry(kSelectorDeliver), 1) << host.params.errorCode;
  const auto rows = host.RowCalls();
  ASSERT_EQ(rows.size(), 37u);
  for (int y = 0; y < 37; ++y) {
    ASSERT_EQ(rows[y].row, 36 - y);
    for (int x = 0; x < 100; ++x) {
      const uint8_t* p = &pixels[(y * 100 + x) * 3];
      ASSERT_EQ(rows[y].bytes[3 * x], p[2]);
      ASSERT_EQ(rows[y].bytes[3 * x + 1], p[1]);
      ASSERT_EQ(rows[y].bytes[3 * x + 2], p[0]);
    }
  }
  EXPECT_EQ(host.Entry(kSelectorRelease), 1);
  EXPECT_EQ(host.params.document, nullptr);
}
