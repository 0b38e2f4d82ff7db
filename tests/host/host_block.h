// SPDX-License-Identifier: MIT
// A host built without the filter's headers, as a real one is: the parameter
// block is raw bytes read and written at the interface's offsets, the file is
// a byte vector behind C callbacks, and the filter is the shared library at
// XCF_FILTER_PATH, loaded with dlopen. Shared by the host-level suites.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "memory_host.h"

namespace host {

using Bytes = std::vector<uint8_t>;

// Offsets of the parameter block's fields.
enum Offset : size_t {
  kFlags = 8,
  kCapabilities = 12,
  kObjectCount = 16,
  kObjectNumber = 20,
  kWidth = 28,
  kHeight = 32,
  kBitsPerPixel = 36,
  kStoredBitsPerPixel = 40,
  kXResolution = 44,
  kYResolution = 48,
  kCompression = 56,
  kRectLeft = 172,
  kRectTop = 176,
  kRectRight = 180,
  kRectBottom = 184,
  kErrorCode = 192,
  kPaletteCount = 208,
  kPalette = 216,
  kDocument = 232,
  kObjectKind = 352,
  kMaskCount = 356,
  kMasks = 360,
  kInfoBlock = 368,
  kUserData = 488,
  kStretch = 664,
  kSeek = 728,
  kRead = 752,
  kDeliverRows = 760,
};
// The selectors a host calls FilterEntry with.
enum Selector : int32_t {
  kSelectDeliver = 1,
  kSelectDescribe = 3,
  kSelectRelease = 6,
  kSelectReleaseToo = 7,
  kSelectCapabilities = 8,
  kSelectVersion = 100,
  kSelectDeliverExtended = 101,
  kSelectDescribeExtended = 103,
};

constexpr size_t kBlockSize = 768;
// The host allocates more than the block; what follows it is the host's.
constexpr size_t kAllocatedSize = 1024;
constexpr size_t kMaskEntrySize = 92;

using FilterEntryFn = int32_t (*)(int32_t selector, void* block);

// The loaded library (loaded once, never unloaded) and its FilterEntry.
void* FilterLibrary();
FilterEntryFn LoadedFilterEntry();

struct RowCall {
  const void* data;
  int32_t row, zero, rowCount, width, rowBytes, percent;
  uint64_t userData;
  Bytes bytes;  // rowBytes bytes of a row call; empty for the start call
  bool IsStart() const { return rowCount == 0; }
};

struct StretchCall {
  int32_t srcCount, dstCount;
  uint16_t bits;
};

// What a describe leaves for the host: the block with its pointers and
// objectNumber blanked, and the records the pointers lead to.
struct Description {
  Bytes fields, palette, masks, info;
  bool operator==(const Description& o) const {
    return fields == o.fields && palette == o.palette && masks == o.masks && info == o.info;
  }
};

class RawHost {
 public:
  explicit RawHost(Bytes file = {});
  ~RawHost();  // releases whatever the filter left on the block
  RawHost(const RawHost&) = delete;
  RawHost& operator=(const RawHost&) = delete;

  int32_t Entry(int32_t selector);
  // Selector 3 for object n.
  int32_t Describe(int32_t objectNumber);

  uint8_t* block() { return block_; }
  const uint8_t* block() const { return block_; }
  int32_t I32(size_t at) const;
  uint32_t U32(size_t at) const;
  const uint8_t* Pointer(size_t at) const;
  void SetI32(size_t at, int32_t value);
  void SetU32(size_t at, uint32_t value);
  void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

  // Copies of the records the block points at (empty when null).
  Bytes Palette() const;   // paletteCount entries of 3 bytes
  Bytes Masks() const;     // maskCount entries of 92 bytes
  Bytes InfoBlock() const; // as long as its head says
  Description Snapshot() const;

  std::vector<RowCall> RowCalls() const;  // without the start calls
  void ClearLogs();

  Bytes file;
  int64_t position = 0;
  // The file at the host's position, for one seek or read.
  xcf_test::MemoryFile View() const {
    return xcf_test::MemoryFile{file.data(), static_cast<int64_t>(file.size()), position};
  }
  int reads = 0;
  int seeks = 0;
  std::vector<RowCall> rows;  // start calls and row calls, in order
  std::vector<StretchCall> stretches;

  // Knobs.
  bool refuseStart = false;
  int refuseRowCall = -1;  // 0-based among row calls
  bool storeHostCode = false;
  std::function<void(RawHost&)> inCallback;  // runs inside every seek, read and deliverRows

 private:
  alignas(8) uint8_t block_[kAllocatedSize];
};

// Little-endian words of a record.
int32_t Le32(const Bytes& bytes, size_t at);
uint16_t Le16(const Bytes& bytes, size_t at);

}  // namespace host
