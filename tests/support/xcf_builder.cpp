// SPDX-License-Identifier: MIT
#include "tests/support/xcf_builder.h"

#include <zlib.h>

#include <cstring>

namespace {

// Lays out an XCF file in one forward pass over a growing byte buffer, all words most significant
// byte first. Where a record must point to something written later, a zero offset slot is reserved
// and patched once the target's position is known. BuildXcfWith drives the order: header, image
// properties, the two offset lists, layers, channels, then floating selections. It sets the shared
// gOffsetBytes before anything is written and puts it back to 4 at the end, and the offset writers
// depend on that. The pixel helpers need none of this state: they cut an interleaved image into
// encoded tiles that the layout step copies as they are.
void Put(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Overwrites four bytes that must already exist: nothing is appended and the index is not checked,
// so each slot has to be reserved with Put or PutOffset first.
void Patch(Bytes& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// File offsets: 4 bytes, or 8 in newer files from version 11.
uint32_t gOffsetBytes = 4;

// Positions are kept in 32 bits, so the upper half of an 8-byte offset is written as zero.
void PutOffset(Bytes& out, uint32_t value) {
  if (gOffsetBytes == 8) Put(out, 0);
  Put(out, value);
}

void PatchOffset(Bytes& out, size_t at, uint32_t value) {
  if (gOffsetBytes == 8) {
    Patch(out, at, 0);
    // The low half of an 8-byte slot is its last four bytes, so `at` has to name the start of the
    // whole slot.
    at += 4;
  }
  Patch(out, at, value);
}

void PutProperties(Bytes& out, const std::vector<PropertySpec>& properties) {
  for (const PropertySpec& p : properties) {
    Put(out, p.type);
    // An overriding length changes only this word. The payload still follows in full, which is how
    // a test makes the two disagree.
    Put(out, p.length.value_or(static_cast<uint32_t>(p.payload.size())));
    out.insert(out.end(), p.payload.begin(), p.payload.end());
  }
  // The list ends with a property of type 0 and length 0.
  Put(out, 0);
  Put(out, 0);
}

void PutName(Bytes& out, const std::optional<std::string>& name, const std::optional<uint32_t>& length) {
  // The length counts the terminating zero: "top" gives 4 and an empty name 1. An unset name gives
  // 0 and no bytes at all.
  const uint32_t written = name ? static_cast<uint32_t>(name->size() + 1) : 0;
  Put(out, length.value_or(written));
  if (name) {
    out.insert(out.end(), name->begin(), name->end());
    out.push_back(0);
  }
}

// Writes the hierarchy at the end of `out` and returns its offset.
uint32_t PutHierarchy(Bytes& out, const HierarchySpec& h) {
  const uint32_t at = static_cast<uint32_t>(out.size());
  Put(out, h.width);
  Put(out, h.height);
  Put(out, h.bpp);
  const size_t levelList = out.size();
  // One slot more than there are levels; the last stays zero and ends the list.
  for (size_t i = 0; i <= h.levels.size(); ++i) PutOffset(out, 0);
  for (size_t i = 0; i < h.levels.size(); ++i) {
    const LevelSpec& level = h.levels[i];
    PatchOffset(out, levelList + gOffsetBytes * i, static_cast<uint32_t>(out.size()));
    Put(out, level.width);
    Put(out, level.height);
    // With 8-byte offsets this ending is 4 bytes shorter than a full slot. An empty first level
    // does not come here and gets a slot of full width below.
    if (level.tiles.empty() && i > 0) {
      Put(out, 0);  // GIMP ends a smaller level's empty list with a 4-byte zero
      continue;
    }
    const size_t tileList = out.size();
    for (size_t t = 0; t <= level.tiles.size(); ++t) PutOffset(out, 0);
    for (size_t t = 0; t < level.tiles.size(); ++t) {
      PatchOffset(out, tileList + gOffsetBytes * t, static_cast<uint32_t>(out.size()));
      out.insert(out.end(), level.tiles[t].begin(), level.tiles[t].end());
    }
  }
  return at;
}

// Writes a channel record (a channel, or a layer's mask) at the end of `out`
// and returns its offset.
uint32_t PutChannel(Bytes& out, const ChannelSpec& channel) {
  const uint32_t at = static_cast<uint32_t>(out.size());
  Put(out, channel.width);
  Put(out, channel.height);
  PutName(out, channel.name, channel.nameLength);
  PutProperties(out, channel.properties);
  const size_t pointer = out.size();
  PutOffset(out, 0);
  // PutHierarchy appends and returns its start before PatchOffset runs, so the slot is found by
  // index; a pointer into `out` would not survive the growth.
  PatchOffset(out, pointer, PutHierarchy(out, channel.hierarchy));
  return at;
}

}  // namespace

Bytes BuildXcfWith(const XcfSpec& fixture, std::optional<uint32_t> precision, uint32_t offsetBytes);

Bytes U32(uint32_t value) {
  Bytes out;
  Put(out, value);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

PropertySpec Prop(uint32_t type, Bytes payload) { return PropertySpec{type, std::move(payload), std::nullopt}; }
PropertySpec PropU32(uint32_t type, uint32_t value) { return Prop(type, U32(value)); }
PropertySpec CompressionProp(uint8_t compression) { return Prop(17, Bytes{compression}); }

// The floats' bits are copied into integers so that they go out in the same byte order as other
// words: 72.0f becomes 0x42900000.
PropertySpec ResolutionProp(float x, float y) {
  uint32_t xb = 0;
  uint32_t yb = 0;
  memcpy(&xb, &x, 4);
  memcpy(&yb, &y, 4);
  return Prop(19, Concat({U32(xb), U32(yb)}));
}

PropertySpec ColormapProp(const Bytes& rgb) {
  // The count rounds down: 8 bytes of colours are announced as 2 entries, though all 8 are
  // written.
  return Prop(1, Concat({U32(static_cast<uint32_t>(rgb.size() / 3)), rgb}));
}

PropertySpec PropF32(uint32_t type, float value) {
  uint32_t bits = 0;
  memcpy(&bits, &value, 4);
  return PropU32(type, bits);
}

PropertySpec PropI32(uint32_t type, int32_t value) { return PropU32(type, static_cast<uint32_t>(value)); }

// The path carries no count, so its depth is known only from the property's length: two positions
// make 8 bytes.
PropertySpec ItemPathProp(std::initializer_list<uint32_t> path) {
  Bytes payload;
  for (uint32_t index : path) Put(payload, index);
  return Prop(30, payload);
}

// Parasites follow one another without a count; only the property's length tells where the last
// one ends.
PropertySpec ParasitesProp(const std::vector<ParasiteSpec>& parasites) {
  Bytes payload;
  for (const ParasiteSpec& parasite : parasites) {
    PutName(payload, parasite.name, std::nullopt);
    Put(payload, parasite.flags);
    Put(payload, static_cast<uint32_t>(parasite.data.size()));
    payload.insert(payload.end(), parasite.data.begin(), parasite.data.end());
  }
  return Prop(21, payload);
}

Bytes BuildXcf(const XcfSpec& fixture) { return BuildXcfWith(fixture, std::nullopt, 4); }

Bytes BuildNewerXcf(const XcfSpec& fixture, uint32_t precision, uint32_t offsetBytes) {
  return BuildXcfWith(fixture, precision, offsetBytes);
}

Bytes BuildXcfWith(const XcfSpec& fixture, std::optional<uint32_t> precision, uint32_t offsetBytes) {
  gOffsetBytes = offsetBytes;
  Bytes out(fixture.header.begin(), fixture.header.end());
  // Pads the 13-character signature with its zero byte, and cuts or fills any other header, so
  // that the width starts at byte 14 whatever a test puts there.
  out.resize(14, 0);
  Put(out, fixture.width);
  Put(out, fixture.height);
  Put(out, fixture.baseType);
  if (precision) Put(out, *precision);
  PutProperties(out, fixture.properties);
  const size_t layerList = out.size();
  for (size_t i = 0; i <= fixture.layers.size(); ++i) PutOffset(out, 0);
  const size_t channelList = out.size();
  for (size_t i = 0; i <= fixture.channels.size(); ++i) PutOffset(out, 0);
  // An entry of maskAt stays 0 for a layer without a mask, and a floating selection aimed at that
  // mask is then given offset 0.
  std::vector<uint32_t> layerAt(fixture.layers.size()), maskAt(fixture.layers.size()),
      channelAt(fixture.channels.size());
  std::vector<std::pair<size_t, FloatingTarget>> floating;
  for (size_t i = 0; i < fixture.layers.size(); ++i) {
    const LayerSpec& layer = fixture.layers[i];
    layerAt[i] = static_cast<uint32_t>(out.size());
    PatchOffset(out, layerList + gOffsetBytes * i, layerAt[i]);
    Put(out, layer.width);
    Put(out, layer.height);
    Put(out, layer.type);
    PutName(out, layer.name, layer.nameLength);
    if (layer.floatingOver) {
      Put(out, 5);
      Put(out, gOffsetBytes);
      // The target may lie further on in the file, so only the slot's place is noted here; it is
      // filled after the last channel.
      floating.emplace_back(out.size(), *layer.floatingOver);
      PutOffset(out, 0);
    }
    PutProperties(out, layer.properties);
    const size_t pointers = out.size();
    PutOffset(out, 0);
    PutOffset(out, layer.maskOffset);
    // The effect list sits between the mask's slot and the hierarchy. An empty list still writes
    // its closing zero, an unset one writes nothing.
    size_t effectList = 0;
    if (layer.effects) {
      effectList = out.size();
      for (size_t e = 0; e <= layer.effects->size(); ++e) PutOffset(out, 0);
    }
    PatchOffset(out, pointers, PutHierarchy(out, layer.hierarchy));
    if (layer.mask) {
      maskAt[i] = PutChannel(out, *layer.mask);
      PatchOffset(out, pointers + gOffsetBytes, maskAt[i]);
    }
    for (size_t e = 0; layer.effects && e < layer.effects->size(); ++e) {
      PatchOffset(out, effectList + gOffsetBytes * e, static_cast<uint32_t>(out.size()));
      out.insert(out.end(), (*layer.effects)[e].begin(), (*layer.effects)[e].end());
    }
  }
  for (size_t j = 0; j < fixture.channels.size(); ++j) {
    channelAt[j] = PutChannel(out, fixture.channels[j]);
    PatchOffset(out, channelList + gOffsetBytes * j, channelAt[j]);
  }
  for (const auto& [at, target] : floating) {
    const std::vector<uint32_t>& offsets = target.kind == FloatingTarget::kLayer    ? layerAt
                                           : target.kind == FloatingTarget::kMaskOf ? maskAt
                                                                                    : channelAt;
    // A target index out of range is not an error: it yields an offset close to 16 MiB, past the
    // end of a small fixture.
    PatchOffset(out, at, target.index < offsets.size() ? offsets[target.index] : 0xFFFFF0u);
  }
  gOffsetBytes = 4;
  return out;
}

Bytes ZlibCompress(const Bytes& data) {
  // compressBound gives the worst case for the buffer; compress then sets `size` to the bytes
  // used, and the rest is cut off.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  compress(out.data(), &size, data.data(), static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

// Encodes each byte of the pixel as a plane of its own, so no run crosses from one plane to the
// next. A bpp of 0 gives no output.
Bytes EncodeRlePlanes(const Bytes& tile, uint32_t bpp) {
  Bytes out;
  const size_t count = bpp ? tile.size() / bpp : 0;
  for (uint32_t k = 0; k < bpp; ++k) {
    Bytes plane(count);
    for (size_t i = 0; i < count; ++i) plane[i] = tile[i * bpp + k];
    size_t i = 0;
    while (i < count) {
      size_t run = 1;
      while (i + run < count && plane[i + run] == plane[i] && run < 65535) ++run;
      if (run >= 3) {
        // A run of 5 is written as 4 and the value. Opcode 127 marks the long form, so a run of
        // 128 cannot be short; 200 becomes 127, 0, 200, value.
        if (run <= 127) {
          out.push_back(static_cast<uint8_t>(run - 1));
        } else {
          out.push_back(127);
          out.push_back(static_cast<uint8_t>(run >> 8));
          out.push_back(static_cast<uint8_t>(run));
        }
        out.push_back(plane[i]);
        i += run;
        continue;
      }
      size_t literal = 0;
      while (i + literal < count && literal < 65535) {
        const size_t at = i + literal;
        // Stops before three equal bytes, which the next round takes as a run. That cannot happen
        // at the first byte, since the run there was under 3, so each round moves on.
        if (at + 2 < count && plane[at] == plane[at + 1] && plane[at] == plane[at + 2]) break;
        ++literal;
      }
      if (literal <= 127) {
        // Five literals give opcode 251 and 127 give 129. Opcode 128 announces a two-byte count,
        // as in 128, 0, 200.
        out.push_back(static_cast<uint8_t>(256 - literal));
      } else {
        out.push_back(128);
        out.push_back(static_cast<uint8_t>(literal >> 8));
        out.push_back(static_cast<uint8_t>(literal));
      }
      out.insert(out.end(), plane.begin() + static_cast<long>(i), plane.begin() + static_cast<long>(i + literal));
      i += literal;
    }
  }
  return out;
}

HierarchySpec MakeHierarchy(uint32_t width, uint32_t height, uint32_t bpp, const Bytes& pixels, Encoding encoding) {
  HierarchySpec h{width, height, bpp, {}};
  LevelSpec level{width, height, {}};
  for (uint32_t ty = 0; ty < height; ty += 64) {
    for (uint32_t tx = 0; tx < width; tx += 64) {
      // Tiles at the right and bottom edges are cut, not padded: a 70 x 40 image gives one of 64 x
      // 40 and one of 6 x 40.
      const uint32_t tw = width - tx < 64 ? width - tx : 64;
      const uint32_t th = height - ty < 64 ? height - ty : 64;
      Bytes tile;
      for (uint32_t y = 0; y < th; ++y) {
        const size_t from = (static_cast<size_t>(ty + y) * width + tx) * bpp;
        tile.insert(tile.end(), pixels.begin() + static_cast<long>(from),
                    pixels.begin() + static_cast<long>(from + static_cast<size_t>(tw) * bpp));
      }
      level.tiles.push_back(encoding == Encoding::kRle    ? EncodeRlePlanes(tile, bpp)
                            : encoding == Encoding::kZlib ? ZlibCompress(tile)
                                                          : tile);
    }
  }
  h.levels.push_back(std::move(level));
  // GIMP lists smaller levels after the first, with no tiles.
  h.levels.push_back(LevelSpec{width / 2, height / 2, {}});
  return h;
}

LayerSpec MakeLayer(uint32_t width, uint32_t height, uint32_t type, const Bytes& pixels, Encoding encoding,
                    std::string name) {
  static const uint32_t kBytes[] = {3, 4, 1, 2, 1, 2};
  LayerSpec layer;
  layer.width = width;
  layer.height = height;
  layer.type = type;
  layer.name = std::move(name);
  layer.properties = {PropU32(kPropOpacity, 255), PropU32(kPropVisible, 1)};
  // A type outside the table gets 3 bytes per pixel, so a fixture can hold a layer of unknown type
  // with tiles that are still well formed.
  layer.hierarchy = MakeHierarchy(width, height, type < 6 ? kBytes[type] : 3, pixels, encoding);
  return layer;
}

ChannelSpec MakeChannel(uint32_t width, uint32_t height, const Bytes& pixels, Encoding encoding, std::string name) {
  ChannelSpec channel;
  channel.width = width;
  channel.height = height;
  channel.name = std::move(name);
  channel.properties = {PropU32(kPropOpacity, 255), PropU32(kPropVisible, 1)};
  channel.hierarchy = MakeHierarchy(width, height, 1, pixels, encoding);
  return channel;
}

Bytes PatternPixels(uint32_t width, uint32_t height, uint32_t bpp, uint32_t seed) {
  Bytes out(static_cast<size_t>(width) * height * bpp);
  // The seed reaches only the noise, so patterns of equal size and different seeds agree wherever
  // (x + y) % 9 is 3 or more.
  uint32_t state = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < out.size(); ++i) {
    // Mostly smooth with some noise, so RLE sees both runs and literals.
    const size_t pixel = i / bpp;
    const uint32_t x = static_cast<uint32_t>(pixel % width);
    const uint32_t y = static_cast<uint32_t>(pixel / width);
    state = state * 1103515245u + 12345u;
    const uint32_t noise = (state >> 16) & 0x7;
    out[i] = static_cast<uint8_t>(((x / 5) * 7 + (y / 3) * 11 + (i % bpp) * 60 + ((x + y) % 9 < 3 ? noise : 0)) & 0xFF);
  }
  return out;
}
