// SPDX-License-Identifier: MIT
// Runs on Windows (or Wine): our MulDiv and IsRectEmpty stand-ins must give the
// system's results. Exit code 0 when every case agrees, 1 otherwise.
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"
#include "system_calls.h"

namespace {

struct MulDivCase {
  int32_t a, b, c;
};

constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

// Progress values, halves both ways, signs, a zero divisor, results at and past
// the 32-bit limits, and INT32_MIN operands. Left out: a divisor of INT32_MIN,
// and INT32_MIN over a negative divisor. For a negative divisor the system
// negates the first operand and the divisor in 32 bits, so its results there
// are artefacts of the wrap (MulDiv(INT32_MIN, 1, INT32_MIN) gives 0); ours are
// the exact quotients, and the filter only ever divides by a row count >= 1.
const MulDivCase kMulDivCases[] = {
    {0, 100, 1},
    {1, 100, 3},
    {2, 100, 3},
    {1, 100, 2},
    {99, 100, 100},
    {5, 1, 2},
    {-5, 1, 2},
    {5, -1, 2},
    {5, 1, -2},
    {-5, -1, -2},
    {3, 1, 2},
    {-3, 1, 2},
    {1, 1, 2},
    {-1, 1, 2},
    {1, -1, 2},
    {7, 1, 4},
    {-7, 1, 4},
    {7, 1, -4},
    {9, 1, 4},
    {0, -5, 3},
    {-1, 0, 3},
    {1, 1, 3},
    {-2, 1, 3},
    {2, 1, -3},
    {10, 10, 3},
    {1, 100, 0},
    {0, 0, 0},
    {-7, 3, 0},
    {kMax, 1, 0},
    {kMax, 1, 1},
    {kMax, 2, 2},
    {kMax, 2, 1},
    {kMax, kMax, kMax},
    {kMax, kMax, 1},
    {-kMax, 1, 1},
    {kMin, 1, 1},
    {kMin, -1, 1},
    {-kMax, 1, -1},
    {kMin, 1, 2},
    {kMin, -1, 2},
    {kMin, kMin, 1},
    {kMin, kMin, kMax},
    {kMin, kMax, kMax},
    {-kMax, kMin, -kMax},
    {kMax, kMax, -kMax},
    {1, 1, -kMax},
    {kMax, 1, -kMax},
    {-1, kMin, 2},
    {kMax, 3, 2},
    {kMax, 2, 3},
    {-kMax, 3, 2},
    {kMin / 2, 3, 2},
    {kMax / 2 + 1, 2, 1},
    {46341, 46341, 1},
    {-46341, 46341, 1},
    {65536, 32768, 1},
    {65536, -32768, 1},
};

struct RectCase {
  int32_t left, top, right, bottom;
};

const RectCase kRectCases[] = {
    {0, 0, 0, 0},       {0, 0, 1, 1},  {0, 0, 1, 0},
    {0, 0, 0, 1},       {5, 5, 4, 9},  {5, 5, 9, 4},
    {-3, -3, -2, -2},   {-1, 0, 0, 1}, {kMin, kMin, kMax, kMax},
    {kMax, 0, kMin, 1}, {3, 2, 3, 9},  {0, 0, 63, 63},
};

int CompareMulDiv(int32_t a, int32_t b, int32_t c) {
  const int32_t ours = xcf::MulDiv(a, b, c);
  const int32_t system = SystemMulDiv(a, b, c);
  if (ours == system) return 0;
  std::printf("MulDiv(%ld, %ld, %ld): ours %ld, system %ld\n", static_cast<long>(a), static_cast<long>(b),
              static_cast<long>(c), static_cast<long>(ours), static_cast<long>(system));
  return 1;
}

// Every row count and row index a delivery can see for small objects, then
// pseudo-random operands of every size.
int CompareMulDivSweep() {
  int failures = 0;
  for (int32_t n = 1; n <= 300; ++n) {
    for (int32_t i = 0; i <= n; ++i) failures += CompareMulDiv(i, 100, n);
  }
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int32_t>(static_cast<uint32_t>(state >> 32));
  };
  for (int k = 0; k < 200000 && failures < 20; ++k) {
    const int shift = k % 32;
    failures += CompareMulDiv(next() >> shift, next() >> (31 - shift), next() >> (k % 31));
  }
  return failures;
}

int CompareRects() {
  int failures = 0;
  for (const RectCase& r : kRectCases) {
    const xcf::PlatformRect rect = {r.left, r.top, r.right, r.bottom};
    const int32_t ours = xcf::IsRectEmpty(&rect);
    const int32_t system = SystemIsRectEmpty(r.left, r.top, r.right, r.bottom);
    if (ours != system) {
      std::printf("IsRectEmpty(%ld, %ld, %ld, %ld): ours %ld, system %ld\n", static_cast<long>(r.left),
                  static_cast<long>(r.top), static_cast<long>(r.right), static_cast<long>(r.bottom),
                  static_cast<long>(ours), static_cast<long>(system));
      ++failures;
    }
  }
  return failures;
}

}  // namespace

int main() {
  int failures = 0;
  for (const MulDivCase& t : kMulDivCases) failures += CompareMulDiv(t.a, t.b, t.c);
  failures += CompareMulDivSweep();
  failures += CompareRects();
  if (failures != 0) {
    std::printf("%d differences from the system's helpers\n", failures);
    return 1;
  }
  std::printf("MulDiv and IsRectEmpty agree with the system's\n");
  return 0;
}
