// SPDX-License-Identifier: MIT
// Where the reader's bytes come from: a read and a seek with a context, with
// the semantics a host's callbacks have (read returns the bytes given, seek
// takes origin 0 from the start or 1 from the current position and returns the
// position). filter/ builds one around the host's callbacks; any other kind of
// source (a file held in memory, for one) goes behind the same two calls.
#pragma once

#include <cstdint>

namespace xcf {

struct Source {
  void* context;
  int32_t (*read)(void* context, void* dst, int32_t count);
  int32_t (*seek)(void* context, int32_t offset, int32_t origin);
};

}  // namespace xcf
