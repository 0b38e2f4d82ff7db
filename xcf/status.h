// SPDX-License-Identifier: MIT
// The core's results, named for what happened. filter/ alone turns them into
// the numbers a host reads (filter/host_codes.h), several statuses to one number.
#pragma once

#include <cstdint>

namespace xcf {

enum class Status : uint8_t {
  kOk,
  kShortRead,           // the source gave too little, or the structure cannot be reached through it
  kBadImageProperties,  // the image's property list is unreadable, or names an unsupported compression
  kBadLayerProperties,  // a layer's or channel's property list is unreadable
  kBadHierarchy,        // a hierarchy (or a newer file's structure) could not be read in full
  kBadTileData,         // tile data unreadable, or tiles that cannot be the object's pixels
  kNoMemory,
  kNotXcf,              // no XCF header
  kNoSuchObject,        // an object number beyond the table
  kUnsupportedObject,   // an entry of the table that cannot be imported
  kBadRequest,          // a region outside the object, an output too large, a negative size
  kRefusedByHost,       // the host's row callback said stop
  kHostCode,            // ... and stored its own code first
};

}  // namespace xcf
