// SPDX-License-Identifier: MIT
#include "tests/support/fake_host.h"

#include <cstring>

#include "filter/filter_entry.h"

namespace {

// Plays the host for the filter: the constructor fills the parameter block with callbacks, and
// Entry runs FilterEntry on it. Seek and read find their FakeHost through a pointer stored inside
// the block, row delivery through userData, and stretch, which receives neither, through a
// thread-local that Entry sets. Each callback appends to a log on the host; the io and row logs
// grow across entries until ClearLogs, while Entry empties the stretch log itself.
constexpr size_t kSelfSlot = 496;  // host-owned bytes of the block hold our pointer

int32_t HostSeek(FilterParams* params, int32_t offset, int32_t origin) {
  FakeHost* host = FakeHost::From(params);
  xcf_test::MemoryFile view = host->View();
  const int32_t result = static_cast<int32_t>(view.Seek(offset, origin));
  // View returns a temporary copy, so the moved position has to be stored back or the next call
  // would start from the old place.
  host->position = view.position;
  host->io.push_back({HostIo::kSeek, offset, origin, result});
  return result;
}

int32_t HostRead(FilterParams* params, void* dst, int32_t count) {
  FakeHost* host = FakeHost::From(params);
  // Runs before View is taken, so a change the hook makes to the file or position already applies
  // to this read.
  if (host->onRead) host->onRead();
  xcf_test::MemoryFile view = host->View();
  const int64_t n = view.Read(dst, count, host->readLimit);
  host->position = view.position;
  host->io.push_back({HostIo::kRead, count, 0, static_cast<int32_t>(n)});
  return static_cast<int32_t>(n);
}

uint8_t HostDeliver(void* data, int32_t row, int32_t zero, int32_t rowCount, int32_t width, int32_t rowBytes,
                    int32_t percent, uint64_t userData) {
  FakeHost* host = reinterpret_cast<FakeHost*>(static_cast<uintptr_t>(userData));
  RowCall call{rowCount == 0, row, zero, rowCount, width, rowBytes, percent, userData, {}};
  if (!call.start && data != nullptr && rowBytes > 0) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    call.bytes.assign(bytes, bytes + rowBytes);
  }
  // Counts the row calls logged before this one, so it must run before the push. With a start call
  // and two row calls logged, the index is 2, and refuseRowCall = 2 refuses this call.
  int rowIndex = 0;
  for (const RowCall& earlier : host->rows) rowIndex += earlier.start ? 0 : 1;
  host->rows.push_back(std::move(call));
  const bool refuse = host->rows.back().start ? host->refuseStart : rowIndex == host->refuseRowCall;
  if (refuse && host->storeHostCode) host->params.errorCode = kErrHostCode;
  return refuse ? 0 : 1;
}

// stretch gets no context argument: the host whose Entry is running.
thread_local FakeHost* gRunningHost = nullptr;

void HostStretch(const void* src, void* dst, int32_t srcCount, int32_t dstCount, uint16_t bits) {
  FakeHost* host = gRunningHost;
  if (host != nullptr) {
    host->stretches.push_back({srcCount, dstCount, bits});
    // Entry clears the log, so size 1 means the first stretch of the current entry. Only a 32-bit
    // one is replaced, and a map shorter than dstCount leaves the remaining elements of dst
    // unwritten.
    if (bits == 32 && host->stretches.size() == 1 && !host->hostileLineMap.empty()) {
      const size_t n = host->hostileLineMap.size() < static_cast<size_t>(dstCount) ? host->hostileLineMap.size()
                                                                                     : static_cast<size_t>(dstCount);
      memcpy(dst, host->hostileLineMap.data(), n * sizeof(int32_t));
      return;
    }
  }
  NearestStretch(src, dst, srcCount, dstCount, bits);
}

}  // namespace

FakeHost::FakeHost(std::vector<uint8_t> bytes) : file(std::move(bytes)) {
  params.seek = HostSeek;
  params.read = HostRead;
  params.deliverRows = HostDeliver;
  params.stretch = HostStretch;
  params.userData = reinterpret_cast<uintptr_t>(this);
  FakeHost* self = this;
  memcpy(reinterpret_cast<uint8_t*>(&params) + kSelfSlot, &self, sizeof(self));
}

FakeHost::~FakeHost() {
  // With all four pointers null there is nothing to release, and the filter is not called.
  if (params.document != nullptr || params.palette != nullptr || params.masks != nullptr ||
      params.infoBlock != nullptr) {
    FilterEntry(kSelectorRelease, &params);
  }
}

FakeHost* FakeHost::From(FilterParams* params) {
  FakeHost* host = nullptr;
  memcpy(&host, reinterpret_cast<uint8_t*>(params) + kSelfSlot, sizeof(host));
  return host;
}

int32_t FakeHost::Entry(int32_t selector) {
  // Saved and restored so that an entry nested inside a callback of another host hands the thread
  // back to the outer one.
  FakeHost* previous = gRunningHost;
  gRunningHost = this;
  stretches.clear();
  const int32_t result = FilterEntry(selector, &params);
  gRunningHost = previous;
  return result;
}

std::vector<RowCall> FakeHost::RowCalls() const {
  std::vector<RowCall> out;
  for (const RowCall& call : rows) {
    if (!call.start) out.push_back(call);
  }
  return out;
}

int FakeHost::CountIo(HostIo::Kind kind) const {
  int n = 0;
  for (const HostIo& call : io) n += call.kind == kind ? 1 : 0;
  return n;
}

void FakeHost::ClearLogs() {
  io.clear();
  rows.clear();
  stretches.clear();
}
