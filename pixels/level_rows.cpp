// SPDX-License-Identifier: MIT
#include "pixels/level_rows.h"

#include <cstdlib>
#include <cstring>

namespace xcf {

namespace {

// Bands of fewer plane bytes than this (a 4096-pixel-wide band of one plane,
// say) are decoded faster than a worker is woken and waited for.
constexpr uint64_t kBandWorkForWorkers = uint64_t{512} << 10;

bool HoldsKeptTiles(const XcfLevel& level) {
  for (uint32_t c = 0; c < level.tileCells; ++c) {
    if (level.tiles[c].form != kTilePixels) return true;
  }
  return false;
}

// Pixels of the level's largest tile: scratch enough for every one.
uint32_t LargestTile(const XcfLevel& level) {
  const uint32_t width = level.width < kTileSize ? level.width : kTileSize;
  const uint32_t height = level.height < kTileSize ? level.height : kTileSize;
  return width * height;
}

uint32_t PlanesTaken(PixelConversion conversion) {
  switch (conversion) {
    case PixelConversion::kRgbaToBgr:
      return 0x7u;
    case PixelConversion::kAlphaOfFour:
      return 0x8u;
    case PixelConversion::kFirstOfTwo:
      return 0x1u;
    case PixelConversion::kSecondOfTwo:
      return 0x2u;
    default:
      return kEveryPlane;
  }
}

}  // namespace

LevelRows::~LevelRows() { StopWorkers(); }

Status LevelRows::Prepare(const XcfHierarchy* hierarchy, uint32_t pixelCount, PixelConversion conversion) {
  bpp_ = hierarchy->bpp;
  pixelCount_ = pixelCount;
  conversion_ = conversion;
  outBpp_ = ConvertedBytesPerPixel(conversion, bpp_);
  planes_ = PlanesTaken(conversion);
  const XcfLevel* level = hierarchy->levelCount != 0 ? &hierarchy->levels[0] : nullptr;
  if (level == nullptr || !level->loaded) return Status::kOk;
  level_ = level;
  if (!HoldsKeptTiles(*level)) return Status::kOk;
  const uint64_t reach = (uint64_t{pixelCount} + kTileSize - 1) / kTileSize;
  uint64_t columns = TileColumns(*level);
  if (columns > reach) columns = reach;
  if (columns > level->tileCells) columns = level->tileCells;
  columns_ = columns;
  uint64_t pixels = columns * kTileSize;
  if (pixels > level->width) pixels = level->width;
  stride_ = pixels * outBpp_;
  levelBands_ = TileRows(*level);
  if (!bands_.Allocate(static_cast<int64_t>(stride_ * kTileSize)) ||
      !scratch_.Allocate(level->format.storedBpp, bpp_, LargestTile(*level)) ||
      !planBuffer_.Allocate(static_cast<int64_t>(levelBands_ * sizeof(uint32_t)))) {
    return Status::kNoMemory;
  }
  plan_ = reinterpret_cast<uint32_t*>(planBuffer_.bytes());
  slots_[0].rows = bands_.bytes();
  slotCount_ = 1;
  kept_ = true;
  return Status::kOk;
}

bool LevelRows::PlanLine(uint32_t y) {
  if (!kept_ || y >= level_->height) return false;
  const uint32_t band = y / kTileSize;
  if (workerCount_ != 0 || (planCount_ != 0 && band <= plan_[planCount_ - 1])) return true;
  if (planCount_ < levelBands_) plan_[planCount_++] = band;
  return true;
}

// Plane bytes a band decodes: its pixels times the planes decoded of each.
uint64_t LevelRows::BandWork() const {
  uint32_t planes = 0;
  if (planes_ == kEveryPlane) {
    planes = level_->format.storedBpp;
  } else {
    for (uint32_t k = 0; k < 32; ++k) planes += (planes_ >> k) & 1u;
  }
  return stride_ / outBpp_ * kTileSize * planes;
}

void LevelRows::DecodeAhead() {
  if (!kept_ || workerCount_ != 0 || planCount_ == 0) return;
  planNext_ = 0;
  const uint32_t inLevel = planCount_;
  // Handing a band to a worker and back costs a few wake-ups: bands that
  // decode in less time than that are decoded here.
  if (BandWork() < kBandWorkForWorkers || inLevel < 3) return;
  // A worker for each band beyond the first, as the processors allow (the
  // caller's thread is busy with the host), and bands to match: the one being
  // cut, one per worker, and one decoded ahead.
  uint32_t workers = SpareProcessors(kMaxBandWorkers);
  if (workers > inLevel - 1) workers = inLevel - 1;  // inLevel is 3 or more
  const uint64_t bandBytes = stride_ * kTileSize;
  if (bandBytes > kBandAheadBytes / 2) return;
  uint64_t slots = uint64_t{workers} + 2;
  if (slots > 1 + kBandAheadBytes / bandBytes) slots = 1 + kBandAheadBytes / bandBytes;
  if (workers + 1 > slots) workers = static_cast<uint32_t>(slots - 1);
  if (workers == 0) return;
  // Nothing is decoded yet: the one band's block is replaced by one for all.
  Buffer all;
  if (!all.Allocate(static_cast<int64_t>(bandBytes * slots))) return;
  bands_.Swap(&all);
  for (uint32_t i = 0; i < slots; ++i) slots_[i].rows = bands_.bytes() + i * bandBytes;
  // Set before the first worker reads it; back to one if none starts.
  slotCount_ = static_cast<uint32_t>(slots);
  for (uint32_t i = 0; i < workers; ++i) {
    Worker& worker = workers_[i];
    worker.rows = this;
    if (!worker.scratch.Allocate(level_->format.storedBpp, bpp_, LargestTile(*level_))) break;
    if (!worker.thread.Start(RunWorker, &worker)) break;
    ++workerCount_;
  }
  if (workerCount_ == 0) slotCount_ = 1;
}

void LevelRows::RunWorker(void* worker) {
  Worker* self = static_cast<Worker*>(worker);
  self->rows->WorkUntilStopped(&self->scratch);
}

// A worker: the queued band needed first, decoded, until told to stop.
void LevelRows::WorkUntilStopped(TileScratch* scratch) {
  MutexHold hold(&mutex_);
  while (!stopping_) {
    BandSlot* next = nullptr;
    for (uint32_t i = 0; i < slotCount_; ++i) {
      BandSlot& slot = slots_[i];
      if (slot.state == SlotState::kQueued && (next == nullptr || slot.band < next->band)) next = &slot;
    }
    if (next == nullptr) {
      queued_.Wait(&mutex_);
      continue;
    }
    next->state = SlotState::kDecoding;
    mutex_.Unlock();
    DecodeInto(next, scratch);
    mutex_.Lock();
    next->state = SlotState::kReady;
    if (callerWaits_) decoded_.NotifyOne();
  }
}

void LevelRows::StopWorkers() {
  if (workerCount_ == 0) return;
  {
    MutexHold hold(&mutex_);
    stopping_ = true;
    queued_.NotifyAll();
  }
  for (uint32_t i = 0; i < workerCount_; ++i) workers_[i].thread.Join();
  workerCount_ = 0;
}

LevelRows::BandSlot* LevelRows::FindSlot(uint64_t band) {
  for (uint32_t i = 0; i < slotCount_; ++i) {
    if (slots_[i].state != SlotState::kFree && slots_[i].band == band) return &slots_[i];
  }
  return nullptr;
}

LevelRows::BandSlot* LevelRows::FreeSlot() {
  for (uint32_t i = 0; i < slotCount_; ++i) {
    if (slots_[i].state == SlotState::kFree) return &slots_[i];
  }
  return nullptr;
}

uint32_t LevelRows::QueueAhead(uint64_t band) {
  uint32_t queued = 0;
  while (planNext_ < planCount_ && plan_[planNext_] <= band) ++planNext_;
  while (planNext_ < planCount_) {
    const uint64_t next = plan_[planNext_];
    if (FindSlot(next) != nullptr) {
      ++planNext_;
      continue;
    }
    BandSlot* slot = FreeSlot();
    if (slot == nullptr) break;
    slot->band = next;
    slot->state = SlotState::kQueued;
    ++planNext_;
    ++queued;
  }
  return queued;
}

void LevelRows::WaitForAWorker() {
  callerWaits_ = true;
  decoded_.Wait(&mutex_);
  callerWaits_ = false;
}

LevelRows::BandSlot* LevelRows::AcquireBand(uint64_t band) {
  MutexHold hold(&mutex_);
  if (current_ != nullptr) current_->state = SlotState::kFree;
  current_ = nullptr;
  // Bands before this one will not be cut again: their slots go back, but for
  // those a worker is still writing.
  for (uint32_t i = 0; i < slotCount_; ++i) {
    BandSlot& slot = slots_[i];
    if (slot.band < band && (slot.state == SlotState::kQueued || slot.state == SlotState::kReady)) {
      slot.state = SlotState::kFree;
    }
  }
  BandSlot* slot = FindSlot(band);
  if (slot == nullptr) {
    slot = FreeSlot();
    // Every slot is busy with a band ahead (only a cut off the plan gets
    // here): the furthest queued one makes room, or else the caller waits for
    // a worker to finish one.
    while (slot == nullptr) {
      for (uint32_t i = 0; i < slotCount_; ++i) {
        BandSlot& other = slots_[i];
        if (other.state == SlotState::kReady || other.state == SlotState::kQueued) {
          if (slot == nullptr || other.band > slot->band) slot = &other;
        }
      }
      if (slot == nullptr) WaitForAWorker();
    }
    slot->band = band;
    slot->state = SlotState::kQueued;
  }
  const uint32_t queued = QueueAhead(band);
  for (uint32_t i = 0; i < queued && i < workerCount_; ++i) queued_.NotifyOne();
  while (slot->state != SlotState::kReady) {
    if (slot->state == SlotState::kQueued) {
      // No worker has it yet: decode it here rather than wait.
      slot->state = SlotState::kDecoding;
      mutex_.Unlock();
      DecodeInto(slot, &scratch_);
      mutex_.Lock();
      slot->state = SlotState::kReady;
    } else {
      WaitForAWorker();
    }
  }
  current_ = slot;
  return slot;
}

// One tile's converted lines at `at` in a band.
void LevelRows::PutTile(const XcfTile& tile, uint8_t* at, TileScratch* scratch) const {
  if (DecodeKeptRleConverted(tile, level_->format, conversion_, at, stride_, scratch)) return;
  uint8_t* pixels = scratch->pixels;
  if (tile.form == kTilePixels) {
    memcpy(pixels, tile.data, tile.size);
  } else {
    DecodeKeptTile(tile, level_->format, planes_, pixels, scratch);
  }
  ConvertPixels(conversion_, pixels, uint64_t{tile.width} * tile.height);
  const uint64_t lineBytes = uint64_t{tile.width} * outBpp_;
  for (uint32_t line = 0; line < tile.height; ++line) memcpy(at + line * stride_, pixels + line * lineBytes, lineBytes);
}

void LevelRows::DecodeInto(BandSlot* slot, TileScratch* scratch) const {
  const uint64_t first = slot->band * TileColumns(*level_);
  uint8_t* rows = slot->rows;
  uint64_t x = 0;
  for (uint64_t column = 0; column < columns_; ++column) {
    const uint64_t cell = first + column;
    if (cell >= level_->tileCells) break;
    const XcfTile& tile = level_->tiles[cell];
    PutTile(tile, rows + x * outBpp_, scratch);
    x += tile.width;
  }
  slot->filled = x;
}

void LevelRows::CutFromTiles(uint32_t y, uint8_t* row) const {
  uint64_t done = 0;
  if (level_ != nullptr && y < level_->height) {
    const uint64_t columns = TileColumns(*level_);
    const uint64_t first = uint64_t{y / kTileSize} * columns;
    const uint32_t line = y % kTileSize;
    for (uint64_t column = 0; column < columns && done < pixelCount_; ++column) {
      const uint64_t cell = first + column;
      if (cell >= level_->tileCells) break;
      const XcfTile& tile = level_->tiles[cell];
      const uint64_t n = pixelCount_ - done < tile.width ? pixelCount_ - done : tile.width;
      memcpy(row + done * bpp_, tile.data + uint64_t{line} * tile.width * bpp_, n * bpp_);
      done += n;
    }
  }
  if (done < pixelCount_) memset(row + done * bpp_, 0, (pixelCount_ - done) * bpp_);
  ConvertPixels(conversion_, row, pixelCount_);
}

void LevelRows::Cut(uint32_t y, uint8_t* row, const uint8_t** pixels) {
  if (pixels != nullptr) *pixels = row;
  if (!kept_ || y >= level_->height) {
    CutFromTiles(y, row);
    return;
  }
  const uint64_t band = y / kTileSize;
  const BandSlot* slot = current_ != nullptr && current_->band == band ? current_ : AcquireBand(band);
  const uint8_t* line = slot->rows + (y % kTileSize) * stride_;
  if (pixels != nullptr && slot->filled >= pixelCount_) {
    *pixels = line;
    return;
  }
  const uint64_t n = slot->filled < pixelCount_ ? slot->filled : pixelCount_;
  memcpy(row, line, n * outBpp_);
  if (n < pixelCount_) memset(row + n * outBpp_, 0, (pixelCount_ - n) * outBpp_);
}

}  // namespace xcf
