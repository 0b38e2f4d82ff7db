// SPDX-License-Identifier: MIT
// The layer tree a host rebuilds from the extended description (tools/stack),
// from layer facts as the filter's records give them, in object order; and the
// pieces of flatten around it (picture sizes, averaging down, colours).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tools/flatten.h"
#include "tools/stack.h"

namespace xcfimport {
namespace {

using xcfcompositor::Layer;

// A layer record's facts: colour object `object`, transparency object + 1.
StackLayer Fact(int32_t object, int32_t parent = 0, uint32_t flags = 0) {
  StackLayer layer;
  layer.colourObject = object;
  layer.transparencyObject = object + 1;
  layer.name = "L" + std::to_string(object);
  layer.width = 4;
  layer.height = 2;
  layer.parentObject = parent;
  layer.flags = flags;
  return layer;
}

// Pixels that say which object they came from (red = the colour object), and
// the objects whose pixels were asked for.
struct FakePixels {
  std::set<int32_t> layersAsked;
  std::set<int32_t> masksAsked;
  StackPixels Callbacks() {
    StackPixels pixels;
    pixels.layer = [this](const StackLayer& layer) {
      layersAsked.insert(layer.colourObject);
      std::vector<uint8_t> rgba(size_t(layer.width) * layer.height * 4, 255);
      for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = static_cast<uint8_t>(layer.colourObject);
      return rgba;
    };
    pixels.mask = [this](const StackLayer& layer) {
      masksAsked.insert(layer.maskObject);
      return std::vector<uint8_t>(size_t(layer.width) * layer.height, 128);
    };
    return pixels;
  }
};

int32_t ObjectOf(const Layer& layer) { return layer.isGroup ? -1 : (layer.rgba.empty() ? 0 : layer.rgba[0]); }

std::vector<int32_t> Objects(const std::vector<Layer>& layers) {
  std::vector<int32_t> out;
  for (const Layer& layer : layers) out.push_back(ObjectOf(layer));
  return out;
}

TEST(LayerTree, GroupsHoldTheirChildrenInObjectOrderAndTheirStoredPicturesAreNeverAsked) {
  // Objects as the filter numbers them: a group after everything inside it.
  const std::vector<StackLayer> layers = {
      Fact(2),                     // bottom
      Fact(4, 8),                  // in the outer group
      Fact(6, 8),                  //   (above 4)
      Fact(8, 14, kLayerGroup),    // outer group, inside the top group
      Fact(10, 14),                // above the outer group, in the top group
      Fact(14, 0, kLayerGroup | kLayerPassThrough),
      Fact(16),                    // top
  };
  FakePixels fake;
  StackReport report;
  const std::vector<Layer> tree = BuildLayerTree(layers, fake.Callbacks(), {}, &report);
  ASSERT_EQ(Objects(tree), (std::vector<int32_t>{2, -1, 16}));
  const Layer& top = tree[1];
  EXPECT_EQ(top.mode, xcfcompositor::kPassThroughMode);
  ASSERT_EQ(Objects(top.children), (std::vector<int32_t>{-1, 10}));
  EXPECT_EQ(Objects(top.children[0].children), (std::vector<int32_t>{4, 6}));
  EXPECT_EQ(fake.layersAsked, (std::set<int32_t>{2, 4, 6, 10, 16}));
  EXPECT_EQ(report.groups, 2);
  EXPECT_EQ(report.layersShown, 5);
}

TEST(LayerTree, HiddenLayersAndEverythingInAHiddenGroupAreLeftOutUnread) {
  std::vector<StackLayer> layers = {Fact(2), Fact(4, 6), Fact(6, 0, kLayerGroup), Fact(8)};
  layers[2].visible = false;
  layers[3].visible = false;
  FakePixels fake;
  const std::vector<Layer> tree = BuildLayerTree(layers, fake.Callbacks());
  EXPECT_EQ(Objects(tree), (std::vector<int32_t>{2}));
  EXPECT_EQ(fake.layersAsked, (std::set<int32_t>{2}));
}

TEST(LayerTree, ModeOpacityAndSpacesComeFromTheRecord) {
  StackLayer layer = Fact(2);
  layer.mode = 45;
  layer.opacity = 0.605;
  layer.blendSpace = 3;
  layer.compositeSpace = 4;  // GIMP 3's perceptual RGB: the sRGB curve
  layer.compositeMode = 3;
  StackLayer group = Fact(4, 0, kLayerGroup);
  group.mode = 61;  // pass-through without the flag stays a normal group's mode number
  StackLayer wrong = Fact(6);
  wrong.mode = 61;  // a plain layer cannot pass through: normal
  wrong.opacity = 7.0;
  FakePixels fake;
  const std::vector<Layer> tree = BuildLayerTree({layer, group, wrong}, fake.Callbacks());
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree[0].mode, 45);
  EXPECT_DOUBLE_EQ(tree[0].opacity, 0.605);
  EXPECT_EQ(tree[0].blendSpace, xcfcompositor::ColourSpace::Lab);
  EXPECT_EQ(tree[0].compositeSpace, xcfcompositor::ColourSpace::Perceptual);
  EXPECT_EQ(tree[0].compositeMode, xcfcompositor::CompositeMode::ClipToLayer);
  EXPECT_EQ(tree[1].mode, 61);
  EXPECT_EQ(tree[2].mode, 28);
  EXPECT_DOUBLE_EQ(tree[2].opacity, 1.0);
}

TEST(LayerTree, OnlyAppliedReadableMasksAreFetchedAndUsed) {
  struct Case {
    uint32_t flags;
    bool used;
    int32_t unreadable;
  };
  const Case cases[] = {
      {kLayerHasMask | kLayerMaskApplied, true, 0},
      {kLayerHasMask, false, 0},  // not applied: GIMP shows the layer whole
      {kLayerHasMask | kLayerMaskApplied | kLayerMaskUnreadable, false, 1},
      {kLayerMaskApplied, false, 0},  // no mask
  };
  for (const Case& c : cases) {
    StackLayer layer = Fact(2, 0, c.flags);
    layer.maskObject = 20;
    FakePixels fake;
    StackReport report;
    const std::vector<Layer> tree = BuildLayerTree({layer}, fake.Callbacks(), {}, &report);
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(!tree[0].mask.empty(), c.used) << c.flags;
    EXPECT_EQ(fake.masksAsked.count(20) != 0, c.used) << c.flags;
    EXPECT_EQ(report.unreadableMasks, c.unreadable) << c.flags;
  }
  // A group's own mask is applied to the group.
  StackLayer group = Fact(4, 0, kLayerGroup | kLayerHasMask | kLayerMaskApplied);
  group.maskObject = 21;
  FakePixels fake;
  const std::vector<Layer> tree = BuildLayerTree({Fact(2, 4), group}, fake.Callbacks());
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0].mask.size(), 8u);
}

TEST(LayerTree, TheFloatingSelectionGoesOntoTheLayerItFloatsOverWhereverItSits) {
  StackLayer floating = Fact(10, 0, kLayerFloating);
  floating.floatingTarget = 4;
  floating.floatingTargetKind = kFloatsOverLayer;
  floating.parentObject = 6;  // its target's
  FakePixels fake;
  StackReport report;
  const std::vector<Layer> tree =
      BuildLayerTree({Fact(2), Fact(4, 6), Fact(6, 0, kLayerGroup), Fact(8), floating}, fake.Callbacks(), {}, &report);
  ASSERT_EQ(Objects(tree), (std::vector<int32_t>{2, -1, 8}));
  const Layer& target = tree[1].children.at(0);
  ASSERT_EQ(target.floating.size(), 1u);
  EXPECT_EQ(ObjectOf(target.floating[0]), 10);
  EXPECT_TRUE(report.floatingShown);
  EXPECT_FALSE(report.floatingNotShown);

  // Over a channel, or over a layer that is hidden: nothing drawn, and said.
  for (uint32_t kind : {2u, 1u}) {
    StackLayer over = floating;
    over.floatingTargetKind = kind;
    over.floatingTarget = kind == 2 ? 30 : 8;
    StackLayer hidden = Fact(8);
    hidden.visible = false;
    FakePixels other;
    StackReport said;
    const std::vector<Layer> drawn = BuildLayerTree({Fact(2), hidden, over}, other.Callbacks(), {}, &said);
    EXPECT_EQ(Objects(drawn), (std::vector<int32_t>{2})) << kind;
    EXPECT_TRUE(said.floatingNotShown) << kind;
    EXPECT_EQ(other.layersAsked.count(10), 0u) << kind;
  }
}

TEST(LayerTree, AFloatingSelectionOverAMaskChangesTheMaskWhereItLies) {
  StackLayer masked = Fact(2, 0, kLayerHasMask | kLayerMaskApplied);
  masked.maskObject = 20;
  StackLayer floating = Fact(4, 0, kLayerFloating);
  floating.floatingTarget = 20;
  floating.floatingTargetKind = kFloatsOverMask;
  floating.left = 2;
  floating.top = 1;  // its lower row reaches past the mask
  StackPixels pixels;
  pixels.mask = [](const StackLayer&) { return std::vector<uint8_t>(8, 0); };
  pixels.layer = [](const StackLayer& layer) {
    // White; the floating selection's left column half transparent.
    std::vector<uint8_t> rgba(size_t(layer.width) * layer.height * 4, 255);
    if (layer.colourObject == 4)
      for (int32_t y = 0; y < layer.height; ++y) rgba[(size_t(y) * layer.width) * 4 + 3] = 128;
    return rgba;
  };
  StackReport report;
  const std::vector<Layer> tree = BuildLayerTree({masked, floating}, pixels, {}, &report);
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_TRUE(tree[0].floating.empty());
  // Linear coverage 0 mixed with white by 128 / 255 is 0.502, painted 188.
  EXPECT_EQ(tree[0].mask, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 188, 255}));
  EXPECT_TRUE(report.floatingShown);
  EXPECT_FALSE(report.floatingNotShown);
}

TEST(LayerTree, ParentsThatAreNoGroupOrFormALoopPutTheLayerAtTheTopWithoutEndlessRecursion) {
  const std::vector<StackLayer> layers = {
      Fact(2, 99),                // no such object
      Fact(4, 2),                 // a plain layer is no group
      Fact(6, 8, kLayerGroup),    // two groups inside each other
      Fact(8, 6, kLayerGroup),
      Fact(10, 10, kLayerGroup),  // a group inside itself
  };
  FakePixels fake;
  const std::vector<Layer> tree = BuildLayerTree(layers, fake.Callbacks());
  EXPECT_EQ(Objects(tree), (std::vector<int32_t>{2, 4, -1}));
}

TEST(LayerTree, UnreadableLayersAndLayersWithoutPixelsAreLeftOutAndCounted) {
  std::vector<StackLayer> layers = {Fact(2), Fact(4), Fact(6)};
  layers[1].readable = false;
  FakePixels fake;
  StackPixels pixels = fake.Callbacks();
  const auto full = pixels.layer;
  pixels.layer = [full](const StackLayer& layer) {
    return layer.colourObject == 6 ? std::vector<uint8_t>{} : full(layer);
  };
  StackReport report;
  const std::vector<Layer> tree = BuildLayerTree(layers, pixels, {}, &report);
  EXPECT_EQ(Objects(tree), (std::vector<int32_t>{2}));
  EXPECT_EQ(report.unreadableLayers, 1);
}

TEST(LayerTree, ScaledLayersMeetWhereTheyMetOnTheCanvas) {
  StackLayer left = Fact(2);
  left.left = 0;
  left.width = 333;
  StackLayer right = Fact(4);
  right.left = 333;
  right.width = 667;
  const StackScale scale{0.128, 0.128};
  const ScaledBounds a = ScaledBoundsOf(left, scale);
  const ScaledBounds b = ScaledBoundsOf(right, scale);
  EXPECT_EQ(a.left + a.width, b.left);
  EXPECT_EQ(b.left + b.width, 128);
  StackLayer tiny = Fact(6);
  tiny.left = 10;
  tiny.width = 1;
  EXPECT_EQ(ScaledBoundsOf(tiny, scale).width, 1);  // never empty
}

TEST(LayerTree, LayersAreCutToTheCanvasAndKeepTheirPlace) {
  struct Case {
    int32_t left, top, width, height;
    ScaledBounds expected;  // on a 100 x 50 canvas
  };
  const Case cases[] = {
      {10, 5, 20, 10, {10, 5, 20, 10}},        // inside: all of it
      {-30, -10, 200, 100, {0, 0, 100, 50}},   // over every edge
      {99, 0, 20, 50, {99, 0, 2, 50}},         // one column on the canvas: two, inside the layer
      {-19, 49, 20, 5, {-1, 49, 2, 2}},        // one pixel in the corner: two by two, inside the layer
      {99, 10, 1, 1, {99, 10, 1, 1}},          // a layer of one pixel stays one
      {100, 10, 20, 20, {100, 10, 1, 1}},      // off the canvas: one transparent pixel at its corner
      {-20, -20, 20, 20, {-20, -20, 1, 1}},
  };
  for (const Case& c : cases) {
    StackLayer layer = Fact(2);
    layer.left = c.left;
    layer.top = c.top;
    layer.width = c.width;
    layer.height = c.height;
    std::vector<StackLayer> layers = {layer};
    CropToCanvas(&layers, 100, 50);
    const ScaledBounds got = ScaledBoundsOf(layers[0], {});
    SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top));
    EXPECT_EQ(got.left, c.expected.left);
    EXPECT_EQ(got.top, c.expected.top);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
  }
}

TEST(LayerTree, TodaysBlendCodesGiveTheLegacyModesTheyCameFrom) {
  const std::map<int32_t, int> codes = {{0, 0},  {32, 1},  {27, 2},  {9, 3},   {28, 4},  {29, 19}, {24, 6},
                                        {7, 7},  {8, 8},   {12, 9},  {11, 10}, {15, 11}, {16, 12}, {14, 13},
                                        {10, 15}, {99, 0}};
  for (const auto& [code, mode] : codes) EXPECT_EQ(ModeFromBlendCode(code), mode) << code;
}

TEST(FlattenSizes, ThumbnailsFitTheSizeKeepTheAspectAndNeverGrow) {
  EXPECT_EQ(ThumbnailSize(4000, 3000, 128).width, 128);
  EXPECT_EQ(ThumbnailSize(4000, 3000, 128).height, 96);
  EXPECT_EQ(ThumbnailSize(30, 6000, 128).width, 1);
  EXPECT_EQ(ThumbnailSize(30, 6000, 128).height, 128);
  EXPECT_EQ(ThumbnailSize(100, 50, 128).width, 100);
  EXPECT_EQ(ThumbnailSize(100, 50, 128).height, 50);
  FlattenOptions options;
  options.scale = 0.001;
  EXPECT_EQ(FlattenedSize(320, 240, options).width, 1);
  options.scale = 0.5;
  EXPECT_EQ(FlattenedSize(321, 240, options).width, 161);
}

TEST(FlattenSizes, AveragingDownWeighsColoursByAlphaAndCoverage) {
  // Two pixels: opaque red and fully transparent green, averaged to one.
  xcfcompositor::Picture picture{3, 1, {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255}};
  const xcfcompositor::Picture one = AreaResampled(picture, {1, 1});
  ASSERT_EQ(one.rgba.size(), 4u);
  // Red and blue each cover a third at full alpha; the transparent green adds nothing.
  EXPECT_EQ(one.rgba[0], 128);
  EXPECT_EQ(one.rgba[1], 0);
  EXPECT_EQ(one.rgba[2], 128);
  EXPECT_EQ(one.rgba[3], 170);
  // Unchanged size: the same pixels.
  const xcfcompositor::Picture same = AreaResampled(picture, {3, 1});
  EXPECT_EQ(same.rgba[0], 255);
  EXPECT_EQ(same.rgba[3], 255);
  EXPECT_EQ(same.rgba[7], 0);
}

TEST(FlattenColours, HexAndNamesAreReadAndAnythingElseRefused) {
  EXPECT_EQ(ParseColour("#FF8000"), (std::array<uint8_t, 3>{255, 128, 0}));
  EXPECT_EQ(ParseColour("#f80"), (std::array<uint8_t, 3>{255, 136, 0}));
  EXPECT_EQ(ParseColour("White"), (std::array<uint8_t, 3>{255, 255, 255}));
  for (const char* bad : {"", "#", "#12345", "#gg0000", "ff0000", "chartreuse", "#1234567"}) {
    EXPECT_FALSE(ParseColour(bad)) << bad;
  }
}

}  // namespace
}  // namespace xcfimport
