// SPDX-License-Identifier: MIT
#include "platform/pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace xcf {

#if defined(__linux__)

// Linux 5.14's advice; older C libraries' headers do not name it.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

bool PopulateForWriting(void* at, size_t bytes) {
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return false;
  const uintptr_t page = static_cast<uintptr_t>(pageSize);
  // Only pages wholly inside the range: the ones around it are not ours to fault in.
  const uintptr_t begin = reinterpret_cast<uintptr_t>(at);
  const uintptr_t first = (begin + page - 1) & ~(page - 1);
  const uintptr_t end = (begin + bytes) & ~(page - 1);
  if (begin + bytes < begin) return false;
  if (end <= first) return true;  // no whole page: nothing to do
  return madvise(static_cast<uint8_t*>(at) + (first - begin), end - first, MADV_POPULATE_WRITE) == 0;
}

#else

bool PopulateForWriting(void*, size_t) { return false; }

#endif

}  // namespace xcf
