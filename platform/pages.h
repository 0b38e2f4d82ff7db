// SPDX-License-Identifier: MIT
// Fresh memory, faulted in before it is written. A page the process has not
// touched yet costs a fault on its first write; asked for ahead, on another
// thread, that fault leaves the writer's path.
#pragma once

#include <cstddef>

namespace xcf {

// Whether PopulateForWriting can do anything on this platform (Linux; there,
// kernels before 5.14 refuse it at run time).
#if defined(__linux__)
constexpr bool kCanPopulatePages = true;
#else
constexpr bool kCanPopulatePages = false;
#endif

// Faults in, ready for writing, the whole pages within [at, at + bytes),
// writing nothing: what they hold stays as it is, so another thread may be
// writing them meanwhile. A page not yet touched comes in zeroed, as the first
// write would have brought it. True when done, or when the range holds no
// whole page; false when the system refused. Nothing is lost then: the
// writes fault the pages in themselves.
bool PopulateForWriting(void* at, size_t bytes);

}  // namespace xcf
