// SPDX-License-Identifier: MIT
// Replays every input that once crashed, hung, leaked or allocated without
// bound through the fuzz targets' own host (fuzz/harness.cpp). A file named
// fuzz_parse-* goes through the parse target, fuzz_deliver-* through the
// delivery target; under the sanitizers a fault aborts the suite.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#ifdef XCF_HAVE_FUZZ_HARNESS
#include "fuzz/harness.h"
#endif

#if defined(__SANITIZE_ADDRESS__)
#define XCF_TRACK_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XCF_TRACK_ALLOCATIONS 1
#endif
#endif
#ifdef XCF_TRACK_ALLOCATIONS
// The sanitizer runtime's, declared here: not every compiler ships its header.
extern "C" void __sanitizer_print_stack_trace();
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

// The fuzzers stop at any allocation of 1 GiB or more; so does the replay,
// where the sanitizers let it see every allocation.
constexpr size_t kAllocationLimit = size_t{1} << 30;
size_t gLargestAllocation = 0;

#ifdef XCF_TRACK_ALLOCATIONS
void NoteAllocation(const volatile void*, size_t size) {
  if (size > gLargestAllocation) gLargestAllocation = size;
  if (size > kAllocationLimit) __sanitizer_print_stack_trace();
}
void NoteFree(const volatile void*) {}
#endif

std::vector<std::string> RegressionFiles() {
  std::vector<std::string> names;
  DIR* dir = opendir(XCF_REGRESSIONS_DIR);
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("fuzz_parse-", 0) == 0 || name.rfind("fuzz_deliver-", 0) == 0) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* in = fopen(path.c_str(), "rb");
  if (in == nullptr) return bytes;
  uint8_t chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(in);
  return bytes;
}

TEST(Regressions, EveryRecordedInputRunsThroughItsTargetWithoutHarm) {
#ifndef XCF_HAVE_FUZZ_HARNESS
  GTEST_SKIP() << "the fuzz harness needs FuzzedDataProvider.h (scripts/install-deps.sh fuzz)";
#else
  const std::vector<std::string> names = RegressionFiles();
  ASSERT_FALSE(names.empty()) << "no inputs in " << XCF_REGRESSIONS_DIR;
#ifdef XCF_TRACK_ALLOCATIONS
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(NoteAllocation, NoteFree) != 0;
  EXPECT_TRUE(installed);
#endif
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    gLargestAllocation = 0;
    const std::vector<uint8_t> bytes = ReadFile(std::string(XCF_REGRESSIONS_DIR) + "/" + name);
    ASSERT_FALSE(bytes.empty());
    if (name.rfind("fuzz_parse-", 0) == 0) {
      RunParseHarness(bytes.data(), bytes.size());
      RunDeliverHarness(bytes.data(), bytes.size());  // the same bytes as control and file
    } else {
      RunDeliverHarness(bytes.data(), bytes.size());
      if (bytes.size() > kDeliverControlBytes) {
        RunParseHarness(bytes.data() + kDeliverControlBytes, bytes.size() - kDeliverControlBytes);
      }
    }
    EXPECT_LT(gLargestAllocation, kAllocationLimit);
  }
#endif
}

}  // namespace
