// SPDX-License-Identifier: MIT
// The host's callbacks as the core's plain interfaces: its file as a Source,
// its row callback and resampler as a RowHost. The block is the context; the
// callbacks are looked up in it at every call, as hosts have always seen.
#pragma once

#include "filter/filter_params.h"
#include "pixels/deliver.h"
#include "xcf/source.h"
#include "xcf/stream.h"
#include "xcf/status.h"

namespace xcf {

Source HostSource(FilterParams* params);
// The host's row callback and resampler, with `file` (see FileSource) to read.
RowHost HostRows(FilterParams* params, const Source& file);

// Opens a stream over the host's file, its buffer sized by the block's width
// and depth as they stand now (see StreamCapacity). kOk, or kNoMemory.
Status OpenHostStream(XcfStream* stream, FilterParams* params);

// The start call before any pixel is read: kOk, or the host's refusal.
Status StartCall(FilterParams* params);

// The callbacks a describe (and, with delivers, a delivery) needs, checked
// before the request touches anything: kOk; kShortRead without seek or read
// (the host hears 4, the code of a read that gave nothing); kRefusedByHost
// without deliverRows (5, as a refused start call). A null stretch needs no
// check: the filter then resamples itself.
Status CheckCallbacks(const FilterParams* params, bool delivers);

}  // namespace xcf
