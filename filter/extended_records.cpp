// SPDX-License-Identifier: MIT
#include "filter/extended_records.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "filter/record_bytes.h"
#include "xcf/extended.h"
#include "xcf/layer_modes.h"
#include "xcf/object_table.h"

namespace xcf {

namespace {

// Offsets in the layer extension, the document extension and the mask
// record, as the public header lays them out.
constexpr size_t kLxSize = offsetof(XcfLayerExtension, size);
// These offsets count from the start of the extension, which lies kLayerRecordSize bytes into the
// record, so they are added to the extension's address and not to the record's.
constexpr size_t kLxVersion = offsetof(XcfLayerExtension, version);
constexpr size_t kLxFlags = offsetof(XcfLayerExtension, flags);
constexpr size_t kLxMode = offsetof(XcfLayerExtension, mode);
constexpr size_t kLxFileMode = offsetof(XcfLayerExtension, fileMode);
constexpr size_t kLxOpacity = offsetof(XcfLayerExtension, opacity);
constexpr size_t kLxOpacity16 = offsetof(XcfLayerExtension, opacity16);
constexpr size_t kLxParentObject = offsetof(XcfLayerExtension, parentObject);
constexpr size_t kLxDepth = offsetof(XcfLayerExtension, depth);
constexpr size_t kLxChildCount = offsetof(XcfLayerExtension, childCount);
constexpr size_t kLxMaskObject = offsetof(XcfLayerExtension, maskObject);
constexpr size_t kLxFloatingTarget = offsetof(XcfLayerExtension, floatingTarget);
constexpr size_t kLxFloatingTargetKind = offsetof(XcfLayerExtension, floatingTargetKind);
constexpr size_t kLxBlendSpace = offsetof(XcfLayerExtension, blendSpace);
constexpr size_t kLxCompositeSpace = offsetof(XcfLayerExtension, compositeSpace);
constexpr size_t kLxCompositeMode = offsetof(XcfLayerExtension, compositeMode);
constexpr size_t kLxEffectCount = offsetof(XcfLayerExtension, effectCount);
constexpr size_t kLxModeNick = offsetof(XcfLayerExtension, modeNick);
constexpr size_t kLxModeName = offsetof(XcfLayerExtension, modeName);
// Both sizes include the closing NUL, so a text can fill at most one byte less.
constexpr size_t kModeNickBytes = sizeof(XcfLayerExtension::modeNick);
constexpr size_t kModeNameBytes = sizeof(XcfLayerExtension::modeName);

constexpr size_t kDxSize = offsetof(XcfDocumentExtension, size);
constexpr size_t kDxVersion = offsetof(XcfDocumentExtension, version);
constexpr size_t kDxFlags = offsetof(XcfDocumentExtension, flags);
constexpr size_t kDxXcfVersion = offsetof(XcfDocumentExtension, xcfVersion);
constexpr size_t kDxPrecision = offsetof(XcfDocumentExtension, precision);
constexpr size_t kDxComponentBits = offsetof(XcfDocumentExtension, componentBits);
constexpr size_t kDxBaseType = offsetof(XcfDocumentExtension, baseType);
constexpr size_t kDxBaseObjectCount = offsetof(XcfDocumentExtension, baseObjectCount);
constexpr size_t kDxMaskObjectCount = offsetof(XcfDocumentExtension, maskObjectCount);
constexpr size_t kDxLayerCount = offsetof(XcfDocumentExtension, layerCount);
constexpr size_t kDxGroupCount = offsetof(XcfDocumentExtension, groupCount);
constexpr size_t kDxTextLayerCount = offsetof(XcfDocumentExtension, textLayerCount);
constexpr size_t kDxEffectLayerCount = offsetof(XcfDocumentExtension, effectLayerCount);
constexpr size_t kDxFloatingObject = offsetof(XcfDocumentExtension, floatingObject);

// The mask record is not an extension of another record: these offsets count from its own first
// byte, head included.
constexpr size_t kMrVersion = offsetof(XcfMaskInfoBlock, version);
constexpr size_t kMrLayerObject = offsetof(XcfMaskInfoBlock, layerObject);
constexpr size_t kMrFlags = offsetof(XcfMaskInfoBlock, flags);
constexpr size_t kMrName = offsetof(XcfMaskInfoBlock, name);
constexpr size_t kMaskNameBytes = sizeof(XcfMaskInfoBlock::name);

// The model's layer flags and floating kinds are written to the records as
// they are: they are the header's numbers.
static_assert(kFactGroup == XCF_LAYER_GROUP && kFactPassThrough == XCF_LAYER_PASS_THROUGH &&
                  kFactText == XCF_LAYER_TEXT && kFactFloating == XCF_LAYER_FLOATING &&
                  kFactHasMask == XCF_LAYER_HAS_MASK && kFactMaskApplied == XCF_LAYER_MASK_APPLIED &&
                  kFactMaskEdited == XCF_LAYER_MASK_EDITED && kFactMaskShown == XCF_LAYER_MASK_SHOWN &&
                  kFactMaskUnreadable == XCF_LAYER_MASK_UNREADABLE && kFactEffects == XCF_LAYER_EFFECTS &&
                  kFactVisible == XCF_LAYER_VISIBLE && kFactNoMode == XCF_LAYER_NO_MODE &&
                  kFactFloatOpacity == XCF_LAYER_FLOAT_OPACITY && kFactPathUnresolved == XCF_LAYER_PATH_UNRESOLVED &&
                  kFactPartial == XCF_LAYER_FACTS_PARTIAL,
              "layer flags");
static_assert(kFloatingNone == XCF_FLOATING_NONE && kFloatingOverLayer == XCF_FLOATING_OVER_LAYER &&
                  kFloatingOverChannel == XCF_FLOATING_OVER_CHANNEL && kFloatingOverMask == XCF_FLOATING_OVER_MASK &&
                  kFloatingOverMissing == XCF_FLOATING_OVER_MISSING,
              "floating kinds");

// Stores the float's bit pattern through PutU32, so it takes the same byte order as the integer
// fields; 1.0 is stored as 0x3F800000. Going through memcpy avoids reading a float through an
// integer pointer, which the language does not allow.
void PutF32(uint8_t* at, float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  PutU32(at, bits);
}

// A NUL-terminated text cut to fit `size` bytes with its NUL; the rest 0.
void PutText(uint8_t* at, size_t size, const char* text) {
  memset(at, 0, size);
  // The test on i + 1 keeps the last byte for the NUL that memset has already put there: with a
  // size of 4, "abcdef" becomes "abc" and a NUL.
  for (size_t i = 0; i + 1 < size && text[i] != '\0'; ++i) at[i] = static_cast<uint8_t>(text[i]);
}

// Turns a layer's index into the number of its colour object. Object numbers start at 1, so 0 is
// free to mean "no layer", which is what a negative index gives. There is no upper check: the
// index must lie within the facts' layer table.
int32_t LayerObject(const ExtendedFacts& facts, int32_t layerIndex) {
  return layerIndex < 0 ? 0 : facts.layers[layerIndex].colourObject;
}

// The target is an index whose table depends on the floating kind, so the kind has to be looked at
// before the index means anything.
int32_t FloatingTargetObject(const XcfImage& image, const LayerFacts& layer) {
  switch (layer.floatingKind) {
    case kFloatingOverLayer:
      return LayerObject(*image.extended, layer.floatingTarget);
    case kFloatingOverChannel:
      // The first channel's position in the object table counts from 0 and object numbers from 1,
      // hence the 1: with firstChannelIndex 6, channel 2 is object 9. DescribeComposite numbers
      // its mask entries the same way.
      return image.firstChannelIndex + 1 + layer.floatingTarget;
    case kFloatingOverMask:
      return MaskObjectNumber(image, layer.floatingTarget);
    // No target and a missing target both give 0 here; the kind, written to a field of its own,
    // tells them apart.
    default:
      return 0;
  }
}

// Builds the number as a family in the hundreds plus the transfer in the last two digits: two-byte
// integers that are not linear give 2 * 100 + 50 = 250, linear half floats 500.
uint32_t PrecisionNumber(const XcfImage& image) {
  // GIMP's own numbering: the code of files from version 7 on. The
  // development versions' codes and the legacy layout are given in it too.
  const PixelPrecision& p = image.precision;
  uint32_t family = 1;
  switch (p.kind) {
    case kPrecisionInteger:
      // Any integer width other than one or two bytes falls into family 3.
      family = p.componentBytes == 1 ? 1 : p.componentBytes == 2 ? 2 : 3;
      break;
    case kPrecisionHalf:
      family = 5;
      break;
    case kPrecisionFloat:
      family = 6;
      break;
    case kPrecisionDouble:
      family = 7;
      break;
  }
  uint32_t transfer = p.linear ? 0 : 50;
  // The remainder drops the family and leaves the transfer: a code of 675 gives 75, which replaces
  // the 0 or 50 chosen above. Codes below version 7 are numbered differently, so their last digits
  // are not consulted.
  if (image.newerLayout && image.version >= 7 && p.code % 100 == 75) transfer = 75;
  return family * 100 + transfer;
}

}  // namespace

// The record must already have room for the extension, as ExtendRecord gives it, and the image's
// extended facts must have been read. The layer record's own fields before the extension stay as
// DescribeLayer wrote them.
void ExtendLayerRecord(uint8_t* record, const XcfImage& image, int32_t layerIndex) {
  const ExtendedFacts& facts = *image.extended;
  const LayerFacts& layer = facts.layers[layerIndex];
  // The head was written with the shorter record's size, so it has to be brought up to the grown
  // one.
  PutRecordSize(record, kLayerRecordSize + kLayerExtensionSize);
  uint8_t* x = record + kLayerRecordSize;
  // The bytes that realloc adds hold no defined value; clearing them makes everything not written
  // below read as 0.
  memset(x, 0, kLayerExtensionSize);
  PutU32(x + kLxSize, kLayerExtensionSize);
  PutU32(x + kLxVersion, kLayerExtensionVersion);
  PutU32(x + kLxFlags, layer.flags);
  PutU32(x + kLxMode, layer.mode);
  PutU32(x + kLxFileMode, layer.fileMode);
  PutF32(x + kLxOpacity, layer.opacity);
  // Scales 0.0 to 1.0 onto 0 to 65535, rounding halves away from zero: 0.5 gives 32767.5 and so
  // 32768.
  PutU32(x + kLxOpacity16, static_cast<uint32_t>(std::lround(static_cast<double>(layer.opacity) * 65535.0)));
  // A layer outside any group has a negative parent index and gets 0.
  PutI32(x + kLxParentObject, LayerObject(facts, layer.parent));
  PutU32(x + kLxDepth, layer.depth);
  PutU32(x + kLxChildCount, layer.childCount);
  // Describe takes the objects after the ordinary ones as masks, so in an image with 5 ordinary
  // objects mask 0 is object 6.
  PutI32(x + kLxMaskObject, layer.mask < 0 ? 0 : MaskObjectNumber(image, layer.mask));
  PutI32(x + kLxFloatingTarget, FloatingTargetObject(image, layer));
  PutU32(x + kLxFloatingTargetKind, layer.floatingKind);
  // A negative space or mode is auto, saved as what auto meant then: GIMP
  // loads it as auto while its default for the mode is still that.
  PutI32(x + kLxBlendSpace, layer.blendSpace < 0 ? 0 : layer.blendSpace);
  PutI32(x + kLxCompositeSpace, layer.compositeSpace < 0 ? 0 : layer.compositeSpace);
  PutI32(x + kLxCompositeMode, layer.compositeMode < 0 ? 0 : layer.compositeMode);
  PutU32(x + kLxEffectCount, layer.effectCount);
  // Both texts are looked up from the mode field's value, not from fileMode, so they agree with
  // the mode written above.
  PutText(x + kLxModeNick, kModeNickBytes, ModeNick(layer.mode));
  PutText(x + kLxModeName, kModeNameBytes, ModeName(layer.mode));
}

// Works as ExtendLayerRecord does, on the composite's record: it needs the grown buffer and the
// extended facts, and rewrites only the size in the part that was there before.
void ExtendDocumentRecord(uint8_t* record, const XcfImage& image) {
  const ExtendedFacts& facts = *image.extended;
  PutRecordSize(record, kDocumentRecordSize + kDocumentExtensionSize);
  uint8_t* x = record + kDocumentRecordSize;
  memset(x, 0, kDocumentExtensionSize);
  uint32_t flags = 0;
  if (image.newerLayout) flags |= XCF_DOCUMENT_NEWER_LAYOUT;
  if (facts.groupCount > 0) flags |= XCF_DOCUMENT_GROUP_PROJECTIONS;
  // This is an index, where 0 is a real layer and a negative value means none; the neighbouring
  // tests are on counts, where 0 means none.
  if (facts.floatingLayer >= 0) flags |= XCF_DOCUMENT_FLOATING_SELECTION;
  if (facts.effectLayerCount > 0) flags |= XCF_DOCUMENT_LAYER_EFFECTS;
  if (image.precision.linear) flags |= XCF_DOCUMENT_LINEAR;
  if (image.precision.kind != kPrecisionInteger) flags |= XCF_DOCUMENT_FLOATING_POINT;
  PutU32(x + kDxSize, kDocumentExtensionSize);
  PutU32(x + kDxVersion, kDocumentExtensionVersion);
  PutU32(x + kDxFlags, flags);
  PutU32(x + kDxXcfVersion, static_cast<uint32_t>(image.version));
  PutU32(x + kDxPrecision, PrecisionNumber(image));
  PutU32(x + kDxComponentBits, 8 * image.precision.componentBytes);
  PutU32(x + kDxBaseType, image.baseType);
  // Layer masks are not counted here; their objects begin at the number after this count.
  PutI32(x + kDxBaseObjectCount, image.objectCount);
  PutI32(x + kDxMaskObjectCount, facts.maskCount);
  PutI32(x + kDxLayerCount, image.layerCount);
  PutI32(x + kDxGroupCount, facts.groupCount);
  PutI32(x + kDxTextLayerCount, facts.textLayerCount);
  PutI32(x + kDxEffectLayerCount, facts.effectLayerCount);
  // Gives 0 without a floating layer, in step with the floating selection flag above.
  PutI32(x + kDxFloatingObject, LayerObject(facts, facts.floatingLayer));
}

// Writes a complete record with its own head, where the two functions above extend one that
// exists. The owning layer's index must be a real one, because its flags are read directly.
void PutMaskRecord(uint8_t* record, const XcfImage& image, int32_t maskIndex) {
  const ExtendedFacts& facts = *image.extended;
  const LayerMask& mask = facts.masks[maskIndex];
  // Has to come before the head is written, or it would wipe it.
  memset(record, 0, kMaskRecordSize);
  PutRecordHead(record, kMaskRecordSize, kKindPlane, XCF_MASK_INFO_TAG);
  PutU32(record + kMrVersion, kMaskRecordVersion);
  PutI32(record + kMrLayerObject, LayerObject(facts, mask.layer));
  const uint32_t maskFlags = kFactMaskApplied | kFactMaskEdited | kFactMaskShown;
  // Passes on just the three bits that concern the mask, at the positions they have in the layer's
  // flags; bits such as group or text describe the layer and are dropped.
  PutU32(record + kMrFlags, facts.layers[mask.layer].flags & maskFlags);
  PutText(record + kMrName, kMaskNameBytes, mask.name);
}

}  // namespace xcf
