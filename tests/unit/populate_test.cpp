// SPDX-License-Identifier: MIT
// Pages faulted in ahead of a level's load: whole pages of the range, every
// one of them, and not a byte of them written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "pixels/populate_ahead.h"
#include "platform/pages.h"
#include "platform/threads.h"

using namespace xcf;

namespace {

#if defined(__linux__)

// A private anonymous mapping of `pages` pages, none of them touched.
struct FreshPages {
  explicit FreshPages(size_t pages) : size(pages * PageSize()) {
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base = at == MAP_FAILED ? nullptr : static_cast<uint8_t*>(at);
  }
  ~FreshPages() {
    if (base != nullptr) munmap(base, size);
  }
  static size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
  // Which pages are in memory.
  std::vector<bool> Resident() const {
    std::vector<unsigned char> in(size / PageSize());
    EXPECT_EQ(mincore(base, size, in.data()), 0);
    std::vector<bool> resident;
    for (unsigned char page : in) resident.push_back((page & 1) != 0);
    return resident;
  }
  uint8_t* base;
  size_t size;
};

TEST(PopulateForWriting, FaultsInTheWholePagesInsideTheRangeAndWritesNoByte) {
  const size_t page = FreshPages::PageSize();
  FreshPages pages(8);
  ASSERT_NE(pages.base, nullptr);
  memset(pages.base + page, 0xA5, page);  // page 1 holds bytes of its own
  // From the middle of page 0 to the middle of page 6: pages 1 to 5 are whole.
  if (!PopulateForWriting(pages.base + page / 2, 6 * page)) GTEST_SKIP() << "the kernel refuses it (before 5.14)";
  EXPECT_EQ(pages.Resident(), (std::vector<bool>{false, true, true, true, true, true, false, false}));
  for (size_t i = 0; i < page; ++i) ASSERT_EQ(pages.base[page + i], 0xA5) << i;
  for (size_t i = 2 * page; i < 6 * page; ++i) ASSERT_EQ(pages.base[i], 0) << i;
}

TEST(PopulateAhead, EveryWholePageOfTheBlockComesInAcrossTheThreadsSlices) {
  if (UsableProcessors() < 2) GTEST_SKIP() << "no processor to spare for it";
  const size_t page = FreshPages::PageSize();
  FreshPages pages((size_t{5} << 20) / page);
  ASSERT_NE(pages.base, nullptr);
  if (!PopulateForWriting(pages.base, page)) GTEST_SKIP() << "the kernel refuses it (before 5.14)";
  // An unaligned block of 3 MiB and a bit: slices of several threads, the
  // first and last of them partial.
  uint8_t* block = pages.base + page + 100;
  const uint64_t bytes = (uint64_t{3} << 20) + 5000;
  {
    PopulateAhead populate;
    populate.Start(block, bytes);
    populate.Finish();
  }
  const std::vector<bool> resident = pages.Resident();
  const size_t first = 2;  // the first page wholly inside the block
  const size_t end = (page + 100 + bytes) / page;
  for (size_t i = 0; i < resident.size(); ++i) {
    // Page 0 is the probe's.
    EXPECT_EQ(resident[i], i == 0 || (i >= first && i < end)) << "page " << i;
  }
}

#endif

}  // namespace
