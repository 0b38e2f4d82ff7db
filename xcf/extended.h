// SPDX-License-Identifier: MIT
// What the extended description adds to the model: each layer's facts as
// GIMP loads them (its mode, exact opacity, place in the layer tree, text,
// floating selection, mask, GIMP 3 effects) and the layer masks. They are
// read in a pass of their own, after the structure parse and only for a host
// that asks for them, so nothing here changes what the structure parse reads.
#pragma once

#include <cstdint>

#include "xcf/model.h"
#include "xcf/status.h"
#include "xcf/stream.h"

namespace xcf {

// LayerFacts::flags. The values are the ones the host's record carries.
enum LayerFactFlag : uint32_t {
  kFactGroup = 0x0001,
  kFactPassThrough = 0x0002,
  kFactText = 0x0004,
  kFactFloating = 0x0008,
  kFactHasMask = 0x0010,
  kFactMaskApplied = 0x0020,
  kFactMaskEdited = 0x0040,
  kFactMaskShown = 0x0080,
  kFactMaskUnreadable = 0x0100,
  kFactEffects = 0x0200,
  kFactVisible = 0x0400,
  kFactNoMode = 0x0800,
  kFactFloatOpacity = 0x1000,
  kFactPathUnresolved = 0x2000,
  kFactPartial = 0x4000,
};

// What the floating selection floats over.
enum FloatingTargetKind : uint32_t {
  kFloatingNone = 0,
  kFloatingOverLayer = 1,
  kFloatingOverChannel = 2,
  kFloatingOverMask = 3,
  kFloatingOverMissing = 4,
};

struct LayerFacts {
  uint32_t flags;
  uint32_t mode;      // GIMP's mode number for the layer
  uint32_t fileMode;  // the word the file stores, 0 when none
  float opacity;      // 0..1 as GIMP loads it
  int32_t parent;     // position in `layers` of the enclosing group, -1 at the top
  uint32_t depth;
  uint32_t childCount;
  int32_t mask;  // position in ExtendedFacts::masks, -1 for none
  FloatingTargetKind floatingKind;
  int32_t floatingTarget;  // position in `layers`, `channels` or `masks` by the kind
  int32_t blendSpace;
  int32_t compositeSpace;
  int32_t compositeMode;
  uint32_t effectCount;
  uint32_t floatingAttachment;  // the file offset the floating selection names
  int32_t colourObject;         // the number of the layer's colour object, 0 for none
};

struct LayerMask {
  int32_t layer;  // position in `layers` of the layer it belongs to
  uint32_t width;
  uint32_t height;
  char name[48];  // the first 47 bytes of the file's name, NUL-terminated
  XcfHierarchy hierarchy;
  // kOk when the mask can be imported, else what its description fails with:
  // kBadLayerProperties its property list, kBadHierarchy its record or
  // hierarchy, kUnsupportedObject a size or depth GIMP would not take for the
  // layer's mask.
  Status problem;
};

struct ExtendedFacts {
  LayerFacts* layers;  // one per layer, in the order of `layers`
  int32_t maskCount;
  LayerMask* masks;  // in the order of `layers`: the bottom of the stack first
  int32_t groupCount;
  int32_t textLayerCount;
  int32_t effectLayerCount;
  int32_t floatingLayer;  // position in `layers`, -1 for none
};

// Reads every layer's facts and every mask's record and level index into a
// new ExtendedFacts on image->extended. Damage in a layer's record or a mask
// never fails the call: it is told by the flags and the masks' problems.
// kOk, or kNoMemory. The mask's tiles are the pixel pipeline's to release
// (ReleaseImageTiles) before FreeExtendedFacts.
Status ReadExtendedFacts(XcfImage* image, XcfStream* stream);

void FreeExtendedFacts(ExtendedFacts* facts);

}  // namespace xcf
