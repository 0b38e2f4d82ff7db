// SPDX-License-Identifier: MIT
// Compressed XCF files (gzip, bzip2, xz) through the loaded library, as a
// host hands them over: a compressed copy of every sample imports exactly as
// the sample; a decompression bomb fails with 2 at the default limit, having
// read no more of the file than the limit's worth; damaged copies fail with
// their codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compressors.h"
#include "sample_files.h"
#include "host_block.h"

namespace {

using namespace host;
using xcf_test::Pack;
using xcf_test::Packer;
using xcf_test::PackerName;

Bytes ReadFile(const std::string& path) { return xcf_test::ReadFileBytes(path); }
std::vector<std::string> SamplePaths() { return xcf_test::XcfFilesIn(XCF_SAMPLES_DIR); }

// What one request left for the host, without what differs between two
// hosts (their own pointer in the block's first bytes, their userData).
struct Answer {
  int32_t result, errorCode;
  Description description;
  std::vector<RowCall> rows;
};

bool SameRows(const std::vector<RowCall>& a, const std::vector<RowCall>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].row != b[i].row || a[i].rowCount != b[i].rowCount || a[i].width != b[i].width ||
        a[i].rowBytes != b[i].rowBytes || a[i].percent != b[i].percent || a[i].bytes != b[i].bytes) {
      return false;
    }
  }
  return true;
}

Answer Ask(RawHost& host, int32_t selector, int32_t objectNumber) {
  host.rows.clear();
  host.SetI32(kObjectNumber, objectNumber);
  host.SetI32(kErrorCode, 0);
  const int32_t result = host.Entry(selector);
  Description description = host.Snapshot();
  memset(description.fields.data(), 0, 8);
  memset(description.fields.data() + kUserData, 0, 8);
  return Answer{result, host.I32(kErrorCode), description, host.RowCalls()};
}

TEST(HostCompressed, EveryFormatOfEverySampleImportsExactlyAsTheSample) {
  const std::vector<std::string> samples = SamplePaths();
  ASSERT_FALSE(samples.empty());
  // Today's selectors, then the extended ones (which add the masks).
  const struct {
    int32_t describe, deliver;
  } interfaces[] = {{kSelectDescribe, kSelectDeliver}, {kSelectDescribeExtended, kSelectDeliverExtended}};
  for (const std::string& path : samples) {
    const Bytes plain = ReadFile(path);
    RawHost reference(plain);
    // One host for each format, side by side with the one holding the sample.
    RawHost gzip(Pack(Packer::kGzip, plain)), bzip2(Pack(Packer::kBzip2, plain)), xz(Pack(Packer::kXz, plain));
    const struct {
      RawHost* host;
      Packer packer;
    } copies[] = {{&gzip, Packer::kGzip}, {&bzip2, Packer::kBzip2}, {&xz, Packer::kXz}};
    bool parsed = false;
    for (const auto& interface : interfaces) {
      reference.SetI32(kObjectNumber, 1);
      ASSERT_EQ(reference.Entry(interface.describe), 1) << path;
      const int32_t objects = reference.I32(kObjectCount);
      for (int32_t n = 1; n <= objects; ++n) {
        for (int32_t selector : {interface.describe, interface.deliver}) {
          const Answer expected = Ask(reference, selector, n);
          for (const auto& copy : copies) {
            RawHost& compressed = *copy.host;
            const int readsBefore = compressed.reads;
            const int seeksBefore = compressed.seeks;
            const Answer got = Ask(compressed, selector, n);
            const std::string what = path + " (" + PackerName(copy.packer) + ") object " + std::to_string(n) +
                                     " selector " + std::to_string(selector);
            EXPECT_EQ(got.result, expected.result) << what;
            EXPECT_EQ(got.errorCode, expected.errorCode) << what;
            EXPECT_TRUE(got.description == expected.description) << what;
            EXPECT_TRUE(SameRows(got.rows, expected.rows)) << what;
            if (parsed) {
              EXPECT_EQ(compressed.reads, readsBefore) << what << ": the file was parsed already";
              EXPECT_EQ(compressed.seeks, seeksBefore) << what;
            }
          }
          parsed = true;
        }
      }
    }
  }
}

TEST(HostCompressed, ABombOf2GiBFailsWith2AtTheDefaultLimitHavingReadHalfOfIt) {
  // Valgrind takes minutes over the gigabyte this decompresses before it
  // stops; the native and sanitizer runs cover it.
  const char* preload = getenv("LD_PRELOAD");
  if (preload != nullptr && strstr(preload, "vgpreload") != nullptr) GTEST_SKIP() << "under Valgrind";
  // 2 GiB of zeros as 32 gzip members of 64 MiB each, one after another
  // (about 2 MB in all); 1 GiB is the most a compressed file may decompress to.
  const Bytes bomb = xcf_test::ZerosBomb(Packer::kGzip, size_t{64} << 20, 32);
  ASSERT_FALSE(bomb.empty());
  RawHost host(bomb);
  EXPECT_EQ(host.Describe(1), 0);
  EXPECT_EQ(host.I32(kErrorCode), 2);
  EXPECT_EQ(host.Pointer(kDocument) == nullptr ? 0 : 1, 1) << "the failure is kept until the release";
  // Half of it, and at most one more read of the decompressor's 64 KiB.
  EXPECT_LE(host.position, static_cast<int64_t>(bomb.size()) / 2 + (64 << 10)) << "stopped at the limit";
  const int readsBefore = host.reads;
  EXPECT_EQ(host.Describe(2), 0);
  EXPECT_EQ(host.I32(kErrorCode), 2);
  EXPECT_EQ(host.reads, readsBefore);
}

TEST(HostCompressed, DamagedCopiesAndCopiesOfOtherFilesFailWithTheirCodes) {
  const Bytes plain = ReadFile(std::string(XCF_SAMPLES_DIR) + "/demo.xcf");
  const std::string notes = "notes.txt: not an image at all\n";
  const Bytes text(notes.begin(), notes.end());
  struct Case {
    std::string name;
    Bytes file;
    int32_t code;
  };
  std::vector<Case> cases = {
      {"gzip of text", Pack(Packer::kGzip, text), 7},
      {"bzip2 of text", Pack(Packer::kBzip2, text), 7},
      {"xz of text", Pack(Packer::kXz, text), 7},
      {"xz of a gzip copy", Pack(Packer::kXz, Pack(Packer::kGzip, plain)), 7},
  };
  for (Packer packer : xcf_test::kPackers) {
    const Bytes packed = Pack(packer, plain);
    cases.push_back({std::string(PackerName(packer)) + " cut at half",
                     Bytes(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2)), 4});
  }
  for (const Case& c : cases) {
    RawHost host(c.file);
    EXPECT_EQ(host.Describe(1), 0) << c.name;
    EXPECT_EQ(host.I32(kErrorCode), c.code) << c.name;
  }
}

}  // namespace
