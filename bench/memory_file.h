// SPDX-License-Identifier: MIT
// An in-memory file behind the host's seek and read callbacks, for the bench
// programs: no system call and no logging per call, so what is measured is the
// filter. The block's host-owned bytes at offset 496 point back at the file.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "filter/filter_params.h"
#include "tests/support/memory_host.h"

using xcf_test::MemoryFile;

namespace memory_file {

constexpr size_t kSelfSlot = 496;

inline MemoryFile* From(FilterParams* params) {
  MemoryFile* file = nullptr;
  memcpy(&file, reinterpret_cast<uint8_t*>(params) + kSelfSlot, sizeof(file));
  return file;
}

inline int32_t Seek(FilterParams* params, int32_t offset, int32_t origin) {
  return static_cast<int32_t>(From(params)->Seek(offset, origin));
}

inline int32_t Read(FilterParams* params, void* dst, int32_t count) {
  return static_cast<int32_t>(From(params)->Read(dst, count));
}

inline uint8_t AcceptRows(void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint64_t) { return 1; }

// Fills a zeroed block with the callbacks over `file`.
inline void Attach(FilterParams* params, MemoryFile* file) {
  memset(params, 0, sizeof(*params));
  params->seek = Seek;
  params->read = Read;
  params->deliverRows = AcceptRows;
  params->stretch = xcf_test::NearestStretch;
  memcpy(reinterpret_cast<uint8_t*>(params) + kSelfSlot, &file, sizeof(file));
}

}  // namespace memory_file
