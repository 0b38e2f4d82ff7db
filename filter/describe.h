// SPDX-License-Identifier: MIT
// Describes the selected object to the host: size, depth, resolution, palette,
// and the information block and mask entries of a layer or of the composite.
#pragma once

#include <cstdint>

#include "filter/filter_params.h"
#include "xcf/object_table.h"
#include "xcf/status.h"

namespace xcf {

// Which description a host asked for: today's (selectors 1 and 3), or the
// extended one (101 and 103), which numbers the layer masks after today's
// objects and grows the records.
enum class Interface : uint8_t { kToday, kExtended };

// Describes the object the block's objectNumber names, parsing the file on
// the first call (and reading the extended facts on the first extended
// one). kOk (with *described the object), the parse's status, kNoMemory,
// kNoSuchObject, kUnsupportedObject, or a mask's own problem.
Status Describe(FilterParams* params, ObjectRef* described, Interface interface = Interface::kToday);
// The parse of the host's file into the zero-filled model on the block, its
// stream sized by the block's width and depth as they stand; a stream that
// failed on the way is reported to the host as a short read. A compressed
// file is decompressed first, up to the default limit (see ParseHostFile).
Status ParseModel(FilterParams* params);
// Installs the 256-entry grey palette. kOk, or kNoMemory.
Status BuildGreyPalette(FilterParams* params);
// Blend code the host uses for an XCF layer mode.
int32_t BlendCodeForMode(uint32_t mode);
// Blend code for a layer mode of a newer file: a newer mode takes the code of
// its legacy counterpart, one without a counterpart gives 0.
int32_t BlendCodeForNewerMode(uint32_t mode);
// Opacity 0..255 as the host's percent.
int32_t OpacityPercent(uint32_t opacity);

}  // namespace xcf
