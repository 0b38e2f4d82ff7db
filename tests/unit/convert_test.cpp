// SPDX-License-Identifier: MIT
// Row conversion into the host's layout, for every layer type and object kind.
#include <gtest/gtest.h>

#include <vector>

#include "pixels/convert.h"
#include "tests/support/xcf_builder.h"
#include "xcf/model.h"

using namespace xcf;

namespace {

// The pixel count is kept apart from the row's size, so a case can ask for no pixels or a negative
// count while the buffer still holds bytes that must stay as they were.
struct ConvertCase {
  const char* name;
  bool hasLayer;  // false: a channel or the composite, no current layer
  uint32_t type;
  uint32_t kind;
  Bytes row;
  int32_t pixels;
  Bytes expected;  // the whole buffer after conversion
};

// Works on a copy of the row, so the case keeps its input, and returns the full buffer rather than
// just the converted part. That lets a case check the leftover bytes too. The conversion points at
// the local layer, which has to outlive the call to ConvertRow.
Bytes Convert(const ConvertCase& c) {
  XcfLayer layer{};
  layer.type = c.type;
  const RowConversion conversion{c.hasLayer ? &layer : nullptr, c.kind == kKindLayerColour};
  Bytes row = c.row;
  ConvertRow(conversion, row.data(), c.pixels);
  return row;
}

}  // namespace

// Two RGBA pixels take 8 bytes and their BGR form takes 6, so the last two bytes of the expected
// row, 0x70 and 0x80, are still the second pixel's input.
TEST(ConvertRow, RewritesInPlaceAndLeavesTheBytesBehind) {
  const Bytes rgba = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  const Bytes grayA = {0x11, 0xFF, 0x22, 0x80};
  const ConvertCase cases[] = {
      {"RGBA colour: B G R, alpha dropped", true, kTypeRgba, kKindLayerColour, rgba, 2,
       {0x30, 0x20, 0x10, 0x70, 0x60, 0x50, 0x70, 0x80}},
      {"RGBA transparency: the alpha bytes", true, kTypeRgba, kKindPlane, rgba, 2,
       {0x40, 0x80, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}},
      {"RGB colour: red and blue exchanged", true, kTypeRgb, kKindLayerColour, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
       2, {0x03, 0x02, 0x01, 0x06, 0x05, 0x04}},
      {"RGB: the exchange does not depend on the kind", true, kTypeRgb, kKindPlane, {0x01, 0x02, 0x03}, 1,
       {0x03, 0x02, 0x01}},
      {"GRAYA colour: the grey bytes", true, kTypeGraya, kKindLayerColour, grayA, 2, {0x11, 0x22, 0x22, 0x80}},
      {"GRAYA transparency: the alpha bytes", true, kTypeGraya, kKindPlane, grayA, 2, {0xFF, 0x80, 0x22, 0x80}},
      {"INDEXEDA colour: the indices", true, kTypeIndexeda, kKindLayerColour, {0x05, 0xFF, 0x07, 0x00}, 2,
       {0x05, 0x07, 0x07, 0x00}},
      {"INDEXEDA transparency: the alpha bytes", true, kTypeIndexeda, kKindPlane, {0x05, 0xFF, 0x07, 0x00}, 2,
       {0xFF, 0x00, 0x07, 0x00}},
      {"GRAY colour untouched", true, kTypeGray, kKindLayerColour, {0x09, 0x08, 0x07}, 3, {0x09, 0x08, 0x07}},
      {"INDEXED colour untouched", true, kTypeIndexed, kKindLayerColour, {0x09, 0x08, 0x07}, 3, {0x09, 0x08, 0x07}},
      {"channel untouched", false, 0, kKindPlane, {0x01, 0x02, 0x03}, 3, {0x01, 0x02, 0x03}},
      {"a type without objects untouched", true, 6, kKindLayerColour, {0x01, 0x02, 0x03}, 1, {0x01, 0x02, 0x03}},
      {"no pixels: untouched", true, kTypeRgb, kKindLayerColour, {0x01, 0x02, 0x03}, 0, {0x01, 0x02, 0x03}},
      {"negative count: untouched", true, kTypeRgba, kKindLayerColour, rgba, -2, rgba},
  };
  for (const ConvertCase& c : cases) EXPECT_EQ(Convert(c), c.expected) << c.name;
}

TEST(ConvertRow, AWholeRgbaRowBecomesBgrInOnePass) {
  // Many pixels: each output pixel lands on bytes whose input was already read.
  const Bytes input = PatternPixels(100, 1, 4);
  // Starting from the input fills in the tail: 100 pixels shrink to 300 bytes, and what lies
  // beyond them must be unchanged.
  Bytes expected = input;
  for (size_t i = 0; i < 100; ++i) {
    // Reads from the input, not from the row being built, because the two overlap at the start:
    // pixel 1 writes bytes 3 to 5 but takes its colours from bytes 4 to 6.
    expected[3 * i] = input[4 * i + 2];
    expected[3 * i + 1] = input[4 * i + 1];
    expected[3 * i + 2] = input[4 * i];
  }
  EXPECT_EQ(Convert({"", true, kTypeRgba, kKindLayerColour, input, 100, {}}), expected);
}
