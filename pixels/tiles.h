// Loading a hierarchy's tiles into the model: uncompressed or run-length
// encoded, every level that lists tiles, once per loaded model.
#pragma once

#include <cstdint>

#include "xcf/model.h"
#include "xcf/stream.h"

// 0; 9 when the stream has failed; 2 when memory ran out (the level is then
// left unloaded). Bytes per pixel above 4 cannot be tile data: 9.
int32_t LoadHierarchyTiles(XcfHierarchy* hierarchy, uint32_t compression, XcfStream* stream);

// Decodes one run-length encoded tile into its zero-filled data. 0, or 9 when
// the stream has failed by the end.
int32_t DecodeRleTile(XcfStream* stream, XcfTile* tile);

constexpr uint32_t kMaxTileBpp = 4;
