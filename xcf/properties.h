// Property lists of the image, its layers and its channels: type, length,
// payload, ended by type 0. Acted-on types are read by their fixed layout;
// every other type is skipped forward by its length.
#pragma once

#include <cstdint>

#include "xcf/model.h"
#include "xcf/status.h"
#include "xcf/stream.h"

namespace xcf {

// kOk when the list ended (the stream just after it); on a read failure or an
// unsupported compression kBadImageProperties (the image's list) or
// kBadLayerProperties (a layer's or channel's); kNoMemory.
Status ReadImageProperties(XcfImage* image, XcfStream* stream);
Status ReadLayerProperties(XcfImage* image, XcfLayer* layer, XcfStream* stream);
Status ReadChannelProperties(XcfImage* image, XcfChannel* channel, XcfStream* stream);

// Pixels per inch, as the four big-endian bytes of a single-precision value,
// to thousandths of a pixel per metre; out of range or NaN gives INT32_MIN.
int32_t ResolutionFromPpi(const uint8_t bigEndian[4]);

// Reads `length` bytes into a new zero-filled buffer of length + 1 bytes,
// growing it only as the file delivers, so a huge length costs no more memory
// than the file holds. Returns the buffer (possibly shorter than asked when the
// stream failed: *delivered tells how much came), or null when memory ran out.
uint8_t* ReadGrowingBuffer(XcfStream* stream, uint32_t length, uint64_t extra, uint64_t* delivered);

}  // namespace xcf
