// The structure parse: header, image size, image properties, every layer and
// channel with properties and tile index, then the object table. No pixel data.
#pragma once

#include <cstdint>

#include "filter/filter_params.h"

// Runs over the zero-filled XcfImage on params->document. 0, or 1, 2, 3, 5, 7.
int32_t ReadXcfDocument(FilterParams* params);

// The decimal version that starts at header byte 10, as the standard
// conversion reads it (white space, one sign, digits), never past byte 13.
int32_t ParseHeaderVersion(const uint8_t header[14], int32_t headerBytes);
