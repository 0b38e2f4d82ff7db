// SPDX-License-Identifier: MIT
// The one owner of the core's internal scratch buffers (row buffers, line
// maps, tile scratch): zero-filled, freed with its scope, and an allocation
// failure is a false result, never an exception. Records the model keeps and
// everything the host reads stay plain C-heap blocks.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace xcf {

class Buffer {
 public:
  Buffer() = default;
  ~Buffer() { free(bytes_); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // size zero-filled bytes (at least one); false for a negative size or when
  // memory ran out.
  bool Allocate(int64_t size) {
    free(bytes_);
    bytes_ = size < 0 ? nullptr : static_cast<uint8_t*>(calloc(static_cast<size_t>(size ? size : 1), 1));
    return bytes_ != nullptr;
  }
  void Swap(Buffer* other) {
    uint8_t* bytes = bytes_;
    bytes_ = other->bytes_;
    other->bytes_ = bytes;
  }
  uint8_t* bytes() const { return bytes_; }

 private:
  uint8_t* bytes_ = nullptr;
};

}  // namespace xcf
