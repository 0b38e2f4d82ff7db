// SPDX-License-Identifier: MIT
// The one in-memory file the test hosts, the fuzz harness and the benchmarks
// put behind a host's seek and read callbacks, and the one nearest-neighbour
// stretch they hand the filter. Plain C++: it includes none of the filter's
// headers, so a host compiled without them (tests/host) uses it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace xcf_test {

struct MemoryFile {
  const uint8_t* bytes;
  int64_t size;
  int64_t position;

  // A host's seek: origin 0 counts from the start, any other from the current
  // position; a target before the start leaves the position where it was.
  // Returns the position after the seek.
  int64_t Seek(int32_t offset, int32_t origin) {
    const int64_t target = origin == 0 ? int64_t{offset} : position + offset;
    if (target >= 0) position = target;
    return position;
  }

  // A host's read: up to `count` bytes (and no more than `limit` when it is
  // above 0) from the position, which moves past them. Returns the bytes given.
  int64_t Read(void* dst, int32_t count, int32_t limit = 0) {
    const int64_t available = position < size ? size - position : 0;
    int64_t n = count < available ? (count > 0 ? count : 0) : available;
    if (limit > 0 && n > limit) n = limit;
    if (n > 0) memcpy(dst, bytes + position, static_cast<size_t>(n));
    position += n;
    return n;
  }
};

template <size_t kSize>
void NearestElements(const uint8_t* in, uint8_t* out, int32_t srcCount, int32_t dstCount, size_t size = kSize) {
  for (int64_t i = 0; i < dstCount; ++i) {
    memcpy(out + static_cast<size_t>(i) * size, in + static_cast<size_t>(i * srcCount / dstCount) * size,
           kSize != 0 ? kSize : size);
  }
}

// Nearest-neighbour resampling that meets the filter's contract: every
// destination element a copy of one source element, source positions never
// decreasing. Elements of a size that is not whole bytes are left alone.
inline void NearestStretch(const void* src, void* dst, int32_t srcCount, int32_t dstCount, uint16_t bits) {
  if (srcCount <= 0 || dstCount <= 0 || bits % 8 != 0) return;
  const uint8_t* in = static_cast<const uint8_t*>(src);
  uint8_t* out = static_cast<uint8_t*>(dst);
  // The sizes the filter hands over get a copy of fixed size, as a host's own would.
  switch (bits / 8u) {
    case 1:
      return NearestElements<1>(in, out, srcCount, dstCount);
    case 3:
      return NearestElements<3>(in, out, srcCount, dstCount);
    case 4:
      return NearestElements<4>(in, out, srcCount, dstCount);
    default:
      return NearestElements<0>(in, out, srcCount, dstCount, bits / 8u);
  }
}

}  // namespace xcf_test
