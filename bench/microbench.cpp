// SPDX-License-Identifier: MIT
// Micro-benchmarks of the filter's hot paths, each in bytes per second of
// pixels produced (or of file bytes consumed, for the stream's reads).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/memory_file.h"
#include "filter/filter_entry.h"
#include "filter/host_io.h"
#include "pixels/convert.h"
#include "pixels/deliver.h"
#include "pixels/level_rows.h"
#include "pixels/tiles.h"
#include "tests/support/xcf_builder.h"
#include "xcf/model.h"
#include "xcf/stream.h"

using namespace xcf;

namespace {

constexpr uint32_t kTile = 64;
// A 4000-pixel-wide 24-bit object: the stream buffer of a large import.
constexpr int32_t kObjectWidth = 4000;

enum Content { kFlat, kGradient, kNoise };

uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  return x ^ (x >> 16);
}

// Interleaved pixels of one kind of content: a flat colour, a smooth gradient
// (short runs), or photo-like grain over a smooth field (mostly literals).
Bytes Pixels(Content content, uint32_t width, uint32_t height, uint32_t bpp) {
  Bytes out(static_cast<size_t>(width) * height * bpp);
  size_t i = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t c = 0; c < bpp; ++c, ++i) {
        switch (content) {
          case kFlat:
            out[i] = static_cast<uint8_t>(40 + 50 * c);
            break;
          case kGradient:
            out[i] = static_cast<uint8_t>((x * (c + 1)) / 4 + y / 8);
            break;
          case kNoise:
            out[i] = static_cast<uint8_t>(100 + (x + y) / 4 + (Mix(static_cast<uint32_t>(i)) & 15));
            break;
        }
      }
    }
  }
  return out;
}

// A block over an in-memory file, described as a wide 24-bit object.
struct Setup {
  MemoryFile file{};
  FilterParams params;
  explicit Setup(const Bytes& bytes, int32_t width = kObjectWidth, int32_t bits = 24) {
    file = MemoryFile{bytes.data(), static_cast<int64_t>(bytes.size()), 0};
    memory_file::Attach(&params, &file);
    params.width = width;
    params.bitsPerPixel = bits;
  }
};

void RleTile(benchmark::State& state, Content content, uint32_t bpp) {
  const Bytes encoded = EncodeRlePlanes(Pixels(content, kTile, kTile, bpp), bpp);
  Setup setup(encoded);
  XcfStream stream;
  OpenHostStream(&stream, &setup.params);
  StreamGuard guard{&stream};
  std::vector<uint8_t> data(kTile * kTile * bpp);
  XcfTile tile{};
  tile.width = kTile;
  tile.height = kTile;
  tile.bpp = bpp;
  tile.size = static_cast<uint32_t>(data.size());
  tile.data = data.data();
  for (auto _ : state) {
    DecodeRleTile(&stream, &tile);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * tile.size);
  state.counters["encoded_bytes"] = static_cast<double>(encoded.size());
}
BENCHMARK_CAPTURE(RleTile, flat_rgba, kFlat, 4);
BENCHMARK_CAPTURE(RleTile, gradient_rgba, kGradient, 4);
BENCHMARK_CAPTURE(RleTile, noise_rgba, kNoise, 4);
BENCHMARK_CAPTURE(RleTile, noise_rgb, kNoise, 3);
BENCHMARK_CAPTURE(RleTile, gradient_gray, kGradient, 1);

// An uncompressed tile as the loader reads it: a seek, then the tile's bytes.
void RawTile(benchmark::State& state) {
  const Bytes pixels = Pixels(kNoise, kTile, kTile, 4);
  Setup setup(pixels);
  XcfStream stream;
  OpenHostStream(&stream, &setup.params);
  StreamGuard guard{&stream};
  std::vector<uint8_t> data(pixels.size());
  for (auto _ : state) {
    SeekTo(&stream, 0);
    ReadBytes(&stream, data.data(), static_cast<int32_t>(data.size()));
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(RawTile);

// A hierarchy of one level, loaded from a file of its tiles.
struct LoadedLevel {
  Bytes file;
  std::vector<uint32_t> offsets;
  XcfLevel level{};
  XcfHierarchy hierarchy{};
  LoadedLevel(uint32_t width, uint32_t height, uint32_t bpp, Content content, Encoding encoding) {
    const HierarchySpec fixture = MakeHierarchy(width, height, bpp, Pixels(content, width, height, bpp), encoding);
    for (const Bytes& tile : fixture.levels[0].tiles) {
      offsets.push_back(static_cast<uint32_t>(file.size()));
      file.insert(file.end(), tile.begin(), tile.end());
    }
    level.width = width;
    level.height = height;
    level.tileCount = static_cast<uint32_t>(offsets.size());
    level.tileOffsets = offsets.data();
    hierarchy.width = width;
    hierarchy.height = height;
    hierarchy.bpp = bpp;
    hierarchy.levelCount = 1;
    hierarchy.levels = &level;
  }
  void Unload() {
    free(level.tiles);
    free(level.tileData);
    level.tiles = nullptr;
    level.tileData = nullptr;
    level.loaded = 0;
  }
  ~LoadedLevel() { Unload(); }
};

// Every tile of a 1024 x 1024 level, with the allocation of the level's pixels.
void LoadTiles(benchmark::State& state, Content content, Encoding encoding) {
  LoadedLevel loaded(1024, 1024, 4, content, encoding);
  Setup setup(loaded.file);
  XcfStream stream;
  OpenHostStream(&stream, &setup.params);
  StreamGuard guard{&stream};
  for (auto _ : state) {
    LoadHierarchyTiles(&loaded.hierarchy, encoding == Encoding::kRle ? 1 : 0, &stream);
    state.PauseTiming();
    loaded.Unload();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 1024 * 4);
}
BENCHMARK_CAPTURE(LoadTiles, rle_noise, kNoise, Encoding::kRle);
BENCHMARK_CAPTURE(LoadTiles, rle_gradient, kGradient, Encoding::kRle);
BENCHMARK_CAPTURE(LoadTiles, raw, kNoise, Encoding::kRaw);

// Rows cut from a loaded level as a delivery cuts them, converted to the
// host's blue, green, red: raw tiles line by line, run-length tiles decoded
// band by band from the bytes the load kept.
void CutRows(benchmark::State& state, Encoding encoding) {
  const uint32_t width = kObjectWidth, height = 128, bpp = 4;
  LoadedLevel loaded(width, height, bpp, kGradient, encoding);
  Setup setup(loaded.file);
  XcfStream stream;
  OpenHostStream(&stream, &setup.params);
  StreamGuard guard{&stream};
  LoadHierarchyTiles(&loaded.hierarchy, encoding == Encoding::kRle ? 1 : 0, &stream);
  std::vector<uint8_t> row(width * bpp);
  for (auto _ : state) {
    LevelRows rows;
    if (rows.Prepare(&loaded.hierarchy, width, PixelConversion::kRgbaToBgr) != Status::kOk) {
      state.SkipWithError("no memory");
      break;
    }
    for (uint32_t y = 0; y < height; ++y) {
      rows.Cut(y, row.data());
      benchmark::DoNotOptimize(row.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 3);
}
BENCHMARK_CAPTURE(CutRows, raw, Encoding::kRaw);
BENCHMARK_CAPTURE(CutRows, rle_gradient, Encoding::kRle);

// One row conversion, in bytes of the assembled row.
void Convert(benchmark::State& state, uint32_t type, uint32_t kind) {
  XcfLayer layer{};
  layer.type = type;
  const RowConversion conversion{&layer, kind == kKindLayerColour};
  const uint32_t bpp = LayerTypeBytes(type);
  std::vector<uint8_t> row = Pixels(kNoise, kObjectWidth, 1, bpp);
  for (auto _ : state) {
    ConvertRow(conversion, row.data(), kObjectWidth);
    benchmark::DoNotOptimize(row.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kObjectWidth * bpp);
}
BENCHMARK_CAPTURE(Convert, rgb_colour, kTypeRgb, kKindLayerColour);
BENCHMARK_CAPTURE(Convert, rgba_colour, kTypeRgba, kKindLayerColour);
BENCHMARK_CAPTURE(Convert, rgba_alpha, kTypeRgba, kKindPlane);
BENCHMARK_CAPTURE(Convert, graya_grey, kTypeGraya, kKindLayerColour);
BENCHMARK_CAPTURE(Convert, graya_alpha, kTypeGraya, kKindPlane);

// The stream's small reads over a 1 MB file, in file bytes consumed.
constexpr size_t kStreamFile = 1 << 20;

void StreamReadByte(benchmark::State& state) {
  const Bytes bytes = Pixels(kNoise, 1024, 1024, 1);
  Setup setup(bytes);
  for (auto _ : state) {
    XcfStream stream;
    OpenHostStream(&stream, &setup.params);
    StreamGuard guard{&stream};
    uint32_t sum = 0;
    for (size_t i = 0; i < kStreamFile; ++i) sum += ReadByte(&stream);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStreamFile);
}
BENCHMARK(StreamReadByte);

void StreamReadU32(benchmark::State& state) {
  const Bytes bytes = Pixels(kNoise, 1024, 1024, 1);
  // Two bits per pixel: the structure reader's buffer, some words straddling its end.
  Setup setup(bytes, 1001, 2);
  for (auto _ : state) {
    XcfStream stream;
    OpenHostStream(&stream, &setup.params);
    StreamGuard guard{&stream};
    uint32_t sum = 0;
    for (size_t i = 0; i < kStreamFile / 4; ++i) sum += ReadU32(&stream);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStreamFile);
}
BENCHMARK(StreamReadU32);

// Whole-object delivery through FilterEntry with a host that ignores the rows:
// first import (parse, decode, deliver) and a repeat with the tiles kept.
Bytes LayerFile(uint32_t type, Content content, Encoding encoding) {
  const uint32_t size = 1024;
  XcfSpec fixture;
  fixture.width = size;
  fixture.height = size;
  fixture.properties = {CompressionProp(encoding == Encoding::kRle ? 1 : 0)};
  fixture.layers.push_back(MakeLayer(size, size, type, Pixels(content, size, size, LayerTypeBytes(type)), encoding));
  return BuildXcf(fixture);
}

void Deliver(benchmark::State& state, uint32_t type, Content content, Encoding encoding, bool keepTiles) {
  const Bytes file = LayerFile(type, content, encoding);
  MemoryFile memory{file.data(), static_cast<int64_t>(file.size()), 0};
  FilterParams params;
  memory_file::Attach(&params, &memory);
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!keepTiles) FilterEntry(kSelectorRelease, &params);
    params.objectNumber = 2;
    if (FilterEntry(kSelectorDeliver, &params) != 1) state.SkipWithError("import failed");
    bytes += int64_t{params.height} * params.width * params.bitsPerPixel / 8;
  }
  FilterEntry(kSelectorRelease, &params);
  state.SetBytesProcessed(bytes);
}
BENCHMARK_CAPTURE(Deliver, rgba_noise_rle, kTypeRgba, kNoise, Encoding::kRle, false);
BENCHMARK_CAPTURE(Deliver, rgba_gradient_rle, kTypeRgba, kGradient, Encoding::kRle, false);
BENCHMARK_CAPTURE(Deliver, rgb_noise_raw, kTypeRgb, kNoise, Encoding::kRaw, false);
BENCHMARK_CAPTURE(Deliver, rgba_tiles_kept, kTypeRgba, kNoise, Encoding::kRle, true);

}  // namespace

BENCHMARK_MAIN();
