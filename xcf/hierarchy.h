// A layer's or channel's hierarchy: size, bytes per pixel and every level with
// its tile offsets. An index only: no pixel data is read here.
#pragma once

#include <cstdint>

#include "xcf/model.h"
#include "xcf/stream.h"

// kOk, kBadHierarchy when the stream has failed by the end, or kNoMemory.
Status ReadHierarchy(XcfStream* stream, XcfHierarchy* hierarchy);
