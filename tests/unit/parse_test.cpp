// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/reader_fixtures.h"
#include "tests/support/sanitizers.h"

using namespace xcf;

namespace {

// Reads a big-endian word, used to follow the offsets that BuildXcf wrote. The casts come before
// the shifts because a byte would be promoted to int, and shifting 0x80 or more by 24 would reach
// its sign bit. The caller must make sure that at + 3 is inside the file.
uint32_t WordAt(const Bytes& file, size_t at) {
  return (uint32_t{file[at]} << 24) | (uint32_t{file[at + 1]} << 16) | (uint32_t{file[at + 2]} << 8) | file[at + 3];
}

// Looks at the raw bytes, padding included, so a record passes just when nothing has been written
// to it since it was zeroed, or only zeros.
bool AllZero(const void* record, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(record);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// Turns a missing name into text that can be compared and printed, since a std::string must not be
// built from null. A name that is present needs its terminating zero.
std::string Name(const uint8_t* name) { return name == nullptr ? "<none>" : reinterpret_cast<const char*>(name); }

// One level with a single tile of a constant byte. The parse tests look at structure and not at
// pixels, so the content does not matter, but width and height must fit in one tile.
HierarchySpec OneTile(uint32_t width, uint32_t height, uint32_t bpp) {
  return HierarchySpec{width, height, bpp, {LevelSpec{width, height, {Bytes(width * height * bpp, 0x40)}}}};
}

// The layer is RGB, so its tile has 3 bytes per pixel. A test that changes the type to one with
// another pixel size replaces the hierarchy too, as the GRAYA one does.
LayerSpec Layer(const std::string& name, uint32_t width, uint32_t height, std::vector<PropertySpec> properties = {}) {
  LayerSpec layer;
  layer.width = width;
  layer.height = height;
  layer.type = kTypeRgb;
  layer.name = name;
  layer.properties = std::move(properties);
  layer.hierarchy = OneTile(width, height, 3);
  return layer;
}

ChannelSpec Channel(const std::string& name, uint32_t width, uint32_t height,
                    std::vector<PropertySpec> properties = {}) {
  ChannelSpec channel;
  channel.width = width;
  channel.height = height;
  channel.name = name;
  channel.properties = std::move(properties);
  channel.hierarchy = OneTile(width, height, 1);
  return channel;
}

XcfSpec Image(std::vector<LayerSpec> layers, std::vector<ChannelSpec> channels = {}) {
  XcfSpec fixture;
  // 40 x 30 matches none of the layer and channel sizes used in this group, which shows up a
  // mix-up between image and record fields.
  fixture.width = 40;
  fixture.height = 30;
  fixture.layers = std::move(layers);
  fixture.channels = std::move(channels);
  return fixture;
}

// A property whose length word sends the skip past anything the host can reach.
PropertySpec Unreachable() { return PropertySpec{21, {}, 0xFFFFFF00u}; }

// --- header ---

TEST(ParseHeader, SignatureAndVersion) {
  struct Case {
    const char* what;
    std::string header;  // 14 bytes
    int32_t result;
    int32_t version;
  } cases[] = {
      {"file", std::string("gimp xcf file\0", 14), kOk, 0},
      {"v011", std::string("gimp xcf v011\0", 14), kOk, 11},
      {"v001", std::string("gimp xcf v001\0", 14), kOk, 1},
      {"v and zeros", std::string("gimp xcf v\0\0\0\0", 14), kOk, 0},
      {"v and letters", std::string("gimp xcf vabc\0", 14), kOk, 0},
      {"digits up to the first other byte", std::string("gimp xcf v1x2\0", 14), kOk, 1},
      {"leading blank", std::string("gimp xcf v 12\0", 14), kOk, 12},
      {"byte 13 takes part in the number", std::string("gimp xcf v0123", 14), kOk, 123},
      {"byte 13 is not tested", std::string("gimp xcf file!", 14), kOk, 0},
      {"byte 8 not blank", std::string("gimp xcf_file\0", 14), kErrNotXcf, 0},
      {"capital F", std::string("gimp xcf File\0", 14), kErrNotXcf, 0},
      {"capitals", std::string("GIMP XCF file\0", 14), kErrNotXcf, 0},
      {"neither file nor v", std::string("gimp xcf x011\0", 14), kErrNotXcf, 0},
      {"file cut short", std::string("gimp xcf fil\0\0", 14), kErrNotXcf, 0},
  };
  // The version is the decimal number from byte 10 on, read as atoi would: leading blanks are
  // skipped, reading stops at the first other byte, and no digits give 0. "0123" is therefore 123,
  // and "1x2" is 1.
  for (const Case& t : cases) {
    XcfSpec fixture = Image({Layer("A", 4, 4)});
    Bytes file = BuildXcf(fixture);
    // Only the header is overwritten, so the bytes after it are the same in each case and the
    // checks on layer "A" show that the version did not change how they are read.
    memcpy(file.data(), t.header.data(), 14);
    ParsedXcf parsed(file);
    EXPECT_EQ(parsed.result, t.result) << t.what;
    EXPECT_EQ(parsed.image().version, t.version) << t.what;
    if (t.result == kOk) {
      // Every version is read with the same layout.
      ASSERT_EQ(parsed.image().layerCount, 1) << t.what;
      EXPECT_EQ(Name(parsed.image().layers[0].name), "A") << t.what;
      EXPECT_EQ(parsed.image().width, 40u) << t.what;
    }
  }
}

TEST(ParseHeader, ParseHeaderVersionNeverLooksPastByte13) {
  const uint8_t header[14] = {'g', 'i', 'm', 'p', ' ', 'x', 'c', 'f', ' ', 'v', '9', '9', '9', '9'};
  // The array has no terminating zero, so the length argument alone must stop the read. Bytes 10
  // to 13 give 9999; with a length of 12 just bytes 10 and 11 count, which gives 99.
  EXPECT_EQ(ParseHeaderVersion(header, 14), 9999);
  EXPECT_EQ(ParseHeaderVersion(header, 12), 99) << "only the bytes that came";
  const uint8_t negative[14] = {'g', 'i', 'm', 'p', ' ', 'x', 'c', 'f', ' ', 'v', '-', '7', 0, 0};
  EXPECT_EQ(ParseHeaderVersion(negative, 14), -7);
}

TEST(ParseHeader, AFileShorterThanTheHeaderIsNoXcfFile) {
  const std::string whole("gimp xcf file\0", 14);
  // At 13 bytes only the last zero is absent, and at 9 the text up to the blank is complete; both
  // still count as no XCF file, since the header is 14 bytes.
  for (const size_t size : {0u, 1u, 8u, 9u, 12u, 13u}) {
    ParsedXcf parsed(Bytes(whole.begin(), whole.begin() + static_cast<long>(size)));
    EXPECT_EQ(parsed.result, kErrNotXcf) << size;
    // Two codes are at work: the result says what the parse made of the file, and errorCode is set
    // by the read that came up short.
    EXPECT_EQ(parsed.host.params.errorCode, kErrShortRead) << size;
    EXPECT_EQ(parsed.image().version, 0);
  }
}

TEST(ParseHeader, AFailedHeaderLeavesNothingButVersion0) {
  Bytes file = BuildXcf(Image({Layer("A", 4, 4)}));
  memcpy(file.data(), "GIMP XCF", 8);
  ParsedXcf parsed(file);
  EXPECT_EQ(parsed.result, kErrNotXcf);
  EXPECT_TRUE(AllZero(&parsed.image(), sizeof(XcfImage)));
  // Here the 14 bytes could be read, so unlike the short files above no read failed and the block
  // keeps its 0.
  EXPECT_EQ(parsed.host.params.errorCode, 0) << "the parse stores no code of its own";
}

// --- structure ---

TEST(ParseStructure, TheFirstLayerListedFillsTheLastRecord) {
  // Each layer has its own width and height, so the order of the records can be told from the
  // numbers as well as from the names.
  ParsedXcf parsed(BuildXcf(Image({Layer("A", 1, 2), Layer("B", 3, 4), Layer("C", 5, 6)})));
  ASSERT_EQ(parsed.result, kOk);
  const XcfImage& image = parsed.image();
  ASSERT_EQ(image.layerCount, 3);
  EXPECT_EQ(Name(image.layers[2].name), "A");
  EXPECT_EQ(Name(image.layers[1].name), "B");
  EXPECT_EQ(Name(image.layers[0].name), "C");
  EXPECT_EQ(image.layers[2].width, 1u);
  EXPECT_EQ(image.layers[0].height, 6u);
  // The object table lists the layer read from the last offset first.
  ASSERT_EQ(image.objectCount, 7);
  EXPECT_EQ(image.objects[1].index, 0);
}

TEST(ParseStructure, ChannelsKeepTheFilesOrder) {
  ParsedXcf parsed(BuildXcf(Image({Layer("L", 4, 4)}, {Channel("D", 7, 8), Channel("E", 9, 10)})));
  ASSERT_EQ(parsed.result, kOk);
  const XcfImage& image = parsed.image();
  ASSERT_EQ(image.channelCount, 2);
  // Unlike layers, the first channel listed goes into record 0.
  EXPECT_EQ(Name(image.channels[0].name), "D");
  EXPECT_EQ(Name(image.channels[1].name), "E");
  EXPECT_EQ(image.channels[0].width, 7u);
  EXPECT_EQ(image.channels[1].height, 10u);
  EXPECT_EQ(image.channels[1].hierarchy.bpp, 1u);
}

TEST(ParseStructure, AnEmptyLayerListGoesStraightToTheChannels) {
  // The layer list is just its terminating 0. The reader has to take the next word as the start of
  // the channel list, or channel "D" would be lost.
  ParsedXcf parsed(BuildXcf(Image({}, {Channel("D", 7, 8)})));
  ASSERT_EQ(parsed.result, kOk);
  EXPECT_EQ(parsed.image().layerCount, 0);
  EXPECT_EQ(parsed.image().layers, nullptr);
  ASSERT_EQ(parsed.image().channelCount, 1);
  EXPECT_EQ(Name(parsed.image().channels[0].name), "D");
}

TEST(ParseStructure, NoLayersAndNoChannelsGiveOnlyTheComposite) {
  ParsedXcf parsed(BuildXcf(Image({})));
  ASSERT_EQ(parsed.result, kOk);
  EXPECT_EQ(parsed.image().layerCount, 0);
  EXPECT_EQ(parsed.image().channelCount, 0);
  EXPECT_EQ(parsed.image().channels, nullptr);
  // The composite entry exists even when there is nothing to compose.
  EXPECT_EQ(parsed.image().objectCount, 1);
}

TEST(ParseStructure, HeaderFieldsAndEveryLayerField) {
  // Offsets are signed words: 0xFFFFFFF6 is -10 in two's complement, and reading it as unsigned
  // would put the layer about four thousand million pixels to the right.
  XcfSpec fixture = Image({Layer("A", 33, 17, {PropU32(6, 128), PropU32(8, 1), Prop(15, Words({0xFFFFFFF6, 20}))})});
  fixture.baseType = 1;
  fixture.layers[0].type = kTypeGraya;
  // The helper built an RGB tile with 3 bytes per pixel; a GRAYA layer has 2, so type and
  // hierarchy are changed together.
  fixture.layers[0].hierarchy = OneTile(33, 17, 2);
  ParsedXcf parsed(BuildXcf(fixture));
  ASSERT_EQ(parsed.result, kOk);
  const XcfImage& image = parsed.image();
  EXPECT_EQ(image.width, 40u);
  EXPECT_EQ(image.height, 30u);
  EXPECT_EQ(image.baseType, 1u);
  const XcfLayer& layer = image.layers[0];
  EXPECT_EQ(layer.width, 33u);
  EXPECT_EQ(layer.height, 17u);
  EXPECT_EQ(layer.type, kTypeGraya);
  EXPECT_EQ(layer.opacity, 128u);
  EXPECT_EQ(layer.visible, 1u);
  EXPECT_EQ(layer.offsetX, -10);
  EXPECT_EQ(layer.offsetY, 20);
  EXPECT_EQ(layer.hierarchy.bpp, 2u);
  ASSERT_EQ(layer.hierarchy.levelCount, 1u);
  EXPECT_EQ(layer.hierarchy.levels[0].tileCount, 1u);
}

TEST(ParseStructure, NamesAreTheFilesBytesAndOneMoreZero) {
  struct Case {
    // An absent name and an empty one differ in the file: length 0 with no bytes, against length 1
    // with just the zero. The length counts the terminating zero, so "Layer 1" has 8. In the last
    // case the two escapes are one byte each, which makes 5 bytes and the zero.
    std::optional<std::string> name;
    uint32_t nameLength;
  } cases[] = {
      {std::nullopt, 0},  // no name; the next field read is the first property
      {std::string(""), 1},
      {std::string("Layer 1"), 8},
      {std::string("\xC3\x86=AE"), 6},
  };
  for (const Case& t : cases) {
    XcfSpec fixture = Image({Layer("x", 4, 4, {PropU32(6, 200)})}, {Channel("y", 4, 4, {PropU32(6, 201)})});
    fixture.layers[0].name = t.name;
    fixture.channels[0].name = t.name;
    ParsedXcf parsed(BuildXcf(fixture));
    ASSERT_EQ(parsed.result, kOk) << t.nameLength;
    const XcfLayer& layer = parsed.image().layers[0];
    const XcfChannel& channel = parsed.image().channels[0];
    EXPECT_EQ(layer.nameLength, t.nameLength);
    EXPECT_EQ(channel.nameLength, t.nameLength);
    // The opacity comes right after the name. If the reader took one byte too many or too few for
    // the name, it would not find 200 and 201 here.
    EXPECT_EQ(layer.opacity, 200u);
    EXPECT_EQ(channel.opacity, 201u);
    if (t.nameLength == 0) {
      EXPECT_EQ(layer.name, nullptr);
      EXPECT_EQ(channel.name, nullptr);
      continue;
    }
    ASSERT_NE(layer.name, nullptr);
    ASSERT_NE(channel.name, nullptr);
    // For "Layer 1" this is the 7 characters, the zero from the file and one added by the reader,
    // 9 bytes in all. The added zero keeps the name terminated even if the file's own last byte
    // were not zero.
    const Bytes expected = Concat({Bytes(t.name->begin(), t.name->end()), Bytes{0, 0}});
    EXPECT_EQ(Bytes(layer.name, layer.name + t.nameLength + 1), expected);
    EXPECT_EQ(Bytes(channel.name, channel.name + t.nameLength + 1), expected);
  }
}

TEST(ParseStructure, AMaskOffsetIsReadAndNeverFollowed) {
  XcfSpec fixture = Image({Layer("A", 4, 4)});
  // The offset lies far beyond this small file, so following it would fail the parse, and the seek
  // would also appear in the log checked below.
  fixture.layers[0].maskOffset = 0x00DEAD00;
  ParsedXcf parsed(BuildXcf(fixture));
  ASSERT_EQ(parsed.result, kOk);
  for (const HostIo& call : parsed.host.io) EXPECT_NE(call.offset, 0x00DEAD00);
}

TEST(ParseStructure, ALayerOfUnsupportedTypeIsReadLikeAnyOther) {
  XcfSpec fixture = Image({Layer("A", 4, 4)});
  // The type matters later, when the object table is built; the parse itself reads the name,
  // properties and hierarchy without looking at it.
  fixture.layers[0].type = 7;
  ParsedXcf parsed(BuildXcf(fixture));
  ASSERT_EQ(parsed.result, kOk);
  EXPECT_EQ(parsed.image().layers[0].type, 7u);
  EXPECT_EQ(Name(parsed.image().layers[0].name), "A");
  EXPECT_EQ(parsed.image().layers[0].hierarchy.levelCount, 1u);
}

// The whole seek/read pattern of a parse of one layer and one channel.
TEST(ParseStructure, SeeksBackToTheListForEveryRecordAndToEveryHierarchyAndLevel) {
  XcfSpec fixture = Image({Layer("A", 10, 10)}, {Channel("C", 10, 10)});
  // The second level has an empty tile list, so the log covers both ways of reading a level: with
  // a second pass to fill the tiles and without one.
  fixture.layers[0].hierarchy.levels.push_back(LevelSpec{5, 5, {}});
  const Bytes file = BuildXcf(fixture);
  ParsedXcf parsed(file);
  ASSERT_EQ(parsed.result, kOk);

  const uint32_t layerList = 34;  // header 14, size and type 12, end property 8
  // The layer list is one 4-byte offset and a 4-byte 0.
  const uint32_t channelList = layerList + 8;
  const uint32_t layer = WordAt(file, layerList);
  // The hierarchy offset follows four words (width, height, type, name length), the two bytes of
  // "A" with its zero, and the 8-byte end property. A channel has no type, so the same sum starts
  // at 12 further down.
  const uint32_t hierarchy = WordAt(file, layer + 16 + 2 + 8);
  // Level offsets follow the hierarchy's width, height and bytes per pixel, three words.
  const uint32_t level0 = WordAt(file, hierarchy + 12);
  const uint32_t level1 = WordAt(file, hierarchy + 16);
  const uint32_t channel = WordAt(file, channelList);
  const uint32_t channelHierarchy = WordAt(file, channel + 12 + 2 + 8);
  const uint32_t channelLevel = WordAt(file, channelHierarchy + 12);

  std::vector<std::string> expected;
  // An absolute seek is followed by a read in the log because the reader refills its buffer at the
  // new place, even when it seeks to the same offset twice.
  auto seek = [&expected](uint32_t offset) {
    expected.push_back("S" + std::to_string(offset) + ",0");
    expected.push_back("R");
  };
  // Asking for the current position is a seek by 0 with origin 1. It moves nothing, so no read
  // follows.
  auto tell = [&expected] { expected.push_back("S0,1"); };
  seek(0);  // Open
  // The order matters from here on: the list is compared with the log entry by entry, so a seek
  // added, saved or moved in the parser needs the matching change here.
  seek(0);  // the first buffer-full read a second time
  tell();   // the layer list starts here ...
  tell();   // ... and the channel list after its 0
  seek(layerList);
  seek(layerList);
  seek(layer);
  seek(hierarchy);
  tell();
  seek(hierarchy + 12);
  seek(level0);
  tell();
  seek(level0 + 8);  // back to the tile list to fill it
  seek(hierarchy + 16);
  seek(level1);
  tell();            // an empty tile list: no second pass
  seek(channelList);
  tell();
  seek(channelList);
  seek(channelList);
  seek(channel);
  seek(channelHierarchy);
  tell();
  seek(channelHierarchy + 12);
  seek(channelLevel);
  tell();
  seek(channelLevel + 8);

  std::vector<std::string> actual;
  for (const HostIo& call : parsed.host.io) {
    if (call.kind == HostIo::kRead) {
      actual.push_back("R");
      // For a read, the log's offset field holds the number of bytes asked for.
      EXPECT_EQ(call.offset, 2048) << "every read asks for the whole buffer";
    } else {
      actual.push_back("S" + std::to_string(call.offset) + "," + std::to_string(call.origin));
    }
  }
  EXPECT_EQ(actual, expected);
}

TEST(ParseStructure, TheStreamBufferIsSizedFromTheBlockAsTheParseFindsIt) {
  struct Case {
    int32_t width, bitsPerPixel, capacity;
  } cases[] = {{0, 0, 2048}, {1000, 24, 6000}, {1000, 8, 2048}};
  for (const Case& t : cases) {
    ParsedXcf parsed(BuildXcf(Image({Layer("A", 4, 4)})), t.width, t.bitsPerPixel);
    ASSERT_EQ(parsed.result, kOk);
    for (const HostIo& call : parsed.host.io) {
      if (call.kind == HostIo::kRead) {
        EXPECT_EQ(call.offset, t.capacity) << t.width << " x " << t.bitsPerPixel;
      }
    }
    EXPECT_EQ(parsed.host.params.width, t.width) << "the parse writes no field of the block";
  }
}

// --- failures and the model they leave ---

TEST(ParseFailure, ImagePropertiesFailWith1BeforeAnyLayer) {
  // Resolution stands before the failing property in each case, so that the test can tell whether
  // earlier properties are kept. The last case fails on the compression value itself, not on a
  // read.
  const std::vector<PropertySpec> cases[] = {
      {CompressionProp(1), ResolutionProp(300, 300), Unreachable()},
      {CompressionProp(1), ResolutionProp(300, 300), PropertySpec{21, {}, 100000}},  // past the end
      {ResolutionProp(300, 300), CompressionProp(4)},
  };
  for (const std::vector<PropertySpec>& properties : cases) {
    XcfSpec fixture = Image({Layer("A", 4, 4)}, {Channel("C", 4, 4)});
    fixture.baseType = 2;
    fixture.properties = properties;
    ParsedXcf parsed(BuildXcf(fixture));
    EXPECT_EQ(parsed.result, kErrImageProperties);
    const XcfImage& image = parsed.image();
    EXPECT_EQ(image.width, 40u);
    EXPECT_EQ(image.baseType, 2u);
    // 300 pixels per inch are 300 / 0.0254 = 11811.0236 per metre; times 1000 and rounded, that is
    // 11811024.
    EXPECT_EQ(image.xResolution, 11811024) << "the properties read before the failure stay";
    EXPECT_EQ(image.layerCount, 0);
    EXPECT_EQ(image.layers, nullptr);
    EXPECT_EQ(image.channelCount, 0);
    // The object table is built after layers and channels, so a parse that fails earlier leaves no
    // table, and its count stays 0.
    EXPECT_EQ(image.objects, nullptr);
    EXPECT_EQ(image.objectCount, 0);
  }
}

TEST(ParseFailure, AFileCutInsideTheImagePropertiesFailsWith1) {
  XcfSpec fixture = Image({Layer("A", 4, 4)});
  fixture.properties = {CompressionProp(1), Prop(21, Bytes(40, 0))};
  Bytes file = BuildXcf(fixture);
  // 26 bytes of header, size and type, 9 for the compression property, then 20 bytes of the next
  // one: its 8-byte head and 12 of its 40 data bytes. The head is readable and the skip over the
  // data runs into the end.
  file.resize(26 + 9 + 20);
  ParsedXcf parsed(file);
  EXPECT_EQ(parsed.result, kErrImageProperties);
  EXPECT_EQ(parsed.host.params.errorCode, kErrShortRead);
  EXPECT_EQ(parsed.image().layerCount, 0);
}

TEST(ParseFailure, FailingPropertiesOfTheSecondOfThreeLayersLeaveThePartialModel) {
  // Layers fill the records from the back, so a failure in the second one leaves record 2
  // finished, record 1 begun and record 0 untouched.
  ParsedXcf parsed(BuildXcf(Image({Layer("A", 1, 2, {PropU32(6, 11)}), Layer("B", 3, 4, {PropU32(6, 99), Unreachable()}),
                                   Layer("C", 5, 6, {PropU32(6, 33)})})));
  EXPECT_EQ(parsed.result, kErrLayerProperties);
  EXPECT_EQ(parsed.host.params.errorCode, kErrShortRead);
  const XcfImage& image = parsed.image();
  // The count is already that of the whole list when a record fails, so code that walks or frees a
  // partial model must cope with records that are half filled or all zero.
  ASSERT_EQ(image.layerCount, 3);
  // Record 2, from the first offset: complete.
  EXPECT_EQ(Name(image.layers[2].name), "A");
  EXPECT_EQ(image.layers[2].opacity, 11u);
  EXPECT_EQ(image.layers[2].hierarchy.levelCount, 1u);
  EXPECT_EQ(image.layers[2].hierarchy.levels[0].tileCount, 1u);
  // Record 1: its header and the properties read before the failure.
  EXPECT_EQ(image.layers[1].width, 3u);
  EXPECT_EQ(image.layers[1].height, 4u);
  EXPECT_EQ(Name(image.layers[1].name), "B");
  EXPECT_EQ(image.layers[1].opacity, 99u);
  // The hierarchy is read after the properties, so a record that fails in them has no levels and a
  // null pointer.
  EXPECT_EQ(image.layers[1].hierarchy.levelCount, 0u);
  EXPECT_EQ(image.layers[1].hierarchy.levels, nullptr);
  // Record 0: never reached.
  EXPECT_TRUE(AllZero(&image.layers[0], sizeof(XcfLayer)));
  EXPECT_EQ(image.channelCount, 0);
  EXPECT_EQ(image.objects, nullptr);
  EXPECT_EQ(image.objectCount, 0);
}

TEST(ParseFailure, FailingPropertiesOfTheSecondChannelLeaveTheLayersAndTheFirstChannel) {
  // The first channel carries visibility and the second opacity, each before the point of failure,
  // which shows that both records keep what was read.
  ParsedXcf parsed(BuildXcf(Image({Layer("A", 4, 4)}, {Channel("D", 7, 8, {PropU32(8, 1)}),
                                                        Channel("E", 9, 10, {PropU32(6, 5), Unreachable()})})));
  EXPECT_EQ(parsed.result, kErrLayerProperties);
  const XcfImage& image = parsed.image();
  ASSERT_EQ(image.layerCount, 1);
  EXPECT_EQ(image.layers[0].hierarchy.levelCount, 1u);
  ASSERT_EQ(image.channelCount, 2);
  EXPECT_EQ(Name(image.channels[0].name), "D");
  EXPECT_EQ(image.channels[0].visible, 1u);
  EXPECT_EQ(image.channels[0].hierarchy.levelCount, 1u);
  EXPECT_EQ(Name(image.channels[1].name), "E");
  EXPECT_EQ(image.channels[1].opacity, 5u);
  EXPECT_EQ(image.channels[1].hierarchy.levelCount, 0u);
  EXPECT_EQ(image.objects, nullptr);
}

TEST(ParseFailure, PropertyLengthsPastTheEndOrBeyondTheHostsReachFailTheRecordWith3) {
  // 0x7FFFFFFF is the largest length that is positive as a signed word, and the two above it turn
  // negative. A skip that took them as signed would go backwards and could read the same property
  // again, so they have to fail as the long ones do.
  for (const uint32_t length : {100000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    const PropertySpec bad{21, {}, length};
    ParsedXcf layer(BuildXcf(Image({Layer("A", 4, 4, {bad})})));
    EXPECT_EQ(layer.result, kErrLayerProperties) << length;
    EXPECT_EQ(layer.host.params.errorCode, kErrShortRead);
    ParsedXcf channel(BuildXcf(Image({}, {Channel("C", 4, 4, {bad})})));
    // Channels report the same code as layers for bad properties.
    EXPECT_EQ(channel.result, kErrLayerProperties) << length;
  }
}

TEST(ParseFailure, AFileCutInsideAHierarchyFailsWith5) {
  XcfSpec fixture = Image({Layer("A", 4, 4), Layer("B", 4, 4)});
  Bytes file = BuildXcf(fixture);
  // Cut inside the tile list of the second layer's only level.
  const uint32_t layer = WordAt(file, 34 + 4);
  const uint32_t hierarchy = WordAt(file, layer + 16 + 2 + 8);
  const uint32_t level = WordAt(file, hierarchy + 12);
  // The level starts with width and height, 8 bytes; two more bytes end the file in the middle of
  // the first tile offset.
  file.resize(level + 8 + 2);
  ParsedXcf parsed(file);
  // This constant is the 5 of the test's name; the parse gives it for a hierarchy that cannot be
  // read.
  EXPECT_EQ(parsed.result, kErrRowRefused);
  EXPECT_EQ(parsed.host.params.errorCode, kErrShortRead);
  const XcfImage& image = parsed.image();
  ASSERT_EQ(image.layerCount, 2);
  EXPECT_EQ(image.layers[1].hierarchy.levels[0].tileCount, 1u);
  EXPECT_EQ(Name(image.layers[0].name), "B");
  EXPECT_EQ(image.layers[0].hierarchy.levelCount, 1u);
  // An offset that is cut short is not counted as a tile, although the level itself was reached
  // and counted.
  EXPECT_EQ(image.layers[0].hierarchy.levels[0].tileCount, 0u);
  EXPECT_EQ(image.objects, nullptr);
}

TEST(ParseFailure, OffsetsPastTheEndFailTheRecordThatFollowsThem) {
  // A layer offset past the end: the layer's properties come from a failed read.
  Bytes file = BuildXcf(Image({Layer("A", 4, 4)}));
  Bytes patched = file;
  // 34 is where the layer list starts when the image has no properties but the end one. Just the
  // offset is changed, so the layer's real bytes are still in the file but unused.
  memcpy(patched.data() + 34, U32(900000).data(), 4);
  EXPECT_EQ(ParsedXcf(patched).result, kErrLayerProperties);
  memcpy(patched.data() + 34, U32(0x80000000u).data(), 4);
  EXPECT_EQ(ParsedXcf(patched).result, kErrLayerProperties);
  // A hierarchy offset past the end.
  patched = file;
  const uint32_t layer = WordAt(file, 34);
  // The same sum as in the seek test: four header words, the name "A" with its zero, and the end
  // property.
  memcpy(patched.data() + layer + 16 + 2 + 8, U32(900000).data(), 4);
  EXPECT_EQ(ParsedXcf(patched).result, kErrRowRefused);
}

TEST(ParseFailure, AFailureNoRecordFollowsLeavesASuccessWith4InErrorCode) {
  // The file ends right after the image properties: both offset lists stop at
  // the failed read before their first offset.
  XcfSpec fixture = Image({});
  Bytes file = BuildXcf(fixture);
  // 14 + 12 + 8 bytes, so the end property is the last thing in the file.
  file.resize(34);
  ParsedXcf parsed(file);
  EXPECT_EQ(parsed.result, kOk);
  // A caller cannot take a code in the block as proof that the parse failed; the result decides,
  // and here it is a success with the composite as the only object.
  EXPECT_EQ(parsed.host.params.errorCode, kErrShortRead);
  EXPECT_EQ(parsed.image().layerCount, 0);
  EXPECT_EQ(parsed.image().channelCount, 0);
  EXPECT_EQ(parsed.image().objectCount, 1);
}

TEST(ParseFailure, HugeNameLengthsFailWithACodeAndNoAllocationOfTheirSize) {
  // The values sit at the edges of the arithmetic: as signed words the last three are negative,
  // and 0xFFFFFFFF plus one for the extra zero wraps to 0 in 32 bits, which would ask for an empty
  // buffer.
  for (const uint32_t length : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    XcfSpec layerSpec = Image({Layer("abc", 4, 4)});
    // Overrides the length word while the file still holds just "abc", so the length promises far
    // more bytes than there are.
    layerSpec.layers[0].nameLength = length;
    ParsedXcf layer(BuildXcf(layerSpec));
    // Which code comes back is left open; what counts is that the parse fails.
    EXPECT_NE(layer.result, kOk) << length;
    EXPECT_EQ(layer.host.params.errorCode, kErrShortRead) << length;
    EXPECT_EQ(layer.image().layerCount, 1);
    EXPECT_EQ(layer.image().objects, nullptr);
    // The growth in mapped memory is measured because an allocation of the claimed size might
    // succeed and go unseen, as pages are not used until they are touched.
    EXPECT_LT(layer.mappedGrowth, kModestGrowth) << length;

    XcfSpec channelSpec = Image({}, {Channel("abc", 4, 4)});
    channelSpec.channels[0].nameLength = length;
    ParsedXcf channel(BuildXcf(channelSpec));
    EXPECT_NE(channel.result, kOk) << length;
    EXPECT_EQ(channel.host.params.errorCode, kErrShortRead) << length;
    EXPECT_LT(channel.mappedGrowth, kModestGrowth) << length;
  }
}

TEST(ParseFailure, ANameLongerThanOneReadChunkArrivesWhole) {
  const std::string name(200000, 'n');
  ParsedXcf parsed(BuildXcf(Image({Layer(name, 4, 4, {PropU32(6, 7)})})));
  ASSERT_EQ(parsed.result, kOk);
  EXPECT_EQ(parsed.image().layers[0].nameLength, 200001u);
  EXPECT_EQ(Name(parsed.image().layers[0].name), name);
  // The opacity is read after the long name, so it also shows that the position was right once the
  // last chunk had come in.
  EXPECT_EQ(parsed.image().layers[0].opacity, 7u);
}

// Out of memory is code 2, with the count of the array that could not be had
// set to 0. A limit on the address space makes the allocation fail (not under
// the sanitizers, see sanitizers.h).
// A file listing `layers` layer offsets and `channels` channel offsets that all
// point at garbage: the arrays are allocated before any record is read.
Bytes ManyOffsets(uint32_t layers, uint32_t channels) {
  Bytes file = BuildXcf(Image({}));
  // Drops the two empty lists that BuildXcf wrote after the 34 bytes, so that the lists below take
  // their place.
  file.resize(34);
  file.reserve(34 + 4 * (layers + channels + 2));
  // Each offset is 1, since 0 would end the list. It is inside the header and no proper record,
  // which does not matter as long as the allocation fails first.
  for (uint32_t i = 0; i < layers; ++i) file.insert(file.end(), {0, 0, 0, 1});
  file.insert(file.end(), {0, 0, 0, 0});
  for (uint32_t i = 0; i < channels; ++i) file.insert(file.end(), {0, 0, 0, 1});
  file.insert(file.end(), {0, 0, 0, 0});
  return file;
}

// Meant to run in the child process of a death test: the limit and the exit would otherwise hit
// the tests that follow. It reports through the exit code: 0 for the expected result, 1 for
// another one, 3 if the limit could not be set.
void ParseUnderAnAddressSpaceLimit(Bytes file, bool layers) {
  rlimit limit{};
  // Counted from what is mapped now, so the file already in memory does not use up the allowance.
  // A million layer records of about 100 bytes need some 100 MB and do not fit in the 48 MB left.
  limit.rlim_cur = static_cast<rlim_t>(MappedBytes() + (48 << 20));
  limit.rlim_max = RLIM_INFINITY;
  if (setrlimit(RLIMIT_AS, &limit) != 0) exit(3);
  ParsedXcf parsed(std::move(file));
  const XcfImage& image = parsed.image();
  // Count and pointer must go to zero together; a count left at a million with a null array would
  // send a later loop through null.
  const bool stateOk = layers ? image.layerCount == 0 && image.layers == nullptr
                              : image.channelCount == 0 && image.channels == nullptr;
  // Printed because the child's state is lost when it exits; gtest shows its stderr if the exit
  // code is wrong.
  fprintf(stderr, "result %d layers %d channels %d\n", parsed.result, image.layerCount, image.channelCount);
  exit(parsed.result == kErrNoMemory && stateOk && image.objects == nullptr ? 0 : 1);
}

TEST(ParseFailureDeathTest, ALayerArrayThatCannotBeAllocatedGives2AndCount0) {
  if (kSanitized) GTEST_SKIP() << "an address space limit does not work under the sanitizers";
  Bytes file = ManyOffsets(1 << 20, 0);  // a million records of about 100 bytes
  EXPECT_EXIT(ParseUnderAnAddressSpaceLimit(std::move(file), true), ::testing::ExitedWithCode(0), "");
}

TEST(ParseFailureDeathTest, AChannelArrayThatCannotBeAllocatedGives2AndCount0) {
  if (kSanitized) GTEST_SKIP() << "an address space limit does not work under the sanitizers";
  // With no layer offsets the layer list is empty, so the channel array is the first big
  // allocation to meet the limit.
  Bytes file = ManyOffsets(0, 1 << 20);
  EXPECT_EXIT(ParseUnderAnAddressSpaceLimit(std::move(file), false), ::testing::ExitedWithCode(0), "");
}

}  // namespace
