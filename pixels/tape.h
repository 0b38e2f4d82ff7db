// SPDX-License-Identifier: MIT
// The bytes a tile's decoder consumes from the stream during a level's load,
// in the order it consumes them: written straight into the level's block where
// they fit, and into a buffer of its own beyond (which the load frees).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace xcf {

struct ByteTape {
  uint8_t* block = nullptr;  // where the tile's kept bytes go in the level's block
  uint64_t room = 0;         // bytes of the block left from there
  uint64_t length = 0;
  uint8_t* spill = nullptr;  // once the bytes outgrow the room: all of them
  uint64_t spillCapacity = 0;
  bool spilled = false;
  bool outOfMemory = false;

  void Begin(uint8_t* at, uint64_t bytesLeft) {
    block = at;
    room = bytesLeft;
    length = 0;
    spilled = false;
  }
  const uint8_t* Bytes() const { return spilled ? spill : block; }

  void Put(const uint8_t* src, uint64_t count) {
    if (count == 0 || outOfMemory) return;
    if (!spilled && length + count <= room) {
      memcpy(block + length, src, static_cast<size_t>(count));
      length += count;
      return;
    }
    if (!Reserve(length + count)) return;
    if (!spilled) {
      memcpy(spill, block, static_cast<size_t>(length));
      spilled = true;
    }
    memcpy(spill + length, src, static_cast<size_t>(count));
    length += count;
  }

  void Release() {
    free(spill);
    spill = nullptr;
    spillCapacity = 0;
  }

 private:
  bool Reserve(uint64_t needed) {
    if (needed <= spillCapacity) return true;
    uint64_t capacity = spillCapacity ? spillCapacity : 64 << 10;
    while (capacity < needed) capacity *= 2;
    uint8_t* grown = static_cast<uint8_t*>(realloc(spill, static_cast<size_t>(capacity)));
    if (grown == nullptr) {
      outOfMemory = true;
      return false;
    }
    spill = grown;
    spillCapacity = capacity;
    return true;
  }
};

}  // namespace xcf
