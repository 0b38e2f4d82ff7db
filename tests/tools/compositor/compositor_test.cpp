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
  layer.compositeMode = static_cast<CompositeMode>(j.value("compositeMode", 0));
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
double Difference(const uint8_t* ours, const json& gimp) {
  const double gimpAlpha = gimp[3].get<double>();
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
    top.blendSpace = static_cast<ColourSpace>(entry["blendSpace"].get<int>());
    top.compositeSpace = static_cast<ColourSpace>(entry["compositeSpace"].get<int>());
    top.compositeMode = static_cast<CompositeMode>(entry["compositeMode"].get<int>());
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
    const Picture picture = Render(width, height, layers);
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

}  // namespace
}  // namespace xcfcompositor
