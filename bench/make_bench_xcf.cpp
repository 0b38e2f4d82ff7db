// SPDX-License-Identifier: MIT
// Writes the deterministic XCF files the benchmarks read:
//   make_bench_xcf large OUT [--width W] [--height H] [--raw]
//     four full-size layers (RGBA shapes with sharp edges, an RGBA gradient,
//     an RGB photo-like field with noise, an RGB background of flat areas and
//     stripes) and a feathered selection channel; RLE tiles unless --raw, or
//     zlib tiles in the newer layout with --zlib.
//   make_bench_xcf many OUT [--layers N]
//     N small RGBA layers at spread offsets, for the structure parse.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/xcf_builder.h"

namespace {

// splitmix64: a small deterministic generator.
struct Random {
  // This is the only state, so the seed fixes the whole sequence. Pass the generator by reference,
  // because a copy would replay the same draws.
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must not be zero, since it is the divisor.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
};

uint8_t Clamp(int value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

// Smooth value noise: random values on a coarse grid, interpolated between.
struct ValueNoise {
  uint32_t cell;
  uint32_t columns;
  std::vector<float> grid;
  // The two extra columns and rows let At read the grid point after the last cell. With width 4000
  // and cell 256 there are 15 + 2 = 17 columns; x = 3999 falls in cell 15 and reads points 15 and
  // 16.
  ValueNoise(uint32_t width, uint32_t height, uint32_t cellSize, Random& random) : cell(cellSize) {
    columns = width / cell + 2;
    const uint32_t rows = height / cell + 2;
    grid.resize(static_cast<size_t>(columns) * rows);
    for (float& v : grid) v = static_cast<float>(random.Below(1000)) / 1000.0f;
  }
  // Blends the four grid points around a pixel, first along x in both grid rows, then along y.
  // Needs x and y within the width and height given to the constructor, as nothing checks the
  // index.
  float At(uint32_t x, uint32_t y) const {
    const uint32_t gx = x / cell;
    const uint32_t gy = y / cell;
    const float fx = static_cast<float>(x % cell) / static_cast<float>(cell);
    const float fy = static_cast<float>(y % cell) / static_cast<float>(cell);
    // The 3t² - 2t³ curve is flat at both ends, so the slope does not jump from one cell to the
    // next: 0.25 becomes 0.15625, while 0.5 stays 0.5.
    const float sx = fx * fx * (3 - 2 * fx);
    const float sy = fy * fy * (3 - 2 * fy);
    const float* row0 = &grid[static_cast<size_t>(gy) * columns + gx];
    const float* row1 = row0 + columns;
    const float top = row0[0] + (row0[1] - row0[0]) * sx;
    const float bottom = row1[0] + (row1[1] - row1[0]) * sx;
    return top + (bottom - top) * sy;
  }
};

// Both grids are filled before the first pixel is drawn, coarse then fine. Swapping them, or
// drawing more often per pixel, changes the bytes of the file.
Bytes PhotoRgb(uint32_t w, uint32_t h, Random& random) {
  const ValueNoise coarse(w, h, 256, random);
  const ValueNoise fine(w, h, 24, random);
  Bytes out(static_cast<size_t>(w) * h * 3);
  size_t i = 0;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const float base = coarse.At(x, y) * 170.0f + fine.At(x, y) * 60.0f;
      // One draw serves all three channels: each takes its own four bits, starting at bit 0, 16
      // and 32, which gives noise from -8 to 7.
      const uint64_t grain = random.Next();
      for (uint32_t c = 0; c < 3; ++c) {
        // Shifts the channels by -18, 0 and 18. The base lies between 0 and 229, so the sum runs
        // from -26 to 254 and dark pixels need the clamp.
        const int tint = static_cast<int>(c) * 18 - 18;
        const int noise = static_cast<int>((grain >> (16 * c)) & 15) - 8;  // sensor grain
        out[i++] = Clamp(static_cast<int>(base) + tint + noise);
      }
    }
  }
  return out;
}

// The colour ramps stop short of 255, because x is at most w - 1. For h = 3000, alpha is 255 down
// to row 1499, 254 at row 1500 and 0 at row 2999.
Bytes GradientRgba(uint32_t w, uint32_t h) {
  Bytes out(static_cast<size_t>(w) * h * 4);
  size_t i = 0;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Widened to 64 bits so that the product with 255 cannot wrap for a large size.
      out[i++] = static_cast<uint8_t>(uint64_t{x} * 255 / w);
      out[i++] = static_cast<uint8_t>(uint64_t{y} * 255 / h);
      out[i++] = static_cast<uint8_t>(uint64_t{x + y} * 255 / (w + h));
      // Opaque at the top, fading out over the lower half.
      out[i++] = y < h / 2 ? 255 : Clamp(static_cast<int>(int64_t{h - y} * 255 / (h / 2 + 1)));
    }
  }
  return out;
}

// Starts fully transparent, and each shape replaces what lies under it, alpha included, instead of
// blending. The order of the shapes therefore decides the result.
Bytes ShapesRgba(uint32_t w, uint32_t h, Random& random) {
  Bytes out(static_cast<size_t>(w) * h * 4, 0);
  const uint32_t shapes = 60;
  for (uint32_t s = 0; s < shapes; ++s) {
    const uint32_t cx = random.Below(w);
    const uint32_t cy = random.Below(h);
    // The + 1 keeps the argument of Below above zero for narrow images. A width of 4000 gives 20
    // to 420.
    const uint32_t r = 20 + random.Below(w / 10 + 1);
    // A braced list is evaluated left to right, so the three draws have a fixed order. Function
    // arguments would not guarantee that.
    const uint8_t colour[4] = {static_cast<uint8_t>(random.Below(256)), static_cast<uint8_t>(random.Below(256)),
                               static_cast<uint8_t>(random.Below(256)), s % 4 == 0 ? uint8_t{128} : uint8_t{255}};
    const bool circle = s % 2 == 0;
    // Clips the box to the image. The comparison comes first because cx - r is unsigned and would
    // wrap: cx = 10 with r = 30 must give 0.
    const uint32_t x0 = cx > r ? cx - r : 0;
    const uint32_t y0 = cy > r ? cy - r : 0;
    const uint32_t x1 = cx + r < w ? cx + r : w;
    const uint32_t y1 = cy + r < h ? cy + r : h;
    for (uint32_t y = y0; y < y1; ++y) {
      for (uint32_t x = x0; x < x1; ++x) {
        // Signed, since x may lie left of the centre.
        const int64_t dx = int64_t{x} - cx;
        const int64_t dy = int64_t{y} - cy;
        if (circle && dx * dx + dy * dy > int64_t{r} * r) continue;
        memcpy(&out[(static_cast<size_t>(y) * w + x) * 4], colour, 4);
      }
    }
  }
  return out;
}

// Uses no random numbers. For h = 3000 the flat area ends at row 1199, and the small blocks fill
// rows 2251 to 2369.
Bytes BackgroundRgb(uint32_t w, uint32_t h) {
  Bytes out(static_cast<size_t>(w) * h * 3);
  size_t i = 0;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t r = 90, g = 140, b = 200;  // flat sky
      if (y >= h * 2 / 5) {
        // Stripes are 37 rows high and alternate; one in three 211-pixel columns is marked.
        // Together they give four flat colours.
        const bool stripe = (y / 37) % 2 == 0;
        const bool column = (x / 211) % 3 == 0;
        r = stripe ? 200 : 60;
        g = column ? 40 : 170;
        b = stripe != column ? 30 : 120;
        // A band of small blocks: many sharp edges, like text.
        if (y > h * 3 / 4 && y < h * 3 / 4 + 120 && ((x / 3) + (y / 5)) % 4 == 0) r = g = b = 10;
      }
      out[i++] = r;
      out[i++] = g;
      out[i++] = b;
    }
  }
  return out;
}

Bytes SelectionChannel(uint32_t w, uint32_t h) {
  Bytes out(static_cast<size_t>(w) * h);
  const double cx = w / 2.0, cy = h / 2.0, rx = w * 0.35, ry = h * 0.35;
  size_t i = 0;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Scaled by the radii, so the distance from the centre is exactly 1 on the ellipse.
      const double dx = (x - cx) / rx, dy = (y - cy) / ry;
      // Zero on the ellipse, rising inwards; outside it is negative and clamps to 0. For 4000 x
      // 3000 the radii are 1400 and 1050, so full value is reached 16 pixels inside horizontally
      // but 12 vertically.
      const double edge = (1.0 - std::sqrt(dx * dx + dy * dy)) * rx / 16.0;  // 16-pixel feather
      out[i++] = Clamp(static_cast<int>(edge * 255.0));
    }
  }
  return out;
}

// The type must match the bytes per pixel in the buffer: the callers pair type 1 with four bytes
// and type 0 with three.
LayerSpec Layer(uint32_t w, uint32_t h, uint32_t type, const Bytes& pixels, Encoding encoding, const char* name,
                int32_t offsetX = 0, int32_t offsetY = 0) {
  LayerSpec layer = MakeLayer(w, h, type, pixels, encoding, name);
  // The cast keeps the two's complement bits, so an offset of -1 is stored as 0xFFFFFFFF.
  layer.properties.push_back(Prop(kPropOffsets, Concat({U32(static_cast<uint32_t>(offsetX)),
                                                        U32(static_cast<uint32_t>(offsetY))})));
  return layer;
}

// The shapes and the photo draw from one generator in turn, so reordering those layers, or
// changing how many draws the shapes make, alters the photo too.
XcfSpec LargeImage(uint32_t w, uint32_t h, Encoding encoding) {
  Random random{20240601};
  XcfSpec fixture;
  fixture.width = w;
  fixture.height = h;
  // Must name the same encoding that the layers and the channel are built with, as a reader picks
  // its tile decoder from this value.
  const uint8_t compression = encoding == Encoding::kRle ? 1 : encoding == Encoding::kZlib ? 2 : 0;
  fixture.properties = {CompressionProp(compression), ResolutionProp(300.0f, 300.0f)};
  // Top of the stack first.
  fixture.layers.push_back(Layer(w, h, 1, ShapesRgba(w, h, random), encoding, "shapes"));
  fixture.layers.push_back(Layer(w, h, 1, GradientRgba(w, h), encoding, "gradient"));
  fixture.layers.push_back(Layer(w, h, 0, PhotoRgb(w, h, random), encoding, "photo"));
  fixture.layers.push_back(Layer(w, h, 0, BackgroundRgb(w, h), encoding, "background"));
  fixture.channels.push_back(MakeChannel(w, h, SelectionChannel(w, h), encoding, "selection"));
  return fixture;
}

XcfSpec ManyLayers(uint32_t count) {
  XcfSpec fixture;
  fixture.width = 1920;
  fixture.height = 1080;
  fixture.properties = {CompressionProp(1)};
  for (uint32_t i = 0; i < count; ++i) {
    // Widths run from 24 to 64 and heights from 16 to 44, so a layer fits in a single 64 x 64 XCF
    // tile. As 41 and 29 share no factor, a size pair recurs only after 1189 layers.
    const uint32_t w = 24 + i % 41;
    const uint32_t h = 16 + i % 29;
    const std::string name = "layer " + std::to_string(i + 1);
    fixture.layers.push_back(Layer(w, h, 1, PatternPixels(w, h, 4, i + 1), Encoding::kRle, name.c_str(),
                                static_cast<int32_t>((i * 37) % 1900), static_cast<int32_t>((i * 53) % 1060)));
  }
  return fixture;
}

int Usage() {
  fprintf(stderr,
          "usage: make_bench_xcf large OUT [--width W] [--height H] [--raw | --zlib]\n"
          "       make_bench_xcf many OUT [--layers N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string kind = argv[1];
  const char* path = argv[2];
  uint32_t width = 4000, height = 3000, layers = 2000;
  Encoding encoding = Encoding::kRle;
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    // An option that lacks its value matches no branch below and ends in the usage text.
    const bool hasValue = i + 1 < argc;
    if (option == "--raw") {
      encoding = Encoding::kRaw;
    } else if (option == "--zlib") {
      encoding = Encoding::kZlib;
    } else if (option == "--width" && hasValue) {
      width = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
    } else if (option == "--height" && hasValue) {
      height = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
    } else if (option == "--layers" && hasValue) {
      layers = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
    } else {
      return Usage();
    }
  }
  // Also catches values that are not numbers, which strtoul turns into 0. The generators divide by
  // the width and height, so zero must not reach them.
  if (width < 16 || height < 16 || layers == 0) return Usage();
  XcfSpec fixture;
  if (kind == "large") {
    fixture = LargeImage(width, height, encoding);
  } else if (kind == "many") {
    fixture = ManyLayers(layers);
  } else {
    return Usage();
  }
  // zlib tiles need the newer layout: version 8, 8-bit non-linear components
  // (precision 150), 32-bit offsets.
  if (encoding == Encoding::kZlib) fixture.header = "gimp xcf v008";
  const Bytes file = encoding == Encoding::kZlib ? BuildNewerXcf(fixture, 150, 4) : BuildXcf(fixture);
  FILE* out = fopen(path, "wb");
  // The order matters: fclose flushes the buffered bytes, so a full disk may only show up in its
  // result.
  if (out == nullptr || fwrite(file.data(), 1, file.size(), out) != file.size() || fclose(out) != 0) {
    perror(path);
    return 1;
  }
  return 0;
}
