// SPDX-License-Identifier: MIT
// Writing the records handed to the host: little-endian words, and the
// 16-byte head every record starts with (XcfInfoBlockHead in the public
// header): its size, its kind, the size of what follows the head, a tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "xcffilter/xcffilter.h"

namespace xcf {

inline void PutU32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

inline void PutI32(uint8_t* at, int32_t value) { PutU32(at, static_cast<uint32_t>(value)); }

// The head's two size words for a record of `size` bytes.
inline void PutRecordSize(uint8_t* record, size_t size) {
  PutU32(record + offsetof(XcfInfoBlockHead, size), static_cast<uint32_t>(size));
  PutU32(record + offsetof(XcfInfoBlockHead, bytesAfterHead), static_cast<uint32_t>(size - sizeof(XcfInfoBlockHead)));
}

// The whole head; `tag` is four letters, as XCF_LAYER_INFO_TAG.
inline void PutRecordHead(uint8_t* record, size_t size, uint32_t kind, const char* tag) {
  PutRecordSize(record, size);
  PutU32(record + offsetof(XcfInfoBlockHead, kind), kind);
  memcpy(record + offsetof(XcfInfoBlockHead, tag), tag, sizeof(XcfInfoBlockHead::tag));
}

}  // namespace xcf
