// SPDX-License-Identifier: MIT
// The filter as a host sees it: the shared library loaded with dlopen and
// driven through a raw block by offsets, with an XCF file written here.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host_block.h"
#include "xcf_builder.h"

namespace {

using host::Bytes;  // the same vector as the builder's
using namespace host;

// Image 10 x 8, 72 x 254 pixels per inch, RLE, whose file lists "Top é"
// (RGBA 4 x 2 at (3, 2), opacity 191, Multiply, active) above "Bottom" (RGB,
// the full image), and a channel "Sel". Objects: 1 composite, 2, 3 Bottom,
// 4, 5 Top, 6 Sel.
Bytes ImportFile() {
  XcfSpec fixture;
  fixture.width = 10;
  fixture.height = 8;
  fixture.properties = {CompressionProp(1), ResolutionProp(72.0f, 254.0f)};
  // The last two bytes of the name are one accented letter in UTF-8, so its UTF-8 and UTF-16 forms
  // differ in length.
  LayerSpec top = MakeLayer(4, 2, 1, PatternPixels(4, 2, 4), Encoding::kRle, "Top \xC3\xA9");
  // The assignment replaces the property list as a whole. Property 6 is the opacity, 7 the mode, 8
  // the visibility, 15 the offsets and 2, with no payload, marks the active layer.
  top.properties = {PropU32(6, 191), PropU32(7, 3), PropU32(8, 1),
                    Prop(15, Concat({U32(3), U32(2)})), Prop(2, {})};
  fixture.layers.push_back(top);
  // Pushed last, so lowest in the stack, and therefore the first layer to be numbered.
  fixture.layers.push_back(MakeLayer(10, 8, 0, PatternPixels(10, 8, 3), Encoding::kRle, "Bottom"));
  fixture.channels.push_back(MakeChannel(10, 8, PatternPixels(10, 8, 1, 5), Encoding::kRle, "Sel"));
  return BuildXcf(fixture);
}

TEST(HostLibrary, ExportsFilterEntryAndNoneOfItsInsides) {
  EXPECT_NE(dlsym(FilterLibrary(), "FilterEntry"), nullptr);
  // Plain names catch a function exported with C linkage, the _ZN3xcf names one exported with C++
  // linkage, where the symbol carries namespace and parameter types.
  for (const char* name : {"Describe", "Teardown", "BuildGreyPalette", "ReadXcfDocument", "MulDiv", "Utf8Decode",
                           "_ZN3xcf8DescribeEP12FilterParamsPNS_9ObjectRefE", "_ZN3xcf8TeardownEP12FilterParams",
                           "_ZN3xcf16BuildGreyPaletteEP12FilterParams",
                           "_ZN3xcf15ReadXcfDocumentEPNS_9XcfStreamEPNS_8XcfImageE",
                           "_ZN3xcf13FreeHierarchyEPNS_12XcfHierarchyE", "_ZN3xcf6MulDivEiii"}) {
    EXPECT_EQ(dlsym(FilterLibrary(), name), nullptr) << name;
  }
}

// What a describe must report for one object. An infoSize of 0 stands for an object without an
// info record.
struct ExpectedObject {
  int32_t number;
  uint32_t kind;
  int32_t width, height, bits, paletteCount, maskCount;
  size_t infoSize;
};

const ExpectedObject kImportObjects[] = {
    {1, 1, 10, 8, 24, 0, 1, 48},   {2, 8, 10, 8, 24, 0, 1, 332}, {3, 2, 10, 8, 8, 256, 0, 0},
    {4, 8, 4, 2, 24, 0, 1, 332},   {5, 2, 4, 2, 8, 256, 0, 0},   {6, 2, 10, 8, 8, 256, 0, 0},
};

TEST(HostImport, DescribesEveryFieldOfEveryObjectReleasesAndDescribesTheSameAgain) {
  RawHost host(ImportFile());
  std::vector<Description> first;
  // Pass 0 stores what each object looked like and releases with selector 6. Pass 1 has to parse
  // the file anew, must find the same descriptions, and releases with 7.
  for (int pass = 0; pass < 2; ++pass) {
    for (const ExpectedObject& o : kImportObjects) {
      ASSERT_EQ(host.Describe(o.number), 1) << o.number << " code " << host.I32(kErrorCode);
      EXPECT_EQ(host.I32(kObjectCount), 6);
      EXPECT_EQ(host.U32(kObjectKind), o.kind) << o.number;
      EXPECT_EQ(host.I32(kWidth), o.width) << o.number;
      EXPECT_EQ(host.I32(kHeight), o.height) << o.number;
      EXPECT_EQ(host.I32(kBitsPerPixel), o.bits) << o.number;
      EXPECT_EQ(host.I32(kStoredBitsPerPixel), o.bits) << o.number;
      // Thousandths of a pixel per metre with the fraction dropped: 72 / 0.0254 = 2834.6457, which
      // gives 2834645. The vertical 254 / 0.0254 is exactly 10000, so 10000000.
      EXPECT_EQ(host.I32(kXResolution), 2834645);
      EXPECT_EQ(host.I32(kYResolution), 10000000);
      EXPECT_EQ(host.U32(kCompression), 1u);
      EXPECT_EQ(host.I32(kPaletteCount), o.paletteCount) << o.number;
      EXPECT_EQ(host.I32(kMaskCount), o.maskCount) << o.number;
      EXPECT_EQ(host.InfoBlock().size(), o.infoSize) << o.number;
      EXPECT_NE(host.Pointer(kDocument), nullptr);
      EXPECT_EQ(host.I32(kErrorCode), 0);
      if (pass == 0) {
        first.push_back(host.Snapshot());
      } else {
        // The table lists the objects in order from 1, so object n was stored at index n - 1.
        EXPECT_EQ(host.Snapshot(), first[static_cast<size_t>(o.number - 1)]) << o.number;
      }
    }
    ASSERT_EQ(host.Entry(pass == 0 ? 6 : 7), 1);
    for (size_t at : {kDocument, kPalette, kMasks, kInfoBlock}) EXPECT_EQ(host.Pointer(at), nullptr) << at;
  }
}

TEST(HostImport, RecordsAsTheHostReadsThem) {
  RawHost host(ImportFile());
  ASSERT_EQ(host.Describe(1), 1);
  Bytes document = host.InfoBlock();
  ASSERT_EQ(document.size(), 48u);
  // Three little-endian words and a tag: 0x30 is the record's size of 48, 1 is the object kind,
  // and 0x20 is the 32 bytes that follow this 16-byte head.
  EXPECT_EQ(Bytes(document.begin(), document.begin() + 16),
            (Bytes{0x30, 0, 0, 0, 0x01, 0, 0, 0, 0x20, 0, 0, 0, 's', 'c', 'o', 'd'}));
  EXPECT_EQ(Le32(document, 24), 1);
  Bytes masks = host.Masks();
  // One entry: object number and type in 4 bytes each, then 84 bytes of name, room for 42 UTF-16
  // units.
  ASSERT_EQ(masks.size(), 92u);
  EXPECT_EQ(Le32(masks, 0), 6);
  EXPECT_EQ(Le32(masks, 4), 2);
  EXPECT_EQ(Le16(masks, 8), 'S');
  EXPECT_EQ(Le16(masks, 10), 'e');
  EXPECT_EQ(Le16(masks, 12), 'l');
  EXPECT_EQ(Le16(masks, 14), 0);

  ASSERT_EQ(host.Describe(4), 1);
  const Bytes layer = host.InfoBlock();
  ASSERT_EQ(layer.size(), 332u);
  // Offsets 16 to 28 hold left, top, right and bottom, inclusive and counted from the bottom of
  // the image. The layer at (3, 2), 4 x 2, in 8 rows gives left 3, top 8 - 1 - 2 = 5, right 3 + 4
  // - 1 = 6 and bottom 5 - 1 = 4. The same four repeat from 32. At 48 stands the object number
  // less one, and at 52 the opacity: 191 * 100 / 255 = 74.9, rounded to 75.
  const struct {
    size_t at;
    int32_t value;
  } words[] = {{0, 332}, {4, 8},  {8, 316}, {12, 0x6F696E66}, {16, 3}, {20, 5},  {24, 6},  {28, 4}, {32, 3},
               {36, 5},  {40, 6}, {44, 4},  {48, 3},          {52, 75}, {56, 9}, {60, 0}, {64, 1}, {68, 1},
               {72, 1}};
  for (const auto& w : words) EXPECT_EQ(Le32(layer, w.at), w.value) << w.at;
  // The explicit length of 7 brings the closing zero into the comparison; without it the string
  // would end before that byte.
  EXPECT_EQ(std::string(layer.begin() + 92, layer.begin() + 99), std::string("Top \xC3\xA9\0", 7));
  const uint16_t units[] = {'T', 'o', 'p', ' ', 0xE9, 0};
  for (size_t u = 0; u < 6; ++u) EXPECT_EQ(Le16(layer, 204 + 2 * u), units[u]) << u;
  masks = host.Masks();
  ASSERT_EQ(masks.size(), 92u);
  EXPECT_EQ(Le32(masks, 0), 5);
  EXPECT_EQ(Le32(masks, 4), 4);
  // The entry for a layer's transparency has no name, so the 84 name bytes must be zero, not just
  // the first unit.
  EXPECT_EQ(std::count(masks.begin() + 8, masks.end(), 0), 84);

  ASSERT_EQ(host.Describe(6), 1);
  const Bytes palette = host.Palette();
  ASSERT_EQ(palette.size(), 768u);
  // 256 grey entries of three equal bytes: byte 300 belongs to entry 100 and must be 100.
  for (size_t i = 0; i < 768; ++i) ASSERT_EQ(palette[i], i / 3) << i;
}

// Fills every byte the interface does not name with a pattern: the filter
// must leave them, and everything past the block, as the host put them.
const struct {
  // Start and length in bytes of each range the filter may read or write; whatever lies outside
  // these ranges belongs to the host.
  size_t at, size;
} kNamedBytes[] = {
    {0, 8},  // the host's own pointer
    {kFlags, 4},        {kCapabilities, 4}, {kObjectCount, 4}, {kObjectNumber, 4}, {kWidth, 24},
    {kCompression, 4},  {kRectLeft, 16},    {kErrorCode, 4},   {kPaletteCount, 4}, {kPalette, 8},
    {kDocument, 8},     {kObjectKind, 4},   {kMaskCount, 4},   {kMasks, 8},        {kInfoBlock, 8},
    {kUserData, 8},     {kStretch, 8},      {kSeek, 8},        {kRead, 8},         {kDeliverRows, 8},
};

// One flag for each allocated byte, true where a named range covers it. The bytes past the end of
// the block stay false and are checked too.
std::vector<bool> NamedMap() {
  std::vector<bool> named(kAllocatedSize, false);
  for (const auto& n : kNamedBytes) std::fill(named.begin() + static_cast<long>(n.at), named.begin() + static_cast<long>(n.at + n.size), true);
  return named;
}

TEST(HostImport, BytesTheInterfaceDoesNotNameAreNeverTouched) {
  RawHost host(ImportFile());
  const std::vector<bool> named = NamedMap();
  for (size_t i = 0; i < kAllocatedSize; ++i) {
    // The value changes with the position, so a cleared run or a block copied from elsewhere is
    // noticed. Byte 0 gets 0xA5, byte 1 gets 0xA4.
    if (!named[i]) host.block()[i] = static_cast<uint8_t>(0xA5 ^ i);
  }
  host.SetU32(kCapabilities, 0);
  for (int32_t selector : {8, 2, 4, 5, 0, 9, -1}) ASSERT_EQ(host.Entry(selector), 1);
  for (const ExpectedObject& o : kImportObjects) ASSERT_EQ(host.Describe(o.number), 1);
  for (uint32_t flags : {0u, 0x800u}) {
    host.SetU32(kFlags, flags);
    for (int32_t n = 1; n <= 6; ++n) {
      for (bool region : {false, true}) {
        // The corners are inclusive: 0, 0, 1, 1 asks for 2 x 2 pixels, while four zeros ask for
        // the whole object.
        host.SetRect(0, 0, region ? 1 : 0, region ? 1 : 0);
        host.SetI32(kObjectNumber, n);
        EXPECT_EQ(host.Entry(kSelectDeliver), 1) << n << " code " << host.I32(kErrorCode);
      }
    }
  }
  // The failing path is run as well, since it also writes to the block.
  host.SetI32(kObjectNumber, 99);
  EXPECT_EQ(host.Entry(kSelectDescribe), 0);
  ASSERT_EQ(host.Entry(kSelectReleaseToo), 1);
  for (size_t i = 0; i < kAllocatedSize; ++i) {
    // Stops at the first damaged byte; one stray write could otherwise print a message for each
    // byte after it.
    ASSERT_TRUE(named[i] || host.block()[i] == static_cast<uint8_t>(0xA5 ^ i)) << "byte " << i;
  }
}

TEST(HostSelectors, EverySelector) {
  RawHost host(ImportFile());
  // 6 and 7 on a block never described, and the selectors without a request.
  for (int32_t selector : {6, 7, 0, 2, 4, 5, 9, -1, 10, INT32_MIN, INT32_MAX}) {
    // The whole allocation is compared, so a write to a named field is caught here as well as one
    // outside them.
    const Bytes before(host.block(), host.block() + kAllocatedSize);
    EXPECT_EQ(host.Entry(selector), 1) << selector;
    EXPECT_EQ(Bytes(host.block(), host.block() + kAllocatedSize), before) << selector;
  }
  EXPECT_EQ(host.reads + host.seeks, 0);

  // The filter adds its bits to what the host put there, so this top bit must still be set in the
  // answer. Asking twice must give the same word, which adding instead of OR-ing would not.
  host.SetU32(kCapabilities, 0x80000000u);
  EXPECT_EQ(host.Entry(kSelectCapabilities), 1);
  EXPECT_EQ(host.U32(kCapabilities), 0x8801923Fu);
  EXPECT_EQ(host.Entry(kSelectCapabilities), 1);
  EXPECT_EQ(host.U32(kCapabilities), 0x8801923Fu);

  ASSERT_EQ(host.Describe(2), 1);  // 3: parses and describes
  EXPECT_GT(host.reads, 0);
  const Description layer = host.Snapshot();
  // Repeats the check on a block that now holds a parsed document, where a stray release or
  // describe would show as a changed pointer or field.
  for (int32_t selector : {0, 2, 4, 5, 9, -1}) {
    const Bytes before(host.block(), host.block() + kAllocatedSize);
    EXPECT_EQ(host.Entry(selector), 1) << selector;
    EXPECT_EQ(Bytes(host.block(), host.block() + kAllocatedSize), before) << selector;
  }

  host.ClearLogs();
  host.SetI32(kObjectNumber, 2);
  ASSERT_EQ(host.Entry(kSelectDeliver), 1) << host.I32(kErrorCode);  // 1: describes again, starts, delivers
  EXPECT_EQ(host.Snapshot(), layer);
  // One start call and the 8 rows of "Bottom".
  ASSERT_EQ(host.rows.size(), 9u);
  EXPECT_TRUE(host.rows[0].IsStart());
  // A start call carries the block itself where a row call carries pixels.
  EXPECT_EQ(host.rows[0].data, host.block());
  const RowCall& start = host.rows[0];
  // The OR of the five values is zero just when each of them is.
  EXPECT_EQ(start.row | start.zero | start.width | start.rowBytes | start.percent, 0);
  uint64_t userData = 0;
  memcpy(&userData, host.block() + kUserData, 8);
  EXPECT_EQ(start.userData, userData);
  for (size_t i = 1; i < host.rows.size(); ++i) EXPECT_FALSE(host.rows[i].IsStart());

  for (int32_t release : {6, 7}) {
    // Needed in both rounds, as the release at the end of the first one drops the document.
    ASSERT_EQ(host.Describe(1), 1);
    EXPECT_EQ(host.Entry(release), 1);
    for (size_t at : {kDocument, kPalette, kMasks, kInfoBlock}) EXPECT_EQ(host.Pointer(at), nullptr) << at;
    EXPECT_EQ(host.I32(kObjectKind), 1);  // description fields keep their values
    EXPECT_EQ(host.I32(kMaskCount), 1);
  }
}

TEST(HostSelectors, VersionWordWithAndWithoutABlock) {
  // 1 in bit 24, then the project's major, minor and patch, a byte each: any
  // answer of a filter that knows the selector is at least 2^24.
  const int32_t word = 1 << 24 | XCF_PROJECT_VERSION_MAJOR << 16 | XCF_PROJECT_VERSION_MINOR << 8 |
                       XCF_PROJECT_VERSION_PATCH;
  // The version must be answered without a block, so a host can ask before it has set one up. A
  // version 1.2.3 would give 0x01010203.
  EXPECT_EQ(LoadedFilterEntry()(kSelectVersion, nullptr), word);
  RawHost host(ImportFile());
  for (bool described : {false, true}) {
    if (described) {
      ASSERT_EQ(host.Describe(2), 1);
    }
    // With 0x40 the filter puts the object number back after a call, and the callback below would
    // change it. Either one happening here would show in the comparison of the block.
    host.SetU32(kFlags, 0x40);
    host.inCallback = [](RawHost& h) { h.SetI32(kObjectNumber, 4); };
    host.ClearLogs();
    const Bytes before(host.block(), host.block() + kAllocatedSize);
    EXPECT_EQ(host.Entry(kSelectVersion), word);
    EXPECT_EQ(Bytes(host.block(), host.block() + kAllocatedSize), before);
    EXPECT_EQ(host.reads + host.seeks, 0);
    EXPECT_TRUE(host.rows.empty());
    host.inCallback = nullptr;
    host.SetU32(kFlags, 0);
  }
}

TEST(HostEdges, NullSeekReadOrDeliverRowsFailsWithACodeAndNoCall) {
  const struct {
    const char* what;
    size_t callback;
    int32_t selector;
    int32_t result, code;
  } cases[] = {
      {"describe, no seek", kSeek, kSelectDescribe, 0, 4},
      {"describe, no read", kRead, kSelectDescribe, 0, 4},
      {"describe, no deliverRows", kDeliverRows, kSelectDescribe, 1, 0},
      {"deliver, no seek", kSeek, kSelectDeliver, 0, 4},
      {"deliver, no read", kRead, kSelectDeliver, 0, 4},
      {"deliver, no deliverRows", kDeliverRows, kSelectDeliver, 0, 5},
  };
  for (const auto& c : cases) {
    for (bool parsed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (parsed ? ", parsed" : ", fresh"));
      RawHost host(ImportFile());
      if (parsed) {
        ASSERT_EQ(host.Describe(4), 1);
      }
      host.SetI32(kObjectNumber, 4);
      // Clears the one 8-byte function pointer under test; the other callbacks stay in place.
      memset(host.block() + c.callback, 0, 8);
      // Successful calls leave the code alone, so it has to be cleared for the value afterwards to
      // come from this call.
      host.SetI32(kErrorCode, 0);
      host.ClearLogs();
      EXPECT_EQ(host.Entry(c.selector), c.result);
      EXPECT_EQ(host.I32(kErrorCode), c.code);
      // A describe that needs no deliverRows parses as ever; the others call nothing.
      if (c.result == 0) {
        EXPECT_EQ(host.reads + host.seeks, 0);
      }
      EXPECT_TRUE(host.rows.empty());
      // On a fresh block the document pointer shows whether parsing took place. After an earlier
      // describe it is set already and would tell nothing.
      if (!parsed) {
        EXPECT_EQ(host.Pointer(kDocument) != nullptr, c.result == 1);
      }
    }
  }
}

TEST(HostEdges, ObjectNumbersOutsideTheTable) {
  RawHost host(ImportFile());
  ASSERT_EQ(host.Describe(1), 1);
  const Description composite = host.Snapshot();
  // Zero and negative numbers mean the composite, and the host's number stays as it was instead of
  // becoming 1.
  for (int32_t n : {0, -1, INT32_MIN}) {
    ASSERT_EQ(host.Describe(n), 1) << n;
    EXPECT_EQ(host.Snapshot(), composite) << n;
    EXPECT_EQ(host.I32(kObjectNumber), n);
  }
  // 7 is the first number past the six objects.
  for (int32_t n : {7, 1000, INT32_MAX}) {
    host.SetI32(kErrorCode, 0);
    EXPECT_EQ(host.Describe(n), 0) << n;
    EXPECT_EQ(host.I32(kErrorCode), 7) << n;
    host.ClearLogs();
    host.SetI32(kErrorCode, 0);
    EXPECT_EQ(host.Entry(kSelectDeliver), 0) << n;
    EXPECT_EQ(host.I32(kErrorCode), 7) << n;
    EXPECT_TRUE(host.rows.empty());
  }
}

TEST(HostEdges, ObjectNumberWriteBack) {
  const struct {
    const char* what;
    int32_t selector;
    uint32_t flags;
    bool refuseStart;
    int32_t result, after;
  } cases[] = {
      {"describe with 0x40", 3, 0x40, false, 1, 2},  {"describe without", 3, 0x800, false, 1, 4},
      {"deliver with 0x40", 1, 0x40, false, 1, 2},   {"deliver without", 1, 0, false, 1, 4},
      {"refused with 0x40", 1, 0x40, true, 0, 4},    {"release with 0x40", 6, 0x40, false, 1, 2},
  };
  for (const auto& c : cases) {
    RawHost host(ImportFile());
    // The left side is true for other selectors, so the describe runs for the release case alone.
    // The rest start unparsed, which makes even a describe call back for file data.
    ASSERT_TRUE(c.selector != 6 || host.Describe(1) == 1);
    // Moves the number to 4 in the middle of the call, after the filter was asked for 2. With 0x40
    // a successful call gives 2 back; without it, or when the start is refused, the 4 remains.
    host.inCallback = [](RawHost& h) { h.SetI32(kObjectNumber, 4); };
    host.SetU32(kFlags, c.flags);
    host.SetI32(kObjectNumber, 2);
    host.refuseStart = c.refuseStart;
    EXPECT_EQ(host.Entry(c.selector), c.result) << c.what;
    EXPECT_EQ(host.I32(kObjectNumber), c.selector == 6 ? 2 : c.after) << c.what;
  }
}

TEST(HostEdges, RefusedStartCall) {
  const struct {
    bool storeHostCode;
    int32_t code;
  } cases[] = {{false, 5}, {true, 14}};
  for (const auto& c : cases) {
    RawHost host(ImportFile());
    ASSERT_EQ(host.Describe(4), 1);
    const Description described = host.Snapshot();
    host.ClearLogs();
    host.refuseStart = true;
    host.storeHostCode = c.storeHostCode;
    EXPECT_EQ(host.Entry(kSelectDeliver), 0);
    EXPECT_EQ(host.I32(kErrorCode), c.code);
    ASSERT_EQ(host.rows.size(), 1u);
    EXPECT_TRUE(host.rows[0].IsStart());
    EXPECT_EQ(host.reads + host.seeks, 0);  // no pixel read
    Description now = host.Snapshot();
    // The snapshot includes the error code, which was 0 when the description was taken. With that
    // field cleared the rest has to be equal.
    memset(now.fields.data() + kErrorCode, 0, 4);
    EXPECT_EQ(now, described);
  }
}

TEST(HostEdges, ErrorCodeStaysAfterSuccessfulCalls) {
  RawHost host(ImportFile());
  // An arbitrary non-zero value: a filter that reset the code on success would wipe it out.
  host.SetI32(kErrorCode, 33);
  for (int32_t n = 1; n <= 6; ++n) {
    ASSERT_EQ(host.Describe(n), 1);
    ASSERT_EQ(host.Entry(kSelectDeliver), 1);
  }
  for (int32_t selector : {8, 2, 6}) ASSERT_EQ(host.Entry(selector), 1);
  EXPECT_EQ(host.I32(kErrorCode), 33);
}

TEST(HostEdges, FailedParseFailsAgainUntilReleasedThenParsesAgain) {
  const Bytes good = ImportFile();
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"not an XCF file", Bytes(good.begin() + 1, good.end())},
      {"cut inside the first layer", Bytes(good.begin(), good.begin() + 80)},
      {"cut inside the channel", Bytes(good.begin(), good.end() - 300)},
  };
  for (const auto& c : cases) {
    RawHost host(c.file);
    ASSERT_EQ(host.Describe(1), 0) << c.what;
    // The exact code is left open; what counts is that the next attempt reports the same one.
    const int32_t code = host.I32(kErrorCode);
    EXPECT_NE(code, 0) << c.what;
    host.ClearLogs();
    host.SetI32(kErrorCode, 0);
    // A different object, yet the same failure without a single read: the failed parse is
    // remembered in the block until a release clears it.
    EXPECT_EQ(host.Describe(2), 0) << c.what;
    EXPECT_EQ(host.I32(kErrorCode), code) << c.what;
    EXPECT_EQ(host.reads, 0) << c.what;
    ASSERT_EQ(host.Entry(kSelectRelease), 1);
    EXPECT_EQ(host.Pointer(kDocument), nullptr);
    host.file = good;
    ASSERT_EQ(host.Describe(1), 1) << c.what;
    EXPECT_EQ(host.I32(kObjectCount), 6);
  }
}

// Whatever fails part way, a release leaves nothing behind: the sanitizer
// build and the memcheck run of this suite report any leak.
TEST(HostEdges, EveryPrefixOfTheFileDescribesOrFailsAndReleasesCleanly) {
  const Bytes file = ImportFile();
  // Length 0 is the empty file. The step of 7 keeps the number of runs down and still cuts at
  // varied places within the file's fields.
  for (size_t length = 0; length <= file.size(); length += 7) {
    RawHost host(Bytes(file.begin(), file.begin() + static_cast<long>(length)));
    if (host.Describe(1) == 1) {
      for (int32_t n = 1; n <= host.I32(kObjectCount); ++n) {
        host.SetI32(kObjectNumber, n);
        // A shortened file can still describe when just its pixel data is cut off; the delivery
        // may then fail, but not without a code.
        EXPECT_TRUE(host.Entry(kSelectDeliver) == 1 || host.I32(kErrorCode) != 0) << length << " object " << n;
      }
    } else {
      EXPECT_NE(host.I32(kErrorCode), 0) << length;
    }
    ASSERT_EQ(host.Entry(kSelectRelease), 1);
    for (size_t at : {kDocument, kPalette, kMasks, kInfoBlock}) ASSERT_EQ(host.Pointer(at), nullptr) << length;
  }
}

}  // namespace
