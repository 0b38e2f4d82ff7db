// SPDX-License-Identifier: MIT
// The filter's one exported function.
#pragma once

#include <cstdint>

#include "filter/filter_params.h"

#if defined(_WIN32)
#define XCF_FILTER_EXPORT __declspec(dllexport)
#else
#define XCF_FILTER_EXPORT __attribute__((visibility("default")))
#endif

extern "C" XCF_FILTER_EXPORT int32_t FilterEntry(int32_t selector, FilterParams* params);
