// SPDX-License-Identifier: MIT
// The numbered list of importable objects: the composite, then each layer's
// colour and transparency, then each channel; empty entries for layers of a
// type that cannot be imported.
#pragma once

#include <cstdint>

#include "xcf/model.h"
#include "xcf/status.h"

namespace xcf {

// kOk, or kNoMemory when the table cannot be allocated.
Status BuildObjectTable(XcfImage* image);

// What an entry of the table is, with the real index of its layer or channel:
// the value the pixel pipeline is given, where the table itself stores the
// host's kinds (and -1 for a channel's index, as it always has).
enum class ObjectPart : uint8_t { kNone, kComposite, kLayerColour, kLayerTransparency, kChannel, kLayerMask };
struct ObjectRef {
  ObjectPart part;
  int32_t index;  // a layer's or a channel's, a mask's in ExtendedFacts::masks; 0 for the composite
};
// The entry at tableIndex (0-based); kNone beyond the table or for an entry
// that cannot be imported.
ObjectRef ResolveObject(const XcfImage& image, int32_t tableIndex);
// The same under the extended description, whose table runs on after the
// last entry with one object per layer mask.
ObjectRef ResolveExtendedObject(const XcfImage& image, int32_t tableIndex);
// The number of objects under the extended description: the table's, and
// the masks'.
int32_t ExtendedObjectCount(const XcfImage& image);
// The object number of mask k under the extended description.
int32_t MaskObjectNumber(const XcfImage& image, int32_t maskIndex);

// The layer an object's pixels come from, or null (the composite, a channel).
const XcfLayer* LayerOf(const XcfImage& image, const ObjectRef& object);

}  // namespace xcf
