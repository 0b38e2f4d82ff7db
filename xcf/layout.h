// SPDX-License-Identifier: MIT
// The two layouts of XCF files. Files of version 4 and later that carry a
// precision code after the base type use the newer layout: the precision
// field, 64-bit offsets from version 11, zlib tiles, components wider than a
// byte, the newer layer modes. Every other file is read with the legacy
// layout: 32-bit offsets, no precision field, one byte per component.
#pragma once

#include <cstdint>

namespace xcf {

enum PrecisionKind : uint32_t { kPrecisionInteger, kPrecisionHalf, kPrecisionFloat, kPrecisionDouble };

struct PixelPrecision {
  uint32_t code;            // as stored in the header; 150 for files without one
  uint32_t componentBytes;  // 1, 2, 4 or 8
  PrecisionKind kind;
  bool linear;              // colour components are linear light
  bool bigEndian;           // wider components are stored most significant byte first
};

// The precision a header code names for a file version, or false when GIMP
// writes no such code for that version.
bool PrecisionForCode(int32_t version, uint32_t code, PixelPrecision* precision);

// The 8-bit non-linear precision of files without a precision field.
PixelPrecision LegacyPrecision();

// Bytes of one file offset in the newer layout of a version.
inline uint32_t OffsetBytesForVersion(int32_t version) { return version >= 11 ? 8 : 4; }

// A newer layer mode as the legacy mode it corresponds to, or -1 when it has
// none. Legacy modes (0 to 22) map to themselves.
int32_t LegacyModeFor(uint32_t mode);

}  // namespace xcf
