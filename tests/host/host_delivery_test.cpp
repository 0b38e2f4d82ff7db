// SPDX-License-Identifier: MIT
// Pixels as a host receives them through the loaded library: whole, region and
// stretched delivery of every layer type and of channels, at sizes around the
// 64-pixel tile edges, raw and RLE; refusals; stretch callbacks of our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <dirent.h>
#include <sched.h>
#endif

#include "host_block.h"
#include "xcf_builder.h"

namespace {

using host::Bytes;
using namespace host;

// With this bit in kFlags the rectangle gives the size of the output; without it, it selects a
// region of the object.
constexpr uint32_t kStretchFlag = 0x800;

const char* TypeName(uint32_t type) {
  static const char* const kNames[] = {"RGB", "RGBA", "GRAY", "GRAYA", "INDEXED", "INDEXEDA"};
  return kNames[type];
}

// Indexed by type in the same order as the names above, 0 to 5, with no range check. The even
// sizes are the types with alpha, which is the last byte of the pixel; ExpectedRows and the tests
// rely on that.
uint32_t BytesOfType(uint32_t type) {
  static const uint32_t kBytes[] = {3, 4, 1, 2, 1, 2};
  return kBytes[type];
}

// One layer of `type` above nothing, and a channel, both w x h with pattern
// pixels. Objects: 1 composite, 2 colour, 3 transparency, 4 channel.
struct Fixture {
  uint32_t type, width, height;
  // The pixels as written, rows top first and the bytes of a pixel together. They are kept beside
  // the built file so that ExpectedRows can work out the answer without decoding it.
  Bytes layerPixels, channelPixels;
  Bytes file;
};

Fixture MakeFixture(uint32_t type, uint32_t width, uint32_t height, Encoding encoding) {
  Fixture f{type, width, height, PatternPixels(width, height, BytesOfType(type), type + 2),
            PatternPixels(width, height, 1, 77), {}};
  XcfSpec fixture;
  fixture.width = width;
  fixture.height = height;
  fixture.properties = {CompressionProp(encoding == Encoding::kRle ? 1 : 0)};
  // Types 4 and 5 need an indexed image with a colour map. It has 256 entries, so every pattern
  // byte is a valid index. Types 2 and 3 need a grey image, and types 0 and 1 keep the base type
  // the spec starts with.
  if (type >= 4) {
    fixture.header = "gimp xcf v001";
    fixture.baseType = 2;
    fixture.properties.push_back(ColormapProp(PatternPixels(256, 1, 3, 9)));
  } else if (type >= 2) {
    fixture.baseType = 1;
  }
  fixture.layers.push_back(MakeLayer(width, height, type, f.layerPixels, encoding));
  fixture.channels.push_back(MakeChannel(width, height, f.channelPixels, encoding));
  f.file = BuildXcf(fixture);
  return f;
}

// The rows of an object in the host's layout, top line first, as this test
// derives them from the pixels it wrote.
std::vector<Bytes> ExpectedRows(const Fixture& f, int32_t object) {
  const uint32_t bpp = BytesOfType(f.type);
  const bool alpha = bpp == 2 || bpp == 4;
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < f.height; ++y) {
    Bytes row;
    for (uint32_t x = 0; x < f.width; ++x) {
      const size_t i = static_cast<size_t>(y) * f.width + x;
      const uint8_t* p = &f.layerPixels[i * bpp];
      switch (object) {
        case 1:  // the composite: the first layer's depth, every byte 0xFF
          row.insert(row.end(), bpp >= 3 ? 3 : 1, 0xFF);
          break;
        case 2:
          if (bpp >= 3) {
            // The host's order is blue, green, red, and alpha is left out because object 3 carries
            // it.
            row.insert(row.end(), {p[2], p[1], p[0]});
          } else {
            // For an indexed layer this is the index itself, not the colour it stands for.
            row.push_back(p[0]);
          }
          break;
        case 3:
          // A layer without alpha is opaque throughout, so its transparency object is constant
          // 0xFF.
          row.push_back(alpha ? p[bpp - 1] : 0xFF);
          break;
        default:
          row.push_back(f.channelPixels[i]);
          break;
      }
    }
    rows.push_back(row);
  }
  return rows;
}

// MulDiv(k, 100, n) for 0 <= k < n: rounded, halves up.
int32_t Percent(int64_t k, int64_t n) { return static_cast<int32_t>((200 * k + n) / (2 * n)); }

// Checks every row call of a delivery of `rows` (what the host should see,
// top first): row numbers from the bottom, the constant arguments, percents,
// the pixel bytes, and rowBytes.
void ExpectRowCalls(const RawHost& host, const std::vector<Bytes>& rows, int32_t width, int32_t rowBytes) {
  const auto calls = host.RowCalls();
  ASSERT_EQ(calls.size(), rows.size());
  const int32_t n = static_cast<int32_t>(rows.size());
  for (int32_t k = 0; k < n; ++k) {
    const RowCall& call = calls[k];
    // Rows arrive top first but are numbered from the bottom: of 10 rows the first is 9 and the
    // last is 0.
    ASSERT_EQ(call.row, n - 1 - k) << k;
    ASSERT_EQ(call.zero, 0) << k;
    ASSERT_EQ(call.rowCount, 1) << k;
    ASSERT_EQ(call.width, width) << k;
    ASSERT_EQ(call.rowBytes, rowBytes) << k;
    // The percent counts the rows before this one. Three rows report 0, 33 and 67, so 100 is not
    // reached.
    ASSERT_EQ(call.percent, Percent(k, n)) << k;
    ASSERT_EQ(call.userData, reinterpret_cast<uintptr_t>(&host)) << k;
    // A call may carry more bytes than the visible row, as with stretched rows. Only the leading
    // part is compared, and this check keeps the range below inside the buffer.
    ASSERT_GE(call.bytes.size(), rows[k].size()) << k;
    ASSERT_EQ(Bytes(call.bytes.begin(), call.bytes.begin() + static_cast<long>(rows[k].size())), rows[k]) << k;
  }
}

// Fills in the request and runs one delivery, returning 1 for success and 0 for failure. It does
// not call Describe, so a test that needs the object's fields beforehand must do that first.
int32_t Deliver(RawHost& host, int32_t object, int32_t left, int32_t top, int32_t right, int32_t bottom,
                uint32_t flags) {
  host.SetI32(kObjectNumber, object);
  host.SetRect(left, top, right, bottom);
  host.SetU32(kFlags, flags);
  // Cleared last before the call, so that RowCalls afterwards shows this delivery alone.
  host.ClearLogs();
  return host.Entry(kSelectDeliver);
}

// Cuts the rectangle out of the expected rows. Edges are inclusive, in pixels from the top left,
// and must lie inside the rows because nothing is checked. Columns 33 to 99 at 3 bytes a pixel are
// bytes 99 to 299.
std::vector<Bytes> Window(const std::vector<Bytes>& rows, uint32_t bytesPerPixel, int32_t left, int32_t top,
                          int32_t right, int32_t bottom) {
  std::vector<Bytes> out;
  for (int32_t y = top; y <= bottom; ++y) {
    const auto from = rows[y].begin() + left * bytesPerPixel;
    out.emplace_back(from, from + (right - left + 1) * bytesPerPixel);
  }
  return out;
}

// Source position of output element i of n taken from m: the centre of the
// output element, mapped back. Non-decreasing, so it meets the contract, and
// unlike the block's default stretch it repeats the last element, not the first.
int64_t CentreSample(int64_t i, int64_t m, int64_t n) { return (2 * i + 1) * m / (2 * n); }

// Handles any element of whole bytes, so the same function serves for pixels and for 32-bit line
// numbers. Taking 33 elements from 100 picks 1, 4, 7 and so on up to 98.
void CentreStretch(const void* src, void* dst, int32_t srcCount, int32_t dstCount, uint16_t bits) {
  if (srcCount <= 0 || dstCount <= 0 || bits % 8 != 0) return;
  const size_t size = bits / 8;
  for (int64_t i = 0; i < dstCount; ++i) {
    memcpy(static_cast<uint8_t*>(dst) + i * size,
           static_cast<const uint8_t*>(src) + CentreSample(i, srcCount, dstCount) * size, size);
  }
}

// Builds the expected output from unstretched rows, using one of two maps for both directions. Six
// lines made into nine take 0 0 1 2 2 3 4 4 5 without centre, and 0 1 1 2 3 3 4 5 5 with it. The
// flag must match the stretch function installed in the host.
std::vector<Bytes> Stretched(const std::vector<Bytes>& rows, uint32_t bytesPerPixel, uint32_t width, int32_t outWidth,
                             int32_t outHeight, bool centre) {
  std::vector<Bytes> out;
  const int64_t height = static_cast<int64_t>(rows.size());
  for (int32_t k = 0; k < outHeight; ++k) {
    const Bytes& line = rows[centre ? CentreSample(k, height, outHeight) : k * height / outHeight];
    Bytes row;
    for (int32_t i = 0; i < outWidth; ++i) {
      const int64_t x = centre ? CentreSample(i, width, outWidth) : i * int64_t{width} / outWidth;
      row.insert(row.end(), line.begin() + x * bytesPerPixel, line.begin() + (x + 1) * bytesPerPixel);
    }
    out.push_back(row);
  }
  return out;
}

void UseStretch(RawHost& host, void (*stretch)(const void*, void*, int32_t, int32_t, uint16_t)) {
  // Copied bytewise because the block is raw memory with the function pointer at a fixed offset. A
  // null pointer is a valid value here and means the host offers no stretch.
  memcpy(host.block() + kStretch, &stretch, sizeof(stretch));
}

}  // namespace

TEST(HostDelivery, EveryTypeAndSizeInAllThreeModes) {
  // With 64-pixel tiles, 65 x 65 needs four tiles, three of them only one pixel wide or high, and
  // 130 x 70 needs three across and two down.
  const uint32_t sizes[][2] = {{1, 1}, {63, 63}, {64, 64}, {65, 65}, {100, 37}, {130, 70}};
  for (uint32_t type = 0; type < 6; ++type) {
    for (Encoding encoding : {Encoding::kRaw, Encoding::kRle}) {
      for (const auto& size : sizes) {
        const uint32_t w = size[0];
        const uint32_t h = size[1];
        SCOPED_TRACE(std::string(TypeName(type)) + (encoding == Encoding::kRle ? " RLE " : " raw ") +
                     std::to_string(w) + "x" + std::to_string(h));
        const Fixture f = MakeFixture(type, w, h, encoding);
        RawHost host(f.file);
        for (int32_t object = 1; object <= 4; ++object) {
          SCOPED_TRACE("object " + std::to_string(object));
          const std::vector<Bytes> rows = ExpectedRows(f, object);
          ASSERT_EQ(host.Describe(object), 1) << host.I32(kErrorCode);
          const int32_t bits = host.I32(kBitsPerPixel);
          const uint32_t bytesPerPixel = static_cast<uint32_t>(bits / 8);
          // Checked before any delivery, because the windows and row sizes below are computed from
          // it.
          ASSERT_EQ(bytesPerPixel, rows[0].size() / w);

          // An all-zero rectangle asks for the whole object.
          ASSERT_EQ(Deliver(host, object, 0, 0, 0, 0, 0), 1) << host.I32(kErrorCode);
          ExpectRowCalls(host, rows, static_cast<int32_t>(w), static_cast<int32_t>(bytesPerPixel * w));

          // A 1 x 1 layer has no region to ask for, since a rectangle of one column or one line
          // counts as empty.
          if (w >= 2 && h >= 2) {
            const int32_t left = static_cast<int32_t>(w / 3);
            const int32_t top = static_cast<int32_t>(h / 4);
            const int32_t right = static_cast<int32_t>(w - 1);
            const int32_t bottom = static_cast<int32_t>(h - 1 - h / 5);
            ASSERT_EQ(Deliver(host, object, left, top, right, bottom, 0), 1) << host.I32(kErrorCode);
            ExpectRowCalls(host, Window(rows, bytesPerPixel, left, top, right, bottom), right - left + 1,
                           static_cast<int32_t>(bytesPerPixel) * (right - left + 1));
          }

          // Reduced across and enlarged down; the rectangle's position plays no part.
          const int32_t outWidth = static_cast<int32_t>(w / 2 + 2);
          // Thanks to the additions even a 1 x 1 layer asks for 2 x 4. A side of one would make
          // the rectangle empty and deliver the object unstretched.
          const int32_t outHeight = static_cast<int32_t>(h + 3);
          ASSERT_EQ(Deliver(host, object, 5, 7, 5 + outWidth - 1, 7 + outHeight - 1, kStretchFlag), 1)
              << host.I32(kErrorCode);
          // Objects of one constant value: the composite, and the transparency of a layer whose
          // odd pixel size means it has no alpha.
          const bool blank = object == 1 || (object == 3 && BytesOfType(type) % 2 == 1);
          // Blank rows are made at output size and give their length in bytes: 24 bits and 52
          // columns make 156. For resampled rows the argument is bits times source width, not
          // divided by 8: 24 bits and 100 columns make 2400.
          const int32_t rowBytes = blank ? bits * outWidth / 8 : bits * static_cast<int32_t>(w);
          ExpectRowCalls(host, Stretched(rows, bytesPerPixel, w, outWidth, outHeight, false), outWidth, rowBytes);
        }
      }
    }
  }
}

// A layer wide enough that its bands are decoded ahead by worker threads: the
// same rows, reads, seeks and stretch calls as on the caller's thread alone,
// every callback on the thread that called FilterEntry.
TEST(HostDelivery, WorkerThreadsChangeNothingTheHostSees) {
  constexpr uint32_t kCallerThreadOnly = 0x10000;
  // That is 47 tiles across and 5 bands down.
  const uint32_t w = 3000, h = 300;
  const Fixture f = MakeFixture(1, w, h, Encoding::kRle);
  RawHost host(f.file);
  const std::thread::id caller = std::this_thread::get_id();
  int foreignCalls = 0;
  host.inCallback = [&](RawHost&) { foreignCalls += std::this_thread::get_id() == caller ? 0 : 1; };
  const struct {
    const char* what;
    int32_t left, top, right, bottom;
    uint32_t flags;
  } modes[] = {{"whole", 0, 0, 0, 0, 0},
               {"region", 100, 70, 2900, 250, 0},
               {"stretched", 0, 0, 999, 149, kStretchFlag},
               {"stretched to a few lines", 0, 0, 1499, 3, kStretchFlag}};
  for (int32_t object : {2, 3}) {
    const std::vector<Bytes> rows = ExpectedRows(f, object);
    for (const auto& mode : modes) {
      SCOPED_TRACE(std::string(mode.what) + " of object " + std::to_string(object));
      ASSERT_EQ(host.Describe(object), 1) << host.I32(kErrorCode);
      const int32_t bytesPerPixel = host.I32(kBitsPerPixel) / 8;
      std::vector<RowCall> seen[2];
      int reads[2], seeks[2];
      std::vector<StretchCall> stretches[2];
      // Run 0 lets the filter use worker threads and run 1 sets the flag that forbids them. The
      // results are stored under the run's number and compared afterwards.
      for (int alone = 0; alone < 2; ++alone) {
        // Each run starts from a released document and a new describe; otherwise the second could
        // profit from what the first had loaded, and the read and seek counts would not be
        // comparable.
        ASSERT_EQ(host.Entry(kSelectRelease), 1);
        ASSERT_EQ(host.Describe(object), 1) << host.I32(kErrorCode);
        host.ClearLogs();
        // Reset after the describe, so that the counts cover the delivery alone.
        host.reads = host.seeks = 0;
        const uint32_t flags = mode.flags | (alone ? kCallerThreadOnly : 0);
        ASSERT_EQ(Deliver(host, object, mode.left, mode.top, mode.right, mode.bottom, flags), 1) << host.I32(kErrorCode);
        seen[alone] = host.RowCalls();
        reads[alone] = host.reads;
        seeks[alone] = host.seeks;
        stretches[alone] = host.stretches;
      }
      // Must hold before the loop, which indexes both lists with the same number.
      ASSERT_EQ(seen[0].size(), seen[1].size());
      for (size_t i = 0; i < seen[0].size(); ++i) {
        ASSERT_EQ(seen[0][i].bytes, seen[1][i].bytes) << "row call " << i;
        ASSERT_EQ(seen[0][i].row, seen[1][i].row) << "row call " << i;
        ASSERT_EQ(seen[0][i].percent, seen[1][i].percent) << "row call " << i;
      }
      EXPECT_EQ(reads[0], reads[1]);
      EXPECT_EQ(seeks[0], seeks[1]);
      ASSERT_EQ(stretches[0].size(), stretches[1].size());
      for (size_t i = 0; i < stretches[0].size(); ++i) {
        ASSERT_EQ(stretches[0][i].srcCount, stretches[1][i].srcCount) << "stretch call " << i;
        ASSERT_EQ(stretches[0][i].dstCount, stretches[1][i].dstCount) << "stretch call " << i;
        ASSERT_EQ(stretches[0][i].bits, stretches[1][i].bits) << "stretch call " << i;
      }
      // The host's log still holds the second run, and the comparison above ties the first run to
      // it. The stretched modes are compared only between the two runs.
      if (mode.flags == 0 && mode.right == 0) {
        // And the rows are the layer's own.
        ExpectRowCalls(host, rows, static_cast<int32_t>(w), bytesPerPixel * static_cast<int32_t>(w));
      } else if (mode.flags == 0) {
        ExpectRowCalls(host, Window(rows, static_cast<uint32_t>(bytesPerPixel), mode.left, mode.top, mode.right, mode.bottom),
                       mode.right - mode.left + 1, bytesPerPixel * (mode.right - mode.left + 1));
      }
    }
  }
  EXPECT_EQ(foreignCalls, 0);
}

#if defined(__linux__)
namespace {
// Threads of this process now, as the kernel lists them.
size_t ThreadsOfThisProcess() {
  // The kernel keeps one directory per thread there, and the test on the first character leaves
  // out the "." and ".." entries. If the directory cannot be opened the result is 0.
  size_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(tasks);
  }
  return count;
}
}  // namespace

// The flag's promise: no thread beside the caller's, not while the tiles load
// nor while rows are delivered. Without it, the same layer has threads beside.
TEST(HostDelivery, CallerThreadOnlyRunsNoThreadBesideTheCaller) {
  constexpr uint32_t kCallerThreadOnly = 0x10000;
  cpu_set_t usable;
  // Asks for the processors this thread may run on, not those installed. With a single one the
  // check for extra threads at the end could not succeed, so the test is skipped.
  if (sched_getaffinity(0, sizeof(usable), &usable) != 0 || CPU_COUNT(&usable) < 2) {
    GTEST_SKIP() << "one processor to run on: no thread is started anyway";
  }
  const Fixture f = MakeFixture(1, 3000, 300, Encoding::kRle);
  RawHost host(f.file);
  size_t most = 0;
  // Threads may live for only part of a delivery, so the count is taken at each callback and the
  // highest is kept.
  host.inCallback = [&](RawHost&) { most = std::max(most, ThreadsOfThisProcess()); };
  // The baseline is measured rather than assumed to be 1, since the process may have other threads
  // of its own.
  const size_t before = ThreadsOfThisProcess();
  // The run without workers goes first, so that no thread left from the other run can be counted
  // in it.
  for (uint32_t flags : {kCallerThreadOnly, 0u}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(host.Entry(kSelectRelease), 1);
    ASSERT_EQ(host.Describe(2), 1) << host.I32(kErrorCode);
    // Reset after the describe, so that only callbacks during the delivery count.
    most = 0;
    ASSERT_EQ(Deliver(host, 2, 0, 0, 0, 0, flags), 1) << host.I32(kErrorCode);
    if (flags != 0) {
      EXPECT_EQ(most, before);
    } else {
      EXPECT_GT(most, before);
    }
  }
}
#endif

TEST(HostDelivery, ARectOfOneColumnOrOneLineIsEmptyAndDeliversTheWholeObject) {
  const Fixture f = MakeFixture(1, 20, 10, Encoding::kRle);
  RawHost host(f.file);
  const std::vector<Bytes> rows = ExpectedRows(f, 2);
  for (uint32_t flags : {0u, kStretchFlag}) {
    // Left equals right here, and top equals bottom in the second request. Either makes the
    // rectangle empty, even with the stretch flag, and the rows come unstretched with 3 x 20 = 60
    // bytes rather than the 480 of a resampled row.
    ASSERT_EQ(Deliver(host, 2, 3, 2, 3, 8, flags), 1);
    ExpectRowCalls(host, rows, 20, 60);
    ASSERT_EQ(Deliver(host, 2, 3, 2, 9, 2, flags), 1);
    ExpectRowCalls(host, rows, 20, 60);
  }
}

TEST(HostDelivery, RefusalsEndTheImportInEveryMode) {
  const Fixture f = MakeFixture(1, 70, 12, Encoding::kRle);
  struct Mode {
    const char* name;
    int32_t left, top, right, bottom;
    uint32_t flags;
  };
  // Each mode yields at least three rows (12, 8 and 21), so the third row call exists to be
  // refused.
  const Mode modes[] = {{"whole", 0, 0, 0, 0, 0}, {"region", 2, 2, 40, 9, 0}, {"stretched", 0, 0, 30, 20, kStretchFlag}};
  for (const Mode& m : modes) {
    for (int32_t object : {1, 2, 3}) {
      for (bool atStart : {true, false}) {
        for (bool hostCode : {false, true}) {
          SCOPED_TRACE(std::string(m.name) + " object " + std::to_string(object) + (atStart ? " start" : " third") +
                       (hostCode ? " 14" : " 5"));
          // Every combination gets a new host, since the refusal settings stay in force and the
          // import has ended.
          RawHost host(f.file);
          ASSERT_EQ(host.Describe(object), 1);
          host.refuseStart = atStart;
          // Row calls count from 0, so 2 refuses the third, and -1 refuses none.
          host.refuseRowCall = atStart ? -1 : 2;
          host.storeHostCode = hostCode;
          EXPECT_EQ(Deliver(host, object, m.left, m.top, m.right, m.bottom, m.flags), 0);
          // A code the host stored itself must survive; when it stored none, the filter reports 5.
          EXPECT_EQ(host.I32(kErrorCode), hostCode ? 14 : 5);
          // The refused call is logged as well, which gives three and not two, and no more may
          // follow it.
          EXPECT_EQ(host.RowCalls().size(), atStart ? 0u : 3u);
          if (atStart) {
            // A delivery refused at its start must end before it reads or seeks in the file.
            EXPECT_EQ(host.reads + host.seeks, 0);
          }
        }
      }
    }
  }
}

TEST(HostDelivery, AStretchOfOurOwnThatMeetsTheContractOrNoneAtAll) {
  // Centre sampling: a different map from the block's default, still
  // non-decreasing. Without a stretch the filter resamples by the same rule.
  using StretchFn = void (*)(const void*, void*, int32_t, int32_t, uint16_t);
  // Both cases are held to the same centre-sampled rows, so the filter's own resampling has to
  // agree with CentreStretch exactly.
  for (StretchFn stretch : {StretchFn{CentreStretch}, StretchFn{nullptr}}) {
  for (uint32_t type : {0u, 3u, 5u}) {
    SCOPED_TRACE(std::string(TypeName(type)) + (stretch == nullptr ? ", no stretch" : ", the host's"));
    const Fixture f = MakeFixture(type, 100, 37, Encoding::kRle);
    RawHost host(f.file);
    UseStretch(host, stretch);
    for (int32_t object : {2, 3, 4}) {
      const std::vector<Bytes> rows = ExpectedRows(f, object);
      const uint32_t bytesPerPixel = static_cast<uint32_t>(rows[0].size() / 100);
      // From 100 x 37, the first size reduces both directions and the second enlarges both.
      for (const auto& out : {std::pair<int32_t, int32_t>{33, 12}, {250, 80}}) {
        ASSERT_EQ(Deliver(host, object, 0, 0, out.first - 1, out.second - 1, kStretchFlag), 1);
        // The transparency of an RGB layer is blank: output-sized rows, no stretch.
        const bool blank = object == 3 && type == 0;
        // Blank rows have one byte per output column, while the others give bits times the source
        // width of 100. The bits are read from the block after the delivery, as this test makes no
        // Describe call.
        ExpectRowCalls(host, Stretched(rows, bytesPerPixel, 100, out.first, out.second, true), out.first,
                       blank ? out.first : host.I32(kBitsPerPixel) * 100);
      }
    }
  }
  }
}

namespace {

// A hostile host: line maps from this table, lines stretched by the contract.
std::vector<int32_t> gLineMap;
// Kept outside the function, like the map, because a plain function pointer cannot carry state.
// The test resets both for each case.
int gLineStretches = 0;

// Tells the two uses apart by element size: 32 bits means line numbers, anything else pixels. This
// works only while the tested object does not have 32-bit pixels.
void HostileStretch(const void* src, void* dst, int32_t srcCount, int32_t dstCount, uint16_t bits) {
  if (bits != 32) {
    ++gLineStretches;
    CentreStretch(src, dst, srcCount, dstCount, bits);
    return;
  }
  for (int32_t i = 0; i < dstCount; ++i) {
    // The source numbers are ignored and the table is written in their place. Output lines beyond
    // the end of the table get 0.
    const int32_t entry = static_cast<size_t>(i) < gLineMap.size() ? gLineMap[i] : 0;
    memcpy(static_cast<uint8_t*>(dst) + 4 * i, &entry, 4);
  }
}

}  // namespace

TEST(HostDelivery, AHostileLineMapEndsTheRowsAndTheImportSucceeds) {
  // Grey pixels have 8 bits, so HostileStretch cannot take a pixel line for the line map.
  const Fixture f = MakeFixture(2, 10, 6, Encoding::kRaw);
  const std::vector<Bytes> rows = ExpectedRows(f, 2);
  const struct {
    const char* name;
    std::vector<int32_t> map;
    size_t delivered;
    int lines;  // source lines resampled: those the rows delivered show
  } cases[] = {
      {"decreasing", {0, 1, 3, 2, 4, 5}, 3, 3},
      {"repeats then goes back", {1, 1, 0, 2, 3, 4}, 2, 1},
      {"beyond the last line", {0, 2, 6, 5, 5, 5}, 2, 2},
      {"negative", {-5, 0, 1, 2, 3, 4}, 0, 0},
      {"very large", {0, 0x7FFFFFFF, 1, 2, 3, 4}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gLineMap = c.map;
    gLineStretches = 0;
    RawHost host(f.file);
    UseStretch(host, HostileStretch);
    // The rectangle is the object's own size, so each column maps to itself: (2i + 1) x 10 / 20 is
    // i. Delivered rows can therefore be compared with the unstretched ones. The call returns 1
    // even when the map allows no row at all.
    EXPECT_EQ(Deliver(host, 2, 0, 0, 9, 5, kStretchFlag), 1);
    const auto calls = host.RowCalls();
    ASSERT_EQ(calls.size(), c.delivered);
    for (size_t k = 0; k < calls.size(); ++k) {
      // Numbering still starts from the full output height of 6, however few rows arrive.
      EXPECT_EQ(calls[k].row, static_cast<int32_t>(5 - k));
      EXPECT_EQ(Bytes(calls[k].bytes.begin(), calls[k].bytes.begin() + 10), rows[c.map[k]]) << k;
    }
    // No line is resampled once the map names none ahead.
    EXPECT_EQ(gLineStretches, c.lines);
  }
  // Empties the global table so that its entries do not outlive this test.
  gLineMap.clear();
}
