// SPDX-License-Identifier: MIT
// The extended description of every GIMP sample against what GIMP said of
// it: each layer's mode and its name, exact opacity, place in the tree, text,
// floating selection, mask and mask flags, spaces and effects; the image's
// version and precision; and every mask's pixels against GIMP's export of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "tool_support.h"

namespace {

using nlohmann::json;
const std::filesystem::path kSamples = XCF_SAMPLES_DIR;

// GIMP's "auto" for a space or composite mode is 0 (the file may store the
// negated value auto stood for: the filter gives 0 for it too).
int GimpSetting(const json& gimp, const char* key) { return gimp.contains(key) ? gimp[key].get<int>() : 0; }

class ExtendedFidelity : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    xcf_ = (kSamples / (GetParam() + ".xcf")).string();
    expected_ = kSamples / "expected" / GetParam();
    facts_ = json::parse(ReadText(expected_ / "facts.json"));
    const ToolRun run = RunXcfImport({"info", xcf_, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    info_ = json::parse(run.out);
    ASSERT_TRUE(info_.contains("xcfVersion")) << "the filter gives no extended description";
    // GIMP's layer list (the top first, a group before its children, the
    // floating selection above its drawable) is matched to ours by name.
    for (size_t k = 0; k < info_["layers"].size(); ++k) {
      ours_[info_["layers"][k]["name"].get<std::string>()] = static_cast<int>(k);
    }
    ASSERT_EQ(ours_.size(), facts_["layers"].size()) << "the sample's layer names are not unique";
  }

  const json& Ours(const json& gimp) const {
    return info_["layers"][static_cast<size_t>(ours_.at(FirstFortyUnits(gimp["name"])))];
  }
  // The name of a layer GIMP names by its index, as ours are named, or "" for none.
  std::string GimpName(int index) const {
    return index < 0 ? "" : FirstFortyUnits(facts_["layers"][static_cast<size_t>(index)]["name"].get<std::string>());
  }
  std::string OurName(int index) const {
    return index < 0 ? "" : info_["layers"][static_cast<size_t>(index)]["name"].get<std::string>();
  }
  // The object number of what GIMP's floating selection floats over.
  int FloatingTarget(const std::string& kind, int index) const {
    if (kind == "layer") return Ours(facts_["layers"][static_cast<size_t>(index)])["colourObject"];
    if (kind == "mask") return Ours(facts_["layers"][static_cast<size_t>(index)])["mask"]["object"];
    const std::string name = FirstFortyUnits(facts_["channels"][static_cast<size_t>(index)]["name"]);
    for (const json& object : info_["objects"]) {
      if (object["kind"] == "channel" && object["name"] == name) return object["number"];
    }
    return -1;
  }

  std::string xcf_;
  std::filesystem::path expected_;
  json facts_;
  json info_;
  std::map<std::string, int> ours_;
};

TEST_P(ExtendedFidelity, ImageFactsMatchGimp) {
  EXPECT_EQ(info_["xcfVersion"], facts_["version"]);
  EXPECT_EQ(info_["precision"], facts_["precision"]);
}

TEST_P(ExtendedFidelity, LayerFactsMatchGimp) {
  for (const json& gimp : facts_["layers"]) {
    SCOPED_TRACE(gimp["name"].get<std::string>());
    const json& ours = Ours(gimp);
    EXPECT_EQ(ours["mode"], gimp["mode"]);
    EXPECT_EQ(ours["modeNick"], gimp["mode_name"]);
    EXPECT_NEAR(ours["exactOpacity"].get<double>(), gimp["opacity"].get<double>() / 100.0, 1e-6);
    EXPECT_EQ(ours["gimpVisible"], gimp["visible"]);
    EXPECT_EQ(ours["group"], gimp["is_group"]);
    EXPECT_EQ(ours["passThrough"], gimp["is_group"].get<bool>() && gimp["mode"] == 61);
    EXPECT_EQ(OurName(ours["parent"]), GimpName(gimp["parent"]));
    EXPECT_EQ(ours["depth"], gimp["depth"]);
    EXPECT_EQ(ours["children"], gimp["children"]);
    if (gimp.contains("is_text")) {
      EXPECT_EQ(ours["text"], gimp["is_text"]);
    }
    if (gimp.contains("is_floating")) {
      EXPECT_EQ(!ours["floatingOver"].is_null(), gimp["is_floating"].get<bool>());
      if (gimp.contains("floating_over_kind")) {
        EXPECT_EQ(ours["floatingOver"]["object"],
                  FloatingTarget(gimp["floating_over_kind"], gimp["floating_over_index"].get<int>()));
      }
    }
    if (gimp.contains("has_mask")) {
      EXPECT_EQ(!ours["mask"].is_null(), gimp["has_mask"].get<bool>());
      if (gimp["has_mask"].get<bool>()) {
        EXPECT_EQ(ours["mask"]["applied"], gimp["apply_mask"]);
        EXPECT_EQ(ours["mask"]["edited"], gimp["edit_mask"]);
        EXPECT_EQ(ours["mask"]["shown"], gimp["show_mask"]);
        EXPECT_EQ(ours["mask"]["readable"], true);
      }
    }
    if (gimp.contains("blend_space")) {
      EXPECT_EQ(ours["blendSpace"], GimpSetting(gimp, "blend_space"));
      EXPECT_EQ(ours["compositeSpace"], GimpSetting(gimp, "composite_space"));
      EXPECT_EQ(ours["compositeMode"], GimpSetting(gimp, "composite_mode"));
    }
    if (gimp.contains("effects")) {
      EXPECT_EQ(ours["effects"], gimp["effects"]);
    }
  }
}

TEST_P(ExtendedFidelity, MaskPixelsMatchGimpExports) {
  bool any = false;
  for (const json& gimp : facts_["layers"]) any = any || gimp.contains("mask");
  if (!any) GTEST_SKIP() << "no layer mask";
  const std::filesystem::path out = FreshFolder("extended-masks-" + GetParam());
  const ToolRun run = RunXcfImport({"extract", xcf_, "-o", out.string(), "--layers", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const json layers = json::parse(ReadText(out / "layers.json"))["layers"];
  // Components wider than a byte may be one level off, as in the other
  // fidelity tests; masks are linear in every precision.
  const int levels = facts_["precision"].get<int>() / 100 == 1 ? 0 : 1;
  for (const json& gimp : facts_["layers"]) {
    if (!gimp.contains("mask")) continue;
    SCOPED_TRACE(gimp["name"].get<std::string>());
    const std::string name = FirstFortyUnits(gimp["name"]);
    const auto ours = std::find_if(layers.begin(), layers.end(), [&](const json& l) { return l["name"] == name; });
    ASSERT_NE(ours, layers.end());
    ASSERT_FALSE((*ours)["mask"].is_null());
    const RgbaPicture mask = ReadPng(out / (*ours)["mask"]["file"].get<std::string>());
    const RgbaPicture reference = ReadPng(expected_ / gimp["mask"].get<std::string>());
    EXPECT_EQ(mask.format, 0u) << "a grey PNG";
    ASSERT_EQ(mask.width, reference.width);
    ASSERT_EQ(mask.height, reference.height);
    int worst = 0;
    for (size_t i = 0; i < mask.pixels.size() && i < reference.pixels.size(); ++i) {
      worst = std::max(worst, std::abs(mask.pixels[i] - reference.pixels[i]));
    }
    EXPECT_LE(worst, levels);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, ExtendedFidelity,
                         ::testing::ValuesIn(SamplesWithExpected(kSamples, "facts.json")),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ExtendedFidelity);

}  // namespace
