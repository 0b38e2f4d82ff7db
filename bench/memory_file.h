// An in-memory file behind the host's seek and read callbacks, for the bench
// programs: no system call and no logging per call, so what is measured is the
// filter. The block's host-owned bytes at offset 496 point back at the file.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "filter/filter_params.h"

struct MemoryFile {
  const uint8_t* bytes = nullptr;
  int64_t size = 0;
  int64_t position = 0;
};

namespace memory_file {

constexpr size_t kSelfSlot = 496;

inline MemoryFile* From(FilterParams* params) {
  MemoryFile* file = nullptr;
  memcpy(&file, reinterpret_cast<uint8_t*>(params) + kSelfSlot, sizeof(file));
  return file;
}

inline int32_t Seek(FilterParams* params, int32_t offset, int32_t origin) {
  MemoryFile* file = From(params);
  const int64_t target = origin == 0 ? offset : file->position + offset;
  if (target >= 0) file->position = target;
  return static_cast<int32_t>(file->position);
}

inline int32_t Read(FilterParams* params, void* dst, int32_t count) {
  MemoryFile* file = From(params);
  int64_t n = file->size - file->position;
  if (n < 0) n = 0;
  if (n > count) n = count;
  if (n > 0) memcpy(dst, file->bytes + file->position, static_cast<size_t>(n));
  file->position += n;
  return static_cast<int32_t>(n);
}

inline uint8_t AcceptRows(void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint64_t) { return 1; }

// Nearest-neighbour: each destination element a copy of one source element,
// source positions never decreasing.
inline void Stretch(const void* src, void* dst, int32_t srcCount, int32_t dstCount, uint16_t bits) {
  if (srcCount <= 0 || dstCount <= 0 || bits % 8 != 0) return;
  const size_t size = bits / 8u;
  const uint8_t* in = static_cast<const uint8_t*>(src);
  uint8_t* out = static_cast<uint8_t*>(dst);
  for (int64_t i = 0; i < dstCount; ++i) {
    const uint8_t* from = in + static_cast<size_t>(i * srcCount / dstCount) * size;
    uint8_t* to = out + static_cast<size_t>(i) * size;
    for (size_t b = 0; b < size; ++b) to[b] = from[b];
  }
}

// Fills a zeroed block with the callbacks over `file`.
inline void Attach(FilterParams* params, MemoryFile* file) {
  memset(params, 0, sizeof(*params));
  params->seek = Seek;
  params->read = Read;
  params->deliverRows = AcceptRows;
  params->stretch = Stretch;
  memcpy(reinterpret_cast<uint8_t*>(params) + kSelfSlot, &file, sizeof(file));
}

}  // namespace memory_file
