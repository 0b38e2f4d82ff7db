// The three ways of handing an object's rows to the host: whole, a region,
// and stretched through the host's resampler; and the pieces they share.
#pragma once

#include <cstdint>

#include "filter/filter_params.h"
#include "pixels/tiles.h"
#include "xcf/model.h"

int32_t DeliverObjectRows(FilterParams* params);
int32_t DeliverRegionRows(FilterParams* params);
int32_t DeliverStretchedRows(FilterParams* params);

// Rows of 0xFF bytes: the composite, and the transparency of a layer without alpha.
int32_t DeliverBlankRows(FilterParams* params);
int32_t DeliverBlankRegionRows(FilterParams* params, int32_t regionWidth, int32_t regionHeight);

// Copies line y of the first level into row, pixelCount pixels from the left,
// whole tile lines at a time. Where the level holds no such pixels (no level,
// a tile the file does not list, a line or column beyond the level) the row
// gets zero bytes. row must hold pixelCount * bpp bytes.
void AssembleRow(const XcfHierarchy* hierarchy, uint32_t y, uint32_t pixelCount, uint8_t* row);

// Where the selected object's rows come from.
enum RowSourceKind { kSourceNone, kSourceBlank, kSourceTiles };
struct RowSource {
  RowSourceKind kind;
  XcfHierarchy* hierarchy;
};
RowSource ChooseRowSource(const XcfImage* image);
// 0 when the hierarchy's pixels fit the object, 9 when they cannot be its tiles.
int32_t CheckTileLayout(const XcfImage* image, const XcfHierarchy* hierarchy);

// How the selected object's hierarchy is stored in this file.
TileFormat TileFormatFor(const XcfImage* image, const XcfHierarchy& hierarchy);

// One row call; 0, or the refusal code (14 when the host stored it, else 5).
int32_t DeliverRow(FilterParams* params, void* data, int32_t row, int32_t width, int32_t rowBytes,
                   int32_t percent);
// The start call before any pixel is read; 0, or the refusal code.
int32_t DeliverStartCall(FilterParams* params);

// (bits * pixels) / 8 in 64 bits, as the row size the host is given; -1 when
// it is negative or does not fit 32 bits.
int64_t RowBytesFor(int32_t bitsPerPixel, int64_t pixels);
