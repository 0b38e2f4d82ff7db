#include "filter/host_io.h"

namespace xcf {

namespace {

FilterParams* BlockOf(void* context) { return static_cast<FilterParams*>(context); }

int32_t ReadFromHost(void* context, void* dst, int32_t count) {
  FilterParams* params = BlockOf(context);
  return params->read(params, dst, count);
}

int32_t SeekHost(void* context, int32_t offset, int32_t origin) {
  FilterParams* params = BlockOf(context);
  return params->seek(params, offset, origin);
}

// A refusal carries the host's own code when it stored 14 first.
Status Refusal(const FilterParams* params) {
  return params->errorCode == kErrHostCode ? Status::kHostCode : Status::kRefusedByHost;
}

Status DeliverRowToHost(void* context, void* data, int32_t row, int32_t width, int32_t rowBytes, int32_t percent) {
  FilterParams* params = BlockOf(context);
  const uint8_t goOn = params->deliverRows(data, row, 0, 1, width, rowBytes, percent, params->userData);
  return goOn != 0 ? Status::kOk : Refusal(params);
}

void StretchByHost(void* context, const void* src, void* dst, int32_t srcCount, int32_t dstCount, uint16_t bits) {
  BlockOf(context)->stretch(src, dst, srcCount, dstCount, bits);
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
  const uint8_t goOn = params->deliverRows(params, 0, 0, 0, 0, 0, 0, params->userData);
  return goOn != 0 ? Status::kOk : Refusal(params);
}

}  // namespace xcf
