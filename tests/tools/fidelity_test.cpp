// SPDX-License-Identifier: MIT
// Every sample GIMP made, imported with xcf-import, against GIMP's own exports
// and the facts GIMP reported: layer pixels and alpha byte for byte (indexed
// layers through the colour map), every channel, and each layer's name, size,
// position, opacity, blend mode and visibility as `info --json` reports them.
// Samples of the newer layout (versions 7 to 13: wider components, zlib
// tiles, 64-bit offsets, newer modes) are held to the same references, with
// the one-level tolerance below for components wider than a byte.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>

#include "tool_support.h"

namespace {

using nlohmann::json;
const std::filesystem::path kSamples = XCF_SAMPLES_DIR;

// The blend code a host receives for a layer mode, by GIMP's name for it: a
// newer mode takes the code of its legacy counterpart; modes the host has no
// blend mode for get 0, normal.
int BlendCodeOf(std::string modeName) {
  const std::string legacy = "-legacy";
  if (modeName.size() > legacy.size() && modeName.compare(modeName.size() - legacy.size(), legacy.size(), legacy) == 0) {
    modeName.resize(modeName.size() - legacy.size());
  }
  static const std::map<std::string, int> codes = {
      {"normal", 0},       {"dissolve", 32},     {"behind", 27},         {"multiply", 9},
      {"screen", 28},      {"overlay", 29},      {"difference", 24},     {"addition", 7},
      {"subtract", 8},     {"darken-only", 12},  {"lighten-only", 11},   {"hsv-hue", 15},
      {"hsv-saturation", 16}, {"hsl-color", 14}, {"divide", 10}};
  const auto found = codes.find(modeName);
  return found == codes.end() ? 0 : found->second;
}

int PercentOf(int opacityByte) { return static_cast<int>(opacityByte * 100.0 / 255.0 + 0.5); }

// Files with components wider than a byte are compared with GIMP's export of
// a copy it converted to 8 bits; GIMP evaluates the sRGB curve there with an
// approximation, so such files may differ by one level per component. Files
// of 8-bit precision (linear or not) must match exactly.
int LevelsAllowed(const json& facts) { return facts["precision"].get<int>() / 100 == 1 ? 0 : 1; }

std::string DifferenceWithin(const RgbaPicture& ours, const RgbaPicture& gimp, int levels) {
  if (levels == 0 || ours.width != gimp.width || ours.height != gimp.height ||
      ours.pixels.size() != gimp.pixels.size()) {
    return Difference(ours, gimp);
  }
  for (size_t i = 0; i < ours.pixels.size(); ++i) {
    if (std::abs(ours.pixels[i] - gimp.pixels[i]) > levels) {
      return "more than " + std::to_string(levels) + " level(s) apart: " + Difference(ours, gimp);
    }
  }
  return "";
}

double TwoDecimals(double value) { return std::round(value * 100.0) / 100.0; }

json RunJson(const std::vector<std::string>& args) {
  const ToolRun run = RunXcfImport(args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return json::parse(run.out, nullptr, false);
}

class Fidelity : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    xcf_ = (kSamples / (GetParam() + ".xcf")).string();
    expected_ = kSamples / "expected" / GetParam();
    facts_ = json::parse(ReadText(expected_ / "facts.json"));
    info_ = RunJson({"info", xcf_, "--json"});
    ASSERT_FALSE(info_.is_discarded());
    ASSERT_EQ(info_["layers"].size(), facts_["layers"].size());
  }

  // GIMP lists layers from the top of the stack; the object table from the bottom.
  const json& OurLayer(size_t gimpIndex) const { return info_["layers"][info_["layers"].size() - 1 - gimpIndex]; }

  std::string xcf_;
  std::filesystem::path expected_;
  json facts_;
  json info_;
};

TEST_P(Fidelity, ImageAndLayerFactsMatchGimp) {
  EXPECT_EQ(info_["width"], facts_["width"]);
  EXPECT_EQ(info_["height"], facts_["height"]);
  EXPECT_DOUBLE_EQ(info_["xDpi"].get<double>(), TwoDecimals(facts_["dpi_x"].get<double>()));
  EXPECT_DOUBLE_EQ(info_["yDpi"].get<double>(), TwoDecimals(facts_["dpi_y"].get<double>()));
  for (size_t i = 0; i < facts_["layers"].size(); ++i) {
    const json& gimp = facts_["layers"][i];
    const json& ours = OurLayer(i);
    SCOPED_TRACE("layer " + std::to_string(i) + " " + gimp["name"].get<std::string>());
    EXPECT_EQ(ours["name"], FirstFortyUnits(gimp["name"].get<std::string>()));
    EXPECT_EQ(ours["width"], gimp["width"]);
    EXPECT_EQ(ours["height"], gimp["height"]);
    EXPECT_EQ(ours["left"], gimp["offset_x"]);
    EXPECT_EQ(ours["top"], gimp["offset_y"]);
    EXPECT_EQ(ours["opacity"], PercentOf(gimp["opacity_byte"].get<int>()));
    EXPECT_EQ(ours["opacity"], std::lround(gimp["opacity"].get<double>()));
    EXPECT_EQ(ours["blendCode"], BlendCodeOf(gimp["mode_name"].get<std::string>())) << gimp["mode_name"];
    EXPECT_EQ(ours["visible"], gimp["visible"]);
  }
}

TEST_P(Fidelity, LayerPixelsMatchGimpExports) {
  const std::filesystem::path out = FreshFolder("fidelity-layers-" + GetParam());
  const ToolRun run = RunXcfImport({"extract", xcf_, "-o", out.string(), "--layers", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const json layers = json::parse(ReadText(out / "layers.json"));
  ASSERT_EQ(layers["layers"].size(), facts_["layers"].size());
  for (size_t i = 0; i < facts_["layers"].size(); ++i) {
    const json& gimp = facts_["layers"][i];
    SCOPED_TRACE("layer " + std::to_string(i) + " " + gimp["name"].get<std::string>());
    const json& ours = layers["layers"][layers["layers"].size() - 1 - i];
    // A palette PNG cannot keep the colour under alpha 0: indexed layers are
    // compared with GIMP's export of an RGB copy.
    std::filesystem::path reference = expected_ / gimp["export"].get<std::string>();
    const std::filesystem::path rgbCopy = expected_ / ("layer-" + std::to_string(i) + "-rgb.png");
    if (std::filesystem::exists(rgbCopy)) reference = rgbCopy;
    EXPECT_EQ(DifferenceWithin(ReadPng(out / ours["file"].get<std::string>()), ReadPng(reference),
                               LevelsAllowed(facts_)),
              "");
  }
}

TEST_P(Fidelity, ObjectPicturesMatchGimpExports) {
  const std::filesystem::path out = FreshFolder("fidelity-objects-" + GetParam());
  const ToolRun run = RunXcfImport({"extract", xcf_, "-o", out.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::map<int, std::filesystem::path> written;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    written[std::stoi(std::filesystem::path(line).filename().string())] = line;
  }
  // Each layer's colour object alone: RGB, grey, or a palette PNG whose
  // colours are GIMP's where GIMP's export is opaque.
  for (size_t i = 0; i < facts_["layers"].size(); ++i) {
    const json& gimp = facts_["layers"][i];
    SCOPED_TRACE("layer " + std::to_string(i) + " " + gimp["name"].get<std::string>());
    const int colour = OurLayer(i)["colourObject"];
    ASSERT_TRUE(written.count(colour));
    RgbaPicture ours = ReadPng(written[colour]);
    RgbaPicture reference = ReadPng(expected_ / gimp["export"].get<std::string>());
    const bool indexed = gimp["type"].get<int>() >= 4;
    EXPECT_EQ((ours.format & PNG_FORMAT_FLAG_COLORMAP) != 0, indexed);
    for (size_t p = 3; p < reference.pixels.size() && p < ours.pixels.size(); p += 4) {
      if (indexed && reference.pixels[p] == 0) {
        for (size_t c = p - 3; c < p; ++c) reference.pixels[c] = ours.pixels[c] = 0;
      }
      reference.pixels[p] = 255;
    }
    EXPECT_EQ(DifferenceWithin(ours, reference, LevelsAllowed(facts_)), "");
  }
  // Channels are coverage, linear in every precision: the reference of a file
  // whose precision is not 8-bit non-linear is the channel taken linearly to
  // 8 bits (see samples/README.md), not GIMP's export of the channel.
  for (size_t j = 0; j < facts_["channels"].size(); ++j) {
    const json& gimp = facts_["channels"][j];
    SCOPED_TRACE("channel " + std::to_string(j) + " " + gimp["name"].get<std::string>());
    const json& objects = info_["objects"];
    const auto channel = std::find_if(objects.begin(), objects.end(), [&](const json& o) {
      return o["kind"] == "channel" && o["name"] == FirstFortyUnits(gimp["name"].get<std::string>());
    });
    ASSERT_NE(channel, objects.end());
    const int number = (*channel)["number"];
    ASSERT_TRUE(written.count(number));
    const RgbaPicture ours = ReadPng(written[number]);
    EXPECT_EQ(ours.format, 0u) << "a grey PNG";
    EXPECT_EQ(DifferenceWithin(ours, ReadPng(expected_ / gimp["export"].get<std::string>()), LevelsAllowed(facts_)),
              "");
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, Fidelity,
                         ::testing::ValuesIn(SamplesWithExpected(kSamples, "facts.json")),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Fidelity);

}  // namespace
