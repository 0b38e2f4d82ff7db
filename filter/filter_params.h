// The host's parameter block and callbacks: the binary interface between a host
// application and this filter. Offsets are fixed; every one is pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

struct FilterParams;

// Callbacks the host installs. The deliverRows result is one byte: nonzero goes on.
using SeekFn = int32_t (*)(FilterParams* params, int32_t offset, int32_t origin);
using ReadFn = int32_t (*)(FilterParams* params, void* dst, int32_t count);
using DeliverRowsFn = uint8_t (*)(void* data, int32_t row, int32_t zero, int32_t rowCount,
                                  int32_t width, int32_t rowBytes, int32_t percent,
                                  uint64_t userData);
using StretchFn = void (*)(const void* src, void* dst, int32_t srcCount, int32_t dstCount,
                           uint16_t bitsPerElement);

// Codes stored in errorCode.
enum FilterError : int32_t {
  kOk = 0,
  kErrImageProperties = 1,  // image property list unreadable, or unsupported compression
  kErrNoMemory = 2,
  kErrLayerProperties = 3,  // layer or channel property list unreadable
  kErrShortRead = 4,        // the host's read gave too little
  kErrRowRefused = 5,       // the host refused a row, or a hierarchy was unreadable
  kErrNotXcf = 7,           // not an XCF file, or an object that cannot be imported
  kErrTileData = 9,         // tile data unreadable
  kErrHostCode = 14,        // the host's own code, kept when it refuses a row
};

enum FilterSelector : int32_t {
  kSelectorDeliver = 1,
  kSelectorDescribe = 3,
  kSelectorRelease = 6,
  kSelectorReleaseToo = 7,
  kSelectorCapabilities = 8,
  // The extended description: as 1 and 3, with masks as objects and records
  // that carry more (docs/host-guide.md).
  kSelectorDeliverExtended = 101,
  kSelectorDescribeExtended = 103,
};

constexpr uint32_t kCapabilityBits = 0x801923F;
constexpr uint32_t kFlagRestoreObjectNumber = 0x40;
constexpr uint32_t kFlagsStretch = 0x840;

struct FilterRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct FilterParams {
  uint8_t hostReserved0[8];
  uint32_t flags;
  uint32_t capabilities;
  int32_t objectCount;
  int32_t objectNumber;
  uint8_t hostReserved24[4];
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  int32_t storedBitsPerPixel;
  int32_t xResolution;
  int32_t yResolution;
  uint8_t hostReserved52[4];
  uint32_t compression;
  uint8_t hostReserved60[112];
  FilterRect rect;
  uint8_t hostReserved188[4];
  int32_t errorCode;
  uint8_t hostReserved196[12];
  int32_t paletteCount;
  uint8_t hostReserved212[4];
  uint8_t* palette;
  uint8_t hostReserved224[8];
  void* document;
  uint8_t hostReserved240[112];
  uint32_t objectKind;
  int32_t maskCount;
  uint8_t* masks;
  uint8_t* infoBlock;
  uint8_t hostReserved376[112];
  uint64_t userData;
  uint8_t hostReserved496[168];
  StretchFn stretch;
  uint8_t hostReserved672[56];
  SeekFn seek;
  uint8_t hostReserved736[16];
  ReadFn read;
  DeliverRowsFn deliverRows;
};

static_assert(offsetof(FilterParams, flags) == 8, "flags");
static_assert(offsetof(FilterParams, capabilities) == 12, "capabilities");
static_assert(offsetof(FilterParams, objectCount) == 16, "objectCount");
static_assert(offsetof(FilterParams, objectNumber) == 20, "objectNumber");
static_assert(offsetof(FilterParams, width) == 28, "width");
static_assert(offsetof(FilterParams, height) == 32, "height");
static_assert(offsetof(FilterParams, bitsPerPixel) == 36, "bitsPerPixel");
static_assert(offsetof(FilterParams, storedBitsPerPixel) == 40, "storedBitsPerPixel");
static_assert(offsetof(FilterParams, xResolution) == 44, "xResolution");
static_assert(offsetof(FilterParams, yResolution) == 48, "yResolution");
static_assert(offsetof(FilterParams, compression) == 56, "compression");
static_assert(offsetof(FilterParams, rect) == 172, "rect");
static_assert(offsetof(FilterParams, rect) + offsetof(FilterRect, bottom) == 184, "rect.bottom");
static_assert(offsetof(FilterParams, errorCode) == 192, "errorCode");
static_assert(offsetof(FilterParams, paletteCount) == 208, "paletteCount");
static_assert(offsetof(FilterParams, palette) == 216, "palette");
static_assert(offsetof(FilterParams, document) == 232, "document");
static_assert(offsetof(FilterParams, objectKind) == 352, "objectKind");
static_assert(offsetof(FilterParams, maskCount) == 356, "maskCount");
static_assert(offsetof(FilterParams, masks) == 360, "masks");
static_assert(offsetof(FilterParams, infoBlock) == 368, "infoBlock");
static_assert(offsetof(FilterParams, userData) == 488, "userData");
static_assert(offsetof(FilterParams, stretch) == 664, "stretch");
static_assert(offsetof(FilterParams, seek) == 728, "seek");
static_assert(offsetof(FilterParams, read) == 752, "read");
static_assert(offsetof(FilterParams, deliverRows) == 760, "deliverRows");
static_assert(sizeof(FilterParams) == 768, "the block ends with deliverRows");
static_assert(sizeof(void*) == 8, "the host interface is 64-bit");

// Sizes of the records handed to the host.
constexpr int32_t kLayerInfoBlockSize = 332;
constexpr int32_t kDocumentInfoBlockSize = 48;
constexpr int32_t kMaskEntrySize = 92;
