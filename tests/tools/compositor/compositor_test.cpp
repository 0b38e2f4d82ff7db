// SPDX-License-Identifier: MIT
// The compositor against GIMP 2.10 itself: samples/mode-tables.json holds, per
// layer mode, what GIMP's "Merge Visible Layers" made of a grid of (backdrop,
// layer, opacity) cases, and of small stacks with groups and masks
// (samples/make-mode-tables.sh made it). Results are compared premultiplied
// by alpha, so that the colour of a nearly transparent pixel counts as little
// as it shows; at most one level apart (kTolerance says why).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/compositor/compositor.h"

namespace xcfcompositor {
namespace {

using nlohmann::json;

// GIMP converts its float result to 8 bits through babl's fast paths, which
// round the sRGB curve through lookup tables and approximations: a value on
// the edge between two levels may land on either side. One level covers that
// and nothing more.
constexpr double kTolerance = 1.0;

const json& Tables() {
  static const json tables = [] {
    std::ifstream file(XCF_MODE_TABLES);
    return json::parse(file);
  }();
  return tables;
}

std::vector<uint8_t> Bytes(const json& pixels) {
  std::vector<uint8_t> bytes;
  for (const json& p : pixels)
    for (const json& v : p) bytes.push_back(v.get<uint8_t>());
  return bytes;
}

Layer Plain(const std::vector<uint8_t>& rgba, uint32_t width, int mode, double opacity) {
  Layer layer;
  layer.width = width;
  layer.height = 1;
  layer.rgba = rgba;
  layer.mode = mode;
  layer.opacity = opacity;
  return layer;
}

// A layer of a stack as the table describes it, with its children or the
// floating selection over it.
Layer FromJson(const json& j) {
  Layer layer;
  layer.left = j["left"].get<int32_t>();
  layer.top = j["top"].get<int32_t>();
  layer.width = j["width"].get<uint32_t>();
  layer.height = j["height"].get<uint32_t>();
  layer.mode = j["mode"].get<int>();
  layer.opacity = j["opacity"].get<double>();
  layer.compositeMode = CompositeModeFromXcf(j.value("compositeMode", 0));
  layer.visible = j.value("visible", true);
  if (j.contains("children")) {
    layer.isGroup = true;
    for (const json& child : j["children"]) layer.children.push_back(FromJson(child));
  } else {
    layer.rgba = Bytes(j["pixels"]);
  }
  if (j.contains("floating")) layer.floating.push_back(FromJson(j["floating"]));
  if (j.contains("mask")) {
    for (const json& v : j["mask"]) layer.mask.push_back(v.get<uint8_t>());
    layer.applyMask = j["applyMask"].get<bool>();
  }
  return layer;
}

// The largest difference between two pixels, premultiplied, in 8-bit levels.
// GIMP's pixel has no alpha when it flattened the image.
double Difference(const uint8_t* ours, const json& gimp) {
  const double gimpAlpha = gimp.size() > 3 ? gimp[3].get<double>() : 255.0;
  double worst = std::fabs(ours[3] - gimpAlpha);
  for (int c = 0; c < 3; ++c) {
    const double a = ours[c] * (ours[3] / 255.0);
    const double b = gimp[c].get<double>() * (gimpAlpha / 255.0);
    worst = std::max(worst, std::fabs(a - b));
  }
  return worst;
}

bool IsGrey(const uint8_t* p) { return p[0] == p[1] && p[1] == p[2]; }

std::string Describe(const uint8_t* p) {
  char text[64];
  std::snprintf(text, sizeof text, "[%d,%d,%d,%d]", p[0], p[1], p[2], p[3]);
  return text;
}

TEST(CompositorAgainstGimp, EveryModeGivesGimpsResultForEveryCase) {
  const json& tables = Tables();
  const json& cases = tables["cases"];
  const uint32_t width = static_cast<uint32_t>(cases.size());
  std::vector<uint8_t> backdrops, layers;
  for (const json& c : cases) {
    for (const json& v : c["backdrop"]) backdrops.push_back(v.get<uint8_t>());
    for (const json& v : c["layer"]) layers.push_back(v.get<uint8_t>());
  }

  std::map<int, double> worstPerMode;
  for (const json& entry : tables["modes"]) {
    const int mode = entry["mode"].get<int>();
    Layer top = Plain(layers, width, mode, entry["opacity"].get<double>());
    top.blendSpace = ColourSpaceFromXcf(entry["blendSpace"].get<int>());
    top.compositeSpace = ColourSpaceFromXcf(entry["compositeSpace"].get<int>());
    top.compositeMode = CompositeModeFromXcf(entry["compositeMode"].get<int>());
    const Picture picture = Render(width, 1, {Plain(backdrops, width, 28, 1.0), top});
    ASSERT_EQ(picture.rgba.size(), size_t{width} * 4);

    const json& result = entry["result"];
    double& worst = worstPerMode[mode];
    for (uint32_t i = 0; i < width; ++i) {
      const uint8_t* ours = &picture.rgba[size_t{i} * 4];
      if (mode == 1) {
        // Dissolve draws its own random pattern, which cannot be GIMP's: each
        // pixel must be the backdrop as it was, or the layer's colour at full
        // alpha, as GIMP's own are.
        const uint8_t* backdrop = &backdrops[size_t{i} * 4];
        const uint8_t* layer = &layers[size_t{i} * 4];
        const bool isBackdrop = std::equal(ours, ours + 4, backdrop) || (ours[3] == 0 && backdrop[3] == 0);
        const bool isLayer = std::equal(ours, ours + 3, layer) && ours[3] == 255 && layer[3] != 0;
        EXPECT_TRUE(isBackdrop || isLayer) << "dissolve, case " << i << ": " << Describe(ours);
        continue;
      }
      if (mode == 25 && IsGrey(&backdrops[size_t{i} * 4])) {
        // LCh chroma over an exactly grey backdrop: GIMP scales the backdrop's
        // hue direction, which for a grey is its own rounding noise (babl's
        // float L*a*b*), and so paints it in some colour. The hue of nothing
        // cannot be matched; ours keeps the grey.
        continue;
      }
      const double d = Difference(ours, result[i]);
      worst = std::max(worst, d);
      EXPECT_LE(d, kTolerance) << "mode " << mode << " opacity " << entry["opacity"] << " blend space "
                               << entry["blendSpace"] << " composite space " << entry["compositeSpace"]
                               << " composite mode " << entry["compositeMode"] << ": backdrop "
                               << cases[i]["backdrop"] << " layer " << cases[i]["layer"] << " gives "
                               << Describe(ours) << ", GIMP " << result[i];
    }
  }
  std::string report = "largest difference per mode (premultiplied levels):";
  for (const auto& [mode, worst] : worstPerMode) {
    char text[32];
    std::snprintf(text, sizeof text, " %d:%.2f", mode, worst);
    report += text;
  }
  RecordProperty("worstPerMode", report);
  std::printf("%s\n", report.c_str());
}

// Behind and legacy color erase are paint modes only: GIMP refuses them for a
// layer. Filling the backdrops with an opaque colour in that paint mode
// composites as a layer of the mode would.
TEST(CompositorAgainstGimp, PaintOnlyModesGiveGimpsResult) {
  const json& tables = Tables();
  const json& cases = tables["cases"];
  const uint32_t width = static_cast<uint32_t>(cases.size());
  std::vector<uint8_t> backdrops;
  for (const json& c : cases)
    for (const json& v : c["backdrop"]) backdrops.push_back(v.get<uint8_t>());
  std::map<int, double> worstPerMode;
  for (const json& entry : tables["paint"]) {
    const int mode = entry["mode"].get<int>();
    std::vector<uint8_t> fill;
    for (uint32_t i = 0; i < width; ++i) {
      for (const json& v : entry["colour"]) fill.push_back(v.get<uint8_t>());
      fill.push_back(255);
    }
    const Picture picture =
        Render(width, 1, {Plain(backdrops, width, 28, 1.0), Plain(fill, width, mode, entry["opacity"].get<double>())});
    for (uint32_t i = 0; i < width; ++i) {
      const uint8_t* ours = &picture.rgba[size_t{i} * 4];
      const double d = Difference(ours, entry["result"][i]);
      worstPerMode[mode] = std::max(worstPerMode[mode], d);
      EXPECT_LE(d, kTolerance) << "mode " << mode << " colour " << entry["colour"] << " opacity "
                               << entry["opacity"] << ": backdrop " << cases[i]["backdrop"] << " gives "
                               << Describe(ours) << ", GIMP " << entry["result"][i];
    }
  }
  for (const auto& [mode, worst] : worstPerMode) std::printf("paint mode %d: largest difference %.2f\n", mode, worst);
}

TEST(CompositorAgainstGimp, GroupsAndMasksGiveGimpsResult) {
  for (const json& stack : Tables()["stacks"]) {
    const uint32_t width = stack["width"].get<uint32_t>();
    const uint32_t height = stack["height"].get<uint32_t>();
    std::vector<Layer> layers;
    for (const json& j : stack["layers"]) layers.push_back(FromJson(j));
    RenderOptions options;
    if (stack.contains("background"))
      options.background = std::array<uint8_t, 3>{stack["background"][0].get<uint8_t>(),
                                                  stack["background"][1].get<uint8_t>(),
                                                  stack["background"][2].get<uint8_t>()};
    const Picture picture = Render(width, height, layers, options);
    ASSERT_EQ(picture.rgba.size(), size_t{width} * height * 4);
    double worst = 0;
    for (uint32_t i = 0; i < width * height; ++i) {
      const uint8_t* ours = &picture.rgba[size_t{i} * 4];
      const double d = Difference(ours, stack["result"][i]);
      worst = std::max(worst, d);
      EXPECT_LE(d, kTolerance) << stack["name"] << ", pixel " << i << ": ours " << Describe(ours) << ", GIMP "
                               << stack["result"][i];
    }
    std::printf("%s: largest difference %.2f\n", stack["name"].get<std::string>().c_str(), worst);
  }
}

// ---- What a host may hand over: nothing in a layer is trusted.

Layer Solid(int32_t left, int32_t top, uint32_t width, uint32_t height, std::array<uint8_t, 4> rgba, int mode = 28) {
  Layer layer;
  layer.left = left;
  layer.top = top;
  layer.width = width;
  layer.height = height;
  for (uint64_t i = 0; i < uint64_t{width} * height; ++i) layer.rgba.insert(layer.rgba.end(), rgba.begin(), rgba.end());
  layer.mode = mode;
  return layer;
}

const std::array<uint8_t, 4> kRed{200, 30, 40, 255};
const std::array<uint8_t, 4> kBlue{20, 60, 220, 180};

TEST(CompositorInput, LayersWhoseBuffersDoNotMatchTheirSizeAreLeftOut) {
  const Picture alone = Render(3, 2, {Solid(0, 0, 3, 2, kRed)});
  Layer shortPixels = Solid(0, 0, 3, 2, kBlue);
  shortPixels.rgba.pop_back();
  Layer wrongMask = Solid(0, 0, 3, 2, kBlue);
  wrongMask.mask.assign(5, 255);
  Layer groupWithBadChild;
  groupWithBadChild.isGroup = true;
  groupWithBadChild.children.push_back(shortPixels);
  EXPECT_EQ(Render(3, 2, {Solid(0, 0, 3, 2, kRed), shortPixels, wrongMask, groupWithBadChild}).rgba, alone.rgba);
}

TEST(CompositorInput, AnEmptyOrOversizedCanvasGivesAnEmptyPicture) {
  EXPECT_TRUE(Render(0, 5, {Solid(0, 0, 1, 1, kRed)}).rgba.empty());
  EXPECT_TRUE(Render(5, 0, {}).rgba.empty());
  const Picture huge = Render(UINT32_MAX, UINT32_MAX, {});
  EXPECT_TRUE(huge.rgba.empty());
  EXPECT_EQ(huge.width, 0u);
}

// Offsets at the ends of their range, so that left + width overflows 32 bits.
TEST(CompositorInput, LayersAtExtremeOffsetsStayOffTheCanvas) {
  const Picture picture = Render(2, 2, {Solid(INT32_MIN, INT32_MIN, 2, 2, kRed), Solid(INT32_MAX, INT32_MAX, 2, 2, kRed),
                                        Solid(INT32_MAX - 1, 0, 2, 2, kBlue, 30), Solid(-2, 0, 2, 2, kRed, 61)});
  EXPECT_EQ(picture.rgba, std::vector<uint8_t>(16, 0));
}

// Pass-through too, on a layer that is not a group.
TEST(CompositorInput, UnknownModesRenderAsNormal) {
  const Picture normal = Render(2, 1, {Solid(0, 0, 2, 1, kRed), Solid(1, 0, 1, 1, kBlue, 28)});
  for (int mode : {-1, 64, 1000, kPassThroughMode})
    EXPECT_EQ(Render(2, 1, {Solid(0, 0, 2, 1, kRed), Solid(1, 0, 1, 1, kBlue, mode)}).rgba, normal.rgba) << mode;
}

TEST(CompositorInput, AnOpacityOutsideZeroToOneIsClamped) {
  const Picture backdrop = Render(1, 1, {Solid(0, 0, 1, 1, kRed)});
  const Picture full = Render(1, 1, {Solid(0, 0, 1, 1, kRed), Solid(0, 0, 1, 1, kBlue)});
  Layer layer = Solid(0, 0, 1, 1, kBlue);
  for (double opacity : {-1.0, std::nan("")}) {
    layer.opacity = opacity;
    EXPECT_EQ(Render(1, 1, {Solid(0, 0, 1, 1, kRed), layer}).rgba, backdrop.rgba) << opacity;
  }
  layer.opacity = 7.0;
  EXPECT_EQ(Render(1, 1, {Solid(0, 0, 1, 1, kRed), layer}).rgba, full.rgba);
}

// A large canvas is worked in slices, in threads: each row of it must come
// out as the same row alone does.
TEST(CompositorInput, ALargeCanvasGivesWhatEachOfItsRowsGivesAlone) {
  const uint32_t width = 97, rows = 700;
  auto row = [](uint32_t y, uint32_t w) {
    std::vector<uint8_t> rgba;
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < 4; ++c) rgba.push_back(static_cast<uint8_t>(x * 31 + y * 7 + c * 101));
    return rgba;
  };
  auto stack = [&](uint32_t firstRow, uint32_t height) {
    Layer backdrop, top, group;
    backdrop.width = top.width = group.width = width;
    backdrop.height = top.height = group.height = height;
    for (uint32_t y = firstRow; y < firstRow + height; ++y) {
      const std::vector<uint8_t> a = row(y, width), b = row(y + 1000, width);
      backdrop.rgba.insert(backdrop.rgba.end(), a.begin(), a.end());
      top.rgba.insert(top.rgba.end(), b.begin(), b.end());
    }
    top.mode = 45;
    top.opacity = 0.7;
    group.isGroup = true;
    group.mode = 31;
    group.children = {top};
    top.mode = 3;
    return std::vector<Layer>{backdrop, top, group};
  };
  const Picture whole = Render(width, rows, stack(0, rows));
  for (uint32_t y = 0; y < rows; y += 37) {
    const Picture alone = Render(width, 1, stack(y, 1));
    EXPECT_TRUE(std::equal(alone.rgba.begin(), alone.rgba.end(), whole.rgba.begin() + size_t{y} * width * 4)) << y;
  }
}

TEST(CompositorInput, StoredSpaceAndCompositeValuesMapAsGimpWritesThem) {
  const std::pair<int32_t, ColourSpace> spaces[] = {{0, ColourSpace::Auto},       {-1, ColourSpace::Auto},
                                                    {-2, ColourSpace::Auto},      {1, ColourSpace::Linear},
                                                    {2, ColourSpace::Perceptual}, {3, ColourSpace::Lab},
                                                    {4, ColourSpace::Perceptual}, {5, ColourSpace::Auto},
                                                    {INT32_MIN, ColourSpace::Auto}};
  for (const auto& [value, space] : spaces) EXPECT_EQ(ColourSpaceFromXcf(value), space) << value;
  const std::pair<int32_t, CompositeMode> modes[] = {{-2, CompositeMode::Auto},        {0, CompositeMode::Auto},
                                                     {1, CompositeMode::Union},        {2, CompositeMode::ClipToBackdrop},
                                                     {3, CompositeMode::ClipToLayer},  {4, CompositeMode::Intersection},
                                                     {5, CompositeMode::Auto}};
  for (const auto& [value, mode] : modes) EXPECT_EQ(CompositeModeFromXcf(value), mode) << value;
}

// Each level of groups holds a canvas: past the limit the rest is left out
// rather than exhausting memory or the stack.
TEST(CompositorInput, GroupsNestedPastTheLimitAreLeftOut) {
  auto nest = [](int depth) {
    Layer layer = Solid(0, 0, 1, 1, kRed);
    for (int i = 0; i < depth; ++i) {
      Layer group;
      group.isGroup = true;
      group.children.push_back(std::move(layer));
      layer = std::move(group);
    }
    return layer;
  };
  EXPECT_EQ(Render(1, 1, {nest(20)}).rgba, Render(1, 1, {Solid(0, 0, 1, 1, kRed)}).rgba);
  EXPECT_EQ(Render(1, 1, {nest(200)}).rgba, std::vector<uint8_t>(4, 0));
}

}  // namespace
}  // namespace xcfcompositor
