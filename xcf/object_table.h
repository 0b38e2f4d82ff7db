// The numbered list of importable objects: the composite, then each layer's
// colour and transparency, then each channel; empty entries for layers of a
// type that cannot be imported.
#pragma once

#include <cstdint>

#include "filter/filter_params.h"
#include "xcf/model.h"

// 0, or 2 when the table cannot be allocated.
int32_t BuildObjectTable(FilterParams* params);
