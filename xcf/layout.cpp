// SPDX-License-Identifier: MIT
#include "xcf/layout.h"

#include <cstddef>

namespace xcf {

PixelPrecision LegacyPrecision() { return PixelPrecision{150, 1, kPrecisionInteger, false, false}; }

namespace {

// GIMP 2.9 development builds: version 4 numbered five precisions 0 to 4;
// versions 5 and 6 used x00 linear and x50 non-linear codes, with 4xx half
// and 5xx float. Their wider components are in the writer's byte order:
// taken as little-endian.
bool DevelopmentPrecision(int32_t version, uint32_t code, PixelPrecision* precision) {
  struct Known {
    uint32_t code;
    uint32_t bytes;
    PrecisionKind kind;
    bool linear;
  };
  static const Known kVersion4[] = {{0, 1, kPrecisionInteger, false}, {1, 2, kPrecisionInteger, false},
                                    {2, 4, kPrecisionInteger, true}, {3, 2, kPrecisionHalf, true},
                                    {4, 4, kPrecisionFloat, true}};
  static const Known kVersion5[] = {{100, 1, kPrecisionInteger, true}, {150, 1, kPrecisionInteger, false},
                                    {200, 2, kPrecisionInteger, true}, {250, 2, kPrecisionInteger, false},
                                    {300, 4, kPrecisionInteger, true}, {350, 4, kPrecisionInteger, false},
                                    {400, 2, kPrecisionHalf, true},    {450, 2, kPrecisionHalf, false},
                                    {500, 4, kPrecisionFloat, true},   {550, 4, kPrecisionFloat, false}};
  const Known* table = version == 4 ? kVersion4 : kVersion5;
  const size_t count = version == 4 ? sizeof(kVersion4) / sizeof(Known) : sizeof(kVersion5) / sizeof(Known);
  for (size_t i = 0; i < count; ++i) {
    if (table[i].code == code) {
      *precision = PixelPrecision{code, table[i].bytes, table[i].kind, table[i].linear, false};
      return true;
    }
  }
  return false;
}

}  // namespace

bool PrecisionForCode(int32_t version, uint32_t code, PixelPrecision* precision) {
  if (version < 4) return false;
  if (version < 7) return DevelopmentPrecision(version, code, precision);
  const uint32_t family = code / 100;
  const uint32_t transfer = code % 100;
  // GIMP 2.10 writes linear (x00) and non-linear (x50); GIMP 3 also perceptual (x75).
  const bool knownTransfer = transfer == 0 || transfer == 50 || (transfer == 75 && version >= 14);
  if (!knownTransfer) return false;
  PixelPrecision p{code, 0, kPrecisionInteger, transfer == 0, version >= 12};
  switch (family) {
    case 1:
      p.componentBytes = 1;
      break;
    case 2:
      p.componentBytes = 2;
      break;
    case 3:
      p.componentBytes = 4;
      break;
    case 5:
      p.componentBytes = 2;
      p.kind = kPrecisionHalf;
      break;
    case 6:
      p.componentBytes = 4;
      p.kind = kPrecisionFloat;
      break;
    case 7:
      p.componentBytes = 8;
      p.kind = kPrecisionDouble;
      break;
    default:
      return false;
  }
  *precision = p;
  return true;
}

int32_t LegacyModeFor(uint32_t mode) {
  if (mode <= 22) return static_cast<int32_t>(mode);
  // Newer modes 28 to 47 in order; Dissolve and the old Overlay have no newer slot.
  static const int8_t kFrom28[] = {0, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  if (mode >= 28 && mode <= 47) return kFrom28[mode - 28];
  if (mode == 23) return 5;   // Overlay
  if (mode == 57) return 22;  // Color erase
  return -1;
}

}  // namespace xcf
