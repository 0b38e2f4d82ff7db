#include "filter/filter_entry.h"

#include "filter/describe.h"
#include "filter/teardown.h"
#include "pixels/deliver.h"
#include "platform/platform.h"

namespace {

// Tiles hold at most 4 bytes per pixel; a deeper object comes from a bad
// hierarchy, and its row and stream buffers would be sized by the file alone.
constexpr int32_t kMaxBitsPerPixel = 32;

int32_t Deliver(FilterParams* params) {
  const int32_t described = Describe(params);
  if (described != kOk) return described;
  const int32_t started = DeliverStartCall(params);
  if (started != kOk) return started;
  if (params->bitsPerPixel < 0 || params->bitsPerPixel > kMaxBitsPerPixel) return kErrTileData;
  // The start call may have rewritten the size too: no row of negative width.
  if (params->width < 0 || params->height < 0) return kErrNotXcf;
  FilterRect rect;
  CopyRect(&rect, &params->rect);
  if (IsRectEmpty(&rect)) return DeliverObjectRows(params);
  if (params->flags & kFlagsStretch) return DeliverStretchedRows(params);
  return DeliverRegionRows(params);
}

int32_t Dispatch(int32_t selector, FilterParams* params) {
  switch (selector) {
    case kSelectorDeliver:
      return Deliver(params);
    case kSelectorDescribe:
      return Describe(params);
    case kSelectorRelease:
    case kSelectorReleaseToo:
      return Teardown(params);
    case kSelectorCapabilities:
      params->capabilities |= kCapabilityBits;
      return kOk;
    default:
      return kOk;
  }
}

}  // namespace

extern "C" int32_t FilterEntry(int32_t selector, FilterParams* params) {
  if (params == nullptr) return 0;
  const int32_t objectNumberOnEntry = params->objectNumber;
  int32_t result;
  try {
    result = Dispatch(selector, params);
  } catch (...) {
    result = kErrNoMemory;
  }
  if (result != kOk) {
    params->errorCode = result;
    return 0;
  }
  if (params->flags & kFlagRestoreObjectNumber) params->objectNumber = objectNumberOnEntry;
  return 1;
}
