// SPDX-License-Identifier: MIT
#include "platform/pages.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace xcf {

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr uint64_t kHugePage = uint64_t{2} << 20;
constexpr uint64_t kOwnMappingFrom = uint64_t{512} << 30;

// A mapping of `size` bytes (a whole number of huge pages) at a huge-page
// boundary: a larger one with its ends cut off.
uint8_t* MapAligned(uint64_t size) {
  const uint64_t span = size + kHugePage;
  void* at = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(at);
  const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
  if (aligned > start) munmap(at, aligned - start);
  const uintptr_t tail = start + span - (aligned + size);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  uint8_t* block = reinterpret_cast<uint8_t*>(aligned);
  // Where the kernel says no, the block simply has 4 KiB pages.
  madvise(block, size, MADV_HUGEPAGE);
  return block;
}
#endif

}  // namespace

bool PageBlock::Allocate(uint64_t size) {
  Free();
  if (size == 0) size = 1;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (size >= kOwnMappingFrom) {
    if (size > UINT64_MAX - 2 * kHugePage) return false;
    const uint64_t whole = (size + kHugePage - 1) & ~(kHugePage - 1);
    bytes_ = MapAligned(whole);
    mapped_ = bytes_ != nullptr ? whole : 0;
    return bytes_ != nullptr;
  }
#endif
  if (size > SIZE_MAX) return false;
  bytes_ = static_cast<uint8_t*>(calloc(static_cast<size_t>(size), 1));
  return bytes_ != nullptr;
}

void PageBlock::Free() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (mapped_ != 0) {
    munmap(bytes_, mapped_);
    bytes_ = nullptr;
    mapped_ = 0;
    return;
  }
#endif
  free(bytes_);
  bytes_ = nullptr;
}

}  // namespace xcf
