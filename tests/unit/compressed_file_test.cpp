// SPDX-License-Identifier: MIT
// Compressed XCF files through the whole filter: a gzip, bzip2 or xz copy of
// every sample imports exactly as the sample, every later request reads the
// decompressed copy instead of the host's file, and the ways a compressed file
// fails end with their codes.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "filter/host_codes.h"
#include "filter/host_file.h"
#include "filter/teardown.h"
#include "tests/support/compressors.h"
#include "tests/support/sample_files.h"
#include "tests/unit/description.h"

namespace {

using xcf_test::Pack;
using xcf_test::Packer;
using xcf_test::PackerName;

Bytes ReadFile(const std::string& path) { return xcf_test::ReadFileBytes(path); }
std::vector<std::string> SamplePaths() { return xcf_test::XcfFilesIn(XCF_SAMPLES_DIR); }

// What one request left for the host: the return value, the code, the
// description, and the rows (start calls included).
struct Answer {
  int32_t result, errorCode;
  Description description;
  std::vector<RowCall> rows;
};

bool SameRows(const std::vector<RowCall>& a, const std::vector<RowCall>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const RowCall& x = a[i];
    const RowCall& y = b[i];
    if (x.start != y.start || x.row != y.row || x.rowCount != y.rowCount || x.width != y.width ||
        x.rowBytes != y.rowBytes || x.percent != y.percent || x.bytes != y.bytes) {
      return false;
    }
  }
  return true;
}

// The description without what differs from one fake host to another: its
// userData and its own pointer in the host's bytes after it.
Description HostFreeDescription(const FilterParams& params) {
  Description description = DescriptionOf(params);
  constexpr size_t kHostBytes = offsetof(FilterParams, userData);
  std::fill(description.fields.begin() + kHostBytes, description.fields.begin() + kHostBytes + 16, 0);
  return description;
}

Answer Ask(FakeHost& host, int32_t selector, int32_t objectNumber) {
  host.rows.clear();
  host.params.objectNumber = objectNumber;
  host.params.errorCode = 0;
  const int32_t result = host.Entry(selector);
  return Answer{result, host.params.errorCode, HostFreeDescription(host.params), host.rows};
}

// Every object of `plain` described and delivered whole, through today's
// selectors and the extended ones (which add the masks), on two hosts side by
// side: one holding the file as it is, one a compressed copy.
void ExpectImportsAsThePlainFile(const Bytes& plain, const Bytes& packed, const std::string& where) {
  ReleasingHost reference(plain);
  ReleasingHost compressed(packed);
  const struct {
    int32_t describe, deliver;
  } interfaces[] = {{kSelectorDescribe, kSelectorDeliver}, {kSelectorDescribeExtended, kSelectorDeliverExtended}};
  bool parsed = false;
  for (const auto& interface : interfaces) {
    const Answer first = Ask(reference, interface.describe, 1);
    ASSERT_EQ(first.result, 1) << where;
    const int32_t objects = reference.params.objectCount;
    ASSERT_GT(objects, 0) << where;
    for (int32_t n = 1; n <= objects; ++n) {
      for (int32_t selector : {interface.describe, interface.deliver}) {
        const Answer expected = Ask(reference, selector, n);
        compressed.ClearLogs();
        const Answer got = Ask(compressed, selector, n);
        const std::string what = where + " object " + std::to_string(n) + " selector " + std::to_string(selector);
        EXPECT_EQ(got.result, expected.result) << what;
        EXPECT_EQ(got.errorCode, expected.errorCode) << what;
        EXPECT_TRUE(got.description == expected.description) << what;
        EXPECT_TRUE(SameRows(got.rows, expected.rows)) << what;
        // Once parsed, the compressed file is read from its decompressed copy only.
        if (parsed) {
          EXPECT_TRUE(compressed.io.empty()) << what << ": " << compressed.io.size() << " host calls";
        }
        parsed = true;
      }
    }
  }
}

TEST(CompressedFile, EveryFormatOfEverySampleImportsExactlyAsTheSample) {
  const std::vector<std::string> samples = SamplePaths();
  ASSERT_FALSE(samples.empty());
  for (const std::string& path : samples) {
    const Bytes plain = ReadFile(path);
    ASSERT_FALSE(plain.empty()) << path;
    for (Packer packer : xcf_test::kPackers) {
      const Bytes packed = Pack(packer, plain);
      ASSERT_FALSE(packed.empty()) << path;
      ExpectImportsAsThePlainFile(plain, packed, path + " (" + PackerName(packer) + ")");
    }
  }
}

TEST(CompressedFile, GimpsOwnCompressedSavesImportAsTheSample) {
  const Bytes plain = ReadFile(std::string(XCF_SAMPLES_DIR) + "/demo.xcf");
  for (const char* name : {"demo.xcf.gz", "demo.xcf.bz2", "demo.xcf.xz"}) {
    const Bytes packed = ReadFile(std::string(XCF_SAMPLES_DIR) + "/../tests/unit/compressed/" + name);
    ASSERT_FALSE(packed.empty()) << name;
    ExpectImportsAsThePlainFile(plain, packed, name);
  }
}

TEST(CompressedFile, TheHostIsAskedToSeekToTheStartAndReadTheWholeFileOnceAtTheFirstDescribe) {
  const Bytes plain = ReadFile(std::string(XCF_SAMPLES_DIR) + "/demo.xcf");
  const Bytes packed = Pack(Packer::kXz, plain);
  ReleasingHost host(packed);
  ASSERT_EQ(Ask(host, kSelectorDescribe, 1).result, 1);
  // The stream's opening (a seek to 0 and one buffer-full), then the
  // decompression from the start to the end of the file.
  ASSERT_GE(host.io.size(), 4u);
  EXPECT_EQ(host.io[0].kind, HostIo::kSeek);
  EXPECT_EQ(host.io[1].kind, HostIo::kRead);
  EXPECT_EQ(host.io[2].kind, HostIo::kSeek);
  EXPECT_EQ(host.io[2].offset, 0);
  EXPECT_EQ(host.io[2].origin, 0);
  int64_t read = 0;
  for (size_t i = 3; i < host.io.size(); ++i) {
    EXPECT_EQ(host.io[i].kind, HostIo::kRead) << i;
    read += host.io[i].result;
  }
  EXPECT_EQ(read, static_cast<int64_t>(packed.size()));
  EXPECT_EQ(host.io.back().result, 0) << "read up to the end of the file";
}

// The parse with a decompression limit of its own, on a block whose model the
// test makes as the describe does.
struct LimitedParse {
  ReleasingHost host;
  xcf::Status status;
  LimitedParse(const Bytes& file, int64_t limit) : host(file) {
    host.params.document = calloc(1, sizeof(xcf::XcfImage));
    DecompressLimits limits;
    limits.maxDecompressedBytes = limit;
    status = xcf::ParseHostFile(&host.params, limits);
  }
  const xcf::XcfImage* Image() { return xcf::DocumentOf(&host.params); }
};

TEST(CompressedFile, AFileBeyondTheLimitFailsWith2KeepingNothing) {
  constexpr int64_t kLimit = 3 * kDecompressedChunkBytes;
  for (Packer packer : xcf_test::kPackers) {
    // 64 MiB of zeros in 16 members or streams; the limit is passed in the first.
    const Bytes bomb = xcf_test::ZerosBomb(packer, 4 << 20, 16);
    LimitedParse parse(bomb, kLimit);
    EXPECT_EQ(xcf::HostCodeFor(parse.status), kErrNoMemory) << PackerName(packer);
    EXPECT_EQ(parse.Image()->decompressed.chunks, nullptr) << PackerName(packer);
    EXPECT_EQ(parse.Image()->decompressed.size, 0) << PackerName(packer);
  }
  // A file of exactly the limit is taken.
  Bytes file = ReadFile(std::string(XCF_SAMPLES_DIR) + "/demo.xcf");
  LimitedParse exact(Pack(Packer::kGzip, file), static_cast<int64_t>(file.size()));
  EXPECT_EQ(exact.status, xcf::Status::kOk);
  LimitedParse oneShort(Pack(Packer::kGzip, file), static_cast<int64_t>(file.size()) - 1);
  EXPECT_EQ(oneShort.status, xcf::Status::kNoMemory);
}

TEST(CompressedFile, DamagedCompressedFilesFailWithTheirCodes) {
  const Bytes plain = ReadFile(std::string(XCF_SAMPLES_DIR) + "/demo.xcf");
  const Bytes text(std::begin("just some notes, not an image"), std::end("just some notes, not an image"));
  Bytes badChecksum = Pack(Packer::kGzip, plain);
  badChecksum[badChecksum.size() - 8] ^= 0x55;  // the CRC-32 in the gzip trailer
  // The code a host gets for the plain file cut at half, and that of its gzip copy.
  ReleasingHost cutPlain(Bytes(plain.begin(), plain.begin() + static_cast<long>(plain.size() / 2)));
  const int32_t cutCode = Ask(cutPlain, kSelectorDescribe, 1).result == 1 ? 0 : cutPlain.params.errorCode;

  struct Case {
    std::string name;
    Bytes file;
    int32_t code;  // 0: the describe succeeds
  };
  std::vector<Case> cases = {
      {"gzip of text", Pack(Packer::kGzip, text), kErrNotXcf},
      {"bzip2 of text", Pack(Packer::kBzip2, text), kErrNotXcf},
      {"xz of text", Pack(Packer::kXz, text), kErrNotXcf},
      {"gzip of nothing", Pack(Packer::kGzip, {}), kErrNotXcf},
      {"gzip of a gzip copy", Pack(Packer::kGzip, Pack(Packer::kGzip, plain)), kErrNotXcf},
      {"xz of a bzip2 copy", Pack(Packer::kXz, Pack(Packer::kBzip2, plain)), kErrNotXcf},
      {"gzip with a wrong checksum", badChecksum, kErrNotXcf},
      {"gzip magic alone", {0x1f, 0x8b}, kErrShortRead},
      {"gzip of the file cut at half", Pack(Packer::kGzip, cutPlain.file), cutCode},
  };
  for (Packer packer : xcf_test::kPackers) {
    const Bytes packed = Pack(packer, plain);
    for (size_t keep : {packed.size() / 2, packed.size() - 1}) {
      cases.push_back({std::string(PackerName(packer)) + " cut to " + std::to_string(keep) + " bytes",
                       Bytes(packed.begin(), packed.begin() + static_cast<long>(keep)), kErrShortRead});
    }
  }
  for (const Case& c : cases) {
    ReleasingHost host(c.file);
    const Answer describe = Ask(host, kSelectorDescribe, 1);
    EXPECT_EQ(describe.result, c.code == 0 ? 1 : 0) << c.name;
    if (c.code != 0) {
      EXPECT_EQ(describe.errorCode, c.code) << c.name;
      // Nothing reads the file again until the release: no copy is kept.
      EXPECT_EQ(xcf::DocumentOf(&host.params)->decompressed.chunks, nullptr) << c.name;
    }
    // A failed parse is kept: the next request fails the same way, unread.
    host.ClearLogs();
    const Answer deliver = Ask(host, kSelectorDeliver, 1);
    if (c.code != 0) {
      EXPECT_EQ(deliver.errorCode, c.code) << c.name;
      EXPECT_TRUE(host.io.empty()) << c.name;
      EXPECT_TRUE(deliver.rows.empty()) << c.name;
    }
  }
}

TEST(CompressedFile, AReleaseFreesTheCopyAndTheNextDescribeDecompressesAgain) {
  const Bytes plain = ReadFile(std::string(XCF_SAMPLES_DIR) + "/demo.xcf");
  ReleasingHost host(Pack(Packer::kBzip2, plain));
  const Answer before = Ask(host, kSelectorDeliver, 2);
  ASSERT_EQ(before.result, 1);
  host.Entry(kSelectorRelease);
  EXPECT_EQ(host.params.document, nullptr);
  host.ClearLogs();
  const Answer after = Ask(host, kSelectorDeliver, 2);
  EXPECT_EQ(after.result, 1);
  EXPECT_TRUE(SameRows(after.rows, before.rows));
  EXPECT_GT(host.CountIo(HostIo::kRead), 1) << "read and decompressed again";
}

}  // namespace

// libbz2 is built with BZ_NO_STDIO, so that a failed internal check calls the
// filter's bz_internal_error instead of exit(). The decoder's check fires only
// in a state no input makes: the test puts the decoder there by hand (the
// state is the word after the stream pointer at the start of libbz2's private
// decoder record) and sees the call come back with nothing used or given,
// which the filter's decoder loop refuses as corrupt.
TEST(Bzip2InternalCheck, FailsTheCallInsteadOfEndingTheProcess) {
  bz_stream s{};
  ASSERT_EQ(BZ2_bzDecompressInit(&s, 0, 0), BZ_OK);
  struct DecoderHead {
    bz_stream* strm;
    int32_t state;
  };
  reinterpret_cast<DecoderHead*>(s.state)->state = 99;  // no state of the decoder's
  char input[16] = "BZh91AY&SY";
  char output[64];
  s.next_in = input;
  s.avail_in = sizeof(input);
  s.next_out = output;
  s.avail_out = sizeof(output);
  EXPECT_EQ(BZ2_bzDecompress(&s), BZ_OK);
  EXPECT_EQ(s.avail_in, sizeof(input));
  EXPECT_EQ(s.avail_out, sizeof(output));
  BZ2_bzDecompressEnd(&s);
}
