// SPDX-License-Identifier: MIT
// The compositor on the committed samples: every layer as GIMP exported it
// (samples/expected/NAME/layer-N.png, at its own size) and what GIMP says of it
// (facts.json: offsets, exact opacity, mode, visibility, the group tree),
// rendered and held against GIMP's own merge of the visible layers
// (composite.png). This checks the compositor alone, on real pictures; the
// filter is not involved.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/compositor/compositor.h"

namespace xcfcompositor {
namespace {

using nlohmann::json;

struct Png {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// Any PNG as 8-bit RGBA (grey replicated, a palette applied, tRNS as alpha);
// empty when it cannot be read or holds 16-bit samples.
Png ReadPng(const std::string& path) {
  Png png;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return png;
  const bool sixteenBit = (image.format & PNG_FORMAT_FLAG_LINEAR) != 0;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // No colour-map or gamma handling beyond libpng's own: sRGB values stay as stored.
  if (sixteenBit || !png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return png;
  }
  png.width = image.width;
  png.height = image.height;
  png.rgba = std::move(pixels);
  return png;
}

// The layers whose parent is `parent`, bottom of the stack first (facts.json
// lists them top first, as GIMP does).
std::vector<Layer> Children(const json& facts, const std::string& folder, int parent, std::vector<Layer>* all) {
  std::vector<Layer> layers;
  for (const json& entry : facts["layers"]) {
    if (entry["parent"].get<int>() != parent) continue;
    Layer layer;
    layer.left = entry["offset_x"].get<int32_t>();
    layer.top = entry["offset_y"].get<int32_t>();
    layer.width = entry["width"].get<uint32_t>();
    layer.height = entry["height"].get<uint32_t>();
    layer.opacity = entry["opacity"].get<double>() / 100.0;
    layer.mode = entry["mode"].get<int>();
    layer.visible = entry["visible"].get<bool>();
    layer.isGroup = entry["is_group"].get<bool>();
    if (layer.isGroup) {
      layer.children = Children(facts, folder, entry["index"].get<int>(), all);
    } else {
      const Png png = ReadPng(folder + "/" + entry["export"].get<std::string>());
      if (png.width != layer.width || png.height != layer.height) ADD_FAILURE() << "cannot read " << entry["export"];
      layer.rgba = png.rgba;
    }
    layers.insert(layers.begin(), layer);
    if (all) all->push_back(layer);
  }
  return layers;
}

double PremultipliedDifference(const uint8_t* a, const uint8_t* b) {
  double worst = std::fabs(static_cast<double>(a[3]) - b[3]);
  for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(a[c] * (a[3] / 255.0) - b[c] * (b[3] / 255.0)));
  return worst;
}

class CompositorOnSamples : public testing::TestWithParam<const char*> {};

// At most 0.5 % of the pixels more than 2 levels off, premultiplied: GIMP's
// fast 8-bit conversions (see the mode tables' test) may differ by a level at
// each step of a deep stack. Dissolve's own pattern is left out of the count.
TEST_P(CompositorOnSamples, MatchesGimpsMergeOfTheVisibleLayers) {
  const std::string folder = std::string(XCF_SAMPLES_DIR) + "/expected/" + GetParam();
  std::ifstream file(folder + "/facts.json");
  ASSERT_TRUE(file) << folder;
  const json facts = json::parse(file);
  std::vector<Layer> all;
  const std::vector<Layer> layers = Children(facts, folder, -1, &all);
  const Png gimp = ReadPng(folder + "/composite.png");
  ASSERT_EQ(gimp.width, facts["width"].get<uint32_t>());

  const Picture ours = Render(gimp.width, gimp.height, layers);
  ASSERT_EQ(ours.rgba.size(), gimp.rgba.size());
  auto inDissolve = [&](int64_t x, int64_t y) {
    for (const Layer& l : all)
      if (l.mode == 1 && l.visible && x >= l.left && y >= l.top && x < l.left + int64_t{l.width} &&
          y < l.top + int64_t{l.height})
        return true;
    return false;
  };
  size_t off = 0, counted = 0;
  double worst = 0;
  for (uint32_t y = 0; y < gimp.height; ++y) {
    for (uint32_t x = 0; x < gimp.width; ++x) {
      if (inDissolve(x, y)) continue;
      const size_t i = (size_t{y} * gimp.width + x) * 4;
      const double d = PremultipliedDifference(&ours.rgba[i], &gimp.rgba[i]);
      worst = std::max(worst, d);
      off += d > 2.0;
      ++counted;
    }
  }
  RecordProperty("largestDifference", std::to_string(worst));
  std::printf("%s: %zu of %zu pixels more than 2 levels off, largest difference %.2f\n", GetParam(), off, counted,
              worst);
  EXPECT_LE(off * 200, counted) << GetParam();
}

// The samples held at 8-bit non-linear precision, whose layer exports are the
// stored 8-bit values. Left out: group-mask (its mask is not exported), the
// deeper precisions (their layers export as 16-bit), indexed (GIMP's merge in
// an indexed image maps the result to the colour map) and overlay-v9 (its LCh
// chroma layer lies over grey ramps, which GIMP paints in the direction of its
// own float rounding noise; see tools/compositor/README.md).
INSTANTIATE_TEST_SUITE_P(EightBitSamples, CompositorOnSamples,
                         testing::Values("channels", "demo", "gray", "group", "group-newer", "names",
                                         "newer-modes", "offsets", "photo", "resolution", "rgb-modes",
                                         "tile-edges", "v2-modes", "zlib-v8"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace xcfcompositor
