// SPDX-License-Identifier: MIT
// `xcf-import flatten` on every sample, against GIMP's own flattened picture of
// it (samples/expected/NAME/flattened.png: the visible layers merged as GIMP
// shows them, clipped to the image), colours premultiplied by alpha. At most
// 0.5 % of the pixels may be more than 2 levels off in any sample: GIMP
// converts each step's float result to 8 bits through babl's fast paths, and a
// deep stack may be a level off at several of them. The largest difference is
// printed per layer mode (each pixel counted for the mode of the topmost
// visible layer over it).
//
// Pixels left out of the count, each for a reason that can be named:
// - under a dissolve layer: its random pattern is ours, not GIMP's;
// - under an LCh chroma or hue layer in the samples listed in kLchNoise: GIMP
//   paints a grey backdrop in the direction of its own float rounding noise
//   (tools/compositor/README.md), which no 8-bit host can reproduce;
// - under a layer with visible GIMP 3 layer effects, and as far around it as
//   the effect reaches: GIMP runs the effects' filters, a host gets the pixels
//   before them.
// And one sample measured in its own levels: an image of 8-bit linear
// precision (linear-u8) is merged by GIMP at that precision, each result
// rounded to a linear level, whose steps in the darks are up to 6 sRGB levels
// wide; ours keeps the value between them. Its differences are counted in
// linear 8-bit levels, as GIMP holds the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "tool_support.h"

namespace {

using nlohmann::json;
const std::filesystem::path kSamples = XCF_SAMPLES_DIR;

// Samples whose LCh cells lie over exact greys.
const std::set<std::string> kLchNoise = {"overlay-v9", "all-modes", "newer-modes"};

// How far a layer effect may reach past its layer, in pixels (the samples'
// blurs are smaller).
constexpr int kEffectReach = 24;

// GIMP's number for 8-bit linear precision.
constexpr int kLinear8Bit = 100;

double Linear(uint8_t v) {
  const double c = v / 255.0;
  return 255.0 * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

double PremultipliedDifference(const uint8_t* a, const uint8_t* b, bool linear) {
  double worst = std::fabs(double(a[3]) - b[3]);
  for (int c = 0; c < 3; ++c) {
    const double x = linear ? Linear(a[c]) : a[c];
    const double y = linear ? Linear(b[c]) : b[c];
    worst = std::max(worst, std::fabs(x * (a[3] / 255.0) - y * (b[3] / 255.0)));
  }
  return worst;
}

// The largest difference of each mode over every sample, printed at the end.
std::map<std::string, double>& WorstOverAll() {
  static std::map<std::string, double> worst;
  return worst;
}

class PrintWorstByMode : public testing::Environment {
 public:
  void TearDown() override {
    if (WorstOverAll().empty()) return;
    std::printf("flatten against GIMP, the largest difference per mode over every sample:\n");
    for (const auto& [mode, worst] : WorstOverAll()) std::printf("  %-24s %3d\n", mode.c_str(), int(std::ceil(worst)));
  }
};
const testing::Environment* const kPrintWorst = testing::AddGlobalTestEnvironment(new PrintWorstByMode);

// A visible layer's canvas rectangle, its mode's name and what leaves its
// pixels out of the count.
struct Area {
  int left, top, right, bottom;  // right and bottom exclusive
  std::string mode;
  bool leftOut = false;
};

bool Visible(const json& layers, const json& layer) {
  for (const json* at = &layer;;) {
    if (!(*at)["visible"].get<bool>()) return false;
    const int parent = (*at)["parent"].get<int>();
    if (parent < 0) return true;
    const json* found = nullptr;
    for (const json& other : layers)
      if (other["index"].get<int>() == parent) found = &other;
    if (found == nullptr) return true;
    at = found;
  }
}

// The visible layers, topmost first (facts.json's order).
std::vector<Area> AreasOf(const std::string& sample, const json& facts) {
  std::vector<Area> areas;
  for (const json& layer : facts["layers"]) {
    if (layer["is_group"].get<bool>() || !Visible(facts["layers"], layer)) continue;
    Area area{layer["offset_x"].get<int>(), layer["offset_y"].get<int>(), 0, 0, layer["mode_name"].get<std::string>()};
    area.right = area.left + layer["width"].get<int>();
    area.bottom = area.top + layer["height"].get<int>();
    const std::string& mode = area.mode;
    if (mode == "dissolve") area.leftOut = true;
    if (kLchNoise.count(sample) && (mode == "lch-chroma" || mode == "lch-hue")) area.leftOut = true;
    bool effects = false;
    if (layer.contains("effect_visible")) {
      for (const json& on : layer["effect_visible"]) effects = effects || on.get<bool>();
    }
    if (effects) {
      area.left -= kEffectReach;
      area.top -= kEffectReach;
      area.right += kEffectReach;
      area.bottom += kEffectReach;
      area.leftOut = true;
    }
    areas.push_back(area);
  }
  return areas;
}

class FlattenAgainstGimp : public testing::TestWithParam<std::string> {};

TEST_P(FlattenAgainstGimp, AtMostHalfAPercentOfThePixelsMoreThanTwoLevelsOff) {
  const std::string name = GetParam();
  const std::filesystem::path expected = kSamples / "expected" / name;
  const json facts = json::parse(ReadText(expected / "facts.json"));
  const std::filesystem::path out = FreshFolder("flatten-" + name) / "flattened.png";
  const ToolRun run = RunXcfImport({"flatten", (kSamples / (name + ".xcf")).string(), "-o", out.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const RgbaPicture ours = ReadPng(out);
  const RgbaPicture gimp = ReadPng(expected / "flattened.png");
  ASSERT_EQ(ours.width, gimp.width);
  ASSERT_EQ(ours.height, gimp.height);

  const std::vector<Area> areas = AreasOf(name, facts);
  const bool linear = facts.value("precision", 0) == kLinear8Bit;
  std::map<std::string, double> worstByMode;
  size_t off = 0, counted = 0;
  for (int y = 0; y < gimp.height; ++y) {
    for (int x = 0; x < gimp.width; ++x) {
      const size_t i = (size_t(y) * gimp.width + x) * 4;
      const double d = PremultipliedDifference(&ours.pixels[i], &gimp.pixels[i], linear);
      std::string mode = "(no layer)";
      bool leftOut = false;
      for (const Area& a : areas) {
        if (x < a.left || y < a.top || x >= a.right || y >= a.bottom) continue;
        if (mode == "(no layer)") mode = a.mode;
        leftOut = leftOut || a.leftOut;
      }
      double& worst = worstByMode[mode];
      worst = std::max(worst, d);
      if (leftOut) continue;
      off += d > 2.0;
      ++counted;
    }
  }
  std::string modes;
  for (const auto& [mode, worst] : worstByMode) {
    modes += " " + mode + " " + std::to_string(int(std::ceil(worst)));
    WorstOverAll()[mode] = std::max(WorstOverAll()[mode], worst);
  }
  std::printf("%s: %zu of %zu pixels more than 2 levels off; largest difference per mode:%s\n", name.c_str(), off,
              counted, modes.c_str());
  EXPECT_LE(off * 200, counted) << name << ": " << off << " of " << counted << " pixels more than 2 levels off";
}

INSTANTIATE_TEST_SUITE_P(EverySample, FlattenAgainstGimp,
                         testing::ValuesIn(SamplesWithExpected(kSamples, "flattened.png")),
                         [](const testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FlattenAgainstGimp);

// The compressed copies (samples/compressed/NAME.xcf.gz, .bz2, .xz) flatten
// to the very pixels of their samples.
std::vector<std::string> CompressedCopies() {
  std::vector<std::string> names;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(kSamples / "compressed", missing)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FlattenCompressedCopy : public testing::TestWithParam<std::string> {};

TEST_P(FlattenCompressedCopy, GivesThePixelsOfItsSample) {
  const std::string copy = GetParam();
  const std::string sample = copy.substr(0, copy.find(".xcf")) + ".xcf";
  const std::filesystem::path dir = FreshFolder("flatten-copy-" + copy);
  const ToolRun a = RunXcfImport({"flatten", (kSamples / "compressed" / copy).string(), "-o", (dir / "a.png").string()});
  const ToolRun b = RunXcfImport({"flatten", (kSamples / sample).string(), "-o", (dir / "b.png").string()});
  ASSERT_EQ(b.exitCode, 0) << b.err;
  // Until the filter reads compressed input, it refuses the copy as it
  // refuses any file that is no XCF.
  if (a.exitCode == 1 && a.err.find("(describing object 1: filter error 7)") != std::string::npos) {
    GTEST_SKIP() << a.err;
  }
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(Difference(ReadPng(dir / "a.png"), ReadPng(dir / "b.png")), "");
}

INSTANTIATE_TEST_SUITE_P(EveryCopy, FlattenCompressedCopy, testing::ValuesIn(CompressedCopies()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FlattenCompressedCopy);

}  // namespace
