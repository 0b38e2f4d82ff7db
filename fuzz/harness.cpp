// SPDX-License-Identifier: MIT
#include "fuzz/harness.h"

// clang's header; other compilers are given its path.
#ifdef XCF_FUZZED_DATA_PROVIDER_H
#include XCF_FUZZED_DATA_PROVIDER_H
#else
#include <fuzzer/FuzzedDataProvider.h>
#endif

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define XCF_HARNESS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XCF_HARNESS_ASAN 1
#endif
#endif
#ifdef XCF_HARNESS_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include "filter/filter_entry.h"
#include "filter/filter_params.h"
#include "tests/support/memory_host.h"

namespace {

// A host imports nothing larger than this, whole or stretched; and one input
// gets no more pixel requests once their objects add up to the budget.
constexpr int64_t kMaxPixels = int64_t{4} << 20;
constexpr int64_t kPixelBudget = int64_t{16} << 20;
constexpr int32_t kMaxDeliveredObjects = 64;

enum LineMapStyle : uint8_t { kMapNearest, kMapDecreasing, kMapOutOfRange, kMapGarbage, kMapStyles };
enum ReadStyle : uint8_t { kReadHonest, kReadShort, kReadOverclaim, kReadGoesAway, kReadStyles };

// What a hostile host writes into the block from inside a callback.
struct Mutation {
  int64_t at;  // -1 never, 0 the start call, k > 0 the k-th row call
  int32_t width, height, bitsPerPixel, objectNumber;
  FilterRect rect;
};

struct Host {
  FilterParams params;  // first: the callbacks receive the block and find the host from it
  xcf_test::MemoryFile file;
  // Choices for the current request.
  bool refuseStart;
  int64_t refuseRow;  // 0-based row call to refuse, -1 for none
  bool storeHostCode;
  uint8_t lineMap;
  uint32_t mapSeed;
  uint8_t readStyle;
  int32_t shortRead;
  bool lyingSeek;
  uint32_t seekSeed;
  Mutation mutation;
  int64_t readCalls;
  // What the host has seen.
  int64_t pixelsRequested;
  int64_t rowCalls;
  uint32_t sink;
};

// stretch gets no context argument: the host whose request is running.
thread_local Host* gRunning = nullptr;

void Require(bool promise) {
  if (!promise) __builtin_trap();
}

Host* HostOf(FilterParams* params) { return reinterpret_cast<Host*>(params); }

// Checks that all `size` bytes are the filter's to hand over: under ASan the
// whole region must be addressable; elsewhere the first and last bytes are read.
uint32_t Touch(const void* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
#ifdef XCF_HARNESS_ASAN
  Require(__asan_region_is_poisoned(const_cast<uint8_t*>(bytes), size) == nullptr);
#endif
  return uint32_t{bytes[0]} * 31 + bytes[size - 1];
}

int32_t HostSeek(FilterParams* params, int32_t offset, int32_t origin) {
  Host* host = HostOf(params);
  Require(origin == 0 || origin == 1);
  const int64_t position = host->file.Seek(offset, origin);
  if (host->lyingSeek) {
    host->seekSeed = host->seekSeed * 1103515245u + 12345u;
    return static_cast<int32_t>(host->seekSeed);
  }
  return position > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position);
}

int32_t HostRead(FilterParams* params, void* dst, int32_t count) {
  Host* host = HostOf(params);
  Require(count >= 0);
  if (count == 0) return 0;
  Require(dst != nullptr);
  memset(dst, 0xA5, static_cast<size_t>(count));  // a host may scribble on the whole buffer
  ++host->readCalls;
  if (host->readStyle == kReadGoesAway && host->readCalls > host->shortRead % 64) return -1;
  const int64_t n = host->file.Read(dst, count, host->readStyle == kReadShort ? host->shortRead : 0);
  if (host->readStyle == kReadOverclaim && n > 0) return count + host->shortRead;
  return static_cast<int32_t>(n);
}

uint8_t HostDeliverRows(void* data, int32_t row, int32_t zero, int32_t rowCount, int32_t width, int32_t rowBytes,
                        int32_t percent, uint64_t userData) {
  Host* host = reinterpret_cast<Host*>(static_cast<uintptr_t>(userData));
  if (host->mutation.at == (rowCount == 0 ? 0 : host->rowCalls + 1)) {
    host->params.width = host->mutation.width;
    host->params.height = host->mutation.height;
    host->params.bitsPerPixel = host->mutation.bitsPerPixel;
    host->params.objectNumber = host->mutation.objectNumber;
    host->params.rect = host->mutation.rect;
  }
  if (rowCount == 0) {
    Require(data == &host->params);
    if (host->refuseStart && host->storeHostCode) host->params.errorCode = kErrHostCode;
    return host->refuseStart ? 0 : 1;
  }
  Require(rowCount == 1 && zero == 0 && row >= 0 && width >= 0 && rowBytes >= 0);
  Require(percent >= 0 && percent <= 100);
  Require(data != nullptr || rowBytes == 0);
  host->sink += Touch(data, static_cast<size_t>(rowBytes));
  const bool refuse = host->rowCalls == host->refuseRow;
  ++host->rowCalls;
  if (refuse && host->storeHostCode) host->params.errorCode = kErrHostCode;
  return refuse ? 0 : 1;
}

void HostileLineMap(const Host* host, int32_t* map, int32_t srcCount, int32_t dstCount) {
  uint32_t state = host->mapSeed | 1;
  for (int32_t k = 0; k < dstCount; ++k) {
    state = state * 1103515245u + 12345u;
    switch (host->lineMap) {
      case kMapDecreasing:
        map[k] = srcCount - 1 - static_cast<int32_t>(int64_t{k} * srcCount / dstCount);
        break;
      case kMapOutOfRange:
        map[k] = static_cast<int32_t>(int64_t{k} * srcCount / dstCount);
        if (k == static_cast<int32_t>(host->mapSeed % static_cast<uint32_t>(dstCount))) {
          map[k] = (state & 1) ? -1 - static_cast<int32_t>(state >> 8) : srcCount + static_cast<int32_t>(state >> 8);
        }
        break;
      default:
        map[k] = static_cast<int32_t>(state);
        break;
    }
  }
}

void HostStretch(const void* src, void* dst, int32_t srcCount, int32_t dstCount, uint16_t bits) {
  Require(bits != 0 && bits % 8 == 0);
  if (dstCount <= 0) return;
  Require(dst != nullptr);
  const size_t size = bits / 8;
  memset(dst, 0xA5, size * static_cast<size_t>(dstCount));
  Host* host = gRunning;
  if (bits == 32 && host != nullptr && host->lineMap != kMapNearest) {
    HostileLineMap(host, static_cast<int32_t*>(dst), srcCount, dstCount);
    return;
  }
  if (srcCount <= 0) return;
  Require(src != nullptr);
  if (host != nullptr) host->sink += Touch(src, size * static_cast<size_t>(srcCount));
  xcf_test::NearestStretch(src, dst, srcCount, dstCount, bits);
}

void OpenHost(Host* host, const uint8_t* file, size_t size) {
  memset(host, 0, sizeof(*host));
  host->file = xcf_test::MemoryFile{file, static_cast<int64_t>(size), 0};
  host->refuseRow = -1;
  host->mutation.at = -1;
  host->params.seek = HostSeek;
  host->params.read = HostRead;
  host->params.deliverRows = HostDeliverRows;
  host->params.stretch = HostStretch;
  host->params.userData = reinterpret_cast<uintptr_t>(host);
}

bool KnownCode(int32_t code) {
  switch (code) {
    case kErrImageProperties:
    case kErrNoMemory:
    case kErrLayerProperties:
    case kErrShortRead:
    case kErrRowRefused:
    case kErrNotXcf:
    case kErrTileData:
    case kErrHostCode:
      return true;
    default:
      return false;
  }
}

// One FilterEntry call, with the promises every call keeps.
int32_t Entry(Host* host, int32_t selector) {
  const int32_t objectNumberOnEntry = host->params.objectNumber;
  host->params.errorCode = 0;
  Host* previous = gRunning;
  gRunning = host;
  const int32_t result = FilterEntry(selector, &host->params);
  gRunning = previous;
  Require(result == 0 || result == 1);
  if (result == 0) Require(KnownCode(host->params.errorCode));
  if (result == 1 && (host->params.flags & kFlagRestoreObjectNumber)) {
    Require(host->params.objectNumber == objectNumberOnEntry);
  }
  return result;
}

// The selectors of one interface: today's, or the extended description.
struct Selectors {
  int32_t describe;
  int32_t deliver;
};
constexpr Selectors kToday{kSelectorDescribe, kSelectorDeliver};
constexpr Selectors kExtended{kSelectorDescribeExtended, kSelectorDeliverExtended};

// The size an information block may have: today's records, or under the
// extended description the same grown by their extensions, or a mask's record.
bool KnownRecordSize(uint32_t size) {
  return size == kLayerInfoBlockSize || size == kDocumentInfoBlockSize || size == kLayerInfoBlockSize + 160 ||
         size == kDocumentInfoBlockSize + 64 || size == 80;
}

// What a describe hands over, read to the last byte. The palette belongs to
// 8-bit objects; a 24-bit object keeps whatever palette came before.
void TouchDescription(Host* host) {
  FilterParams& p = host->params;
  Require(p.paletteCount >= 0 && p.maskCount >= 0);
  if (p.bitsPerPixel == 8 && p.paletteCount > 0) {
    Require(p.palette != nullptr);
    host->sink += Touch(p.palette, static_cast<size_t>(p.paletteCount) * 3);
  }
  if (p.maskCount > 0) {
    Require(p.masks != nullptr);
    host->sink += Touch(p.masks, static_cast<size_t>(p.maskCount) * kMaskEntrySize);
  }
  if (p.infoBlock != nullptr) {
    uint32_t size = 0;
    memcpy(&size, p.infoBlock, sizeof(size));
    Require(KnownRecordSize(size));
    host->sink += Touch(p.infoBlock, size);
  }
}

void Release(Host* host) {
  Require(Entry(host, kSelectorRelease) == 1);
  Require(host->params.document == nullptr && host->params.palette == nullptr && host->params.masks == nullptr &&
          host->params.infoBlock == nullptr);
}

int32_t Describe(Host* host, int32_t objectNumber, const Selectors& selectors = kToday) {
  host->params.objectNumber = objectNumber;
  const int32_t result = Entry(host, selectors.describe);
  if (result == 1) TouchDescription(host);
  return result;
}

struct Request {
  int32_t objectNumber;
  uint32_t flags;
  FilterRect rect;
};

int32_t Pick(FuzzedDataProvider& control, int32_t low, int32_t high) {
  return control.ConsumeIntegralInRange<int32_t>(low, high);
}

// A rectangle inside the object most of the time, anything at all otherwise.
FilterRect RegionRect(FuzzedDataProvider& control, int32_t width, int32_t height) {
  if (control.ConsumeBool() || width < 2 || height < 2) {
    return {control.ConsumeIntegral<int32_t>(), control.ConsumeIntegral<int32_t>(),
            control.ConsumeIntegral<int32_t>(), control.ConsumeIntegral<int32_t>()};
  }
  FilterRect rect;
  rect.left = Pick(control, 0, width - 2);
  rect.top = Pick(control, 0, height - 2);
  rect.right = Pick(control, rect.left + 1, width - 1);
  rect.bottom = Pick(control, rect.top + 1, height - 1);
  return rect;
}

// An output size the host would ask for, or (rarely) one that does not fit.
FilterRect StretchRect(FuzzedDataProvider& control, int32_t width, int32_t height) {
  const int32_t left = control.ConsumeIntegral<int8_t>();
  const int32_t top = control.ConsumeIntegral<int8_t>();
  if (control.ConsumeProbability<float>() < 0.05f) {
    return {control.ConsumeIntegral<int32_t>(), control.ConsumeIntegral<int32_t>(),
            control.ConsumeIntegral<int32_t>(), control.ConsumeIntegral<int32_t>()};
  }
  const int32_t outWidth = Pick(control, 2, width < 512 ? 2 * width + 9 : 1024);
  const int32_t outHeight = Pick(control, 2, height < 512 ? 2 * height + 9 : 1024);
  return {left, top, left + outWidth - 1, top + outHeight - 1};
}

// Pixels of a stretched output the host would have to take; 0 for a size that
// does not fit, which the filter refuses before any work.
int64_t StretchedPixels(const FilterRect& rect) {
  const int64_t outWidth = int64_t{rect.right} - rect.left + 1;
  const int64_t outHeight = int64_t{rect.bottom} - rect.top + 1;
  if (outWidth > INT32_MAX || outHeight > INT32_MAX || outWidth <= 0 || outHeight <= 0) return 0;
  return outWidth * outHeight;
}

void ChooseHostBehaviour(Host* host, FuzzedDataProvider& control) {
  host->refuseStart = control.ConsumeProbability<float>() > 0.97f;
  host->refuseRow = control.ConsumeBool() ? control.ConsumeIntegralInRange<int64_t>(0, 70) : -1;
  host->storeHostCode = control.ConsumeBool();
  host->lineMap = control.ConsumeIntegralInRange<uint8_t>(0, kMapStyles - 1);
  host->mapSeed = control.ConsumeIntegral<uint32_t>();
  host->readStyle = control.ConsumeIntegralInRange<uint8_t>(0, kReadStyles - 1);
  host->shortRead = control.ConsumeIntegralInRange<int32_t>(1, 4096);
  host->lyingSeek = control.ConsumeProbability<float>() > 0.9f;
  host->seekSeed = control.ConsumeIntegral<uint32_t>();
  host->rowCalls = 0;
  host->readCalls = 0;
  host->mutation = {};
  host->mutation.at = -1;
  if (control.ConsumeProbability<float>() > 0.85f) {
    // Sizes a host could have in mind, so the work stays a host's.
    Mutation& m = host->mutation;
    m.at = control.ConsumeIntegralInRange<int64_t>(0, 3);
    m.width = control.ConsumeIntegralInRange<int32_t>(-2, 1024);
    m.height = control.ConsumeIntegralInRange<int32_t>(-2, 1024);
    m.bitsPerPixel = control.PickValueInArray({0, 1, 8, 24, 32, 33, -8, 255});
    m.objectNumber = control.ConsumeIntegralInRange<int32_t>(-1, 40);
    m.rect = {Pick(control, -2, 1100), Pick(control, -2, 1100), Pick(control, -2, 1100), Pick(control, -2, 1100)};
    host->pixelsRequested += int64_t{1103} * 1103;
  }
}

int32_t ChooseObjectNumber(FuzzedDataProvider& control, int32_t n, int32_t objectCount) {
  switch (control.ConsumeIntegralInRange<uint8_t>(0, 15)) {
    case 13:
      return 0;
    case 14:
      return objectCount + 1;
    case 15:
      return control.ConsumeIntegral<int32_t>();
    default:
      return n;
  }
}

// The work of one request: its pixels, a row call per line even when the lines
// hold no pixels, and a row buffer even when there are no lines.
int64_t ObjectCost(const Host* host) {
  return (int64_t{host->params.width} + 1) * (int64_t{host->params.height} + 1);
}

bool SmallEnough(const Host* host) {
  return host->params.width >= 0 && host->params.height >= 0 && ObjectCost(host) <= kMaxPixels;
}

// One pixel request: 0 whole, 1 region, 2 stretched.
void DeliverOnce(Host* host, FuzzedDataProvider& control, int32_t n, int32_t objectCount, int mode,
                 const Selectors& selectors = kToday) {
  Request request{};
  request.objectNumber = ChooseObjectNumber(control, n, objectCount);
  Describe(host, request.objectNumber, selectors);
  if (!SmallEnough(host)) return;
  const int32_t width = host->params.width;
  const int32_t height = host->params.height;
  host->pixelsRequested += ObjectCost(host);
  if (host->pixelsRequested > kPixelBudget) return;
  request.flags = control.ConsumeIntegral<uint32_t>() & ~kFlagsStretch;
  if (mode == 0) {
    if (control.ConsumeBool()) request.flags |= 0x800;
    const int32_t edge = control.ConsumeIntegral<int8_t>();
    request.rect = {edge, edge, edge, edge + control.ConsumeIntegralInRange<int32_t>(0, 1)};
  } else if (mode == 1) {
    request.rect = RegionRect(control, width, height);
  } else {
    request.flags |= control.PickValueInArray({0x800u, 0x40u, 0x840u});
    request.rect = StretchRect(control, width, height);
  }
  if (mode == 2) {
    const int64_t output = StretchedPixels(request.rect);
    if (output > kMaxPixels) return;
    host->pixelsRequested += output;
  }
  ChooseHostBehaviour(host, control);
  host->params.objectNumber = request.objectNumber;
  host->params.flags = request.flags;
  host->params.rect = request.rect;
  if (Entry(host, selectors.deliver) == 1) TouchDescription(host);
  host->params.flags = 0;
  host->params.rect = {};
  host->readStyle = kReadHonest;
  host->lyingSeek = false;
  host->mutation.at = -1;
  host->lineMap = kMapNearest;
  host->refuseStart = false;
  host->refuseRow = -1;
}

}  // namespace

void RunParseHarness(const uint8_t* data, size_t size) {
  Host host;
  OpenHost(&host, data, size);
  Require(Entry(&host, kSelectorCapabilities) == 1);
  const int32_t first = Describe(&host, 1);
  if (first == 0) {
    const int32_t code = host.params.errorCode;
    Require(Describe(&host, 1) == 0 && host.params.errorCode == code);
    Release(&host);
    return;
  }
  const int32_t objectCount = host.params.objectCount;
  Require(objectCount >= 1);
  for (int32_t n = 2; n <= objectCount; ++n) Describe(&host, n);
  Describe(&host, 0);
  Describe(&host, -1);
  Require(Describe(&host, objectCount + 1) == 0 && host.params.errorCode == kErrNotXcf);
  // The extended description: every object of today and the masks after
  // them; today's interface still counts today's objects.
  if (Describe(&host, 1, kExtended) == 1) {
    const int32_t extendedCount = host.params.objectCount;
    Require(extendedCount >= objectCount);
    for (int32_t n = 2; n <= extendedCount; ++n) Describe(&host, n, kExtended);
    Require(Describe(&host, extendedCount + 1, kExtended) == 0 && host.params.errorCode == kErrNotXcf);
    Require(Describe(&host, 1) == 1 && host.params.objectCount == objectCount);
  } else {
    Require(host.params.errorCode == kErrNoMemory);
  }
  // A release keeps the described fields: the next parse sees the last object's
  // width and depth, as a host that imports the file again would leave them.
  Describe(&host, objectCount);
  Release(&host);
  Require(Describe(&host, 1) == 1 || host.params.errorCode == kErrNoMemory);
  Release(&host);
}

void RunDeliverHarness(const uint8_t* data, size_t size) {
  const size_t controlSize = size < kDeliverControlBytes ? size : kDeliverControlBytes;
  FuzzedDataProvider control(data, controlSize);
  Host host;
  OpenHost(&host, data + controlSize, size - controlSize);
  // The parse too may meet a host that reads short, overclaims or goes away.
  host.readStyle = control.ConsumeIntegralInRange<uint8_t>(0, kReadStyles - 1);
  host.shortRead = control.ConsumeIntegralInRange<int32_t>(1, 4096);
  const int32_t parsed = Describe(&host, 1);
  host.readStyle = kReadHonest;
  if (parsed == 1) {
    const int32_t objectCount = host.params.objectCount;
    const int32_t last = objectCount < kMaxDeliveredObjects ? objectCount : kMaxDeliveredObjects;
    for (int32_t n = 1; n <= last; ++n) {
      if (Describe(&host, n) == 0 || !SmallEnough(&host)) continue;
      for (int mode = 0; mode < 3; ++mode) DeliverOnce(&host, control, n, objectCount, mode);
    }
    // Then the layer masks, which only the extended description offers.
    if (Describe(&host, 1, kExtended) == 1) {
      const int32_t extendedCount = host.params.objectCount;
      const int32_t lastMask = extendedCount - objectCount < kMaxDeliveredObjects ? extendedCount
                                                                                  : objectCount + kMaxDeliveredObjects;
      for (int32_t n = objectCount + 1; n <= lastMask; ++n) {
        if (Describe(&host, n, kExtended) == 0 || !SmallEnough(&host)) continue;
        for (int mode = 0; mode < 3; ++mode) DeliverOnce(&host, control, n, extendedCount, mode, kExtended);
      }
    }
  }
  Release(&host);
}
