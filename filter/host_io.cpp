// SPDX-License-Identifier: MIT
#include "filter/host_io.h"

#include "pixels/resample.h"

namespace xcf {

namespace {

FilterParams* BlockOf(void* context) { return static_cast<FilterParams*>(context); }

// A callback the host cleared (before the request, or from inside another
// callback) is never called: a missing read or seek fails as a host's failed
// read or seek does, a missing deliverRows refuses, a missing stretch is
// replaced by the filter's own nearest-neighbour.
int32_t ReadFromHost(void* context, void* dst, int32_t count) {
  FilterParams* params = BlockOf(context);
  return params->read != nullptr ? params->read(params, dst, count) : -1;
}

int32_t SeekHost(void* context, int32_t offset, int32_t origin) {
  FilterParams* params = BlockOf(context);
  return params->seek != nullptr ? params->seek(params, offset, origin) : -1;
}

// A refusal carries the host's own code when it stored 14 first.
Status Refusal(const FilterParams* params) {
  return params->errorCode == kErrHostCode ? Status::kHostCode : Status::kRefusedByHost;
}

Status DeliverRowToHost(void* context, void* data, int32_t row, int32_t width, int32_t rowBytes, int32_t percent) {
  FilterParams* params = BlockOf(context);
  if (params->deliverRows == nullptr) return Status::kRefusedByHost;
  const uint8_t goOn = params->deliverRows(data, row, 0, 1, width, rowBytes, percent, params->userData);
  return goOn != 0 ? Status::kOk : Refusal(params);
}

void StretchByHost(void* context, const void* src, void* dst, int32_t srcCount, int32_t dstCount, uint16_t bits) {
  const StretchFn stretch = BlockOf(context)->stretch;
  if (stretch != nullptr) {
    stretch(src, dst, srcCount, dstCount, bits);
  } else {
    ResampleNearest(src, dst, srcCount, dstCount, bits);
  }
}

}  // namespace

Source HostSource(FilterParams* params) { return Source{params, ReadFromHost, SeekHost}; }

RowHost HostRows(FilterParams* params, const Source& file) {
  return RowHost{file, params, DeliverRowToHost, StretchByHost};
}

Status OpenHostStream(XcfStream* stream, FilterParams* params) {
  return Open(stream, HostSource(params), StreamCapacity(params->width, params->bitsPerPixel));
}

Status StartCall(FilterParams* params) {
  if (params->deliverRows == nullptr) return Status::kRefusedByHost;
  const uint8_t goOn = params->deliverRows(params, 0, 0, 0, 0, 0, 0, params->userData);
  return goOn != 0 ? Status::kOk : Refusal(params);
}

Status CheckCallbacks(const FilterParams* params, bool delivers) {
  if (params->seek == nullptr || params->read == nullptr) return Status::kShortRead;
  if (delivers && params->deliverRows == nullptr) return Status::kRefusedByHost;
  return Status::kOk;
}

}  // namespace xcf
