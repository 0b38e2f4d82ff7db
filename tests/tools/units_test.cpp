// SPDX-License-Identifier: MIT
// The host's own pieces: its resampler's contract and its file-name rule.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tools/stretch.h"
#include "tools/text.h"

namespace {

using xcfimport::NearestNeighbourStretch;

// Labels each source element with its own index, stretches, then reads the labels back, which
// checks bounds and order without fixing which source element must be picked.
TEST(NearestNeighbourStretch, EachElementCopiesOneSourceElementInNonDecreasingOrder) {
  struct Case {
    int32_t src, dst;
    uint16_t bits;
  };
  // Shrinking, enlarging, equal sizes and a single element on either side; 300 elements need an
  // index wider than one byte.
  for (const Case c : {Case{10, 3, 8}, Case{3, 10, 24}, Case{1, 5, 32}, Case{5, 1, 8}, Case{7, 7, 24},
                       Case{300, 299, 32}, Case{2, 1000, 8}}) {
    SCOPED_TRACE(std::to_string(c.src) + " -> " + std::to_string(c.dst) + " at " + std::to_string(c.bits) + " bits");
    const size_t bytes = c.bits / 8;
    // Element i holds i in its first two bytes (and a marker after), so positions can be read back.
    std::vector<uint8_t> src(bytes * c.src);
    for (int32_t i = 0; i < c.src; ++i) {
      src[bytes * i] = static_cast<uint8_t>(i);
      if (bytes > 1) src[bytes * i + 1] = static_cast<uint8_t>(i >> 8);
      if (bytes > 2) src[bytes * i + 2] = 0xA5;
    }
    // Eight spare bytes of 0xEE follow the destination, so a write past its end shows.
    std::vector<uint8_t> dst(bytes * c.dst + 8, 0xEE);
    NearestNeighbourStretch(src.data(), dst.data(), c.src, c.dst, c.bits);
    int64_t previous = -1;
    for (int32_t i = 0; i < c.dst; ++i) {
      const uint8_t* element = &dst[bytes * i];
      int64_t position = element[0] | (bytes > 1 ? element[1] << 8 : 0);
      // The mask turns a step backwards into a long jump forwards: after 4, a 3 gives 4 + 255 =
      // 259, which the bound check below refuses.
      if (bytes == 1) {
        // One-byte elements only tell their low byte: find the first candidate not before the previous one.
        position = previous < 0 ? element[0] : previous + ((element[0] - previous) & 0xFF);
      }
      // Must stop the test here, since the comparison below indexes the source with this position.
      ASSERT_LT(position, c.src);
      ASSERT_GE(position, previous);
      ASSERT_EQ(memcmp(element, &src[bytes * position], bytes), 0);
      previous = position;
    }
    EXPECT_EQ(dst[bytes * c.dst], 0xEE) << "nothing written past the destination";
  }
}

TEST(NearestNeighbourStretch, NoSourceOrOddElementSizesGiveZeros) {
  std::vector<uint8_t> dst(16, 0xEE);
  NearestNeighbourStretch(nullptr, dst.data(), 0, 3, 32);
  EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 12), std::vector<uint8_t>(12, 0));
  EXPECT_EQ(dst[12], 0xEE);
  // This time there is a source, so the zeros come from the 12-bit element size alone.
  const uint8_t src[4] = {1, 2, 3, 4};
  dst.assign(16, 0xEE);
  NearestNeighbourStretch(src, dst.data(), 4, 3, 12);  // 36 bits: 5 bytes
  EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 5), std::vector<uint8_t>(5, 0));
  EXPECT_EQ(dst[5], 0xEE);
}

// Replacement goes by character, not by byte: the four-byte emoji gives one underscore. A dot is
// replaced only when the output before it ends in a dot, so "..." keeps its third.
TEST(SanitisedNamePart, KeepsSafeCharactersOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"Background", "Background"},
      {"../../etc/x", ".__.__etc_x"},
      {"...", "._."},
      {"a/b\\c:d e", "a_b_c_d_e"},
      {"名前 1", "___1"},
      {"🎨x", "_x"},
      {std::string(100, 'n'), std::string(xcfimport::kMaxNamePart, 'n')},
      {"", ""},
  };
  for (const auto& [name, part] : cases) EXPECT_EQ(xcfimport::SanitisedNamePart(name), part) << name;
}

}  // namespace
