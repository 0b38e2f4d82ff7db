// SPDX-License-Identifier: MIT
// Tiles stored as one zlib stream each (newer files, compression 2).
#pragma once

#include <cstdint>

#include "xcf/stream.h"

namespace xcf {

// Inflates the stream at `offset` into exactly `size` bytes of `out`, reading
// at most `inputLimit` compressed bytes. Output never grows beyond `size`. A
// stream that is damaged, ends early or would give more than `size` bytes
// fails the stream (the import then ends with 9); bytes not produced stay 0.
// kOk, kBadTileData, or kNoMemory when zlib cannot get its memory.
Status DecodeZlibTile(XcfStream* stream, uint32_t offset, uint8_t* out, uint32_t size, uint64_t inputLimit);

}  // namespace xcf
