// SPDX-License-Identifier: MIT
#include "host_block.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// Host-owned bytes at the start of the block hold the host's own pointer.
constexpr size_t kSelfSlot = 0;

// The filter's callbacks pass back only the block, so the host is found through the pointer its
// constructor stored there.
RawHost* HostOf(void* block) {
  RawHost* self = nullptr;
  memcpy(&self, static_cast<uint8_t*>(block) + kSelfSlot, sizeof(self));
  return self;
}

// stretch has no context argument: the host whose Entry is running.
thread_local RawHost* gRunningHost = nullptr;

int32_t HostSeek(void* block, int32_t offset, int32_t origin) {
  RawHost* host = HostOf(block);
  ++host->seeks;
  // Runs before the view is made, so a change the hook makes to the file or the position already
  // counts for this call.
  if (host->inCallback) host->inCallback(*host);
  xcf_test::MemoryFile view = host->View();
  const int64_t position = view.Seek(offset, origin);
  // The view is a temporary copy; without writing its position back, the next read would start at
  // the old place.
  host->position = view.position;
  return static_cast<int32_t>(position);
}

int32_t HostRead(void* block, void* dst, int32_t count) {
  RawHost* host = HostOf(block);
  ++host->reads;
  if (host->inCallback) host->inCallback(*host);
  xcf_test::MemoryFile view = host->View();
  const int64_t n = view.Read(dst, count);
  host->position = view.position;
  return static_cast<int32_t>(n);
}

uint8_t HostDeliverRows(void* data, int32_t row, int32_t zero, int32_t rowCount, int32_t width,
                                   int32_t rowBytes, int32_t percent, uint64_t userData) {
  // Unlike seek and read, this callback gets no block, so the host comes from the userData the
  // constructor put there.
  RawHost* host = reinterpret_cast<RawHost*>(static_cast<uintptr_t>(userData));
  RowCall call{data, row, zero, rowCount, width, rowBytes, percent, userData, {}};
  // The row's bytes are copied now, because a test compares them after the call, when the filter's
  // buffer may hold something else.
  if (!call.IsStart() && data != nullptr && rowBytes > 0) {
    call.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + rowBytes);
  }
  // Counted before the push, so the first row call has index 0 whether or not start calls came
  // before it.
  const int rowIndex = static_cast<int>(host->RowCalls().size());
  host->rows.push_back(std::move(call));
  if (host->inCallback) host->inCallback(*host);
  // The local call has been moved from, so the logged entry is asked instead. The hook must
  // therefore leave that entry in rows.
  const bool refuse = host->rows.back().IsStart() ? host->refuseStart : rowIndex == host->refuseRowCall;
  if (refuse && host->storeHostCode) host->SetI32(kErrorCode, 14);
  return refuse ? 0 : 1;
}

void HostStretch(const void* src, void* dst, int32_t srcCount, int32_t dstCount, uint16_t bits) {
  // The pointer is per thread: a stretch called on a thread that is not inside Entry is still
  // carried out, but not logged.
  if (gRunningHost != nullptr) gRunningHost->stretches.push_back({srcCount, dstCount, bits});
  xcf_test::NearestStretch(src, dst, srcCount, dstCount, bits);
}

template <typename Fn>
void PutFunction(uint8_t* block, size_t at, Fn fn) {
  memcpy(block + at, &fn, sizeof(fn));
}

}  // namespace

void* FilterLibrary() {
  // A function-local static runs its initializer once, even when several threads arrive together;
  // later calls return the same handle.
  static void* library = [] {
    // RTLD_NOW resolves every function symbol at load, so a missing one stops the run here with a
    // message and not in the middle of a test.
    void* handle = dlopen(XCF_FILTER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      fprintf(stderr, "cannot load %s: %s\n", XCF_FILTER_PATH, dlerror());
      abort();
    }
    return handle;
  }();
  return library;
}

FilterEntryFn LoadedFilterEntry() {
  static FilterEntryFn entry = [] {
    void* symbol = dlsym(FilterLibrary(), "FilterEntry");
    if (symbol == nullptr) {
      fprintf(stderr, "no FilterEntry in %s\n", XCF_FILTER_PATH);
      abort();
    }
    FilterEntryFn fn = nullptr;
    // Copies the address bit for bit, since dlsym gives an object pointer and C++ does not
    // guarantee a cast from that to a function pointer.
    memcpy(&fn, &symbol, sizeof(fn));
    return fn;
  }();
  return entry;
}

// Everything the constructor does not set starts as zero or null. The block holds this object's
// address twice, in its first bytes and as userData, so the object must not move.
RawHost::RawHost(Bytes bytes) : file(std::move(bytes)) {
  memset(block_, 0, sizeof(block_));
  RawHost* self = this;
  memcpy(block_ + kSelfSlot, &self, sizeof(self));
  const uint64_t userData = reinterpret_cast<uintptr_t>(this);
  memcpy(block_ + kUserData, &userData, sizeof(userData));
  PutFunction(block_, kSeek, &HostSeek);
  PutFunction(block_, kRead, &HostRead);
  PutFunction(block_, kDeliverRows, &HostDeliverRows);
  PutFunction(block_, kStretch, &HostStretch);
}

RawHost::~RawHost() {
  // The hook may refer to test variables that are already gone, so it is dropped before the
  // release can call back.
  inCallback = nullptr;
  Entry(kSelectRelease);
}

int32_t RawHost::Entry(int32_t selector) {
  // Saved and restored so that a hook may run another host's Entry: stretches after the inner call
  // are logged to the outer host again.
  RawHost* previous = gRunningHost;
  gRunningHost = this;
  const int32_t result = LoadedFilterEntry()(selector, block_);
  gRunningHost = previous;
  return result;
}

int32_t RawHost::Describe(int32_t objectNumber) {
  SetI32(kObjectNumber, objectNumber);
  return Entry(kSelectDescribe);
}

int32_t RawHost::I32(size_t at) const {
  int32_t value = 0;
  memcpy(&value, block_ + at, sizeof(value));
  return value;
}

uint32_t RawHost::U32(size_t at) const { return static_cast<uint32_t>(I32(at)); }

const uint8_t* RawHost::Pointer(size_t at) const {
  const uint8_t* value = nullptr;
  memcpy(&value, block_ + at, sizeof(value));
  return value;
}

void RawHost::SetI32(size_t at, int32_t value) { memcpy(block_ + at, &value, sizeof(value)); }
void RawHost::SetU32(size_t at, uint32_t value) { memcpy(block_ + at, &value, sizeof(value)); }

void RawHost::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  SetI32(kRectLeft, left);
  SetI32(kRectTop, top);
  SetI32(kRectRight, right);
  SetI32(kRectBottom, bottom);
}

namespace {

Bytes CopyOut(const uint8_t* at, size_t size) { return at == nullptr ? Bytes{} : Bytes(at, at + size); }

}  // namespace

Bytes RawHost::Palette() const {
  // Three bytes an entry, so a count of 256 copies 768 bytes. A null pointer gives an empty result
  // whatever the count says.
  return CopyOut(Pointer(kPalette), static_cast<size_t>(I32(kPaletteCount)) * 3);
}

Bytes RawHost::Masks() const {
  return CopyOut(Pointer(kMasks), static_cast<size_t>(I32(kMaskCount)) * kMaskEntrySize);
}

Bytes RawHost::InfoBlock() const {
  const uint8_t* info = Pointer(kInfoBlock);
  if (info == nullptr) return {};
  uint32_t size = 0;
  // The record's first four bytes give its whole length, themselves included, as the copy starts
  // at the same address.
  memcpy(&size, info, sizeof(size));
  return CopyOut(info, size);
}

Description RawHost::Snapshot() const {
  Description d{Bytes(block_, block_ + kBlockSize), Palette(), Masks(), InfoBlock()};
  // Addresses differ from one describe to the next even when the records are equal, so the 8-byte
  // pointers are blanked and the contents compared instead. The host's own pointer and userData
  // remain, so a comparison between two hosts must blank those too.
  for (size_t at : {kPalette, kDocument, kMasks, kInfoBlock}) memset(d.fields.data() + at, 0, 8);
  memset(d.fields.data() + kObjectNumber, 0, 4);
  return d;
}

std::vector<RowCall> RawHost::RowCalls() const {
  std::vector<RowCall> out;
  for (const RowCall& call : rows) {
    if (!call.IsStart()) out.push_back(call);
  }
  return out;
}

void RawHost::ClearLogs() {
  // Only the logs are reset; the file position, the knobs and the block keep their values.
  reads = 0;
  seeks = 0;
  rows.clear();
  stretches.clear();
}

int32_t Le32(const Bytes& bytes, size_t at) {
  // Widened to unsigned before shifting, so a top byte of 0x80 or more does not overflow a signed
  // int. Bytes 01 02 00 00 give 513; at() throws when the record is too short.
  return static_cast<int32_t>(uint32_t{bytes.at(at)} | uint32_t{bytes.at(at + 1)} << 8 |
                              uint32_t{bytes.at(at + 2)} << 16 | uint32_t{bytes.at(at + 3)} << 24);
}

uint16_t Le16(const Bytes& bytes, size_t at) {
  return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

}  // namespace host
