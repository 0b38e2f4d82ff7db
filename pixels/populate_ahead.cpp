// SPDX-License-Identifier: MIT
#include "pixels/populate_ahead.h"

#include "platform/pages.h"

namespace xcf {

namespace {

// Each thread faults in one slice at a time, in ascending order, so that the
// pages come in about as fast as the load fills the block from its start.
// Slices meet at addresses that are multiples of their size, so at page
// boundaries: no page between two slices is left out.
constexpr uintptr_t kSliceBytes = uintptr_t{256} << 10;

}  // namespace

void PopulateAhead::Start(uint8_t* block, uint64_t bytes) {
  if (!kCanPopulatePages || stride_ != 0 || block == nullptr || bytes < kPopulateMinBytes) return;
  const uint32_t threads = SpareProcessors(kMaxPopulateThreads);
  if (threads == 0) return;
  block_ = block;
  bytes_ = bytes;
  stride_ = threads;
  // A thread that cannot start leaves its slices to the writes.
  for (uint32_t i = 0; i < threads; ++i) {
    helpers_[i].owner = this;
    helpers_[i].index = i;
    helpers_[i].thread.Start(Run, &helpers_[i]);
  }
}

void PopulateAhead::Finish() {
  for (Helper& helper : helpers_) helper.thread.Join();
}

void PopulateAhead::Run(void* helper) {
  const Helper* self = static_cast<const Helper*>(helper);
  self->owner->PopulateSlices(self->index);
}

void PopulateAhead::PopulateSlices(uint32_t index) const {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(block_);
  const uintptr_t end = begin + static_cast<uintptr_t>(bytes_);
  const uintptr_t step = uintptr_t{stride_} * kSliceBytes;
  for (uintptr_t slice = (begin & ~(kSliceBytes - 1)) + index * kSliceBytes; slice < end; slice += step) {
    const uintptr_t from = slice > begin ? slice : begin;
    const uintptr_t to = slice + kSliceBytes < end ? slice + kSliceBytes : end;
    // A refusal (a kernel without it, memory short) ends this thread's part:
    // the writes fault the rest in.
    if (!PopulateForWriting(block_ + (from - begin), static_cast<size_t>(to - from))) return;
  }
}

}  // namespace xcf
