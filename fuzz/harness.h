// SPDX-License-Identifier: MIT
// A host played over an in-memory file, as the fuzz targets and the regression
// replay drive the filter. Each run aborts (through __builtin_trap) when the
// filter breaks a promise the host relies on; memory faults are left to the
// sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes at the front of a delivery input that drive the host's choices; the
// file follows them.
constexpr size_t kDeliverControlBytes = 64;

// Parses the file, describes every object (and the numbers around them), releases.
void RunParseHarness(const uint8_t* data, size_t size);

// Parses, then delivers every object whole, as a region and stretched, with
// the rectangle, flags, refusals and stretch behaviour taken from the control bytes.
void RunDeliverHarness(const uint8_t* data, size_t size);
