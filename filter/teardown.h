// Frees everything the filter hung on the block: the model with its tiles and
// the results of the latest describe. Idempotent.
#pragma once

#include <cstdint>

#include "filter/filter_params.h"
#include "xcf/model.h"

int32_t Teardown(FilterParams* params);
int32_t FreeHierarchy(XcfHierarchy* hierarchy);
