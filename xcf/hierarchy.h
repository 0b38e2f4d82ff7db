// SPDX-License-Identifier: MIT
// A layer's or channel's hierarchy: size, bytes per pixel and every level with
// its tile offsets. An index only: no pixel data is read here.
#pragma once

#include <cstdint>

#include "xcf/model.h"
#include "xcf/stream.h"

namespace xcf {

// Frees the hierarchy's levels and their tile lists; the levels' tiles must
// have been released (ReleaseTiles). Safe to call twice.
void FreeHierarchy(XcfHierarchy* hierarchy);

// kOk, kBadHierarchy when the stream has failed by the end, or kNoMemory.
Status ReadHierarchy(XcfStream* stream, XcfHierarchy* hierarchy);

}  // namespace xcf
