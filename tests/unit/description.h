// SPDX-License-Identifier: MIT
// What a describe leaves on the block for the host, with the three records
// copied out of their allocations, so two describes can be compared; and a
// fake host that cleans up after itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "filter/filter_params.h"
#include "tests/support/fake_host.h"

using Bytes = std::vector<uint8_t>;

// A fake host that releases what the filter left on its block when the test ends.
struct ReleasingHost : FakeHost {
  using FakeHost::FakeHost;
  ReleasingHost(const ReleasingHost&) = delete;
  ReleasingHost& operator=(const ReleasingHost&) = delete;
  ~ReleasingHost() { Entry(kSelectorRelease); }
};

inline Bytes CopyBytes(const void* data, size_t size) {
  const uint8_t* at = static_cast<const uint8_t*>(data);
  return at == nullptr ? Bytes{} : Bytes(at, at + size);
}

inline Bytes BlockBytes(const FilterParams& params) { return CopyBytes(&params, sizeof(params)); }

inline Bytes PaletteBytes(const FilterParams& params) {
  return CopyBytes(params.palette, static_cast<size_t>(params.paletteCount) * 3);
}

inline Bytes MaskBytes(const FilterParams& params) {
  return CopyBytes(params.masks, static_cast<size_t>(params.maskCount) * kMaskEntrySize);
}

// The information block, as long as its head says.
inline Bytes InfoBlockBytes(const FilterParams& params) {
  if (params.infoBlock == nullptr) return {};
  uint32_t size = 0;
  memcpy(&size, params.infoBlock, 4);
  return CopyBytes(params.infoBlock, size);
}

struct Description {
  Bytes fields;  // the block with its four pointers and objectNumber blanked
  Bytes palette, masks, info;
  bool operator==(const Description& o) const {
    return fields == o.fields && palette == o.palette && masks == o.masks && info == o.info;
  }
};

inline Description DescriptionOf(const FilterParams& params) {
  FilterParams blanked = params;
  blanked.palette = nullptr;
  blanked.masks = nullptr;
  blanked.infoBlock = nullptr;
  blanked.document = nullptr;
  blanked.objectNumber = 0;
  return Description{BlockBytes(blanked), PaletteBytes(params), MaskBytes(params), InfoBlockBytes(params)};
}
