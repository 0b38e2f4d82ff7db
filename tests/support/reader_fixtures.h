// SPDX-License-Identifier: MIT
// Small pieces the reader's tests share: raw big-endian words for hand-laid
// fixtures, a stream opened over a fake host, a parsed model that is torn down
// afterwards, a hierarchy of one level over listed tiles (alone, or with a
// stream over its file), a tile as the stream decoder makes it, and a probe of
// the process's address space to prove that a size read from a file did not
// turn into an allocation of that size.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "filter/describe.h"
#include "filter/host_codes.h"
#include "filter/host_io.h"
#include "filter/teardown.h"
#include "pixels/deliver.h"
#include "pixels/tiles.h"
#include "tests/support/fake_host.h"
#include "tests/support/xcf_builder.h"
#include "xcf/hierarchy.h"
#include "xcf/model.h"
#include "xcf/parse.h"
#include "xcf/stream.h"

// A hierarchy of one level of width x height pixels of bpp bytes, its tiles
// at `offsets` in the file, as the hierarchy reader leaves it (nothing loaded).
// FreeHierarchy (after ReleaseTiles) frees it.
inline void OneLevelHierarchy(xcf::XcfHierarchy* hierarchy, uint32_t width, uint32_t height, uint32_t bpp,
                              const std::vector<uint32_t>& offsets) {
  hierarchy->width = width;
  hierarchy->height = height;
  hierarchy->bpp = bpp;
  hierarchy->levelCount = 1;
  hierarchy->levels = static_cast<xcf::XcfLevel*>(calloc(1, sizeof(xcf::XcfLevel)));
  xcf::XcfLevel& level = hierarchy->levels[0];
  level.width = width;
  level.height = height;
  level.tileCount = static_cast<uint32_t>(offsets.size());
  if (!offsets.empty()) {
    level.tileOffsets = static_cast<uint32_t*>(calloc(offsets.size(), sizeof(uint32_t)));
    memcpy(level.tileOffsets, offsets.data(), offsets.size() * sizeof(uint32_t));
  }
}

// One level over a file of tile data, as the hierarchy reader leaves it
// (nothing loaded), and a stream open over that file; the host's log starts
// after the opening.
struct TileLevel {
  TileLevel(Bytes file, uint32_t width, uint32_t height, uint32_t bpp, const std::vector<uint32_t>& offsets)
      : host(std::move(file)) {
    OneLevelHierarchy(&hierarchy, width, height, bpp, offsets);
    EXPECT_EQ(xcf::OpenHostStream(&stream, &host.params), xcf::Status::kOk);
    host.ClearLogs();
  }
  ~TileLevel() {
    xcf::Close(&stream);
    xcf::ReleaseTiles(&hierarchy);
    xcf::FreeHierarchy(&hierarchy);
  }
  TileLevel(const TileLevel&) = delete;
  TileLevel& operator=(const TileLevel&) = delete;

  const xcf::XcfLevel& level() const { return hierarchy.levels[0]; }
  // Line y of the loaded level for a host of `pixels` pixels, on a row
  // prefilled with 0xAB.
  Bytes Row(uint32_t y, uint32_t pixels) const {
    Bytes row(static_cast<size_t>(pixels) * hierarchy.bpp, 0xAB);
    xcf::AssembleRow(&hierarchy, y, pixels, row.data());
    return row;
  }
  // Every line of the level, as stored, top first.
  Bytes Lines() const {
    Bytes all;
    for (uint32_t y = 0; y < hierarchy.height; ++y) {
      const Bytes row = Row(y, hierarchy.width);
      all.insert(all.end(), row.begin(), row.end());
    }
    return all;
  }

  FakeHost host;
  xcf::XcfStream stream{};
  xcf::XcfHierarchy hierarchy{};
};

// The width x height tile at `offset` of `file` as DecodeRleTile makes it
// from a stream of its own, on a zero-filled buffer.
inline Bytes StreamDecodedTile(const Bytes& file, uint32_t offset, uint32_t width, uint32_t height, uint32_t bpp) {
  FakeHost host(file);
  xcf::XcfStream stream{};
  EXPECT_EQ(xcf::OpenHostStream(&stream, &host.params), xcf::Status::kOk);
  Bytes data(static_cast<size_t>(width) * height * bpp, 0);
  xcf::XcfTile tile{width, height, offset, bpp, static_cast<uint32_t>(data.size()), data.data()};
  xcf::DecodeRleTile(&stream, &tile);
  xcf::Close(&stream);
  return data;
}

// Big-endian 32-bit words, so a fixture's offsets are 4 x the word's index.
inline Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes out;
  for (uint32_t w : words) {
    const Bytes b = U32(w);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// A stream opened over a file in memory (sized for objects of that width and
// depth); closed at the end of the scope. `opened` is the host's number for
// the open's result; a failure of the stream shows in stream.failed.
struct OpenStream {
  explicit OpenStream(Bytes file, int32_t width = 0, int32_t bitsPerPixel = 0) : host(std::move(file)) {
    host.params.width = width;
    host.params.bitsPerPixel = bitsPerPixel;
    opened = xcf::HostCodeFor(xcf::OpenHostStream(&stream, &host.params));
  }
  ~OpenStream() { xcf::Close(&stream); }
  OpenStream(const OpenStream&) = delete;
  OpenStream& operator=(const OpenStream&) = delete;

  FakeHost host;
  xcf::XcfStream stream{};
  int32_t opened = -1;
};

// Bytes of address space the process has mapped now (Linux), or -1. A large
// calloc shows here even when the kernel has not backed its pages yet.
inline int64_t MappedBytes() {
#ifdef __linux__
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  long pages = -1;
  const int got = fscanf(statm, "%ld", &pages);
  fclose(statm);
  if (got != 1) return -1;
  return static_cast<int64_t>(pages) * sysconf(_SC_PAGESIZE);
#else
  return -1;
#endif
}

// Samples the mapped memory at every read of `host`: Growth() is how far it
// rose above what it was when the watch began.
struct MappingWatch {
  explicit MappingWatch(FakeHost& watched) : host(watched), before(MappedBytes()), peak(before) {
    host.onRead = [this] {
      const int64_t now = MappedBytes();
      if (now > peak) peak = now;
    };
  }
  ~MappingWatch() { host.onRead = nullptr; }
  MappingWatch(const MappingWatch&) = delete;
  MappingWatch& operator=(const MappingWatch&) = delete;
  int64_t Growth() const { return peak - before; }

  FakeHost& host;
  int64_t before;
  int64_t peak;
};

// The parse over a zero-filled xcf::XcfImage on the block, as the first describe
// runs it (a failed stream reported to the host as a short read); `result` is
// the host's number for its status. The model is torn down at the end of the
// scope. `mappedGrowth` is the MappingWatch's growth over the parse.
struct ParsedXcf {
  explicit ParsedXcf(Bytes file, int32_t width = 0, int32_t bitsPerPixel = 0) : host(std::move(file)) {
    host.params.width = width;
    host.params.bitsPerPixel = bitsPerPixel;
    host.params.document = calloc(1, sizeof(xcf::XcfImage));
    MappingWatch watch(host);
    result = xcf::HostCodeFor(xcf::ParseModel(&host.params));
    mappedGrowth = watch.Growth();
  }
  ~ParsedXcf() { xcf::Teardown(&host.params); }
  ParsedXcf(const ParsedXcf&) = delete;
  ParsedXcf& operator=(const ParsedXcf&) = delete;

  xcf::XcfImage& image() { return *static_cast<xcf::XcfImage*>(host.params.document); }

  FakeHost host;
  int32_t result = -1;
  int64_t mappedGrowth = 0;
};

// More than any fixture of these tests can make the reader hold.
constexpr int64_t kModestGrowth = 64 << 20;
