// SPDX-License-Identifier: MIT
// Loading the filter library at run time and finding its FilterEntry.
#pragma once

#include <filesystem>
#include <string>

#include "tools/host_block.h"

namespace xcfimport {

class FilterLibrary {
 public:
  FilterLibrary() = default;
  ~FilterLibrary();
  FilterLibrary(const FilterLibrary&) = delete;
  FilterLibrary& operator=(const FilterLibrary&) = delete;

  // Loads the library and resolves FilterEntry. On failure returns false and
  // sets *error to the system's reason.
  bool Load(const std::filesystem::path& path, std::string* error);
  FilterEntryFunction entry() const { return entry_; }

 private:
  void* handle_ = nullptr;
  FilterEntryFunction entry_ = nullptr;
};

// The filter library in the folder of the running executable.
std::filesystem::path DefaultFilterPath();

}  // namespace xcfimport
