// SPDX-License-Identifier: MIT
// Property lists of the image, its layers and its channels: type, length,
// payload, ended by type 0. Acted-on types are read by their fixed layout;
// every other type is skipped forward by its length.
#pragma once

#include <cstdint>

#include "xcf/model.h"
#include "xcf/status.h"
#include "xcf/stream.h"

namespace xcf {

// What a property's reader tells the list's loop.
enum class PropertyStep : uint8_t { kNext, kFail, kNoMemory };

// The one loop over a property list: type, length, payload, until type 0.
// `readProperty(type, length)` reads one payload (or skips it) and says how to
// go on; a failed stream ends the list as a failure. kOk when the list ended
// (the stream just after it), `failure` on a failure, kNoMemory.
template <typename ReadProperty>
Status ReadPropertyList(XcfStream* stream, Status failure, ReadProperty readProperty) {
  for (;;) {
    const uint32_t type = ReadU32(stream);
    const uint32_t length = ReadU32(stream);
    // A type word of 0 that a failed read produced is no end of the list.
    if (type == 0) return stream->failed ? failure : Status::kOk;
    const PropertyStep step = readProperty(type, length);
    if (step == PropertyStep::kNoMemory) return Status::kNoMemory;
    if (step == PropertyStep::kFail || stream->failed) return failure;
  }
}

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
