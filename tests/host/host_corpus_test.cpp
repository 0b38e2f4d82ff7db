// SPDX-License-Identifier: MIT
// Real files written by GIMP, imported through the loaded library as a host
// would: every object described, released, described again.
#include <gtest/gtest.h>

#include <string>

#include "host_block.h"
#include "sample_files.h"

namespace {

using namespace host;

Bytes ReadCorpusFile(const std::string& name) {
  return xcf_test::ReadFileBytes(std::string(XCF_CORPUS_DIR) + "/" + name);
}

// The colour map as the file lists it: a version 1 file written by GIMP puts
// the colour-map property first, right after the 26-byte header.
Bytes FileColormap(const Bytes& file) {
  // Does no bounds check of its own. The highest byte asked for below is 37, and the size test
  // runs before the first call.
  auto be32 = [&](size_t at) {
    return uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 | file[at + 3];
  };
  // A property starts with a 4-byte type and a 4-byte length, then comes the 4-byte colour count,
  // so 26 + 12 = 38 is where the colours begin. A file whose first property is of another type
  // gives an empty map, which the table below records as a count of 0.
  if (file.size() < 38 || be32(26) != 1) return {};
  // For the 39 colours of indextest.xcf this copies bytes 38 to 154. The count is not compared
  // with the file size, so call this only for files that hold their whole map.
  return Bytes(file.begin() + 38, file.begin() + 38 + 3 * static_cast<long>(be32(34)));
}

// objectCount is one composite plus two objects per layer, so 5 means two layers and 21 means ten.
// colormapCount is in colours, not bytes, and is 0 for a file that has no map. A new file belongs
// here only if it has no channels, because ExpectObjectShape derives each object's kind from its
// number.
const struct CorpusFile {
  const char* name;
  int32_t objectCount, width, height, compositeBits, colormapCount;
} kReadableFiles[] = {
    {"comptest.xcf", 5, 256, 256, 8, 0},     {"huetest.xcf", 5, 32, 40, 24, 0},
    {"modetest.xcf", 9, 64, 64, 24, 0},      {"tiletest.xcf", 21, 161, 161, 24, 0},
    {"tiletest-61.xcf", 21, 161, 161, 24, 0}, {"tiletest-128.xcf", 21, 33, 33, 24, 0},
    {"i255.xcf", 3, 64, 64, 8, 255},         {"i256.xcf", 3, 64, 64, 8, 256},
    {"indextest.xcf", 7, 64, 64, 8, 39},     {"masknoalpha.xcf", 5, 20, 20, 8, 2},
};

// What every object of a file without channels must look like: the
// composite, then a colour and a transparency object per layer.
void ExpectObjectShape(const RawHost& host, const CorpusFile& f, const Bytes& colormap, int32_t n) {
  const std::string where = std::string(f.name) + " object " + std::to_string(n);
  EXPECT_EQ(host.I32(kObjectCount), f.objectCount) << where;
  EXPECT_EQ(host.I32(kXResolution), 2834645) << where;
  EXPECT_EQ(host.I32(kYResolution), 2834645) << where;
  EXPECT_EQ(host.U32(kCompression), 1u) << where;
  const int32_t bits = host.I32(kBitsPerPixel);
  EXPECT_EQ(host.I32(kStoredBitsPerPixel), bits) << where;
  EXPECT_GT(host.I32(kWidth), 0) << where;
  EXPECT_GT(host.I32(kHeight), 0) << where;
  const Bytes info = host.InfoBlock();
  const Bytes masks = host.Masks();
  const Bytes palette = host.Palette();
  // Object 1 is the composite, then even numbers are colour and odd ones transparency. Object 4 is
  // therefore the colour of the second layer and object 5 its transparency.
  const uint32_t kind = n == 1 ? 1 : n % 2 == 0 ? 8 : 2;
  // The branches below depend on the kind, so a mismatch stops here. An ASSERT in a helper returns
  // only from the helper, and the calling loop goes on to the next object.
  ASSERT_EQ(host.U32(kObjectKind), kind) << where;
  if (kind == 1) {
    EXPECT_EQ(host.I32(kWidth), f.width) << where;
    EXPECT_EQ(host.I32(kHeight), f.height) << where;
    EXPECT_EQ(bits, f.compositeBits) << where;
    ASSERT_EQ(info.size(), 48u) << where;
    EXPECT_EQ(Le32(info, 12), 0x646F6373) << where;
    EXPECT_EQ(host.I32(kMaskCount), 0) << where;
  } else if (kind == 8) {
    ASSERT_EQ(info.size(), 332u) << where;
    EXPECT_EQ(Le32(info, 4), 8) << where;
    EXPECT_EQ(Le32(info, 12), 0x6F696E66) << where;
    // The four rectangle words at 16 to 31 must appear again, unchanged, at 32 to 47.
    for (size_t at = 16; at < 32; at += 4) EXPECT_EQ(Le32(info, at + 16), Le32(info, at)) << where;
    // Both edges belong to the layer, hence the + 1: left 0 and right 63 make a width of 64.
    // Vertical positions count upwards, so the word at 20 (top) is the larger one and the word at
    // 28 (bottom) is subtracted from it.
    EXPECT_EQ(Le32(info, 24) - Le32(info, 16) + 1, host.I32(kWidth)) << where;
    EXPECT_EQ(Le32(info, 20) - Le32(info, 28) + 1, host.I32(kHeight)) << where;
    // The info block counts objects from 0, while the masks block names the next object by its
    // number from 1. For object 4 the two words are 3 and 5, the latter being the transparency of
    // the same layer.
    EXPECT_EQ(Le32(info, 48), n - 1) << where;
    ASSERT_EQ(masks.size(), 92u) << where;
    EXPECT_EQ(Le32(masks, 0), n + 1) << where;
    EXPECT_EQ(Le32(masks, 4), 4) << where;
    EXPECT_TRUE(bits == 8 || bits == 24) << where;
  } else {
    EXPECT_TRUE(info.empty()) << where;
    EXPECT_EQ(host.I32(kMaskCount), 0) << where;
    EXPECT_EQ(bits, 8) << where;
  }
  if (bits == 24) return;
  // Transparency is grey even in an indexed file, so it gets the same ramp as a file without a
  // map: 256 entries of three equal bytes, with bytes 3, 4 and 5 all 1.
  if (kind == 2 || colormap.empty()) {
    ASSERT_EQ(palette.size(), 768u) << where;
    for (size_t i = 0; i < 768; ++i) ASSERT_EQ(palette[i], i / 3) << where;
  } else {
    ASSERT_EQ(palette.size(), colormap.size()) << where;
    // The file stores red, green, blue and the palette blue, green, red, so the outer bytes of
    // each entry swap. The palette is as long as the map, not padded to 256 entries: two colours
    // give 6 bytes.
    for (size_t i = 0; i < palette.size(); i += 3) {
      ASSERT_EQ(palette[i], colormap[i + 2]) << where << " entry " << i / 3;
      ASSERT_EQ(palette[i + 1], colormap[i + 1]) << where;
      ASSERT_EQ(palette[i + 2], colormap[i]) << where;
    }
  }
}

TEST(HostCorpus, EveryObjectOfEveryReadableFileDescribesTheSameAfterARelease) {
  for (const CorpusFile& f : kReadableFiles) {
    RawHost host(ReadCorpusFile(f.name));
    ASSERT_FALSE(host.file.empty()) << f.name;
    const Bytes colormap = FileColormap(host.file);
    EXPECT_EQ(static_cast<int32_t>(colormap.size() / 3), f.colormapCount) << f.name;
    std::vector<Description> first;
    // The first pass records a snapshot per object and the second compares with it. The release
    // between them means the second pass has to build everything again from the file.
    for (int pass = 0; pass < 2; ++pass) {
      for (int32_t n = 1; n <= f.objectCount; ++n) {
        ASSERT_EQ(host.Describe(n), 1) << f.name << " object " << n << " code " << host.I32(kErrorCode);
        ExpectObjectShape(host, f, colormap, n);
        if (pass == 0) {
          first.push_back(host.Snapshot());
        } else {
          EXPECT_EQ(host.Snapshot(), first[static_cast<size_t>(n - 1)]) << f.name << " object " << n;
        }
      }
      ASSERT_EQ(host.Entry(kSelectRelease), 1);
      EXPECT_EQ(host.Pointer(kDocument), nullptr);
    }
  }
}

TEST(HostCorpus, LayerBlocksOfRealLayers) {
  // Edges are inclusive and count upwards from the bottom line of the image, so top is not below
  // bottom. Layers may reach outside the image, which gives values such as left -42 or bottom -4.
  // Use even object numbers only, since transparency objects have no info block.
  const struct {
    const char* file;
    int32_t object;
    int32_t left, top, right, bottom, opacity, blend, active;
    uint32_t visible;
    const char* name;
  } cases[] = {
      {"modetest.xcf", 2, 0, 63, 63, 0, 100, 0, 0, 0, "Background"},
      {"modetest.xcf", 4, 0, 63, 63, 0, 100, 7, 0, 1, "A"},
      {"modetest.xcf", 6, 0, 63, 63, 0, 100, 8, 1, 1, "B"},
      {"huetest.xcf", 4, 0, 39, 31, 0, 100, 15, 0, 1, "Hue"},
      {"tiletest.xcf", 18, 74, 141, 86, 20, 100, 24, 0, 1, "Tall and narrow"},
      {"tiletest.xcf", 16, 38, 113, 155, -4, 65, 0, 0, 1, "Displaced loop"},
      {"tiletest.xcf", 14, 4, 142, 147, 2, 100, 0, 1, 0, "Doodle"},
      {"tiletest.xcf", 6, 8, 58, 57, 9, 84, 0, 0, 1, "Horiz"},
      {"tiletest-61.xcf", 20, -42, 147, 79, 135, 100, 0, 0, 1, "Long and low"},
      {"tiletest-128.xcf", 12, -128, 160, 32, 0, 100, 0, 0, 1, "Straight loop"},
      {"comptest.xcf", 4, 0, 255, 255, 0, 100, 0, 1, 1, "Partially transparent"},
      {"indextest.xcf", 4, 0, 63, 63, 0, 100, 7, 1, 1, "A"},
      {"masknoalpha.xcf", 2, 0, 19, 19, 5, 100, 0, 0, 1, "Core"},
  };
  for (const auto& c : cases) {
    RawHost host(ReadCorpusFile(c.file));
    ASSERT_EQ(host.Describe(c.object), 1) << c.file << " " << c.object;
    const Bytes info = host.InfoBlock();
    ASSERT_EQ(info.size(), 332u);
    const std::string where = std::string(c.file) + " object " + std::to_string(c.object);
    // Pairs of byte offset and expected value. The active mark is expected at both 64 and 72.
    const int32_t words[][2] = {{16, c.left},    {20, c.top},    {24, c.right},   {28, c.bottom},
                                {52, c.opacity}, {56, c.blend},  {60, 0},         {64, c.active},
                                {68, static_cast<int32_t>(c.visible)}, {72, c.active}};
    for (const auto& w : words) EXPECT_EQ(Le32(info, static_cast<size_t>(w[0])), w[1]) << where << " at " << w[0];
    const std::string name(c.name);
    // The range is one byte longer than the name, so the terminating zero is compared too.
    EXPECT_EQ(std::string(info.begin() + 92, info.begin() + 92 + static_cast<long>(name.size()) + 1),
              name + std::string(1, '\0'))
        << where;
    // Runs to u == size, which checks the 16-bit terminator. Widening each byte to one unit holds
    // only for ASCII names; the next test covers another kind.
    for (size_t u = 0; u <= name.size(); ++u) {
      EXPECT_EQ(Le16(info, 204 + 2 * u), u < name.size() ? static_cast<uint8_t>(name[u]) : 0) << where;
    }
  }
}

// The 10 x 10 layer at (27, 27) of a 64 x 64 image, named "Æ=AE".
TEST(HostCorpus, LayerBlockWithANonAsciiNameByteByByte) {
  RawHost host(ReadCorpusFile("modetest.xcf"));
  ASSERT_EQ(host.Describe(8), 1);
  Bytes expected(332, 0);
  auto set = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<long>(at));
  };
  set(0, {0x4C, 0x01, 0, 0, 0x08, 0, 0, 0, 0x3C, 0x01, 0, 0, 0x66, 0x6E, 0x69, 0x6F});
  set(16, {27, 0, 0, 0, 36, 0, 0, 0, 36, 0, 0, 0, 27, 0, 0, 0});
  set(32, {27, 0, 0, 0, 36, 0, 0, 0, 36, 0, 0, 0, 27, 0, 0, 0});
  set(48, {7, 0, 0, 0, 100, 0, 0, 0});  // table index 7, opacity 100, Normal, inactive, hidden
  set(92, {0xC3, 0x86, '=', 'A', 'E'});
  set(204, {0xC6, 0x00, '=', 0, 'A', 0, 'E', 0});
  EXPECT_EQ(host.InfoBlock(), expected);
  EXPECT_EQ(host.I32(kWidth), 10);
  EXPECT_EQ(host.I32(kHeight), 10);
}

TEST(HostCorpus, DamagedAndNewerFilesFailWithACodeOrDescribeCleanly) {
  for (const char* name : {"badindexed0.xcf", "truncated.xcf", "wide-pointers.xcf", "zlib.xcf"}) {
    RawHost host(ReadCorpusFile(name));
    ASSERT_FALSE(host.file.empty()) << name;
    std::vector<std::pair<int32_t, int32_t>> results;
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::pair<int32_t, int32_t>> outcome;
      // Cleared so that a code found afterwards comes from this request and not from the pass
      // before.
      host.SetI32(kErrorCode, 0);
      if (host.Describe(1) == 0) {
        outcome.push_back({0, host.I32(kErrorCode)});
      } else {
        for (int32_t n = 1; n <= host.I32(kObjectCount); ++n) {
          host.SetI32(kErrorCode, 0);
          const int32_t described = host.Describe(n);
          outcome.push_back({described, described ? 0 : host.I32(kErrorCode)});
        }
      }
      for (const auto& o : outcome) {
        const int32_t code = o.second;
        // A failure that leaves the code at 0 is not accepted.
        EXPECT_TRUE(o.first == 1 || code == 1 || code == 3 || code == 4 || code == 5 || code == 7)
            << name << " code " << code;
      }
      // The second release selector must drop the document just as the first does.
      ASSERT_EQ(host.Entry(kSelectReleaseToo), 1);
      EXPECT_EQ(host.Pointer(kDocument), nullptr);
      if (pass == 0) results = outcome;
      EXPECT_EQ(outcome, results) << name;
    }
  }
}

// Cut real files anywhere: every request fails with a code or succeeds, and a
// release leaves nothing behind (the sanitizer build and the memcheck run of
// this suite report leaks).
TEST(HostCorpus, EveryCutOfARealFileReleasesCleanly) {
  for (const char* name : {"masknoalpha.xcf", "indextest.xcf", "huetest.xcf", "wide-pointers.xcf", "zlib.xcf"}) {
    const Bytes file = ReadCorpusFile(name);
    // Starts with an empty file. Because 23 is odd, the cuts fall at all four positions within a
    // 4-byte field.
    for (size_t length = 0; length < file.size(); length += 23) {
      RawHost host(Bytes(file.begin(), file.begin() + static_cast<long>(length)));
      if (host.Describe(1) == 1) {
        for (int32_t n = 1; n <= host.I32(kObjectCount); ++n) {
          host.SetI32(kObjectNumber, n);
          EXPECT_TRUE(host.Entry(kSelectDeliver) == 1 || host.I32(kErrorCode) != 0) << name << " cut at " << length;
        }
      } else {
        EXPECT_NE(host.I32(kErrorCode), 0) << name << " cut at " << length;
      }
      // Release has to succeed even when the describe or a delivery before it failed.
      ASSERT_EQ(host.Entry(kSelectRelease), 1);
      for (size_t at : {kDocument, kPalette, kMasks, kInfoBlock}) ASSERT_EQ(host.Pointer(at), nullptr);
    }
  }
}

}  // namespace
