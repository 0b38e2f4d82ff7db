// SPDX-License-Identifier: MIT
// A host in memory: a file behind seek/read, and deliverRows/stretch callbacks
// that record every call. Tests set the knobs, run FilterEntry, read the logs.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "filter/filter_params.h"
#include "tests/support/memory_host.h"

struct HostIo {
  enum Kind { kSeek, kRead } kind;
  int32_t offset;  // seek: offset; read: count asked
  int32_t origin;  // seek: origin; read: unused
  int32_t result;
  bool operator==(const HostIo& o) const {
    return kind == o.kind && offset == o.offset && origin == o.origin && result == o.result;
  }
};

struct RowCall {
  bool start;  // the start call, data pointing at the block
  int32_t row, zero, rowCount, width, rowBytes, percent;
  uint64_t userData;
  std::vector<uint8_t> bytes;  // rowBytes bytes of the row
};

struct StretchCall {
  int32_t srcCount, dstCount;
  uint16_t bits;
};

class FakeHost {
 public:
  explicit FakeHost(std::vector<uint8_t> file = {});
  // Releases whatever the filter still holds, as a host closing the file does.
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  FilterParams params{};
  std::vector<uint8_t> file;
  int64_t position = 0;

  std::vector<HostIo> io;
  std::vector<RowCall> rows;  // start calls and row calls, in order
  std::vector<StretchCall> stretches;

  // Knobs.
  int refuseRowCall = -1;       // refuse the k-th row call (0-based, start calls not counted)
  bool refuseStart = false;     // refuse the start call
  bool storeHostCode = false;   // store 14 in errorCode before refusing
  int32_t readLimit = 0;        // when > 0, no read returns more than this
  std::function<void()> onRead; // when set, called at the start of every read
  // When set, stretch returns this line map instead of nearest-neighbour.
  std::vector<int32_t> hostileLineMap;

  int32_t Entry(int32_t selector);  // FilterEntry on this block
  std::vector<RowCall> RowCalls() const;  // row calls without the start call
  int CountIo(HostIo::Kind kind) const;
  void ClearLogs();

  static FakeHost* From(FilterParams* params);
  // The file at the host's position, for one seek or read.
  xcf_test::MemoryFile View() const {
    return xcf_test::MemoryFile{file.data(), static_cast<int64_t>(file.size()), position};
  }
};

using xcf_test::NearestStretch;
