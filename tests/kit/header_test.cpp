// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the xcffilter developers

// The C test, compiled as C++17: the header is valid C++ and gives the same
// layout there.
#include <type_traits>

#include <xcffilter/xcffilter.h>

static_assert(std::is_standard_layout<XcfFilterParams>::value, "the block is a plain C struct");
static_assert(std::is_trivially_copyable<XcfLayerInfoBlock>::value, "records are plain bytes");

#include "header_test.c"
