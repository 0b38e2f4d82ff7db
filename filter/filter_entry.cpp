// SPDX-License-Identifier: MIT
#include "filter/filter_entry.h"

#include "filter/describe.h"
#include "filter/host_codes.h"
#include "filter/host_file.h"
#include "filter/host_io.h"
#include "filter/teardown.h"
#include "pixels/deliver.h"
#include "platform/platform.h"

namespace xcf {

namespace {

// Tiles hold at most 4 bytes per pixel; a deeper object comes from a bad
// hierarchy, and its row and stream buffers would be sized by the file alone.
constexpr int32_t kMaxBitsPerPixel = 32;

// Region rectangles: inclusive edges inside the object.
bool RegionInsideObject(const PlatformRect& rect, int32_t width, int32_t height) {
  return rect.left >= 0 && rect.top >= 0 && rect.left <= rect.right && rect.top <= rect.bottom &&
         rect.right < width && rect.bottom < height;
}

// The one snapshot of the request, taken after the start call (where the host
// may have rewritten the block) and checked once: nothing below reads the block.
Status TakeRequest(const FilterParams* params, const ObjectRef& object, DeliveryRequest* request) {
  if (params->bitsPerPixel < 0 || params->bitsPerPixel > kMaxBitsPerPixel) return Status::kBadTileData;
  // The start call may have rewritten the size too: no row of negative width.
  if (params->width < 0 || params->height < 0) return Status::kBadRequest;
  PlatformRect rect;
  const PlatformRect asked{params->rect.left, params->rect.top, params->rect.right, params->rect.bottom};
  CopyRect(&rect, &asked);
  DeliveryMode mode = DeliveryMode::kWhole;
  if (!IsRectEmpty(&rect)) {
    // Deliberate: either bit of 0x840 asks for a stretched delivery, 0x40 (which
    // also restores the object number) alone too. Pinned by
    // FilterEntry.RectAndFlagsChooseTheDelivery.
    mode = (params->flags & kFlagsStretch) != 0 ? DeliveryMode::kStretched : DeliveryMode::kRegion;
  }
  const bool callerThreadOnly = (params->flags & kFlagCallerThreadOnly) != 0;
  *request = DeliveryRequest{object,     mode,          rect.left,      rect.top,
                             rect.right, rect.bottom,   params->width,  params->height,
                             params->bitsPerPixel,      callerThreadOnly};
  if (mode == DeliveryMode::kRegion) {
    // Lines and columns come only from inside the object.
    if (!RegionInsideObject(rect, request->width, request->height)) return Status::kBadRequest;
  } else if (mode == DeliveryMode::kStretched) {
    const int64_t outWidth = int64_t{rect.right} - rect.left + 1;
    const int64_t outHeight = int64_t{rect.bottom} - rect.top + 1;
    if (outWidth > INT32_MAX || outHeight > INT32_MAX) return Status::kBadRequest;
  }
  return Status::kOk;
}

Status Deliver(FilterParams* params, Interface interface) {
  const Status callbacks = CheckCallbacks(params, true);
  if (callbacks != Status::kOk) return callbacks;
  ObjectRef object{};
  const Status described = Describe(params, &object, interface);
  if (described != Status::kOk) return described;
  const Status started = StartCall(params);
  if (started != Status::kOk) return started;
  DeliveryRequest request{};
  const Status checked = TakeRequest(params, object, &request);
  if (checked != Status::kOk) return checked;
  bool streamFailed = false;
  MemorySource memory{};  // a compressed file's rows come from its decompressed copy
  const Status delivered =
      DeliverObject(DocumentOf(params), request, HostRows(params, FileSource(params, &memory)), &streamFailed);
  if (streamFailed) ReportStatus(params, Status::kShortRead);
  return delivered;
}

Status DescribeOnly(FilterParams* params, Interface interface) {
  const Status callbacks = CheckCallbacks(params, false);
  if (callbacks != Status::kOk) return callbacks;
  ObjectRef described{};
  return Describe(params, &described, interface);
}

Status Dispatch(int32_t selector, FilterParams* params) {
  switch (selector) {
    case kSelectorDeliver:
      return Deliver(params, Interface::kToday);
    case kSelectorDescribe:
      return DescribeOnly(params, Interface::kToday);
    case kSelectorDeliverExtended:
      return Deliver(params, Interface::kExtended);
    case kSelectorDescribeExtended:
      return DescribeOnly(params, Interface::kExtended);
    case kSelectorRelease:
    case kSelectorReleaseToo:
      Teardown(params);
      return Status::kOk;
    case kSelectorCapabilities:
      params->capabilities |= kCapabilityBits;
      return Status::kOk;
    default:
      return Status::kOk;
  }
}

}  // namespace

}  // namespace xcf

extern "C" int32_t FilterEntry(int32_t selector, FilterParams* params) {
  using namespace xcf;
  // The version needs no block and touches none.
  if (selector == kSelectorVersion) return kVersionWord;
  if (params == nullptr) return 0;
  const int32_t objectNumberOnEntry = params->objectNumber;
  Status result;
  try {
    result = Dispatch(selector, params);
  } catch (...) {
    result = Status::kNoMemory;
  }
  if (result != Status::kOk) {
    ReportStatus(params, result);
    return 0;
  }
  if (params->flags & kFlagRestoreObjectNumber) params->objectNumber = objectNumberOnEntry;
  return 1;
}
