// SPDX-License-Identifier: MIT
// The fast paths of tile decoding and row conversion against plain byte-wise
// versions of the same rules: the same pixels, the same bytes left behind and,
// for decoding, the same calls of the host, wherever its buffer edges fall.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter/host_io.h"
#include "pixels/convert.h"
#include "pixels/interleave.h"
#include "pixels/level_rows.h"
#include "pixels/tiles.h"
#include "tests/support/fake_host.h"
#include "tests/support/reader_fixtures.h"
#include "tests/support/xcf_builder.h"
#include "xcf/hierarchy.h"
#include "xcf/model.h"
#include "xcf/stream.h"

using namespace xcf;

namespace {

constexpr size_t kGuard = 32;

// Decoding one opcode at a time through ReadByte and ReadBytes only, the way
// the decoder reads where its bytes are not all buffered.
void ByteWiseDecode(XcfStream* s, uint32_t offset, uint8_t* data, uint32_t w, uint32_t h, uint32_t bpp) {
  const auto dry = [s] { return s->exhausted && s->pos >= s->filled; };
  const auto length = [s] {
    uint8_t bytes[2] = {0, 0};
    ReadBytes(s, bytes, 2);
    return (uint32_t{bytes[0]} << 8) | bytes[1];
  };
  SeekTo(s, offset);
  const uint32_t planeSize = w * h;
  for (uint32_t k = 0; k < bpp && !dry(); ++k) {
    int64_t remaining = planeSize;
    uint32_t written = 0;
    while (remaining > 0 && !dry()) {
      const uint8_t opcode = ReadByte(s);
      const bool run = opcode <= 127;
      const uint32_t n = opcode == 127 || opcode == 128 ? length() : run ? opcode + 1u : 256u - opcode;
      remaining -= n;
      if (run) {
        const uint8_t value = ReadByte(s);
        if (remaining < 0) break;
        for (uint32_t i = 0; i < n; ++i) data[(written + i) * bpp + k] = value;
        written += n;
        continue;
      }
      for (uint32_t done = 0; done < n;) {
        uint8_t staging[1024] = {};
        const uint32_t chunk = n - done < 1024 ? n - done : 1024;
        ReadBytes(s, staging, static_cast<int32_t>(chunk));
        for (uint32_t i = 0; i < chunk && written < planeSize; ++i) data[(written++) * bpp + k] = staging[i];
        done += chunk;
      }
      if (remaining < 0) break;
    }
  }
}

struct Decoded {
  Bytes data;  // the tile's bytes and the guard behind them
  std::vector<HostIo> io;
  uint32_t failed;
  int32_t errorCode;
};

Decoded Decode(const Bytes& file, uint32_t w, uint32_t h, uint32_t bpp, int32_t readLimit, int32_t objectWidth,
               bool byteWise) {
  FakeHost host(file);
  host.readLimit = readLimit;
  host.params.width = objectWidth;
  host.params.bitsPerPixel = 24;
  XcfStream stream;
  EXPECT_EQ(OpenHostStream(&stream, &host.params), Status::kOk);
  XcfTile tile{};
  tile.width = w;
  tile.height = h;
  tile.offset = 5;
  tile.bpp = bpp;
  tile.size = w * h * bpp;
  Bytes data(tile.size + kGuard, 0xCD);
  memset(data.data(), 0, tile.size);
  tile.data = data.data();
  if (byteWise) {
    ByteWiseDecode(&stream, tile.offset, tile.data, w, h, bpp);
  } else {
    DecodeRleTile(&stream, &tile);
  }
  Decoded out{data, host.io, stream.failed, static_cast<int32_t>(stream.failed)};
  Close(&stream);
  return out;
}

// Deterministic tile data: encoded pixels as they come, damaged, cut short,
// or opcodes of every kind with lengths that overrun the plane.
Bytes TileData(uint32_t w, uint32_t h, uint32_t bpp, uint32_t variant) {
  uint32_t state = variant * 2654435761u + 7;
  const auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
  Bytes encoded = EncodeRlePlanes(PatternPixels(w, h, bpp, variant + 1), bpp);
  switch (variant % 5) {
    case 1:
      for (int k = 0; k < 6 && !encoded.empty(); ++k) encoded[next() % encoded.size()] = static_cast<uint8_t>(next());
      break;
    case 2:
      encoded.resize(next() % (encoded.size() + 1));
      break;
    case 3: {
      encoded.clear();
      while (encoded.size() < 5000) {
        const uint32_t n = next() % 1500;
        const uint8_t opcode = static_cast<uint8_t>(next() % 4 == 0 ? (next() % 2 ? 127 : 128) : next());
        encoded.push_back(opcode);
        if (opcode == 127 || opcode == 128) encoded.insert(encoded.end(), {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        const uint32_t payload = opcode == 128 ? n : opcode > 128 ? 256u - opcode : 1;
        for (uint32_t i = 0; i < payload; ++i) encoded.push_back(static_cast<uint8_t>(next()));
      }
      break;
    }
    default:
      break;
  }
  return Concat({Bytes(5, 0xEE), encoded});
}

}  // namespace

TEST(RleFastPath, SamePixelsAndHostCallsAsByteWiseDecodingWhereverTheBufferEnds) {
  const struct {
    uint32_t w, h;
  } sizes[] = {{64, 64}, {1, 1}, {2, 6}, {17, 3}, {63, 64}, {64, 5}};
  // A read limit makes every read short, so buffer edges fall inside opcodes.
  const int32_t readLimits[] = {0, 1, 2, 3, 7, 100, 1023, 1500};
  const int32_t objectWidths[] = {0, 1000};  // buffers of 2048 and 6000 bytes
  uint32_t variant = 0;
  for (const auto& size : sizes) {
    for (uint32_t bpp = 1; bpp <= 5; ++bpp) {
      for (int v = 0; v < 5; ++v, ++variant) {
        const Bytes file = TileData(size.w, size.h, bpp, variant);
        for (int32_t limit : readLimits) {
          for (int32_t width : objectWidths) {
            SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + "x" + std::to_string(bpp) +
                         " variant " + std::to_string(variant) + " limit " + std::to_string(limit) + " width " +
                         std::to_string(width));
            const Decoded fast = Decode(file, size.w, size.h, bpp, limit, width, false);
            const Decoded plain = Decode(file, size.w, size.h, bpp, limit, width, true);
            ASSERT_EQ(fast.data, plain.data);
            ASSERT_TRUE(fast.io == plain.io);
            ASSERT_EQ(fast.failed, plain.failed);
            ASSERT_EQ(fast.errorCode, plain.errorCode);
          }
        }
      }
    }
  }
}

TEST(InterleaveFastPath, EveryWidthAndPathMatchesThePixelByPixelRuleAndWritesNothingPast) {
  std::vector<uint32_t> widths = {4000};
  for (uint32_t w = 1; w <= 80; ++w) widths.push_back(w);
  for (uint32_t pixels : widths) {
    const Bytes source = PatternPixels(pixels, 4, 1, pixels);  // four planes, one after the other
    const uint8_t* planes[4] = {&source[0], &source[pixels], &source[2 * size_t{pixels}], &source[3 * size_t{pixels}]};
    for (uint32_t bpp = 1; bpp <= 4; ++bpp) {
      Bytes expected(size_t{pixels} * bpp + kGuard, 0xCD);
      for (uint32_t i = 0; i < pixels; ++i) {
        for (uint32_t k = 0; k < bpp; ++k) expected[size_t{i} * bpp + k] = planes[k][i];
      }
      Bytes out(expected.size(), 0xCD);
      InterleavePlanes(planes, bpp, pixels, out.data());
      ASSERT_EQ(out, expected) << bpp << " planes of " << pixels;
      if (bpp != 3) continue;
      // Both three-plane paths, whatever this processor has.
      for (bool ssse3 : {false, ProcessorHasSsse3()}) {
        Bytes three(expected.size(), 0xCD);
        InterleaveThreePlanes(planes[0], planes[1], planes[2], pixels, three.data(), ssse3);
        ASSERT_EQ(three, expected) << "three planes of " << pixels << (ssse3 ? " with SSSE3" : "");
      }
    }
  }
}

TEST(ConvertFastPath, EveryWidthMatchesThePixelByPixelRule) {
  // Output byte j of pixel i is input byte pick[j] of pixel i.
  const struct {
    uint32_t type, kind, inBytes, outBytes;
    uint32_t pick[3];
  } rules[] = {
      {kTypeRgb, kKindLayerColour, 3, 3, {2, 1, 0}},
      {kTypeRgba, kKindLayerColour, 4, 3, {2, 1, 0}},
      {kTypeRgba, kKindPlane, 4, 1, {3}},
      {kTypeGraya, kKindLayerColour, 2, 1, {0}},
      {kTypeGraya, kKindPlane, 2, 1, {1}},
      {kTypeIndexeda, kKindPlane, 2, 1, {1}},
  };
  for (const auto& rule : rules) {
    XcfLayer layer{};
    layer.type = rule.type;
    const RowConversion conversion{&layer, rule.kind == kKindLayerColour};
    // Widths around the 16-pixel steps and their tails, and a long row.
    std::vector<uint32_t> widths = {4000};
    for (uint32_t w = 1; w <= 80; ++w) widths.push_back(w);
    for (uint32_t pixels : widths) {
      const Bytes input = PatternPixels(pixels + 1, 1, rule.inBytes, pixels);
      Bytes expected = input;
      for (uint32_t i = 0; i < pixels; ++i) {
        for (uint32_t j = 0; j < rule.outBytes; ++j) expected[i * rule.outBytes + j] = input[i * rule.inBytes + rule.pick[j]];
      }
      Bytes row = input;  // one pixel more than converted: its bytes stay
      ConvertRow(conversion, row.data(), static_cast<int32_t>(pixels));
      ASSERT_EQ(row, expected) << "type " << rule.type << " kind " << rule.kind << " pixels " << pixels;
    }
  }
}

namespace {

// A level of run-length tiles over a file of their data, loaded as a
// delivery loads it (the tiles kept as read), with every tile also decoded
// from the stream on its own: the rows the level must give, as stored.
struct KeptRleLevel {
  // Tile data by TileData(..., variant) for every tile but the first, which
  // is always encoded whole.
  KeptRleLevel(uint32_t w, uint32_t h, uint32_t bpp, uint32_t variant) : width(w), height(h), bytes(bpp) {
    const uint32_t columns = (w + 63) / 64, rows = (h + 63) / 64;
    Bytes file(8, 0xEE);
    std::vector<uint32_t> offsets;
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t c = 0; c < columns; ++c) {
        const Bytes data = TileData(TileWidth(c, columns), TileHeight(r, rows), bpp, r + c == 0 ? 0 : variant + r * 7 + c);
        offsets.push_back(static_cast<uint32_t>(file.size()));
        file.insert(file.end(), data.begin() + 5, data.end());
      }
    }
    stored.assign(static_cast<size_t>(w) * h * bpp, 0);
    for (uint32_t r = 0, cell = 0; r < rows; ++r) {
      for (uint32_t c = 0; c < columns; ++c, ++cell) {
        const uint32_t tw = TileWidth(c, columns), th = TileHeight(r, rows);
        const Bytes tile = StreamDecodedTile(file, offsets[cell], tw, th, bpp);
        for (uint32_t line = 0; line < th; ++line) {
          memcpy(&stored[((static_cast<size_t>(r) * 64 + line) * w + c * 64) * bpp], &tile[static_cast<size_t>(line) * tw * bpp],
                 static_cast<size_t>(tw) * bpp);
        }
      }
    }
    FakeHost host(file);
    XcfStream stream{};
    EXPECT_EQ(OpenHostStream(&stream, &host.params), Status::kOk);
    OneLevelHierarchy(&hierarchy, w, h, bpp, offsets);
    LoadHierarchyTiles(&hierarchy, 1, &stream);
    Close(&stream);
  }
  ~KeptRleLevel() {
    ReleaseTiles(&hierarchy);
    FreeHierarchy(&hierarchy);
  }
  KeptRleLevel(const KeptRleLevel&) = delete;
  KeptRleLevel& operator=(const KeptRleLevel&) = delete;

  uint32_t TileWidth(uint32_t c, uint32_t columns) const { return c + 1 == columns && width % 64 ? width % 64 : 64; }
  uint32_t TileHeight(uint32_t r, uint32_t rows) const { return r + 1 == rows && height % 64 ? height % 64 : 64; }

  // Line y as a host of `pixelCount` pixels takes it through `conversion`.
  Bytes Expected(uint32_t y, uint32_t pixelCount, PixelConversion conversion) const {
    Bytes want(static_cast<size_t>(pixelCount) * bytes, 0);
    if (y < height) {
      const size_t n = (pixelCount < width ? pixelCount : width) * size_t{bytes};
      memcpy(want.data(), &stored[static_cast<size_t>(y) * width * bytes], n);
    }
    ConvertPixels(conversion, want.data(), pixelCount);
    want.resize(static_cast<size_t>(pixelCount) * ConvertedBytesPerPixel(conversion, bytes));
    return want;
  }

  uint32_t width, height, bytes;
  Bytes stored;
  XcfHierarchy hierarchy{};
};

Bytes CutLine(LevelRows* cutter, uint32_t y, uint32_t pixelCount, uint32_t outBpp) {
  Bytes row(static_cast<size_t>(pixelCount) * 4 + 64);
  const uint8_t* pixels = nullptr;
  cutter->Cut(y, row.data(), &pixels);
  return Bytes(pixels, pixels + static_cast<size_t>(pixelCount) * outBpp);
}

}  // namespace

// Rows cut from kept run-length tiles, a band at a time and in the host's
// layout at once, against the tiles as the stream decodes them, assembled and
// then converted pixel by pixel: for every conversion, tile widths around the
// 16-pixel steps, several bands, rows shorter and longer than the level, and
// tile data as encoded, damaged, cut short or random.
TEST(KeptTileFastPath, BandRowsAreTheStreamDecodedTilesConverted) {
  const struct {
    PixelConversion conversion;
    uint32_t bpp;
  } conversions[] = {
      {PixelConversion::kNone, 1},        {PixelConversion::kNone, 3},         {PixelConversion::kRgbToBgr, 3},
      {PixelConversion::kRgbaToBgr, 4},   {PixelConversion::kAlphaOfFour, 4},  {PixelConversion::kFirstOfTwo, 2},
      {PixelConversion::kSecondOfTwo, 2},
  };
  const struct {
    uint32_t w, h;
  } sizes[] = {{1, 1}, {17, 3}, {64, 64}, {130, 200}, {79, 129}};
  uint32_t variant = 0;
  for (const auto& rule : conversions) {
    for (const auto& size : sizes) {
      for (int v = 0; v < 5; ++v, ++variant) {
        const KeptRleLevel level(size.w, size.h, rule.bpp, variant);
        const uint32_t outBpp = ConvertedBytesPerPixel(rule.conversion, rule.bpp);
        for (const uint32_t pixelCount : {size.w, size.w + 5, (size.w + 1) / 2}) {
          SCOPED_TRACE("conversion " + std::to_string(static_cast<int>(rule.conversion)) + " " + std::to_string(size.w) +
                       "x" + std::to_string(size.h) + " variant " + std::to_string(variant) + " pixels " +
                       std::to_string(pixelCount));
          LevelRows cutter;
          ASSERT_EQ(cutter.Prepare(&level.hierarchy, pixelCount, rule.conversion), Status::kOk);
          for (uint32_t y = 0; y < size.h + 2; ++y) {
            ASSERT_EQ(CutLine(&cutter, y, pixelCount, outBpp), level.Expected(y, pixelCount, rule.conversion))
                << "line " << y;
          }
        }
      }
    }
  }
}

// Bands decoded ahead by the workers give the rows decoding each in turn
// gives, whatever the plan: every line, a window, a sparse stretch, and cuts
// that leave the plan (back to an earlier band, or to bands it never named).
// The level is wide enough for its bands to go to workers.
TEST(KeptTileFastPath, BandsDecodedAheadAreTheBandsDecodedInTurn) {
  const uint32_t width = 3000, height = 1000;
  const struct {
    PixelConversion conversion;
    uint32_t bpp;
  } conversions[] = {{PixelConversion::kRgbToBgr, 3}, {PixelConversion::kRgbaToBgr, 4}, {PixelConversion::kNone, 4}};
  for (const auto& rule : conversions) {
    for (uint32_t variant : {0u, 2u}) {
      const KeptRleLevel level(width, height, rule.bpp, variant);
      const uint32_t outBpp = ConvertedBytesPerPixel(rule.conversion, rule.bpp);
      std::vector<uint32_t> every, window, sparse, wandering;
      for (uint32_t y = 0; y < height; ++y) every.push_back(y);
      for (uint32_t y = 70; y < 900; ++y) window.push_back(y);
      for (uint32_t y = 0; y < height; y += 150) sparse.push_back(y);
      wandering = {0, 1, 700, 701, 64, 65, 999, 300, 320, 128, 960};
      const struct {
        const std::vector<uint32_t>* plan;
        const std::vector<uint32_t>* cuts;
      } cases[] = {{&every, &every}, {&window, &window}, {&sparse, &sparse}, {&every, &wandering}, {&sparse, &every}};
      for (const auto& test : cases) {
        SCOPED_TRACE("conversion " + std::to_string(static_cast<int>(rule.conversion)) + " variant " +
                     std::to_string(variant) + " plan of " + std::to_string(test.plan->size()) + " lines, " +
                     std::to_string(test.cuts->size()) + " cuts");
        LevelRows ahead;
        ASSERT_EQ(ahead.Prepare(&level.hierarchy, width, rule.conversion), Status::kOk);
        for (uint32_t y : *test.plan) ahead.PlanLine(y);
        ahead.DecodeAhead();
        for (uint32_t y : *test.cuts) {
          ASSERT_EQ(CutLine(&ahead, y, width, outBpp), level.Expected(y, width, rule.conversion)) << "line " << y;
        }
      }
      // Rows left uncut: the workers are stopped with bands still queued.
      LevelRows abandoned;
      ASSERT_EQ(abandoned.Prepare(&level.hierarchy, width, rule.conversion), Status::kOk);
      for (uint32_t y : every) abandoned.PlanLine(y);
      abandoned.DecodeAhead();
      ASSERT_EQ(CutLine(&abandoned, 0, width, outBpp), level.Expected(0, width, rule.conversion));
    }
  }
}
