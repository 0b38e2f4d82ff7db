// A layer's or channel's hierarchy: size, bytes per pixel and every level with
// its tile offsets. An index only: no pixel data is read here.
#pragma once

#include <cstdint>

#include "xcf/model.h"
#include "xcf/stream.h"

// 0, 5 when the stream has failed by the end, or 2 when memory ran out.
int32_t ReadHierarchy(XcfStream* stream, XcfHierarchy* hierarchy);
