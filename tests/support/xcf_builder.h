// SPDX-License-Identifier: MIT
// Writes XCF bytes from a small description, so a test states only what it is
// about. Offsets are laid out by the builder; any field can be overridden to
// make a damaged file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct PropertySpec {
  uint32_t type;
  Bytes payload;
  std::optional<uint32_t> length;  // defaults to the payload's size
};

// Property types by their number in the file, for fixtures that set one by hand.
constexpr uint32_t kPropActiveLayer = 2;
constexpr uint32_t kPropOpacity = 6;
constexpr uint32_t kPropMode = 7;
constexpr uint32_t kPropVisible = 8;
constexpr uint32_t kPropApplyMask = 11;
constexpr uint32_t kPropOffsets = 15;
constexpr uint32_t kPropGroupItem = 29;
constexpr uint32_t kPropFloatOpacity = 33;
constexpr uint32_t kPropCompositeMode = 35;
constexpr uint32_t kPropCompositeSpace = 36;
constexpr uint32_t kPropBlendSpace = 37;

struct LevelSpec {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Bytes> tiles;  // encoded tile data, row-major
};

struct HierarchySpec {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bpp = 0;
  std::vector<LevelSpec> levels;
};

struct ChannelSpec {
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<std::string> name;
  std::optional<uint32_t> nameLength;
  std::vector<PropertySpec> properties;
  HierarchySpec hierarchy;
};

// What a floating selection floats over, resolved to a file offset when the
// file is laid out.
struct FloatingTarget {
  enum Kind { kLayer, kChannel, kMaskOf } kind = kLayer;
  size_t index = 0;  // into XcfSpec::layers (kLayer, kMaskOf) or channels
};

struct LayerSpec {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t type = 0;
  std::optional<std::string> name;      // written with its terminating zero
  std::optional<uint32_t> nameLength;   // overrides the written length word
  std::vector<PropertySpec> properties; // the end property is added
  HierarchySpec hierarchy;
  uint32_t maskOffset = 0;  // the word written for the mask's offset, unless `mask` is set
  // The layer's mask, written as a channel record after the hierarchy; its
  // offset replaces maskOffset.
  std::optional<ChannelSpec> mask;
  // Newer files of GIMP 3: the layer effects listed after the mask's offset
  // (each written as the raw bytes given), ended by a 0. Unset: no list.
  std::optional<std::vector<Bytes>> effects;
  // The floating selection property, written first among the properties.
  std::optional<FloatingTarget> floatingOver;
};

struct XcfSpec {
  std::string header = "gimp xcf file";  // 13 bytes, a zero byte follows
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t baseType = 0;
  std::vector<PropertySpec> properties;  // the end property is added
  std::vector<LayerSpec> layers;         // in file order: the top of the stack first
  std::vector<ChannelSpec> channels;
};

Bytes BuildXcf(const XcfSpec& fixture);
// The newer layout: a precision word after the base type, and offsets of
// `offsetBytes` bytes (8 from version 11). Smaller levels after the first
// end their empty tile list with a 4-byte zero, as GIMP writes them.
Bytes BuildNewerXcf(const XcfSpec& fixture, uint32_t precision, uint32_t offsetBytes);

// Property helpers.
Bytes U32(uint32_t value);
Bytes Concat(std::initializer_list<Bytes> parts);
PropertySpec Prop(uint32_t type, Bytes payload);
PropertySpec PropU32(uint32_t type, uint32_t value);
PropertySpec CompressionProp(uint8_t compression);
PropertySpec ResolutionProp(float x, float y);
PropertySpec ColormapProp(const Bytes& rgb);  // count = rgb.size() / 3
PropertySpec PropF32(uint32_t type, float value);
PropertySpec PropI32(uint32_t type, int32_t value);
// A layer's item path (30): its ancestors' positions from the top, its own last.
PropertySpec ItemPathProp(std::initializer_list<uint32_t> path);
struct ParasiteSpec {
  std::string name;  // written with its terminating zero
  uint32_t flags = 0;
  Bytes data;
};
PropertySpec ParasitesProp(const std::vector<ParasiteSpec>& parasites);

// Pixel helpers: cut an interleaved image into 64x64 tiles and encode them.
enum class Encoding { kRaw, kRle, kZlib };
Bytes ZlibCompress(const Bytes& data);
Bytes EncodeRlePlanes(const Bytes& tilePixels, uint32_t bpp);
HierarchySpec MakeHierarchy(uint32_t width, uint32_t height, uint32_t bpp, const Bytes& pixels, Encoding encoding);
// A layer whose pixels are given interleaved, row-major (bpp bytes each).
LayerSpec MakeLayer(uint32_t width, uint32_t height, uint32_t type, const Bytes& pixels, Encoding encoding,
                    std::string name = "layer");
ChannelSpec MakeChannel(uint32_t width, uint32_t height, const Bytes& pixels, Encoding encoding,
                        std::string name = "channel");
// Deterministic pixel bytes that differ from pixel to pixel and channel to channel.
Bytes PatternPixels(uint32_t width, uint32_t height, uint32_t bpp, uint32_t seed = 1);
