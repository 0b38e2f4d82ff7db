// SPDX-License-Identifier: MIT
// The extended pass over small files: each fact as GIMP would load it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/support/fake_host.h"
#include "tests/support/xcf_builder.h"
#include "xcf/extended.h"
#include "xcf/model.h"

namespace {

// The model of a file after the structure parse and the extended pass.
struct Facts {
  // Held by pointer so that the host stays at one address when Facts is returned or moved. The two
  // raw pointers below come out of this host's document, so they are to be used only while it is
  // kept.
  std::unique_ptr<FakeHost> host;
  xcf::XcfImage* image = nullptr;
  const xcf::ExtendedFacts* extended = nullptr;
  // Layer by its position in the file (the top first).
  const xcf::LayerFacts& Layer(int filePosition) const {
    // Facts are stored from the bottom of the stack up, the reverse of the file: of six layers,
    // file position 0 is index 5.
    return extended->layers[image->layerCount - 1 - filePosition];
  }
  // The same reversal the other way round. A negative index, meaning no layer, stays -1 instead of
  // turning into a position past the end.
  int Position(int32_t layerIndex) const { return layerIndex < 0 ? -1 : image->layerCount - 1 - layerIndex; }
};

// Runs today's describe first, which leaves the parsed image in params.document, and then the
// extended one. The facts pointer is picked up only after that second call.
Facts Read(const Bytes& file) {
  Facts facts;
  facts.host = std::make_unique<FakeHost>(file);
  facts.host->params.objectNumber = 1;
  EXPECT_EQ(facts.host->Entry(kSelectorDescribe), 1) << facts.host->params.errorCode;
  facts.image = static_cast<xcf::XcfImage*>(facts.host->params.document);
  // A function that returns a value cannot use ASSERT, and going on would read through a null
  // pointer, so the run is aborted after the failure is recorded.
  if (facts.image == nullptr || facts.image->objects == nullptr) {
    ADD_FAILURE() << "the structure parse failed";
    std::abort();
  }
  // The extended describe reads the facts.
  EXPECT_EQ(facts.host->Entry(kSelectorDescribeExtended), 1) << facts.host->params.errorCode;
  facts.extended = facts.image->extended;
  return facts;
}

// The given properties go after those MakeLayer writes, so a test that passes an opacity has it
// read after the default 255.
LayerSpec Plain(std::string name, std::vector<PropertySpec> properties = {}) {
  LayerSpec layer = MakeLayer(4, 3, 1, PatternPixels(4, 3, 4), Encoding::kRle, std::move(name));
  for (PropertySpec& p : properties) layer.properties.push_back(std::move(p));
  return layer;
}

// A group is a plain layer, pixels included, with the group property added after the ones passed
// in.
LayerSpec Group(std::string name, std::vector<PropertySpec> properties = {}) {
  properties.push_back(Prop(kPropGroupItem, {}));
  return Plain(std::move(name), std::move(properties));
}

ChannelSpec MaskOf(uint32_t width, uint32_t height) {
  return MakeChannel(width, height, PatternPixels(width, height, 1, 7), Encoding::kRle, "mask");
}

// The canvas is 8 x 6, larger than the 4 x 3 layers, so a channel has to be made in that size. The
// header has to suit the builder the caller picks: the tests pass a version to BuildNewerXcf and
// keep the default for BuildXcf.
XcfSpec Image(std::vector<LayerSpec> layers, const char* header = "gimp xcf file") {
  XcfSpec fixture;
  fixture.header = header;
  fixture.width = 8;
  fixture.height = 6;
  fixture.properties = {CompressionProp(1)};
  fixture.layers = std::move(layers);
  return fixture;
}

TEST(ExtendedTree, ItemPathsPlaceLayersInNestedGroups) {
  // The file lists a group before its children, the top of each stack first.
  const Facts facts = Read(BuildXcf(Image({
      Group("outer"),
      Plain("outer top", {ItemPathProp({0, 0})}),
      Group("inner", {ItemPathProp({0, 1})}),
      Plain("inner leaf", {ItemPathProp({0, 1, 0})}),
      Plain("outer bottom", {ItemPathProp({0, 2})}),
      Plain("background"),
  })));
  struct Expected {
    int parent;  // file position, -1 at the top
    uint32_t depth, children;
  };
  // For "inner leaf", path {0, 1, 0} goes to outer, then to its second child inner, then to the
  // first child there: parent at file position 2, depth 2. Only direct children count, so outer
  // has 3 although four layers lie beneath it.
  const Expected expected[] = {{-1, 0, 3}, {0, 1, 0}, {0, 1, 1}, {2, 2, 0}, {0, 1, 0}, {-1, 0, 0}};
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(facts.Position(facts.Layer(f).parent), expected[f].parent);
    EXPECT_EQ(facts.Layer(f).depth, expected[f].depth);
    EXPECT_EQ(facts.Layer(f).childCount, expected[f].children);
    EXPECT_EQ((facts.Layer(f).flags & xcf::kFactGroup) != 0, f == 0 || f == 2);
    EXPECT_EQ(facts.Layer(f).flags & xcf::kFactPathUnresolved, 0u);
  }
  EXPECT_EQ(facts.extended->groupCount, 2);
}

TEST(ExtendedTree, AFloatingSelectionListedFirstShiftsTheTopLevelPositions) {
  // GIMP saved the paths with the floating selection in the stack (above its
  // target, at top-level position 0), and adds it only after the rest.
  LayerSpec floating = Plain("floating");
  // The target is given by file position, so 2 is "child".
  floating.floatingOver = FloatingTarget{FloatingTarget::kLayer, 2};
  // The child's path begins with 1 because the floating selection holds top-level position 0. If
  // it were left out of the count, 1 would not be the group.
  const Facts facts = Read(BuildXcf(Image({floating, Group("group"), Plain("child", {ItemPathProp({1, 0})})})));
  EXPECT_EQ(facts.Position(facts.Layer(2).parent), 1);
  EXPECT_EQ(facts.Layer(2).flags & xcf::kFactPathUnresolved, 0u);
  // The floating selection takes its target's place: inside the group.
  EXPECT_EQ(facts.Layer(0).flags & xcf::kFactFloating, xcf::kFactFloating);
  EXPECT_EQ(facts.Position(facts.Layer(0).parent), 1);
  EXPECT_EQ(facts.Layer(0).depth, 1u);
  // The child itself and the floating selection that joined it.
  EXPECT_EQ(facts.Layer(1).childCount, 2u);
}

TEST(ExtendedTree, PathsThatNameNoGroupPutTheLayerAtTheTop) {
  const Facts facts = Read(BuildXcf(Image({
      Group("group"),
      Plain("beyond the top level", {ItemPathProp({5, 0})}),
      Plain("inside a plain layer", {ItemPathProp({2, 0})}),
      Plain("plain"),
  })));
  // The group at position 0 is the only one, so paths that begin with 5 or 2 lead to no parent.
  // Such layers are kept at depth 0 and flagged, not dropped.
  for (int f : {1, 2}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(facts.Layer(f).parent, -1);
    EXPECT_EQ(facts.Layer(f).depth, 0u);
    EXPECT_EQ(facts.Layer(f).flags & xcf::kFactPathUnresolved, xcf::kFactPathUnresolved);
  }
  EXPECT_EQ(facts.Layer(0).childCount, 0u);
}

TEST(ExtendedLayer, ModesAndOpacitiesAsGimpLoadsThem) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    std::vector<PropertySpec> properties;  // after MakeLayer's opacity 255 and visible
    uint32_t mode;
    bool noMode;
    float opacity;
    bool fromFloat;
  };
  // Values out of range are clamped and still count as coming from their property: 1.5 gives 1.0
  // with the float flag set. A NaN is passed over, so 128 / 255 stays and the flag is clear. In
  // the float-after-byte case 154 / 255 is 0.6039, far enough from 0.605 to show which of the two
  // was used.
  const std::vector<Case> cases = {
      {"no mode: GIMP's normal", {}, 28, true, 1.0f, false},
      {"the old overlay is soft light", {PropU32(kPropMode, 5)}, 19, false, 1.0f, false},
      {"a newer mode", {PropU32(kPropMode, 52)}, 52, false, 1.0f, false},
      {"the byte alone", {PropU32(kPropMode, 0), PropU32(kPropOpacity, 191)}, 0, false, 191 / 255.0f, false},
      {"the float after the byte", {PropU32(kPropOpacity, 154), PropF32(kPropFloatOpacity, 0.605f)}, 28, true,
       0.605f, true},
      {"a NaN keeps the byte's", {PropU32(kPropOpacity, 128), PropF32(kPropFloatOpacity, nan)}, 28, true,
       128 / 255.0f, false},
      {"above one is one", {PropF32(kPropFloatOpacity, 1.5f)}, 28, true, 1.0f, true},
      {"below zero is zero", {PropF32(kPropFloatOpacity, -0.25f)}, 28, true, 0.0f, true},
      {"a byte above 255 is one", {PropU32(kPropOpacity, 9000)}, 28, true, 1.0f, false},
  };
  // Each case is run through both file layouts, since the facts must not depend on which one
  // carried the properties.
  for (bool newer : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (newer ? ", newer layout" : ", legacy layout"));
      const Bytes file = newer ? BuildNewerXcf(Image({Plain("layer", c.properties)}, "gimp xcf v011"), 150, 8)
                               : BuildXcf(Image({Plain("layer", c.properties)}));
      const Facts facts = Read(file);
      const xcf::LayerFacts& layer = facts.Layer(0);
      EXPECT_EQ(layer.mode, c.mode);
      EXPECT_EQ((layer.flags & xcf::kFactNoMode) != 0, c.noMode);
      EXPECT_FLOAT_EQ(layer.opacity, c.opacity);
      EXPECT_EQ((layer.flags & xcf::kFactFloatOpacity) != 0, c.fromFloat);
    }
  }
}

TEST(ExtendedLayer, WhatTheFileLeavesOutTakesGimpsDefaults) {
  LayerSpec bare = Plain("bare");
  // Drops even the opacity and visibility that MakeLayer writes, so what is read back can only be
  // a default.
  bare.properties.clear();
  bare.mask = MaskOf(4, 3);
  LayerSpec hidden = Plain("hidden", {PropU32(kPropVisible, 0), PropU32(kPropApplyMask, 0)});
  // Relies on MakeLayer putting visibility second, right after the opacity. With it gone, the
  // appended 0 is the only visibility in the list.
  hidden.properties.erase(hidden.properties.begin() + 1);  // MakeLayer's visible
  hidden.mask = MaskOf(4, 3);
  const Facts facts = Read(BuildXcf(Image({bare, hidden})));
  // The edited and shown flags are in the set so that the comparisons also prove them clear.
  const uint32_t maskFlags = xcf::kFactHasMask | xcf::kFactMaskApplied | xcf::kFactMaskEdited | xcf::kFactMaskShown;
  EXPECT_EQ(facts.Layer(0).flags & (maskFlags | xcf::kFactVisible),
            xcf::kFactHasMask | xcf::kFactMaskApplied | xcf::kFactVisible);
  EXPECT_FLOAT_EQ(facts.Layer(0).opacity, 1.0f);
  // The mask is still reported when it is not applied; only the applied and visible flags go.
  EXPECT_EQ(facts.Layer(1).flags & (maskFlags | xcf::kFactVisible), xcf::kFactHasMask);
}

TEST(ExtendedLayer, SpacesAndCompositeModesAsStored) {
  // The negative composite mode has to come back as -2, so these values are read as signed.
  const Facts facts = Read(BuildNewerXcf(
      Image({Plain("layer", {PropI32(kPropCompositeMode, -2), PropI32(kPropCompositeSpace, 1),
                             PropI32(kPropBlendSpace, 3)})},
            "gimp xcf v011"),
      150, 8));
  EXPECT_EQ(facts.Layer(0).compositeMode, -2);
  EXPECT_EQ(facts.Layer(0).compositeSpace, 1);
  EXPECT_EQ(facts.Layer(0).blendSpace, 3);
}

TEST(ExtendedLayer, ATextParasiteAmongOthersMakesATextLayer) {
  const ParasiteSpec other{"gimp-comment", 1, Bytes(10, 'x')};
  const ParasiteSpec text{"gimp-text-layer", 0, Bytes{'(', 't', 'e', 'x', 't', ')'}};
  // One letter longer than the real name, so matching by prefix alone would wrongly make a text
  // layer.
  const ParasiteSpec near{"gimp-text-layers", 0, {}};
  PropertySpec cut = ParasitesProp({text});
  // Byte 3 is the low byte of the big-endian length, which now claims 200 bytes, far more than
  // this one short parasite takes up.
  cut.payload[3] = 200;  // a name length running past the property
  const Facts facts = Read(BuildXcf(Image({
      Plain("text", {ParasitesProp({other, text})}),
      Plain("a longer name", {ParasitesProp({near, other})}),
      Plain("damaged list", {cut, PropU32(kPropMode, 30)}),
      Group("a group with text", {ParasitesProp({text})}),
  })));
  EXPECT_EQ(facts.Layer(0).flags & xcf::kFactText, xcf::kFactText);
  EXPECT_EQ(facts.Layer(1).flags & xcf::kFactText, 0u);
  EXPECT_EQ(facts.Layer(2).flags & (xcf::kFactText | xcf::kFactPartial), 0u);
  EXPECT_EQ(facts.Layer(2).mode, 30u);  // the list goes on after the damaged property
  // The parasite makes a text layer only where the layer is not a group, which is why the count
  // below is 1 and not 2.
  EXPECT_EQ(facts.Layer(3).flags & xcf::kFactText, 0u);
  EXPECT_EQ(facts.extended->textLayerCount, 1);
}

TEST(ExtendedLayer, EffectsAreCountedFromVersion20) {
  LayerSpec layer = Plain("effects");
  // Two entries of 16 bytes each; the count is what the test reads back, not their contents.
  layer.effects = std::vector<Bytes>{Bytes(16, 1), Bytes(16, 2)};
  XcfSpec fixture = Image({layer});
  fixture.header = "gimp xcf v022";
  EXPECT_EQ(Read(BuildNewerXcf(fixture, 150, 8)).Layer(0).effectCount, 2u);
  EXPECT_EQ(Read(BuildNewerXcf(fixture, 150, 8)).Layer(0).flags & xcf::kFactEffects, xcf::kFactEffects);
  // Before, the word after the mask's offset is no list.
  fixture.header = "gimp xcf v011";
  EXPECT_EQ(Read(BuildNewerXcf(fixture, 150, 8)).Layer(0).effectCount, 0u);
}

TEST(ExtendedFloating, TheDrawableItFloatsOver) {
  struct Case {
    FloatingTarget target;
    xcf::FloatingTargetKind kind;
  };
  // Targets are numbered in file order. The fixture has a single channel, so channel 5 does not
  // exist and has to be reported as missing.
  const Case cases[] = {{{FloatingTarget::kLayer, 1}, xcf::kFloatingOverLayer},
                        {{FloatingTarget::kMaskOf, 1}, xcf::kFloatingOverMask},
                        {{FloatingTarget::kChannel, 0}, xcf::kFloatingOverChannel},
                        {{FloatingTarget::kChannel, 5}, xcf::kFloatingOverMissing}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    LayerSpec floating = Plain("floating");
    floating.floatingOver = c.target;
    LayerSpec target = Plain("target");
    // The mask and the channel added below are there in every case, so the target kind is the only
    // thing that varies.
    target.mask = MaskOf(4, 3);
    XcfSpec fixture = Image({floating, target});
    fixture.channels.push_back(MaskOf(8, 6));
    const Facts facts = Read(BuildXcf(fixture));
    EXPECT_EQ(facts.Layer(0).floatingKind, c.kind);
    // Indices run from the bottom: of two layers, file position 1 is index 0. The mask and channel
    // cases come to 0 as well, and a missing target gives -1.
    const int32_t expected = c.kind == xcf::kFloatingOverLayer ? 0 : c.kind == xcf::kFloatingOverMissing ? -1 : 0;
    EXPECT_EQ(facts.Layer(0).floatingTarget, expected);
    // The floating layer is listed first of two, so its index is 1.
    EXPECT_EQ(facts.extended->floatingLayer, 1);
  }
}

TEST(ExtendedMasks, DamagedMasksAreToldApartFromGoodOnes) {
  struct Case {
    const char* what;
    int32_t problem;
  };
  LayerSpec good = Plain("good");
  good.mask = MaskOf(4, 3);
  LayerSpec wrongSize = Plain("wrong size");
  // One column wider than its 4 x 3 layer: a mask has to match its layer's size.
  wrongSize.mask = MaskOf(5, 3);
  LayerSpec wrongDepth = Plain("wrong depth");
  wrongDepth.mask = MaskOf(4, 3);
  // Two bytes a pixel where a mask in this legacy file has to have one.
  wrongDepth.mask->hierarchy.bpp = 2;
  LayerSpec pastTheEnd = Plain("past the end");
  pastTheEnd.maskOffset = 0x7FFFFF00;
  LayerSpec cutList = Plain("cut property list");
  cutList.mask = MaskOf(4, 3);
  // The property claims a huge length but carries no payload, so skipping it leads beyond the
  // file.
  cutList.mask->properties.push_back(PropertySpec{99, {}, 0x7FFFFFF0u});  // skipped past the end
  const Facts facts = Read(BuildXcf(Image({good, wrongSize, wrongDepth, pastTheEnd, cutList})));
  using xcf::Status;
  const Status expected[] = {Status::kOk, Status::kUnsupportedObject, Status::kUnsupportedObject,
                             Status::kBadHierarchy, Status::kBadLayerProperties};
  ASSERT_EQ(facts.extended->maskCount, 5);
  for (int f = 0; f < 5; ++f) {
    SCOPED_TRACE(f);
    const xcf::LayerFacts& layer = facts.Layer(f);
    // Damaged masks have an entry in the mask list too, with the reason in `problem`. This check
    // has to be fatal, because the index is used on the next line.
    ASSERT_GE(layer.mask, 0);
    EXPECT_EQ(facts.extended->masks[layer.mask].problem, expected[f]);
    EXPECT_EQ((layer.flags & xcf::kFactMaskUnreadable) != 0, expected[f] != xcf::Status::kOk);
  }
  // Masks run in the order of the layers' objects: the bottom of the stack first.
  EXPECT_EQ(facts.Position(facts.extended->masks[0].layer), 4);
  // Entry 4 is the top layer's, the good one, so its name has been read from the file.
  EXPECT_STREQ(facts.extended->masks[4].name, "mask");
}

}  // namespace
