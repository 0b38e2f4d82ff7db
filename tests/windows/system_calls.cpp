// SPDX-License-Identifier: MIT
#include "system_calls.h"

#include <windows.h>

// Passes arguments on to the Windows functions, reducing the BOOL from IsRectEmpty to exactly 0 or
// 1.
int32_t SystemMulDiv(int32_t a, int32_t b, int32_t c) { return ::MulDiv(a, b, c); }

int32_t SystemIsRectEmpty(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const RECT rect = {left, top, right, bottom};
  return ::IsRectEmpty(&rect) ? 1 : 0;
}
