// SPDX-License-Identifier: MIT
// The structure parse: header, image size, image properties, every layer and
// channel with properties and tile index, then the object table. No pixel data.
#pragma once

#include <cstdint>

#include "xcf/model.h"
#include "xcf/status.h"
#include "xcf/stream.h"

namespace xcf {

// Reads the file behind an opened stream into a zero-filled image: kOk,
// kBadImageProperties, kBadLayerProperties, kBadHierarchy, kNoMemory or
// kNotXcf. A stream that failed on the way (stream->failed) may still give kOk.
Status ReadXcfDocument(XcfStream* stream, XcfImage* image);

// In the newer layout a hierarchy's bytes per pixel count components of the
// image's precision; the host receives one byte per component, and `bpp`
// becomes that count (storedBpp keeps the file's).
void CountStoredComponents(const XcfImage& image, XcfHierarchy* hierarchy);

// The decimal version that starts at header byte 10, as the standard
// conversion reads it (white space, one sign, digits), never past byte 13.
int32_t ParseHeaderVersion(const uint8_t header[14], int32_t headerBytes);

}  // namespace xcf
