// SPDX-License-Identifier: MIT
// The rows of a hierarchy's first level, for one request. Tiles kept as the
// bytes their decoder read are decoded a band at a time (the tiles of one
// 64-line tile row, as far as the rows reach) into a band buffer laid out as
// 64 rows: a band's pixels are written once, while in cache, and each row is
// then one copy or none. Levels of tiles held as pixels have their rows cut
// from the tiles, as stored.
//
// Told which bands a delivery will cut (DecodeAhead), a few worker threads
// decode the next bands while the caller hands rows of the current one to
// the host. Only the caller's thread ever calls the host: the workers read
// the level's kept bytes and write their own band buffers, nothing else, and
// are joined before LevelRows is gone. The rows are the same whichever thread
// decoded them.
#pragma once

#include <cstdint>

#include "pixels/convert.h"
#include "pixels/tiles.h"
#include "platform/threads.h"
#include "xcf/buffer.h"
#include "xcf/model.h"

namespace xcf {

// At most this many workers decode ahead, each into a band of its own.
constexpr uint32_t kMaxBandWorkers = 4;
// Band buffers beyond the first stay within this many bytes together; a band
// larger than half of it is decoded by the caller alone.
constexpr uint64_t kBandAheadBytes = uint64_t{64} << 20;

class LevelRows {
 public:
  LevelRows() = default;
  ~LevelRows();
  LevelRows(const LevelRows&) = delete;
  LevelRows& operator=(const LevelRows&) = delete;

  // Rows of `pixelCount` pixels, converted for the host by `conversion`; with
  // PixelConversion::kNone, the pixels as stored. kOk, or kNoMemory when the
  // band's buffer cannot be had.
  Status Prepare(const XcfHierarchy* hierarchy, uint32_t pixelCount, PixelConversion conversion);
  // Names a line the rows will be cut for, in the order they will be: the
  // plan the workers decode ahead by. Lines that go back are left out.
  // False once y is beyond the level's kept tiles (no later line needs a band).
  bool PlanLine(uint32_t y);
  // Starts the workers on the planned bands. Without it, or when no worker
  // can start, every band is decoded by Cut itself.
  void DecodeAhead();
  // Line y of the first level into `row`, which holds pixelCount x bpp
  // bytes; zero bytes where the level holds no such pixels (no level, a tile
  // the file does not list, a line or column beyond the level). The converted
  // pixels start the row; behind them, the row may hold anything. With
  // `pixels`, a line the band holds whole is not copied: *pixels points at it
  // in the band (valid until the next call), else at `row`.
  void Cut(uint32_t y, uint8_t* row, const uint8_t** pixels = nullptr);

 private:
  enum class SlotState : uint8_t { kFree, kQueued, kDecoding, kReady };
  // One band buffer and the band it holds or is to hold.
  struct BandSlot {
    uint8_t* rows = nullptr;  // in bands_
    uint64_t band = UINT64_MAX;
    uint64_t filled = 0;  // pixels of each of its lines that tiles cover
    SlotState state = SlotState::kFree;
  };
  static constexpr uint32_t kMaxSlots = kMaxBandWorkers + 2;

  struct Worker {
    LevelRows* rows = nullptr;
    TileScratch scratch;
    Thread thread;
  };
  static void RunWorker(void* worker);
  void WorkUntilStopped(TileScratch* scratch);
  void StopWorkers();

  // The slot that holds `band` decoded, with the mutex held when workers run.
  BandSlot* AcquireBand(uint64_t band);
  BandSlot* FindSlot(uint64_t band);
  void WaitForAWorker();
  uint64_t BandWork() const;
  BandSlot* FreeSlot();
  // Queues the plan's bands after `band` into free slots; how many it queued.
  uint32_t QueueAhead(uint64_t band);
  void DecodeInto(BandSlot* slot, TileScratch* scratch) const;
  void PutTile(const XcfTile& tile, uint8_t* at, TileScratch* scratch) const;
  void CutFromTiles(uint32_t y, uint8_t* row) const;

  // Set by Prepare, read-only afterwards (the workers read them unlocked).
  const XcfLevel* level_ = nullptr;
  PixelConversion conversion_ = PixelConversion::kNone;
  uint32_t bpp_ = 0;
  uint32_t outBpp_ = 0;     // bytes of a converted pixel
  uint32_t pixelCount_ = 0;
  uint32_t planes_ = kEveryPlane;  // the planes the conversion takes
  uint64_t columns_ = 0;     // tile columns the rows reach
  uint64_t stride_ = 0;      // bytes of one line of a band
  uint64_t levelBands_ = 0;  // tile rows of the level
  bool kept_ = false;        // the level holds kept tiles: rows come from bands

  // Slots and the plan, guarded by mutex_ while workers run. The slot being
  // cut from (`current_`) is never freed or written by a worker.
  Mutex mutex_;
  Condition queued_;   // a band was queued, or the workers are to stop
  Condition decoded_;  // a worker finished a band the caller waits for
  bool callerWaits_ = false;
  Buffer bands_;  // every slot's band, one after the other
  BandSlot slots_[kMaxSlots];
  uint32_t slotCount_ = 0;
  BandSlot* current_ = nullptr;
  Buffer planBuffer_;  // the bands to cut, ascending, levelBands_ at most
  uint32_t* plan_ = nullptr;
  uint32_t planCount_ = 0;
  uint32_t planNext_ = 0;  // the first band of the plan not yet queued
  bool stopping_ = false;
  TileScratch scratch_;  // the caller's own
  Worker workers_[kMaxBandWorkers];
  uint32_t workerCount_ = 0;
};

}  // namespace xcf
