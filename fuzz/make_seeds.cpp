// SPDX-License-Identifier: MIT
// Writes one small XCF file per structure into the directory it is given, and
// a gzip, bzip2 and xz copy of each (which the filter decompresses first): the
// hand-made part of the fuzzers' seed corpus.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/compressors.h"
#include "tests/support/xcf_builder.h"

namespace {

// Seeds() assembles in-memory image specifications, using Image() and Layer() for the common
// parts, and main() turns each into bytes and writes it plain and in three packed forms. The
// specification and the precision travel together because the precision decides which builder
// serialises the file. Nothing here checks that a specification agrees with itself: compression
// byte, tile encoding, bytes per pixel and header text are set separately, so a change to one
// usually needs a change to the others.
struct Seed {
  std::string name;
  XcfSpec fixture;
  uint32_t precision = 0;  // nonzero: the newer layout with this precision
};

// The compression byte only becomes a property; it encodes nothing. Callers must give their layers
// and channels the matching Encoding.
XcfSpec Image(uint32_t width, uint32_t height, uint32_t baseType, uint8_t compression) {
  XcfSpec fixture;
  fixture.width = width;
  fixture.height = height;
  fixture.baseType = baseType;
  fixture.properties = {CompressionProp(compression), ResolutionProp(72.0f, 150.0f)};
  return fixture;
}

LayerSpec Layer(uint32_t width, uint32_t height, uint32_t type, uint32_t bpp, Encoding encoding) {
  LayerSpec layer = MakeLayer(width, height, type, PatternPixels(width, height, bpp), encoding, "seed layer");
  // Replaces any properties MakeLayer set. Property 15 holds the signed x and y offsets, here 5
  // and -16, so the layer starts above the canvas.
  layer.properties = {PropU32(6, 200), PropU32(7, 3), PropU32(8, 1), Prop(15, Concat({U32(5), U32(0xFFFFFFF0u)}))};
  return layer;
}

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  const Encoding kinds[] = {Encoding::kRaw, Encoding::kRle};
  const char* kindNames[] = {"raw", "rle"};
  // Indexed by layer type: RGB, RGBA, grey, grey with alpha, indexed, indexed with alpha.
  const uint32_t bpps[] = {3, 4, 1, 2, 1, 2};
  for (int e = 0; e < 2; ++e) {
    for (uint32_t type = 0; type < 6; ++type) {
      // e is both the compression byte and the index into kinds and kindNames, so their order
      // matters. type / 2 gives the base type, so types 4 and 5 give 2, indexed. With 64-pixel
      // tiles, 70 x 66 needs a 2 x 2 grid with narrow and short edge tiles.
      XcfSpec fixture = Image(70, 66, type / 2, static_cast<uint8_t>(e));
      if (type >= 4) {
        fixture.header = "gimp xcf v001";
        fixture.properties.push_back(ColormapProp(PatternPixels(4, 1, 3)));
      }
      fixture.layers.push_back(Layer(70, 66, type, bpps[type], kinds[e]));
      seeds.push_back({"type" + std::to_string(type) + "-" + kindNames[e], fixture});
    }
  }
  XcfSpec channels = Image(20, 10, 0, 1);
  channels.layers.push_back(Layer(20, 10, 1, 4, Encoding::kRle));
  channels.layers.push_back(Layer(7, 3, 0, 3, Encoding::kRaw));
  channels.channels.push_back(MakeChannel(20, 10, PatternPixels(20, 10, 1), Encoding::kRle, "seed channel"));
  channels.channels.back().properties = {PropU32(6, 128), Prop(16, {1, 2, 3}), PropU32(14, 1)};
  seeds.push_back({"layers-and-channel", channels});

  XcfSpec levels = Image(65, 65, 1, 1);
  LayerSpec grey = Layer(65, 65, 2, 1, Encoding::kRle);
  // 33 is half of 65 rounded up. The level fits in one tile, so a single encoded tile is enough,
  // while the first level needs four.
  grey.hierarchy.levels.push_back({33, 33, {EncodeRlePlanes(PatternPixels(33, 33, 1), 1)}});
  levels.layers.push_back(grey);
  seeds.push_back({"two-levels", levels});

  XcfSpec fewTiles = Image(130, 70, 0, 0);
  LayerSpec sparse = Layer(130, 70, 0, 3, Encoding::kRaw);
  // 130 x 70 needs 3 columns by 2 rows, six tiles; only the first two are kept.
  sparse.hierarchy.levels[0].tiles.resize(2);
  fewTiles.layers.push_back(sparse);
  seeds.push_back({"fewer-tiles-than-cells", fewTiles});

  XcfSpec empty = Image(3, 2, 0, 0);
  seeds.push_back({"no-layers", empty});

  // The newer layout: a precision word, 8-byte offsets from v011, zlib tiles.
  struct Newer {
    const char* name;
    uint32_t precision, componentBytes;
    uint8_t compression;
  } newer[] = {{"u8-linear-zlib", 100, 1, 2}, {"u16-gamma-rle", 250, 2, 1}, {"u32-linear-raw", 300, 4, 0},
               {"half-linear-zlib", 500, 2, 2}, {"float-gamma-zlib", 650, 4, 2}, {"double-linear-rle", 700, 8, 1}};
  // Indexed by the compression byte of each entry, so the order must stay 0 raw, 1 run-length, 2
  // zlib.
  const Encoding byCompression[] = {Encoding::kRaw, Encoding::kRle, Encoding::kZlib};
  for (const Newer& n : newer) {
    XcfSpec fixture = Image(66, 12, 0, n.compression);
    fixture.header = "gimp xcf v012";
    // Four components per pixel, for layer type 1 (RGBA): the double entry stores 4 * 8 = 32
    // bytes.
    const uint32_t stored = 4 * n.componentBytes;
    LayerSpec layer;
    layer.width = 66;
    layer.height = 12;
    layer.type = 1;
    layer.name = std::string("wide");
    layer.properties = {PropU32(6, 255), PropU32(8, 1)};
    layer.hierarchy = MakeHierarchy(66, 12, stored, PatternPixels(66, 12, stored), byCompression[n.compression]);
    fixture.layers.push_back(layer);
    ChannelSpec channel = MakeChannel(66, 12, PatternPixels(66, 12, 1, 3), Encoding::kRaw);
    // Replaces the one-byte raw pixels from MakeChannel with a single component of the file's
    // precision, in the file's compression.
    channel.hierarchy =
        MakeHierarchy(66, 12, n.componentBytes, PatternPixels(66, 12, n.componentBytes, 3), byCompression[n.compression]);
    fixture.channels.push_back(channel);
    seeds.push_back({std::string("newer-") + n.name, fixture, n.precision});
  }

  // What the extended description reads: a group with a child by its item
  // path, masks (one in a wider precision), a text parasite, blend and
  // composite spaces, a floating selection over a mask, GIMP 3 effects.
  for (bool newerFile : {false, true}) {
    XcfSpec tree = Image(20, 10, 0, 1);
    tree.header = newerFile ? "gimp xcf v022" : "gimp xcf v003";
    // Four components of two bytes or one; this must agree with the precision of 250 or 0 passed
    // with the seed below.
    const uint32_t bpp = newerFile ? 8 : 4;
    LayerSpec floating = Layer(6, 4, 1, 4, Encoding::kRle);
    floating.hierarchy = MakeHierarchy(6, 4, bpp, PatternPixels(6, 4, bpp), Encoding::kRle);
    // Index 2 is the place of child in tree.layers, the one layer here with a mask, so reordering
    // that list means changing this.
    floating.floatingOver = FloatingTarget{FloatingTarget::kMaskOf, 2};
    LayerSpec group = Layer(20, 10, 1, 4, Encoding::kRle);
    group.hierarchy = MakeHierarchy(20, 10, bpp, PatternPixels(20, 10, bpp), Encoding::kRle);
    group.properties.push_back(Prop(29, {}));
    group.properties.push_back(PropI32(37, -2));
    // Copies the group for its pixels; the assignment below then drops the group's own properties.
    // The path {1, 0} means the first child of the top-level layer at index 1, which is the group.
    LayerSpec child = group;
    child.properties = {PropU32(7, 45), PropF32(33, 0.605f), ItemPathProp({1, 0}), PropI32(35, 3),
                        ParasitesProp({{"gimp-text-layer", 0, Bytes(12, 'x')}})};
    ChannelSpec mask = MakeChannel(20, 10, PatternPixels(20, 10, 1), Encoding::kRle, "seed mask");
    mask.hierarchy = MakeHierarchy(20, 10, bpp / 4, PatternPixels(20, 10, bpp / 4), Encoding::kRle);
    child.mask = mask;
    if (newerFile) child.effects = std::vector<Bytes>{Bytes(24, 0), Bytes(24, 1)};
    tree.layers = {floating, group, child};
    seeds.push_back({newerFile ? "extended-newer" : "extended-legacy", tree, newerFile ? 250u : 0u});
  }

  XcfSpec v0map = Image(8, 8, 2, 0);
  // Version 0 reads one byte per colour.
  v0map.properties.push_back(Prop(1, Concat({U32(3), {10, 20, 30}})));
  v0map.layers.push_back(Layer(8, 8, 4, 1, Encoding::kRaw));
  seeds.push_back({"version0-colormap", v0map});
  return seeds;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* out = fopen(path.c_str(), "wb");
  // fclose is checked too, since buffered bytes may only reach the disk there.
  if (out == nullptr || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || fclose(out) != 0) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Returns 2 for wrong usage and 1 at the first failure, leaving files already written. DIR must
// exist, as fopen creates no directories.
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  for (const Seed& seed : Seeds()) {
    const Bytes bytes = seed.precision != 0 ? BuildNewerXcf(seed.fixture, seed.precision, 8) : BuildXcf(seed.fixture);
    const std::string path = std::string(argv[1]) + "/seed-" + seed.name + ".xcf";
    if (!WriteFile(path, bytes)) return 1;
    const char* const extensions[] = {".gz", ".bz2", ".xz"};
    // extensions must follow the order of kPackers. An empty result counts as a failed
    // compression.
    for (size_t k = 0; k < 3; ++k) {
      const Bytes packed = xcf_test::Pack(xcf_test::kPackers[k], bytes);
      if (packed.empty() || !WriteFile(path + extensions[k], packed)) return 1;
    }
  }
  return 0;
}
