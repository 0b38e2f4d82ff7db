// SPDX-License-Identifier: MIT
// Blocks of memory written soon after they are had, most of them whole (the
// band buffers rows are decoded into). The kernel hands out and clears
// memory a page at a time on its first write, and on Linux that costs more
// than the writes themselves for 4 KiB pages; a block of at least 512 KiB is
// therefore mapped on its own at a 2 MiB boundary and asked for as
// transparent huge pages, 2 MiB at a time. Smaller blocks, and every block
// elsewhere, come from the C heap.
#pragma once

#include <cstdint>

namespace xcf {

class PageBlock {
 public:
  PageBlock() = default;
  ~PageBlock() { Free(); }
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;

  // `size` zero-filled bytes (at least one), replacing what it held; false
  // when memory ran out (it then holds nothing).
  bool Allocate(uint64_t size);
  void Free();
  void Swap(PageBlock* other) {
    uint8_t* bytes = bytes_;
    const uint64_t mapped = mapped_;
    bytes_ = other->bytes_;
    mapped_ = other->mapped_;
    other->bytes_ = bytes;
    other->mapped_ = mapped;
  }
  uint8_t* bytes() const { return bytes_; }

 private:
  uint8_t* bytes_ = nullptr;
  uint64_t mapped_ = 0;  // bytes mapped on their own, 0 for a heap block
};

}  // namespace xcf
