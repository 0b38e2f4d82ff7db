// SPDX-License-Identifier: MIT
#include "xcf/extended.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "xcf/hierarchy.h"
#include "xcf/parse.h"
#include "xcf/properties.h"
#include "xcf/layer_modes.h"
#include "xcf/layer_tree.h"

namespace xcf {

namespace {

// The layer property types this pass looks at.
enum PropertyType : uint32_t {
  kPropActiveLayer = 2,
  kPropFloatingSelection = 5,
  kPropOpacity = 6,
  kPropMode = 7,
  kPropVisible = 8,
  kPropLinked = 9,
  kPropLockAlpha = 10,
  kPropApplyMask = 11,
  kPropEditMask = 12,
  kPropShowMask = 13,
  kPropOffsets = 15,
  kPropParasites = 21,
  kPropGroupItem = 29,
  kPropItemPath = 30,
  kPropFloatOpacity = 33,
  kPropCompositeMode = 35,
  kPropCompositeSpace = 36,
  kPropBlendSpace = 37,
};

// GIMP marks a text layer with this parasite: its length word counts the NUL.
constexpr char kTextParasite[] = "gimp-text-layer";
constexpr uint32_t kTextParasiteLength = sizeof(kTextParasite);
// GIMP 3 lists a layer's effects after its mask offset from this version on.
constexpr int32_t kFirstVersionWithEffects = 20;
// More effects than this on one layer come from a damaged list.
constexpr uint32_t kMaxEffects = 4096;

// A layer's facts while its record is read: the tree needs the path.
struct LayerReading {
  LayerFacts facts;
  uint32_t* path;
  uint32_t pathLength;
  bool hasMode;
  uint32_t opacityByte;
  bool hasOpacityByte;
  float floatOpacity;
  bool hasFloatOpacity;
  bool visible;
  bool applyMask;
  bool editMask;
  bool showMask;
};

float FloatFromBits(uint32_t bits) {
  float value;
  memcpy(&value, &bits, sizeof(value));
  return value;
}

// A property the structure parse skips by its length: its first four bytes,
// when it has them, then the rest skipped, so the list is walked exactly as
// the structure parse walks it.
bool ReadLeadingWord(XcfStream* stream, uint32_t length, uint32_t* value) {
  if (length < 4) {
    Skip(stream, length);
    return false;
  }
  *value = ReadU32(stream);
  Skip(stream, length - 4);
  return true;
}

// The item path, at most kMaxTreeDepth + 1 entries of it (a longer one cannot
// be placed, and saying so needs no more); the rest skipped.
bool ReadItemPath(XcfStream* stream, uint32_t length, LayerReading* reading) {
  free(reading->path);
  reading->path = nullptr;
  reading->pathLength = 0;
  uint32_t count = length / 4;
  if (count > kMaxTreeDepth + 1) count = kMaxTreeDepth + 1;
  if (count != 0) {
    reading->path = static_cast<uint32_t*>(calloc(count, sizeof(uint32_t)));
    if (reading->path == nullptr) return false;
  }
  for (uint32_t i = 0; i < count && !stream->failed; ++i) reading->path[i] = ReadU32(stream);
  reading->pathLength = count;
  Skip(stream, length - 4 * count);
  return true;
}

// The parasite list: name, flags, size, data each, within the property's
// length. A list whose entries run past the length ends there.
bool HasTextParasite(XcfStream* stream, uint32_t length) {
  bool text = false;
  uint32_t used = 0;
  while (length - used >= 12 && !stream->failed) {
    const uint32_t nameLength = ReadU32(stream);
    used += 4;
    if (nameLength > length - used - 8) break;
    if (nameLength == kTextParasiteLength) {
      char name[kTextParasiteLength] = {};
      ReadBytes(stream, name, static_cast<int32_t>(kTextParasiteLength));
      if (memcmp(name, kTextParasite, kTextParasiteLength) == 0) text = true;
    } else {
      Skip(stream, nameLength);
    }
    used += nameLength;
    (void)ReadU32(stream);  // the parasite's flags
    const uint32_t size = ReadU32(stream);
    used += 8;
    if (size > length - used) break;
    Skip(stream, size);
    used += size;
  }
  Skip(stream, length - used);
  return text;
}

// One property of a layer's list. Types the structure parse reads by their
// layout are read the same way; the others it skips by length, and so does
// this pass after looking at their payload. false when memory ran out.
bool ReadLayerProperty(const XcfImage* image, XcfStream* stream, uint32_t type, uint32_t length,
                       LayerReading* reading) {
  LayerFacts& facts = reading->facts;
  uint32_t word = 0;
  switch (type) {
    case kPropActiveLayer:
      break;
    case kPropFloatingSelection:
      facts.flags |= kFactFloating;
      facts.floatingAttachment = ReadOffset(stream);
      break;
    case kPropOpacity:
      reading->opacityByte = ReadU32(stream);
      reading->hasOpacityByte = true;
      break;
    case kPropMode:
      facts.fileMode = ReadU32(stream);
      reading->hasMode = true;
      break;
    case kPropVisible:
      reading->visible = ReadU32(stream) != 0;
      break;
    case kPropLinked:
    case kPropLockAlpha:
      (void)ReadU32(stream);
      break;
    case kPropApplyMask:
      reading->applyMask = ReadU32(stream) != 0;
      break;
    case kPropEditMask:
      reading->editMask = ReadU32(stream) != 0;
      break;
    case kPropShowMask:
      reading->showMask = ReadU32(stream) != 0;
      break;
    case kPropOffsets:
      (void)ReadU32(stream);
      (void)ReadU32(stream);
      break;
    case kPropFloatOpacity: {
      // The structure parse reads it by its layout in the newer layout only;
      // GIMP 2.10 writes it into files of every version.
      bool got = true;
      if (image->newerLayout) {
        word = ReadU32(stream);
      } else {
        got = ReadLeadingWord(stream, length, &word);
      }
      if (got) {
        reading->floatOpacity = FloatFromBits(word);
        reading->hasFloatOpacity = true;
      }
      break;
    }
    case kPropGroupItem:
      facts.flags |= kFactGroup;
      Skip(stream, length);
      break;
    case kPropItemPath:
      return ReadItemPath(stream, length, reading);
    case kPropParasites:
      if (HasTextParasite(stream, length)) facts.flags |= kFactText;
      break;
    case kPropCompositeMode:
      if (ReadLeadingWord(stream, length, &word)) facts.compositeMode = static_cast<int32_t>(word);
      break;
    case kPropCompositeSpace:
      if (ReadLeadingWord(stream, length, &word)) facts.compositeSpace = static_cast<int32_t>(word);
      break;
    case kPropBlendSpace:
      if (ReadLeadingWord(stream, length, &word)) facts.blendSpace = static_cast<int32_t>(word);
      break;
    default:
      Skip(stream, length);
      break;
  }
  return true;
}

// GIMP's opacity: the byte over 255, then the float where the file has one,
// clamped to 0..1; a NaN changes nothing.
float OpacityAsLoaded(const LayerReading& reading, uint32_t* flags) {
  double opacity = 1.0;
  if (reading.hasOpacityByte) opacity = reading.opacityByte / 255.0;
  if (reading.hasFloatOpacity && !std::isnan(reading.floatOpacity)) {
    opacity = reading.floatOpacity;
    *flags |= kFactFloatOpacity;
  }
  if (opacity < 0.0) opacity = 0.0;
  if (opacity > 1.0) opacity = 1.0;
  return static_cast<float>(opacity);
}

// The effect list after the mask offset: offsets up to a 0.
uint32_t CountEffects(XcfStream* stream, uint32_t* flags) {
  uint32_t count = 0;
  for (;;) {
    const uint32_t offset = ReadOffset(stream);
    if (stream->failed || offset == 0) return count;
    if (count == kMaxEffects) {
      *flags |= kFactPartial;
      return count;
    }
    ++count;
  }
}

// Reads a layer's record again, from its start, walking its property list as
// the structure parse walks it. false when memory ran out.
bool ReadLayerRecord(const XcfImage* image, XcfStream* stream, const XcfLayer& layer, LayerReading* reading) {
  LayerFacts& facts = reading->facts;
  SeekTo(stream, layer.recordOffset);
  for (int word = 0; word < 3; ++word) (void)ReadU32(stream);  // size and type, as parsed
  Skip(stream, ReadU32(stream));                                 // the name
  const Status ended = ReadPropertyList(stream, Status::kBadLayerProperties, [&](uint32_t type, uint32_t length) {
    return ReadLayerProperty(image, stream, type, length, reading) ? PropertyStep::kNext : PropertyStep::kNoMemory;
  });
  if (ended == Status::kNoMemory) return false;
  if (ended == Status::kOk) {
    (void)ReadOffset(stream);  // the hierarchy and the mask, as parsed
    (void)ReadOffset(stream);
    if (image->version >= kFirstVersionWithEffects) facts.effectCount = CountEffects(stream, &facts.flags);
  }
  if (ended != Status::kOk || stream->failed) facts.flags |= kFactPartial;
  return true;
}

void FinishLayerFacts(const XcfLayer& layer, LayerReading* reading) {
  LayerFacts& facts = reading->facts;
  facts.mode = GimpModeFor(facts.fileMode, reading->hasMode);
  if (!reading->hasMode) facts.flags |= kFactNoMode;
  facts.opacity = OpacityAsLoaded(*reading, &facts.flags);
  if (reading->visible) facts.flags |= kFactVisible;
  if (layer.maskOffset != 0) {
    facts.flags |= kFactHasMask;
    if (reading->applyMask) facts.flags |= kFactMaskApplied;
    if (reading->editMask) facts.flags |= kFactMaskEdited;
    if (reading->showMask) facts.flags |= kFactMaskShown;
  }
  const bool group = (facts.flags & kFactGroup) != 0;
  // GIMP turns a group into a group before it looks for text, and a group
  // cannot float.
  if (group) facts.flags &= ~(kFactText | kFactFloating);
  if (group && facts.mode == kModePassThrough) facts.flags |= kFactPassThrough;
  if (facts.effectCount != 0) facts.flags |= kFactEffects;
}

// A mask's own property list, walked as the structure parse walks a
// channel's, into records of its own: a mask has nothing the host needs from
// it, and the image's references stay the structure parse's.
Status SkipMaskProperties(const XcfImage* image, XcfStream* stream) {
  XcfImage scratch{};
  scratch.newerLayout = image->newerLayout;
  XcfChannel channel{};
  return ReadChannelProperties(&scratch, &channel, stream);
}

// Reads a mask's record: size, name, properties, and its hierarchy's level
// index. The problem says what could not be read. false when memory ran out.
bool ReadMask(const XcfImage* image, XcfStream* stream, const XcfLayer& layer, LayerMask* mask) {
  SeekTo(stream, layer.maskOffset);
  mask->width = ReadU32(stream);
  mask->height = ReadU32(stream);
  const uint32_t nameLength = ReadU32(stream);
  const uint32_t kept = nameLength < sizeof(mask->name) - 1 ? nameLength : sizeof(mask->name) - 1;
  ReadBytes(stream, mask->name, static_cast<int32_t>(kept));
  mask->name[kept] = '\0';
  Skip(stream, nameLength - kept);
  if (stream->failed) {
    mask->problem = Status::kBadHierarchy;
    return true;
  }
  const Status properties = SkipMaskProperties(image, stream);
  if (properties == Status::kNoMemory) return false;
  if (properties != Status::kOk) {
    mask->problem = Status::kBadLayerProperties;
    return true;
  }
  const uint32_t hierarchyOffset = ReadOffset(stream);
  if (stream->failed) {
    mask->problem = Status::kBadHierarchy;
    return true;
  }
  SeekTo(stream, hierarchyOffset);
  const Status read = ReadHierarchy(stream, &mask->hierarchy);
  if (read == Status::kNoMemory) return false;
  CountStoredComponents(*image, &mask->hierarchy);
  if (read != Status::kOk || stream->failed) {
    mask->problem = Status::kBadHierarchy;
  } else if (mask->width != layer.width || mask->height != layer.height || mask->hierarchy.width != mask->width ||
             mask->hierarchy.height != mask->height || mask->hierarchy.bpp != 1) {
    // GIMP drops a mask whose size is not its layer's, or whose pixels are
    // not one component.
    mask->problem = Status::kUnsupportedObject;
  }
  return true;
}

// The stream is this pass's own: a damaged record ends what can be read of
// that record, not of the next.
void ForgetFailure(XcfStream* stream) {
  stream->failed = false;
  stream->exhausted = false;
}

void PlaceFloatingSelection(const XcfImage* image, ExtendedFacts* extended, int32_t i) {
  LayerFacts& facts = extended->layers[i];
  const uint32_t at = facts.floatingAttachment;
  facts.floatingKind = kFloatingOverMissing;
  facts.floatingTarget = -1;
  int32_t over = -1;  // the layer the floating selection is drawn onto, if any
  for (int32_t j = image->layerCount - 1; j >= 0 && over < 0; --j) {
    if (j == i || !IsImportable(image->layers[j])) continue;
    if (image->layers[j].recordOffset == at) {
      facts.floatingKind = kFloatingOverLayer;
      facts.floatingTarget = j;
      over = j;
    } else if (image->layers[j].maskOffset == at && extended->layers[j].mask >= 0) {
      facts.floatingKind = kFloatingOverMask;
      facts.floatingTarget = extended->layers[j].mask;
      over = j;
    }
  }
  for (int32_t c = 0; c < image->channelCount && over < 0 && facts.floatingKind == kFloatingOverMissing; ++c) {
    if (image->channels[c].recordOffset == at) {
      facts.floatingKind = kFloatingOverChannel;
      facts.floatingTarget = c;
    }
  }
  // GIMP puts the floating selection into its layer's group, above the layer.
  if (over >= 0) {
    facts.parent = extended->layers[over].parent;
    facts.depth = extended->layers[over].depth;
    if (facts.parent >= 0) ++extended->layers[facts.parent].childCount;
  }
}

// The tree, in the file's order (the reverse of `layers`).
bool PlaceInTree(const XcfImage* image, ExtendedFacts* extended, const LayerReading* readings) {
  const int32_t count = image->layerCount;
  if (count <= 0) return true;
  TreeEntry* entries = static_cast<TreeEntry*>(calloc(static_cast<size_t>(count), sizeof(TreeEntry)));
  TreePlace* places = static_cast<TreePlace*>(calloc(static_cast<size_t>(count), sizeof(TreePlace)));
  bool placed = entries != nullptr && places != nullptr;
  if (placed) {
    for (int32_t f = 0; f < count; ++f) {
      const int32_t i = count - 1 - f;
      const LayerFacts& facts = readings[i].facts;
      entries[f] = TreeEntry{(facts.flags & kFactGroup) != 0, (facts.flags & kFactFloating) != 0,
                             IsImportable(image->layers[i]), readings[i].path, readings[i].pathLength};
    }
    placed = PlaceLayers(entries, count, places);
  }
  if (placed) {
    for (int32_t f = 0; f < count; ++f) {
      LayerFacts& facts = extended->layers[count - 1 - f];
      facts.parent = places[f].parent < 0 ? -1 : count - 1 - places[f].parent;
      facts.depth = places[f].depth;
      facts.childCount = places[f].childCount;
      if (places[f].unresolved) facts.flags |= kFactPathUnresolved;
    }
  }
  free(entries);
  free(places);
  return placed;
}

Status ReadMasks(const XcfImage* image, XcfStream* stream, ExtendedFacts* extended) {
  int32_t count = 0;
  for (int32_t i = 0; i < image->layerCount; ++i) {
    if (IsImportable(image->layers[i]) && image->layers[i].maskOffset != 0) ++count;
  }
  if (count == 0) return Status::kOk;
  extended->masks = static_cast<LayerMask*>(calloc(static_cast<size_t>(count), sizeof(LayerMask)));
  if (extended->masks == nullptr) return Status::kNoMemory;
  extended->maskCount = count;
  int32_t k = 0;
  for (int32_t i = 0; i < image->layerCount; ++i) {
    const XcfLayer& layer = image->layers[i];
    if (!IsImportable(layer) || layer.maskOffset == 0) continue;
    LayerMask& mask = extended->masks[k];
    mask.layer = i;
    extended->layers[i].mask = k;
    ++k;
    ForgetFailure(stream);
    if (!ReadMask(image, stream, layer, &mask)) return Status::kNoMemory;
    if (mask.problem != Status::kOk) extended->layers[i].flags |= kFactMaskUnreadable;
  }
  return Status::kOk;
}

// Object numbers of the layers' colour objects, from the object table.
void NumberColourObjects(const XcfImage* image, ExtendedFacts* extended) {
  for (int32_t e = 0; e < image->objectCount; ++e) {
    const ImportObject& object = image->objects[e];
    if (object.kind == kKindLayerColour && object.index >= 0 && object.index < image->layerCount) {
      extended->layers[object.index].colourObject = e + 1;
    }
  }
}

void CountLayers(const XcfImage* image, ExtendedFacts* extended) {
  extended->floatingLayer = -1;
  for (int32_t i = 0; i < image->layerCount; ++i) {
    const uint32_t flags = extended->layers[i].flags;
    if (flags & kFactGroup) ++extended->groupCount;
    if (flags & kFactText) ++extended->textLayerCount;
    if (flags & kFactEffects) ++extended->effectLayerCount;
    // The last floating selection in the file is GIMP's.
    if ((flags & kFactFloating) && extended->floatingLayer < 0) extended->floatingLayer = i;
  }
}

Status ReadAllFacts(XcfImage* image, XcfStream* stream, ExtendedFacts* extended, LayerReading* readings) {
  for (int32_t i = 0; i < image->layerCount; ++i) {
    LayerReading& reading = readings[i];
    // GIMP's defaults for what the file does not say.
    reading.visible = true;
    reading.applyMask = true;
    reading.facts.mask = -1;
    reading.facts.parent = -1;
    ForgetFailure(stream);
    if (!ReadLayerRecord(image, stream, image->layers[i], &reading)) return Status::kNoMemory;
    FinishLayerFacts(image->layers[i], &reading);
  }
  for (int32_t i = 0; i < image->layerCount; ++i) extended->layers[i] = readings[i].facts;
  if (!PlaceInTree(image, extended, readings)) return Status::kNoMemory;
  const Status masks = ReadMasks(image, stream, extended);
  if (masks != Status::kOk) return masks;
  CountLayers(image, extended);
  // GIMP attaches the last floating selection of the file only; any earlier
  // one it drops, as one whose drawable is not there.
  for (int32_t i = 0; i < image->layerCount; ++i) {
    if ((extended->layers[i].flags & kFactFloating) == 0) continue;
    if (i == extended->floatingLayer) {
      PlaceFloatingSelection(image, extended, i);
    } else {
      extended->layers[i].floatingKind = kFloatingOverMissing;
      extended->layers[i].floatingTarget = -1;
    }
  }
  NumberColourObjects(image, extended);
  return Status::kOk;
}

}  // namespace

Status ReadExtendedFacts(XcfImage* image, XcfStream* stream) {
  ExtendedFacts* extended = static_cast<ExtendedFacts*>(calloc(1, sizeof(ExtendedFacts)));
  if (extended == nullptr) return Status::kNoMemory;
  image->extended = extended;
  stream->offsetBytes = image->newerLayout ? OffsetBytesForVersion(image->version) : 4;
  const size_t count = static_cast<size_t>(image->layerCount);
  LayerReading* readings = nullptr;
  if (count != 0) {
    extended->layers = static_cast<LayerFacts*>(calloc(count, sizeof(LayerFacts)));
    readings = static_cast<LayerReading*>(calloc(count, sizeof(LayerReading)));
    if (extended->layers == nullptr || readings == nullptr) {
      free(readings);
      FreeExtendedFacts(extended);
      image->extended = nullptr;
      return Status::kNoMemory;
    }
  }
  const Status result = ReadAllFacts(image, stream, extended, readings);
  for (size_t i = 0; i < count; ++i) free(readings[i].path);
  free(readings);
  if (result != Status::kOk) {
    // No half-read facts: no mask has tiles yet.
    FreeExtendedFacts(extended);
    image->extended = nullptr;
  }
  return result;
}

void FreeExtendedFacts(ExtendedFacts* facts) {
  if (facts == nullptr) return;
  for (int32_t k = 0; k < facts->maskCount; ++k) FreeHierarchy(&facts->masks[k].hierarchy);
  free(facts->masks);
  free(facts->layers);
  free(facts);
}

}  // namespace xcf
