// SPDX-License-Identifier: MIT
// Test files from disk: a file's bytes, and the paths of the samples for the
// tests that run every sample. Plain C++: it includes none of the filter's
// headers, so a host compiled without them (tests/host) uses it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace xcf_test {

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Every .xcf file directly in `folder`, sorted by path.
inline std::vector<std::string> XcfFilesIn(const std::string& folder) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".xcf") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace xcf_test
