// SPDX-License-Identifier: MIT
// The system's own MulDiv and IsRectEmpty, behind names that do not clash with
// our stand-ins (windows.h declares the same names with C linkage).
#pragma once

#include <cstdint>

int32_t SystemMulDiv(int32_t a, int32_t b, int32_t c);
int32_t SystemIsRectEmpty(int32_t left, int32_t top, int32_t right, int32_t bottom);
