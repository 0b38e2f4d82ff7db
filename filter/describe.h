// Describes the selected object to the host: size, depth, resolution, palette,
// and the information block and mask entries of a layer or of the composite.
#pragma once

#include <cstdint>

#include "filter/filter_params.h"

// 0, or an error code (also stored in errorCode): the parse's codes, 2, 7.
int32_t Describe(FilterParams* params);
// Installs the 256-entry grey palette. 0, or 2.
int32_t BuildGreyPalette(FilterParams* params);
// Blend code the host uses for an XCF layer mode.
int32_t BlendCodeForMode(uint32_t mode);
// Blend code for a layer mode of a newer file: a newer mode takes the code of
// its legacy counterpart, one without a counterpart gives 0.
int32_t BlendCodeForNewerMode(uint32_t mode);
// Opacity 0..255 as the host's percent.
int32_t OpacityPercent(uint32_t opacity);
