// SPDX-License-Identifier: MIT
// The limit no decoder can beat: one memcpy of exactly the bytes an import
// delivers, between two buffers already in memory. Prints seconds=...
//   bench_memcpy BYTES
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bench_memcpy BYTES\n");
    return 2;
  }
  const size_t bytes = strtoull(argv[1], nullptr, 10);
  std::vector<unsigned char> from(bytes, 1);
  std::vector<unsigned char> to(bytes, 2);  // both touched: no page fault is timed
  const auto start = std::chrono::steady_clock::now();
  memcpy(to.data(), from.data(), bytes);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Read the copy back so the compiler cannot drop it.
  printf("seconds=%.6f bytes=%zu check=%d\n", seconds, bytes, bytes ? to[bytes - 1] : 0);
  return 0;
}
