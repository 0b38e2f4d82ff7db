// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/platform.h"

using namespace xcf;

namespace {

// Checks the MulDiv, CopyRect, IsRectEmpty and Utf8Decode platform helpers against hand-worked
// expectations. Arithmetic and rectangle cases call the helper directly. UTF-8 cases go through
// one wrapper that hands the decoder a block of exactly the input's size, checks the 0 unit behind
// the result, releases the buffer and returns the units as a vector to compare. The tests share no
// state, so they can run in any order and new rows can be added freely.
struct MulDivCase {
  int32_t a, b, c, expected;
};

TEST(MulDiv, RoundsToNearestWithHalvesAwayFromZero) {
  const MulDivCase cases[] = {
      {10, 100, 40, 25},
      {1, 100, 3, 33},       // 33.3 rounds down
      {2, 100, 3, 67},       // 66.7 rounds up
      {1, 100, 8, 13},       // 12.5: a progress step's half goes up
      {1, 1, 2, 1},          // +0.5
      {3, 1, 2, 2},          // +1.5
      {-1, 1, 2, -1},        // -0.5 goes away from zero, not toward it
      {-3, 1, 2, -2},        // -1.5
      {1, -1, 2, -1},        // the sign may come from either operand ...
      {1, 1, -2, -1},        // ... or from the divisor
      {-1, -1, 2, 1},
      {-1, 1, -2, 1},
      {3, 1, 4, 1},          // 0.75
      {-3, 1, 4, -1},
      {5, 1, 4, 1},          // 1.25
      {-5, 1, 4, -1},
      {0, 100, 7, 0},
      {0, -5, 2, 0},
      {99, 100, 100, 99},
  };
  // The operands are streamed into the message because EXPECT_EQ carries on after a failure, and a
  // bare mismatch would not tell which row it came from.
  for (const MulDivCase& t : cases) {
    EXPECT_EQ(MulDiv(t.a, t.b, t.c), t.expected) << t.a << " * " << t.b << " / " << t.c;
  }
}

// Accepted quotients run from -INT32_MAX to INT32_MAX. 65536 * 65536 is 2^32, so dividing by 4
// gives 2^30, which fits, while dividing by 2 gives 2^31, one too many. -2^31 would fit an int32_t
// but is still refused. A caller can't tell refusal from a true quotient of -1 by the result
// alone.
TEST(MulDiv, TakesTheProductIn64BitsAndGivesMinusOneWhenTheQuotientDoesNotFit) {
  const MulDivCase cases[] = {
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},  // the product needs 62 bits
      {65536, 65536, 4, 1 << 30},
      {-INT32_MAX, 1, 1, -INT32_MAX},
      {65536, 65536, 2, -1},     // 2^31
      {-65536, 65536, 2, -1},    // -2^31 is refused too
      {INT32_MIN, 1, 1, -1},
      {INT32_MIN, -1, 1, -1},
      {INT32_MIN, INT32_MIN, INT32_MIN, -1},
      {INT32_MAX, 2, 1, -1},
  };
  for (const MulDivCase& t : cases) {
    EXPECT_EQ(MulDiv(t.a, t.b, t.c), t.expected) << t.a << " * " << t.b << " / " << t.c;
  }
}

// A zero divisor wins over a zero product: 0 * 0 / 0 is -1, not 0.
TEST(MulDiv, DivisorZeroGivesMinusOne) {
  EXPECT_EQ(MulDiv(7, 100, 0), -1);
  EXPECT_EQ(MulDiv(0, 0, 0), -1);
  EXPECT_EQ(MulDiv(-7, 100, 0), -1);
}

TEST(Rect, CopyRectCopiesAllFourEdgesAndRefusesNull) {
  // The four edges all differ from one another and from the 9s in the destination, so a swapped or
  // forgotten edge shows.
  const PlatformRect src{-3, 4, 100, 200};
  PlatformRect dst{9, 9, 9, 9};
  EXPECT_EQ(CopyRect(&dst, &src), 1);
  EXPECT_EQ(dst.left, -3);
  EXPECT_EQ(dst.top, 4);
  EXPECT_EQ(dst.right, 100);
  EXPECT_EQ(dst.bottom, 200);
  EXPECT_EQ(CopyRect(nullptr, &src), 0);
  EXPECT_EQ(CopyRect(&dst, nullptr), 0);
  // The refused copy from null must leave the earlier contents in place rather than clear them.
  EXPECT_EQ(dst.left, -3);
}

// Right and bottom are exclusive, so {0, 0, 1, 1} covers one pixel. The last row guards the method
// of comparison: right - left there is 4294967295, which overflows an int32_t, so the edges have
// to be compared and not subtracted.
TEST(Rect, IsRectEmptyWhenRightIsNotPastLeftOrBottomNotPastTop) {
  struct Case {
    PlatformRect rect;
    int32_t empty;
  } cases[] = {
      {{0, 0, 0, 0}, 1},
      {{5, 0, 5, 10}, 1},     // right == left: empty, not a one-pixel column
      {{0, 5, 10, 5}, 1},     // bottom == top
      {{10, 0, 5, 10}, 1},    // right < left
      {{0, 10, 10, 5}, 1},    // bottom < top
      {{0, 0, 1, 1}, 0},
      {{-5, -5, -4, -4}, 0},  // negative edges are ordinary coordinates
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0},
  };
  for (const Case& t : cases) {
    EXPECT_EQ(IsRectEmpty(&t.rect), t.empty)
        << t.rect.left << "," << t.rect.top << "," << t.rect.right << "," << t.rect.bottom;
  }
  EXPECT_EQ(IsRectEmpty(nullptr), 1);
}

// Decodes `bytes` from a heap block of exactly that size, with no terminator
// after it, so a read past the end is caught by AddressSanitizer.
std::vector<uint16_t> Decode(const std::vector<uint8_t>& bytes, size_t* outLength = nullptr) {
  // For empty input this is a zero-length array, whose pointer is still not null, so the decoder
  // sees a valid pointer with a size of 0.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
  // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
  // zero bytes.
  if (!bytes.empty()) memcpy(exact.get(), bytes.data(), bytes.size());
  // Starts at a count no case expects, so a decoder that forgot to store the length could not
  // pass, not even for empty input, where a starting 0 would look right.
  size_t units = 12345;
  uint16_t* wide = Utf8Decode(exact.get(), bytes.size(), &units);
  EXPECT_NE(wide, nullptr);
  // EXPECT_NE records the failure but does not stop, and ASSERT_NE can't be used in a function
  // that returns a value, so this return keeps the lines below off a null pointer.
  if (wide == nullptr) return {};
  EXPECT_EQ(wide[units], 0) << "the units are followed by a 0 unit";
  std::vector<uint16_t> out(wide, wide + units);
  // The buffer belongs to the caller and is released with free, after the units have been copied
  // out.
  free(wide);
  if (outLength != nullptr) *outLength = units;
  return out;
}

// The expected units are UTF-16, so a code point above U+FFFF takes two. F0 9F 98 80 is U+1F600;
// less 0x10000 that leaves 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200
// give DE00.
struct Utf8Case {
  const char* what;
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> units;
};

constexpr uint16_t kBad = 0xFFFD;

TEST(Utf8Decode, ValidSequencesOfEveryLength) {
  const Utf8Case cases[] = {
      {"empty", {}, {}},
      {"ASCII", {'L', 'a', 'y', 'e', 'r', ' ', '1'}, {'L', 'a', 'y', 'e', 'r', ' ', '1'}},
      {"2 bytes, lowest", {0xC2, 0x80}, {0x0080}},
      {"2 bytes", {0xC3, 0x86, '=', 'A', 'E'}, {0x00C6, '=', 'A', 'E'}},
      {"2 bytes, highest", {0xDF, 0xBF}, {0x07FF}},
      {"3 bytes, lowest", {0xE0, 0xA0, 0x80}, {0x0800}},
      {"3 bytes", {0xE2, 0x82, 0xAC}, {0x20AC}},
      {"3 bytes, just below the surrogates", {0xED, 0x9F, 0xBF}, {0xD7FF}},
      {"3 bytes, just above the surrogates", {0xEE, 0x80, 0x80}, {0xE000}},
      {"3 bytes, highest", {0xEF, 0xBF, 0xBF}, {0xFFFF}},
      {"4 bytes, lowest", {0xF0, 0x90, 0x80, 0x80}, {0xD800, 0xDC00}},
      {"4 bytes", {0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
      {"4 bytes, highest", {0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},
      {"mixed", {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 'z'},
       {'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 'z'}},
  };
  for (const Utf8Case& t : cases) EXPECT_EQ(Decode(t.bytes), t.units) << t.what;
}

// A failed sequence uses up its lead byte only. In E2 82 28 the third byte is no continuation, so
// E2 gives one replacement, 82 is then tried afresh and gives another as a lone continuation, and
// 28 comes out as itself.
TEST(Utf8Decode, EveryBadByteGivesOneReplacementAndDecodingResumesAtTheNext) {
  const Utf8Case cases[] = {
      {"lone continuation", {'A', 0x80, 'B'}, {'A', kBad, 'B'}},
      {"bytes that never lead", {0xFE, 0xFF, 0xC0, 0xC1, 0xF5, 0xF8}, {kBad, kBad, kBad, kBad, kBad, kBad}},
      {"lead without continuation", {0xC3, 'x'}, {kBad, 'x'}},
      {"bad second of three", {0xE2, 0x28, 0xA1}, {kBad, 0x28, kBad}},
      {"bad third of three", {0xE2, 0x82, 0x28}, {kBad, kBad, 0x28}},
      {"bad fourth of four", {0xF0, 0x9F, 0x98, 'q'}, {kBad, kBad, kBad, 'q'}},
      {"a good sequence right after a bad lead", {0xC3, 0xC3, 0xA9}, {kBad, 0x00E9}},
      {"overlong 2-byte '/'", {0xC0, 0xAF}, {kBad, kBad}},
      {"overlong 2-byte U+007F", {0xC1, 0xBF}, {kBad, kBad}},
      {"overlong 3-byte '/'", {0xE0, 0x80, 0xAF}, {kBad, kBad, kBad}},
      {"overlong 3-byte U+07FF", {0xE0, 0x9F, 0xBF}, {kBad, kBad, kBad}},
      {"overlong 4-byte '/'", {0xF0, 0x80, 0x80, 0xAF}, {kBad, kBad, kBad, kBad}},
      {"overlong 4-byte U+FFFF", {0xF0, 0x8F, 0xBF, 0xBF}, {kBad, kBad, kBad, kBad}},
      {"high surrogate in UTF-8", {0xED, 0xA0, 0x80}, {kBad, kBad, kBad}},
      {"low surrogate in UTF-8", {0xED, 0xBF, 0xBF}, {kBad, kBad, kBad}},
      {"a pair of surrogates in UTF-8", {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80},
       {kBad, kBad, kBad, kBad, kBad, kBad}},
      {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, {kBad, kBad, kBad, kBad}},
  };
  for (const Utf8Case& t : cases) EXPECT_EQ(Decode(t.bytes), t.units) << t.what;
}

// The bytes left after a cut lead are judged one by one: E2 82 at the end gives two replacements,
// not one for the whole stump. Because Decode's block ends with the input, looking for the third
// byte would touch memory outside it.
TEST(Utf8Decode, ASequenceCutByTheEndOfTheInputIsNeverReadPast) {
  const Utf8Case cases[] = {
      {"2-byte lead alone", {'a', 0xC3}, {'a', kBad}},
      {"3-byte lead and one", {'a', 0xE2, 0x82}, {'a', kBad, kBad}},
      {"4-byte lead and two", {'a', 0xF0, 0x9F, 0x98}, {'a', kBad, kBad, kBad}},
      {"4-byte lead alone", {0xF4}, {kBad}},
  };
  for (const Utf8Case& t : cases) EXPECT_EQ(Decode(t.bytes), t.units) << t.what;
}

TEST(Utf8Decode, ANulByteEndsTheName) {
  size_t units = 0;
  EXPECT_EQ(Decode({'A', 'B', 0, 'C', 'D'}, &units), (std::vector<uint16_t>{'A', 'B'}));
  EXPECT_EQ(units, 2u);
  // A NUL inside a sequence ends it too: the lead is bad and nothing follows.
  EXPECT_EQ(Decode({0xE2, 0x82, 0, 0xAC}), (std::vector<uint16_t>{kBad, kBad}));
  // A NUL in first place acts like empty input: no units, but still a buffer holding the closing 0
  // that Decode checks.
  EXPECT_EQ(Decode({0}), std::vector<uint16_t>{});
}

}  // namespace
