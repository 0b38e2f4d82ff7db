// SPDX-License-Identifier: MIT
// Handing an object's rows to the host: whole, a region, or stretched through
// the host's resampler, all along one path (DeliverObject) whose differences
// between the modes are stated in one place (ModeRules in deliver.cpp).
#pragma once

#include <cstdint>

#include "pixels/tiles.h"
#include "xcf/model.h"
#include "xcf/object_table.h"
#include "xcf/source.h"
#include "xcf/status.h"

namespace xcf {

// The host's side of a delivery as plain calls: its file, its row callback
// (kOk to go on; kRefusedByHost, or kHostCode when it stored its own code) and
// its resampler.
struct RowHost {
  Source file;
  void* context;
  Status (*deliverRow)(void* context, void* data, int32_t row, int32_t width, int32_t rowBytes, int32_t percent);
  void (*stretch)(void* context, const void* src, void* dst, int32_t srcCount, int32_t dstCount, uint16_t bits);
};

enum class DeliveryMode : uint8_t { kWhole, kRegion, kStretched };

// One request as taken from the host once, after its start call, and checked:
// a region lies inside the object; a stretched output fits 32-bit counts.
struct DeliveryRequest {
  ObjectRef object;
  DeliveryMode mode;
  // Region: its inclusive edges in the object. Stretched: the output's, of
  // which only the size counts. Whole: unused.
  int32_t left, top, right, bottom;
  // The object's size and depth as the host left them at the start call.
  int32_t width, height, bitsPerPixel;
  // Bands are decoded on the calling thread only, none ahead by workers.
  bool callerThreadOnly;
};

// Delivers the request's rows, reading the file through host.file.
// *streamFailed tells whether the file's stream failed on the way (the host
// then hears of a short read whatever the result).
Status DeliverObject(XcfImage* image, const DeliveryRequest& request, const RowHost& host, bool* streamFailed);

// Copies line y of the first level into row, pixelCount pixels from the left,
// whole tile lines at a time. Where the level holds no such pixels (no level,
// a tile the file does not list, a line or column beyond the level) the row
// gets zero bytes. row must hold pixelCount * bpp bytes. (One line alone: a
// delivery cuts its rows through LevelRows, band by band.)
void AssembleRow(const XcfHierarchy* hierarchy, uint32_t y, uint32_t pixelCount, uint8_t* row);

// (bits * pixels) / 8 in 64 bits, as the row size the host is given; -1 when
// it is negative or does not fit 32 bits.
int64_t RowBytesFor(int32_t bitsPerPixel, int64_t pixels);

}  // namespace xcf
