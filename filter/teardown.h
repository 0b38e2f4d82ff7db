// SPDX-License-Identifier: MIT
// Frees everything the filter hung on the block: the model with its tiles and
// the results of the latest describe. Idempotent.
#pragma once

#include "filter/filter_params.h"
#include "xcf/model.h"

namespace xcf {

void Teardown(FilterParams* params);

// The document model hanging on the block, or null.
XcfImage* DocumentOf(FilterParams* params);

}  // namespace xcf
