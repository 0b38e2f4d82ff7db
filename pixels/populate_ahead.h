// SPDX-License-Identifier: MIT
// While a run-length level loads, a few threads fault in the pages of its
// block that the load is about to fill, so that the caller's thread, which
// alone reads from the host, finds them present. A fresh page costs its first
// writer a fault: about 2 µs on the virtual machine we measure on, where the
// pages of a 4000 x 3000 photo's kept bytes cost several times what reading
// its tiles from the host does. Spread over three threads and ahead of the
// writes, that time leaves the load. The threads touch no byte of the block,
// only its pages' mappings (platform/pages.h), and are joined before the load
// returns.
#pragma once

#include <cstdint>

#include "platform/threads.h"

namespace xcf {

// At most this many threads fault pages in, taking slices of the block in turn.
constexpr uint32_t kMaxPopulateThreads = 3;
// A block with fewer bytes to fill is written faster than threads start.
constexpr uint64_t kPopulateMinBytes = uint64_t{2} << 20;

class PopulateAhead {
 public:
  PopulateAhead() = default;
  ~PopulateAhead() { Finish(); }
  PopulateAhead(const PopulateAhead&) = delete;
  PopulateAhead& operator=(const PopulateAhead&) = delete;

  // Starts faulting in [block, block + bytes), from its start on, when the
  // platform can, there are processors to spare and enough bytes to gain.
  void Start(uint8_t* block, uint64_t bytes);
  // Waits for every thread started; the block may be freed once it returns.
  void Finish();

 private:
  struct Helper {
    const PopulateAhead* owner = nullptr;
    uint32_t index = 0;
    Thread thread;
  };
  static void Run(void* helper);
  void PopulateSlices(uint32_t index) const;

  // Set before the first thread starts, read-only while they run.
  uint8_t* block_ = nullptr;
  uint64_t bytes_ = 0;
  uint32_t stride_ = 0;  // the threads planned: thread i takes slices i, i + stride, ...
  Helper helpers_[kMaxPopulateThreads];
};

}  // namespace xcf
