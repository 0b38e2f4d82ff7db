// SPDX-License-Identifier: MIT
#include "xcf/compressed_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/compressors.h"
#include "tests/support/sample_files.h"

namespace {

using Data = std::vector<uint8_t>;

// Bytes that differ from offset to offset (so a byte from the wrong place
// shows) with runs among them (so the compressors have something to do).
Data Pattern(size_t size) {
  Data out(size);
  uint32_t state = 12345;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    out[i] = (i / 4096) % 3 == 0 ? static_cast<uint8_t>(i / 4096) : static_cast<uint8_t>(state >> 24);
  }
  return out;
}

// The compressors the tests of whole files use, each checked for success
// (their result is empty only when the library failed).
Data Gzip(const Data& in, int level = 6) {
  Data out = xcf_test::GzipOf(in, level);
  EXPECT_FALSE(out.empty()) << "zlib failed";
  return out;
}

Data Bzip2(const Data& in, int blockSize = 9) {
  Data out = xcf_test::Bzip2Of(in, blockSize);
  EXPECT_FALSE(out.empty()) << "libbz2 failed";
  return out;
}

Data Xz(const Data& in, uint32_t preset = 1) {
  Data out = xcf_test::XzOf(in, preset);
  EXPECT_FALSE(out.empty()) << "liblzma failed";
  return out;
}

Data Compress(Compression kind, const Data& in) {
  switch (kind) {
    case Compression::kGzip:
      return Gzip(in);
    case Compression::kBzip2:
      return Bzip2(in);
    case Compression::kXz:
      return Xz(in);
    case Compression::kNone:
      break;
  }
  return in;
}

Data Join(std::initializer_list<Data> parts) {
  Data out;
  for (const Data& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const char* Name(Compression kind) {
  switch (kind) {
    case Compression::kGzip:
      return "gzip";
    case Compression::kBzip2:
      return "bzip2";
    case Compression::kXz:
      return "xz";
    case Compression::kNone:
      break;
  }
  return "none";
}

const char* Name(DecompressResult result) {
  switch (result) {
    case DecompressResult::kOk:
      return "ok";
    case DecompressResult::kNoMemory:
      return "no memory";
    case DecompressResult::kTruncated:
      return "truncated";
    case DecompressResult::kCorrupt:
      return "corrupt";
  }
  return "?";
}

constexpr Compression kFormats[] = {Compression::kGzip, Compression::kBzip2, Compression::kXz};

// The compressed file as a host serves it: in pieces of varying size (never
// more than `maxPiece`, so that reads end at odd places), counting what it
// delivered. At `failAt` the read fails with -1 instead of delivering.
struct Reader {
  const Data* file;
  size_t position = 0;
  int32_t maxPiece = INT32_MAX;
  size_t failAt = SIZE_MAX;
  int64_t delivered = 0;
  int32_t calls = 0;

  static int32_t Read(void* context, void* dst, int32_t count) {
    Reader* self = static_cast<Reader*>(context);
    ++self->calls;
    if (self->position >= self->failAt) return -1;
    const size_t available = self->file->size() - self->position;
    const int32_t piece = std::min(self->maxPiece, 1 + (self->calls * 7919) % self->maxPiece);
    size_t n = std::min({static_cast<size_t>(count), available, static_cast<size_t>(piece)});
    n = std::min(n, self->failAt - self->position);
    memcpy(dst, self->file->data() + self->position, n);
    self->position += n;
    self->delivered += static_cast<int64_t>(n);
    return static_cast<int32_t>(n);
  }
};

// A decompression and what came of it; frees the result.
struct Outcome {
  DecompressResult result = DecompressResult::kCorrupt;
  DecompressedFile file{};
  Reader reader{};

  Outcome(Compression kind, const Data& compressed, DecompressLimits limits = {}, int32_t maxPiece = INT32_MAX,
          size_t failAt = SIZE_MAX) {
    reader.file = &compressed;
    reader.maxPiece = maxPiece;
    reader.failAt = failAt;
    result = Decompress(kind, &reader, Reader::Read, limits, &file);
  }
  ~Outcome() { FreeDecompressed(&file); }

  Data Bytes() {
    Data out(static_cast<size_t>(file.size));
    MemorySource source{&file, 0};
    EXPECT_EQ(MemoryRead(&source, out.data(), static_cast<int32_t>(out.size())), static_cast<int32_t>(out.size()));
    return out;
  }
};

TEST(CompressionMagic, NamesTheFormatFromTheFirstBytes) {
  struct Case {
    std::vector<uint8_t> bytes;
    Compression expected;
  } cases[] = {
      {{0x1f, 0x8b}, Compression::kGzip},
      {{0x1f, 0x8b, 0x08, 0x00}, Compression::kGzip},
      {{'B', 'Z', 'h', '1'}, Compression::kBzip2},
      {{'B', 'Z', 'h', '9', '1', 'A'}, Compression::kBzip2},
      {{'B', 'Z', 'h', '0'}, Compression::kNone},  // no block size 0
      {{'B', 'Z', 'h', ':'}, Compression::kNone},
      {{'B', 'Z', 'h'}, Compression::kNone},  // too few to tell
      {{0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00}, Compression::kXz},
      {{0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x01}, Compression::kNone},
      {{0xfd, 0x37, 0x7a, 0x58, 0x5a}, Compression::kNone},
      {{0x1f}, Compression::kNone},
      {{0x1f, 0x9d}, Compression::kNone},  // compress(1), which GIMP does not open
      {{'g', 'i', 'm', 'p', ' ', 'x', 'c', 'f'}, Compression::kNone},
      {{}, Compression::kNone},
  };
  for (const Case& c : cases) {
    const std::string bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(DetectCompression(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.expected)
        << "bytes \"" << bytes << "\"";
  }
  const uint8_t gzip[] = {0x1f, 0x8b};
  EXPECT_EQ(DetectCompression(gzip, 1), Compression::kNone) << "only the bytes counted are looked at";
  EXPECT_EQ(DetectCompression(nullptr, 6), Compression::kNone);
}

TEST(Decompress, EachFormatRoundTripsWhateverTheSizeAgainstTheChunks) {
  const size_t sizes[] = {0, 1, 1000, kDecompressedChunkBytes,
                          2 * kDecompressedChunkBytes + kDecompressedChunkBytes / 2 + 3};
  for (Compression kind : kFormats) {
    for (size_t size : sizes) {
      SCOPED_TRACE(std::string(Name(kind)) + ", " + std::to_string(size) + " bytes");
      const Data original = Pattern(size);
      const Data compressed = Compress(kind, original);
      // Host reads of odd sizes, so that every decoder's input ends at odd places.
      Outcome outcome(kind, compressed, {}, 5000);
      ASSERT_EQ(outcome.result, DecompressResult::kOk) << Name(outcome.result);
      EXPECT_EQ(outcome.file.size, static_cast<int64_t>(size));
      EXPECT_TRUE(outcome.Bytes() == original);
      // No chunk more than the bytes need.
      const int64_t needed = (static_cast<int64_t>(size) + kDecompressedChunkBytes - 1) / kDecompressedChunkBytes;
      EXPECT_EQ(outcome.file.chunkCount, needed);
      EXPECT_EQ(outcome.reader.delivered, static_cast<int64_t>(compressed.size())) << "the whole file is read";
    }
  }
}

// samples/demo.xcf as GIMP 2.10.34 saves it compressed (gimp-file-save to
// demo.xcf.gz, .bz2 and .xz); its plain save is byte for byte the sample.
TEST(Decompress, GimpsOwnCompressedSavesGiveTheXcfGimpWrites) {
  const Data xcf = xcf_test::ReadFileBytes(std::string(XCF_SAMPLES_DIR) + "/demo.xcf");
  ASSERT_FALSE(xcf.empty());
  std::string folder = __FILE__;
  folder = folder.substr(0, folder.find_last_of('/')) + "/compressed/";
  const struct {
    const char* name;
    Compression kind;
  } saves[] = {
      {"demo.xcf.gz", Compression::kGzip}, {"demo.xcf.bz2", Compression::kBzip2}, {"demo.xcf.xz", Compression::kXz}};
  for (const auto& save : saves) {
    SCOPED_TRACE(save.name);
    const Data file = xcf_test::ReadFileBytes(folder + save.name);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(DetectCompression(file.data(), kCompressionMagicBytes), save.kind);
    Outcome outcome(save.kind, file);
    ASSERT_EQ(outcome.result, DecompressResult::kOk) << Name(outcome.result);
    EXPECT_TRUE(outcome.Bytes() == xcf);
  }
}

TEST(Decompress, ConcatenationsReadAsTheToolsReadThem) {
  const Data a = Pattern(70000);
  const Data b = Pattern(3000);
  const Data padding(8, 0);
  struct Case {
    Compression kind;
    Data file;
  } cases[] = {
      {Compression::kGzip, Join({Gzip(a), Gzip(b)})},
      {Compression::kGzip, Join({Gzip(a), Gzip({}), Gzip(b)})},
      {Compression::kBzip2, Join({Bzip2(a), Bzip2(b, 1)})},
      {Compression::kXz, Join({Xz(a), Xz(b)})},
      {Compression::kXz, Join({Xz(a), padding, Xz(b), padding})},  // stream padding: multiples of 4 zero bytes
  };
  const Data expected = Join({a, b});
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.kind));
    Outcome outcome(c.kind, c.file, {}, 4099);
    ASSERT_EQ(outcome.result, DecompressResult::kOk) << Name(outcome.result);
    EXPECT_TRUE(outcome.Bytes() == expected);
  }
}

TEST(Decompress, BytesAfterTheLastMemberThatStartNoOtherAreRefused) {
  const Data content = Pattern(5000);
  const Data garbage = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'e', 'm', 'b', 'e', 'r'};
  const Data zeros(16, 0);
  const Data member = Gzip(content);
  const Data memberStart(member.begin(), member.begin() + 12);
  struct Case {
    Compression kind;
    Data file;
    DecompressResult expected;
  } cases[] = {
      {Compression::kGzip, Join({Gzip(content), garbage}), DecompressResult::kCorrupt},
      {Compression::kGzip, Join({Gzip(content), zeros}), DecompressResult::kCorrupt},
      {Compression::kBzip2, Join({Bzip2(content), garbage}), DecompressResult::kCorrupt},
      {Compression::kXz, Join({Xz(content), garbage}), DecompressResult::kCorrupt},
      {Compression::kXz, Join({Xz(content), Data(3, 0)}), DecompressResult::kCorrupt},  // padding not a multiple of 4
      // The start of another member that ends there is a member cut short.
      {Compression::kGzip, Join({member, memberStart}), DecompressResult::kTruncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.kind));
    Outcome outcome(c.kind, c.file);
    EXPECT_EQ(outcome.result, c.expected) << Name(outcome.result);
    EXPECT_EQ(outcome.file.size, 0) << "nothing is kept from a refused file";
    EXPECT_EQ(outcome.file.chunks, nullptr);
  }
}

TEST(Decompress, AFileCutShortIsTruncatedWhereverItEnds) {
  const Data content = Pattern(300000);
  for (Compression kind : kFormats) {
    const Data compressed = Compress(kind, content);
    const size_t cuts[] = {
        6, 20, compressed.size() / 3, compressed.size() / 2, compressed.size() - 4, compressed.size() - 1};
    for (size_t cut : cuts) {
      SCOPED_TRACE(std::string(Name(kind)) + " cut at " + std::to_string(cut) + " of " +
                   std::to_string(compressed.size()));
      const Data shortFile(compressed.begin(), compressed.begin() + static_cast<std::ptrdiff_t>(cut));
      Outcome ended(kind, shortFile);
      EXPECT_EQ(ended.result, DecompressResult::kTruncated) << Name(ended.result);
      EXPECT_EQ(ended.file.chunks, nullptr);
      // A host whose read fails there instead of ending: the same.
      Outcome failed(kind, compressed, {}, INT32_MAX, cut);
      EXPECT_EQ(failed.result, DecompressResult::kTruncated) << Name(failed.result);
      EXPECT_EQ(failed.reader.calls, ended.reader.calls) << "a failed read is not retried";
    }
  }
}

TEST(Decompress, DamagedDataIsCorrupt) {
  const Data content = Pattern(300000);
  for (Compression kind : kFormats) {
    const Data compressed = Compress(kind, content);
    // A byte in the middle of the data, and one in the check at the end.
    const size_t places[] = {compressed.size() / 2, compressed.size() - (kind == Compression::kXz ? 30 : 2)};
    for (size_t at : places) {
      SCOPED_TRACE(std::string(Name(kind)) + " byte " + std::to_string(at) + " of " +
                   std::to_string(compressed.size()));
      Data damaged = compressed;
      damaged[at] ^= 0x55;
      Outcome outcome(kind, damaged);
      EXPECT_EQ(outcome.result, DecompressResult::kCorrupt) << Name(outcome.result);
      EXPECT_EQ(outcome.file.chunks, nullptr);
    }
  }
  Outcome none(Compression::kNone, content);
  EXPECT_EQ(none.result, DecompressResult::kCorrupt) << "no format, nothing to decompress";
  EXPECT_EQ(none.reader.calls, 0);
}

TEST(Decompress, AFileOfExactlyTheLimitFitsAndOneByteMoreIsNoMemory) {
  const Data content = Pattern(kDecompressedChunkBytes + 100);
  const int64_t size = static_cast<int64_t>(content.size());
  for (Compression kind : kFormats) {
    SCOPED_TRACE(Name(kind));
    const Data compressed = Compress(kind, content);
    Outcome fits(kind, compressed, {size, kDefaultXzDecoderMemory});
    ASSERT_EQ(fits.result, DecompressResult::kOk) << Name(fits.result);
    EXPECT_TRUE(fits.Bytes() == content);
    Outcome beyond(kind, compressed, {size - 1, kDefaultXzDecoderMemory});
    EXPECT_EQ(beyond.result, DecompressResult::kNoMemory) << Name(beyond.result);
    EXPECT_EQ(beyond.file.chunks, nullptr);
    Outcome nothing(kind, compressed, {0, kDefaultXzDecoderMemory});
    EXPECT_EQ(nothing.result, DecompressResult::kNoMemory) << Name(nothing.result);
  }
  // A limit above what 32-bit offsets name is taken as the largest they do.
  Outcome wide(Compression::kGzip, Gzip(Pattern(10)), {int64_t{1} << 40, kDefaultXzDecoderMemory});
  ASSERT_EQ(wide.result, DecompressResult::kOk);
  EXPECT_EQ(wide.file.chunkSlots, (kMaximumDecompressedLimit + 1) / kDecompressedChunkBytes);
}

// Members of 1 MiB of zeros (each 1 KB of gzip or less) repeated to 2 GiB,
// beyond what 32-bit offsets name, in a file of at most 2 MB: the decoder
// stops once the limit is passed, having read hardly any of it, and holds no
// more than the limit and one chunk meanwhile (its chunk slots end there).
TEST(Decompress, ADecompressionBombIsNoMemoryAfterReadingLittleOfIt) {
  const Data zeros(kDecompressedChunkBytes, 0);
  for (Compression kind : kFormats) {
    SCOPED_TRACE(Name(kind));
    const Data member = kind == Compression::kGzip    ? Gzip(zeros, 9)
                        : kind == Compression::kBzip2 ? Bzip2(zeros)
                                                      : Xz(zeros);
    Data bomb;
    for (int i = 0; i < 2048; ++i) bomb.insert(bomb.end(), member.begin(), member.end());
    const int64_t limit = 4 * int64_t{kDecompressedChunkBytes};
    Outcome outcome(kind, bomb, {limit, kDefaultXzDecoderMemory});
    EXPECT_EQ(outcome.result, DecompressResult::kNoMemory) << Name(outcome.result);
    EXPECT_EQ(outcome.file.chunks, nullptr);
    // Five members give the limit and a byte more; the host's reads come a buffer-full at a time.
    EXPECT_LE(outcome.reader.delivered, static_cast<int64_t>(5 * member.size()) + (64 << 10))
        << "of " << bomb.size() << " bytes";
  }
}

TEST(Decompress, AnXzStreamAskingTheDecoderForMoreMemoryThanAllowedIsNoMemory) {
  // Preset 6: an 8 MiB dictionary, about 9 MiB for the decoder.
  const Data compressed = Xz(Pattern(100000), 6);
  Outcome tight(Compression::kXz, compressed, {kDefaultDecompressedLimit, 1 << 20});
  EXPECT_EQ(tight.result, DecompressResult::kNoMemory) << Name(tight.result);
  EXPECT_EQ(tight.reader.calls, 1) << "refused from the headers, in the first buffer-full";
  Outcome roomy(Compression::kXz, compressed, {kDefaultDecompressedLimit, 16 << 20});
  EXPECT_EQ(roomy.result, DecompressResult::kOk) << Name(roomy.result);
}

// A decompressed file over three chunks and a bit, read as the host's file is.
class MemorySourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    content_ = Pattern(3 * kDecompressedChunkBytes + 4321);
    compressed_ = Gzip(content_, 1);
    Reader reader{&compressed_};
    ASSERT_EQ(Decompress(Compression::kGzip, &reader, Reader::Read, {}, &file_), DecompressResult::kOk);
    ASSERT_EQ(file_.chunkCount, 4);
  }
  void TearDown() override { FreeDecompressed(&file_); }

  // Reads `count` at the source's position and checks them against the content.
  void ExpectRead(MemorySource* source, int32_t count, int32_t expectedCount) {
    const int64_t from = source->position;
    std::vector<uint8_t> got(static_cast<size_t>(std::max(count, 1)), 0xee);
    ASSERT_EQ(MemoryRead(source, got.data(), count), expectedCount) << "at " << from;
    EXPECT_EQ(source->position, from + expectedCount);
    if (expectedCount > 0) {
      EXPECT_EQ(memcmp(got.data(), content_.data() + from, static_cast<size_t>(expectedCount)), 0) << "at " << from;
    }
  }

  Data content_, compressed_;
  DecompressedFile file_{};
};

TEST_F(MemorySourceTest, ReadsAcrossChunkBoundariesAsTheContentIs) {
  const int64_t chunk = kDecompressedChunkBytes;
  const int32_t size = static_cast<int32_t>(content_.size());
  struct Case {
    int64_t at;
    int32_t count, expected;
  } cases[] = {
      {0, 16, 16},
      {chunk - 1, 2, 2},  // the last byte of one chunk and the first of the next
      {chunk - 5, static_cast<int32_t>(chunk) + 10, static_cast<int32_t>(chunk) + 10},  // over a whole chunk
      {chunk, 1, 1},
      {0, size, size},       // the whole file in one read
      {size - 10, 100, 10},  // past the end: what is there
      {size, 100, 0},
      {size + 5000, 100, 0},  // beyond the end
      {10, 0, 0},
      {10, -4, 0},
  };
  for (const Case& c : cases) {
    MemorySource source{&file_, c.at};
    ExpectRead(&source, c.count, c.expected);
  }
}

TEST_F(MemorySourceTest, SeeksAsTheHostSeeks) {
  MemorySource source{&file_, 0};
  const int32_t chunk = kDecompressedChunkBytes;
  EXPECT_EQ(MemorySeek(&source, chunk - 3, 0), chunk - 3);
  ExpectRead(&source, 6, 6);
  EXPECT_EQ(MemorySeek(&source, 0, 1), chunk + 3) << "offset 0 from the position tells it";
  EXPECT_EQ(MemorySeek(&source, -(chunk + 1), 1), 2);
  ExpectRead(&source, 4, 4);
  EXPECT_EQ(MemorySeek(&source, 2 * chunk, 1), 2 * chunk + 6);
  ExpectRead(&source, chunk, chunk);
  // Beyond the end is a position, where reads give nothing.
  EXPECT_EQ(MemorySeek(&source, INT32_MAX, 0), INT32_MAX);
  ExpectRead(&source, 8, 0);
  // Below 0, beyond INT32_MAX, or another origin: -1, and the position stays.
  EXPECT_EQ(MemorySeek(&source, 1, 1), -1);
  EXPECT_EQ(MemorySeek(&source, 100, 0), 100);
  EXPECT_EQ(MemorySeek(&source, -101, 1), -1);
  EXPECT_EQ(MemorySeek(&source, -1, 0), -1);
  EXPECT_EQ(MemorySeek(&source, 0, 2), -1);
  EXPECT_EQ(source.position, 100);
  ExpectRead(&source, 3, 3);
}

}  // namespace
