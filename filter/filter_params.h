// SPDX-License-Identifier: MIT
// The host's parameter block and callbacks under the filter's own C++ names.
// The interface is defined once, in the public header hosts include
// (include/xcffilter/xcffilter.h); this file only names its parts for the
// filter's code and pins every offset the filter relies on a second time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xcffilter/xcffilter.h"

using FilterParams = XcfFilterParams;
using FilterRect = XcfRect;

// Callbacks the host installs. The deliverRows result is one byte: nonzero goes on.
using SeekFn = XcfSeekFn;
using ReadFn = XcfReadFn;
using DeliverRowsFn = XcfDeliverRowsFn;
using StretchFn = XcfStretchFn;

// Codes stored in errorCode.
enum FilterError : int32_t {
  kOk = XCF_OK,
  kErrImageProperties = XCF_ERR_IMAGE_PROPERTIES,
  kErrNoMemory = XCF_ERR_NO_MEMORY,
  kErrLayerProperties = XCF_ERR_LAYER_PROPERTIES,
  kErrShortRead = XCF_ERR_SHORT_READ,
  kErrRowRefused = XCF_ERR_ROW_REFUSED,
  kErrNotXcf = XCF_ERR_NOT_XCF,
  kErrTileData = XCF_ERR_TILE_DATA,
  kErrHostCode = XCF_ERR_HOST_CODE,
};

enum FilterSelector : int32_t {
  kSelectorDeliver = XCF_SELECT_DELIVER,
  kSelectorDescribe = XCF_SELECT_DESCRIBE,
  kSelectorRelease = XCF_SELECT_RELEASE,
  kSelectorReleaseToo = XCF_SELECT_RELEASE_TOO,
  kSelectorCapabilities = XCF_SELECT_CAPABILITIES,
  kSelectorVersion = XCF_SELECT_VERSION,
  // The extended description: as 1 and 3, with masks as objects and records
  // that carry more (docs/host-guide.md).
  kSelectorDeliverExtended = XCF_SELECT_DELIVER_EXTENDED,
  kSelectorDescribeExtended = XCF_SELECT_DESCRIBE_EXTENDED,
};

constexpr uint32_t kCapabilityBits = XCF_CAPABILITY_BITS;
constexpr uint32_t kFlagRestoreObjectNumber = XCF_FLAG_RESTORE_OBJECT_NUMBER;
constexpr uint32_t kFlagsStretch = XCF_FLAGS_STRETCH_MASK;
constexpr uint32_t kFlagCallerThreadOnly = XCF_FLAG_CALLER_THREAD_ONLY;

// The filter's version word, as selector 100 returns it.
constexpr int32_t kVersionWord = static_cast<int32_t>(XCFFILTER_VERSION_WORD);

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
constexpr int32_t kLayerInfoBlockSize = XCF_LAYER_INFO_SIZE;
constexpr int32_t kDocumentInfoBlockSize = XCF_DOCUMENT_INFO_SIZE;
constexpr int32_t kMaskEntrySize = XCF_MASK_ENTRY_SIZE;
static_assert(kLayerInfoBlockSize == 332 && kDocumentInfoBlockSize == 48 && kMaskEntrySize == 92, "record sizes");
