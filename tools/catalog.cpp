// SPDX-License-Identifier: MIT
#include "tools/catalog.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace xcfimport {

namespace {

// Collects what a host session says of an image's objects into one Catalog and renders that as
// text or JSON. BuildCatalog describes object 1 first, because its count, height and mask list
// steer the rest, then turns each further description into an object entry and, for layer colours,
// a layer entry too. Roles start provisional: a plane becomes a channel or a layer's transparency
// once the mask lists have been read. Objects sit at their number minus one, and layers are
// referred to by index, with -1 for a layer at the top level. PrintCatalog and CatalogJson read
// the finished catalog without changing it.
bool IsGreyRamp(const std::vector<uint8_t>& bgr) {
  if (bgr.size() != 3 * 256) return false;
  for (size_t i = 0; i < bgr.size(); ++i) {
    if (bgr[i] != i / 3) return false;
  }
  return true;
}

// The kind alone cannot tell a channel from a layer's transparency, so both leave here as kPlane
// and BuildCatalog settles them later from the mask lists.
ObjectFacts FactsOf(const Description& described) {
  ObjectFacts facts;
  facts.number = described.number;
  facts.width = described.width;
  facts.height = described.height;
  facts.bitsPerPixel = described.bitsPerPixel;
  facts.paletteBgr = described.paletteBgr;
  switch (described.kind) {
    case kKindComposite: facts.role = ObjectRole::kComposite; break;
    case kKindLayerColour: facts.role = ObjectRole::kLayerColour; break;
    // Layer masks share this kind with the other planes; the presence of mask details is what sets
    // them apart.
    case kKindPlane: facts.role = described.mask ? ObjectRole::kLayerMask : ObjectRole::kPlane; break;
    default: facts.role = ObjectRole::kUnsupported; break;
  }
  // A grey ramp maps each index to the grey of the same value, so such a layer is plain greyscale
  // and is not reported as having a palette.
  facts.paletted = facts.role == ObjectRole::kLayerColour && facts.bitsPerPixel == 8 && !facts.paletteBgr.empty() &&
                   !IsGreyRamp(facts.paletteBgr);
  return facts;
}

// Needs described.layer to be set; BuildCatalog checks that first. The top row is flipped in 64
// bits before narrowing: in an image 100 rows high, a topFromBottom of 99 gives top 0, and 100
// gives -1, one row above the image.
LayerFacts LayerOf(const Description& described, int32_t imageHeight) {
  const LayerInfo& info = *described.layer;
  LayerFacts layer;
  layer.colourObject = described.number;
  layer.name = info.name;
  layer.left = info.left;
  // The block counts rows from the image's bottom row.
  layer.top = static_cast<int32_t>(int64_t{imageHeight} - 1 - info.topFromBottom);
  layer.width = described.width;
  layer.height = described.height;
  layer.opacityPercent = info.opacityPercent;
  layer.blendCode = info.blendCode;
  layer.visible = info.visible;
  layer.active = info.active;
  // If several entries have the transparency type, the last one wins; with none,
  // transparencyObject keeps its default.
  for (const MaskRef& mask : described.masks) {
    if (mask.type == kMaskTypeTransparency) layer.transparencyObject = mask.number;
  }
  layer.extension = info.extension;
  if (info.extension) layer.maskObject = info.extension->maskObject;
  return layer;
}

// Two decimals guarantee a dot in the text, so stripping zeros stops there and never eats into the
// whole number: 300 goes "300.00", "300.", "300", while 72.5 ends as "72.5".
std::string FormatDpi(double dpi) {
  char text[32];
  snprintf(text, sizeof text, "%.2f", dpi);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// Dumping the name as a JSON string escapes quotes and control characters, which keeps it on one
// line. The replace handler substitutes invalid UTF-8 bytes, where the default handler would
// throw.
std::string Quoted(const std::string& name) {
  return nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The tree and the masks, from what the extended description says of each.
// Each layer is found by its colour or mask object through a table made once:
// a search of every layer for every layer grows with the square of the
// count, which a file of many layers makes as large as it likes.
void LinkExtendedFacts(Catalog* catalog) {
  std::unordered_map<int32_t, int32_t> byColourObject;  // the first layer with it
  std::unordered_map<int32_t, int32_t> byMaskObject;    // the last layer naming it
  for (size_t i = 0; i < catalog->layers.size(); ++i) {
    const LayerFacts& layer = catalog->layers[i];
    // emplace leaves an existing entry alone, which is what keeps the first layer; the assignment
    // below overwrites, which keeps the last.
    byColourObject.emplace(layer.colourObject, static_cast<int32_t>(i));
    // Zero means no mask object, so it must not become a key.
    if (layer.maskObject != 0) byMaskObject[layer.maskObject] = static_cast<int32_t>(i);
  }
  for (LayerFacts& layer : catalog->layers) {
    if (layer.extension && layer.extension->parentObject != 0) {
      // Turns the parent's object number into an index into layers. A number that matches no layer
      // gives -1, which puts the layer at the top level of the tree.
      const auto found = byColourObject.find(layer.extension->parentObject);
      layer.parent = found != byColourObject.end() ? found->second : -1;
    }
  }
  for (ObjectFacts& object : catalog->objects) {
    if (object.role != ObjectRole::kLayerMask) continue;
    const auto found = byMaskObject.find(object.number);
    // A mask that no layer names keeps its default layer value.
    if (found != byMaskObject.end()) object.layer = found->second;
  }
}

}  // namespace

// Object numbers start at 1, so number 1 is at index 0. This relies on BuildCatalog adding an
// entry for every number, failed ones included. Zero and numbers past the end give null, so
// callers can pass an unset reference and test the result.
const ObjectFacts* ObjectAt(const Catalog& catalog, int32_t number) {
  if (number < 1 || number > static_cast<int32_t>(catalog.objects.size())) return nullptr;
  return &catalog.objects[static_cast<size_t>(number - 1)];
}

ObjectFacts* ObjectAt(Catalog* catalog, int32_t number) {
  // Casting const away is sound here because the caller handed in a mutable catalog.
  return const_cast<ObjectFacts*>(ObjectAt(static_cast<const Catalog&>(*catalog), number));
}

// A failure on object 1 throws, as nothing else can be read without its count and size. A failure
// on a later object is recorded in that object's entry and the loop goes on.
Catalog BuildCatalog(HostSession& session, const std::string& file, bool askExtended) {
  Catalog catalog;
  catalog.file = file;
  // Has to precede the first Describe, so that object 1 is requested in the same mode as the
  // others.
  if (askExtended) session.UseExtendedDescription();
  Description composite;
  const int32_t code = session.Describe(1, &composite);
  if (code != 0) throw ToolError(FailureText(code, true, "describing object 1"));
  catalog.width = composite.width;
  catalog.height = composite.height;
  catalog.xResolution = composite.xResolution;
  catalog.yResolution = composite.yResolution;
  catalog.compression = composite.compression;
  catalog.document = composite.document;
  catalog.objects.push_back(FactsOf(composite));

  // Object 1 is already in the list, so the loop starts at 2; a count of 1 or less skips it.
  for (int32_t number = 2; number <= composite.objectCount; ++number) {
    Description described;
    const int32_t failed = session.Describe(number, &described);
    ObjectFacts facts = FactsOf(described);
    if (failed != 0) {
      // Starts again from empty facts, so that nothing taken from a failed description is kept
      // beside the error code.
      facts = ObjectFacts{};
      facts.number = number;
      facts.error = failed;
    } else if (facts.role == ObjectRole::kLayerColour && described.layer) {
      // Taken before the push, the size is the index the new layer is about to get.
      facts.layer = static_cast<int32_t>(catalog.layers.size());
      catalog.layers.push_back(LayerOf(described, catalog.height));
      facts.name = catalog.layers.back().name;
    } else if (facts.role == ObjectRole::kLayerMask) {
      // FactsOf gives this role just when mask is set, so the dereference holds.
      facts.name = described.mask->name;
    }
    // Runs for failed objects too; skipping one would shift every later object away from its
    // number.
    catalog.objects.push_back(facts);
  }
  // Has to wait until all objects are read, since a layer may name a parent or mask with a higher
  // number than its own.
  LinkExtendedFacts(&catalog);

  // Kind 2 objects are a layer's transparency or a channel: the composite's
  // mask list names the channels, each layer's names its transparency.
  for (const MaskRef& mask : composite.masks) {
    // The pointer stays valid because the objects vector no longer grows. The role test keeps a
    // mask entry from relabelling a colour object or a failed one.
    ObjectFacts* channel = ObjectAt(&catalog, mask.number);
    if (mask.type == kMaskTypeChannel && channel != nullptr && channel->role == ObjectRole::kPlane) {
      channel->role = ObjectRole::kChannel;
      channel->name = mask.name;
    }
  }
  for (size_t i = 0; i < catalog.layers.size(); ++i) {
    ObjectFacts* alpha = ObjectAt(&catalog, catalog.layers[i].transparencyObject);
    // Channels were settled first and no longer have the plane role, so a layer cannot claim one.
    // For the same reason, when two layers name one object the first keeps it.
    if (alpha != nullptr && alpha->role == ObjectRole::kPlane) {
      alpha->role = ObjectRole::kLayerTransparency;
      alpha->layer = static_cast<int32_t>(i);
      alpha->name = catalog.layers[i].name;
    }
  }
  return catalog;
}

std::string RoleName(ObjectRole role) {
  switch (role) {
    case ObjectRole::kComposite: return "composite";
    case ObjectRole::kLayerColour: return "layer colour";
    case ObjectRole::kLayerTransparency: return "layer transparency";
    case ObjectRole::kChannel: return "channel";
    case ObjectRole::kLayerMask: return "layer mask";
    case ObjectRole::kPlane: return "plane";
    case ObjectRole::kUnsupported: return "unsupported";
  }
  // Reached when the value matches no enumerator, which an enum variable can still hold.
  return "unsupported";
}

// The codes have gaps, and those in between read "unknown"; PrintCatalog and CatalogJson give the
// number beside the name, so it is not lost.
std::string BlendName(int32_t blendCode) {
  switch (blendCode) {
    case 0: return "normal";
    case 7: return "addition";
    case 8: return "subtract";
    case 9: return "multiply";
    case 10: return "divide";
    case 11: return "lighten only";
    case 12: return "darken only";
    case 14: return "color";
    case 15: return "hue";
    case 16: return "saturation";
    case 24: return "difference";
    case 27: return "behind";
    case 28: return "screen";
    case 29: return "overlay";
    case 32: return "dissolve";
    default: return "unknown";
  }
}

std::string CompressionName(uint32_t compression) {
  switch (compression) {
    case 0: return "none";
    case 1: return "RLE";
    case 2: return "zlib";
    case 3: return "fractal";
    default: return "unknown";
  }
}

// The hundreds pick the component type and the last two digits the transfer curve: 150 gives
// "8-bit non-linear integer" and 600 gives "32-bit linear float". Hundreds without a case, such as
// 4, give "unknown".
std::string PrecisionName(uint32_t precision) {
  std::string bits;
  std::string kind = "integer";
  switch (precision / 100) {
    case 1: bits = "8-bit"; break;
    case 2: bits = "16-bit"; break;
    case 3: bits = "32-bit"; break;
    case 5: bits = "16-bit"; kind = "half float"; break;
    case 6: bits = "32-bit"; kind = "float"; break;
    case 7: bits = "64-bit"; kind = "double"; break;
    default: return "unknown";
  }
  const uint32_t transfer = precision % 100;
  // Every remainder other than 0 and 50 counts as perceptual, so 175 gives "8-bit perceptual
  // integer".
  const std::string curve = transfer == 0 ? "linear" : transfer == 50 ? "non-linear" : "perceptual";
  return bits + " " + curve + " " + kind;
}

// Takes opacity as a fraction and rounds to a tenth of a percent: 0.3333 becomes 333.3, then 333,
// then "33.3". A whole result loses its ".0", so 0.5 gives "50".
std::string PercentText(float opacity) {
  char text[32];
  snprintf(text, sizeof text, "%.1f", std::round(static_cast<double>(opacity) * 1000.0) / 10.0);
  std::string s = text;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

// The inner round works in hundredths of a dpi, which hides the rounding of the stored integer:
// 2834646 gives 7200.00084, then 7200, then 72. The 254.0 makes the product a double; in 32-bit
// integers it would overflow for ordinary resolutions.
double DotsPerInch(int32_t thousandthsPerMetre) {
  // thousandths of a pixel per metre = dpi x 10 000 000 / 254
  return std::round(thousandthsPerMetre * 254.0 / 100000.0) / 100.0;
}

namespace {

// Indexed by floatingTargetKind; the last entry also serves kinds beyond the table.
const char* kFloatingKinds[] = {"", "layer", "channel", "layer mask", "drawable that is not there"};

// One layer of the tree: its name, objects, GIMP's mode and opacity, and
// what it is beyond a plain layer.
std::string TreeLine(const LayerFacts& layer) {
  // The layer must have an extension. ChildrenByParent leaves out layers without one, so PrintTree
  // never passes such a layer.
  const LayerExtension& x = *layer.extension;
  std::string line = Quoted(layer.name) + "  objects " + std::to_string(layer.colourObject) + ", " +
                     std::to_string(layer.transparencyObject) + ": ";
  if (x.flags & kLayerGroup) line += "group, ";
  line += (x.modeName.empty() ? "mode " + std::to_string(x.mode) : x.modeName) + ", " + PercentText(x.opacity) + "%";
  if (x.flags & kLayerText) line += ", text";
  if (x.flags & kLayerFloating) {
    // Clamps the kind to the table: 7 becomes 4, while 0 to 4 stay as they are.
    const uint32_t kind = x.floatingTargetKind < 5 ? x.floatingTargetKind : 4;
    line += ", floating selection over ";
    // A target of 0 gets the missing-drawable wording whatever the kind says, as there is no
    // number to print.
    line += x.floatingTarget != 0 ? std::string(kFloatingKinds[kind]) + " " + std::to_string(x.floatingTarget)
                                  : std::string("a drawable that is not there");
  }
  if (x.flags & kLayerHasMask) {
    // The flag can be set with no mask object to point at; the mask is then mentioned without a
    // number.
    if (x.maskObject != 0) {
      line += ", mask " + std::to_string(x.maskObject);
    } else {
      line += ", mask";
    }
    // An unreadable mask takes the place of the applied state, so the two notes are never printed
    // together.
    if (x.flags & kLayerMaskUnreadable) {
      line += " (unreadable)";
    } else {
      line += (x.flags & kLayerMaskApplied) ? " (applied)" : " (not applied)";
    }
  }
  if (x.effectCount != 0) {
    line += ", " + std::to_string(x.effectCount) + (x.effectCount == 1 ? " GIMP 3 effect" : " GIMP 3 effects") +
            " (not applied)";
  }
  // Tests the extension's own visibility flag, whereas the object list prints the separate visible
  // field, so the two outputs may differ.
  if ((x.flags & kLayerVisible) == 0) line += ", hidden";
  return line;
}

// The layers described with the extension under each parent, top first:
// entry 0 holds the top level, entry k + 1 the children of layer k.
std::vector<std::vector<size_t>> ChildrenByParent(const Catalog& catalog) {
  // The extra entry makes room for parent -1, so adding 1 to any parent index gives its slot: -1
  // goes to 0 and layer 2 to 3.
  std::vector<std::vector<size_t>> children(catalog.layers.size() + 1);
  // The layers run bottom first: the top of each stack is the last.
  for (size_t k = catalog.layers.size(); k-- > 0;) {
    const LayerFacts& layer = catalog.layers[k];
    if (layer.extension) children[static_cast<size_t>(layer.parent + 1)].push_back(k);
  }
  return children;
}

// Prints depth first, each layer followed by its whole subtree. The caller starts with parent -1
// and depth 0, which select the top-level list.
void PrintTree(const Catalog& catalog, const std::vector<std::vector<size_t>>& children, int32_t parent, int depth,
               std::ostream& out) {
  if (static_cast<size_t>(depth) > catalog.layers.size()) return;  // no tree is deeper than its layers
  for (size_t k : children[static_cast<size_t>(parent + 1)]) {
    const LayerFacts& layer = catalog.layers[k];
    // Two spaces, plus two for each level: a layer inside one group is indented by four.
    out << std::string(static_cast<size_t>(2 + 2 * depth), ' ') << TreeLine(layer) << "\n";
    // Descends just into layers flagged as groups.
    if (layer.extension->flags & kLayerGroup) PrintTree(catalog, children, static_cast<int32_t>(k), depth + 1, out);
  }
}

}  // namespace

// Writes a summary line, then one line per object; a catalog with document details also gets a
// document line before the objects and, if it has layers, the tree after them.
void PrintCatalog(const Catalog& catalog, std::ostream& out) {
  out << catalog.file << ": " << catalog.width << " x " << catalog.height << " pixels, "
      << FormatDpi(DotsPerInch(catalog.xResolution)) << " x " << FormatDpi(DotsPerInch(catalog.yResolution))
      << " dpi, " << CompressionName(catalog.compression) << " compression, " << catalog.objects.size()
      << " objects\n";
  if (catalog.document) {
    const DocumentExtension& d = *catalog.document;
    out << "XCF version " << d.xcfVersion << ", " << PrecisionName(d.precision) << " precision, " << d.layerCount
        << (d.layerCount == 1 ? " layer" : " layers");
    if (d.groupCount != 0) out << " (" << d.groupCount << (d.groupCount == 1 ? " group)" : " groups)");
    // Mask objects are numbered straight after the base objects: with 7 base objects and 3 masks
    // this prints "objects 8 to 10", with a single mask "object 8".
    if (d.maskObjectCount != 0) {
      out << ", " << d.maskObjectCount << (d.maskObjectCount == 1 ? " mask (object " : " masks (objects ")
          << d.baseObjectCount + 1;
      if (d.maskObjectCount > 1) out << " to " << d.baseObjectCount + d.maskObjectCount;
      out << ")";
    }
    if (d.textLayerCount != 0) out << ", " << d.textLayerCount << (d.textLayerCount == 1 ? " text layer" : " text layers");
    if (d.floatingObject != 0) out << ", a floating selection (object " << d.floatingObject << ")";
    if (d.effectLayerCount != 0) {
      out << ", GIMP 3 layer effects on " << d.effectLayerCount << (d.effectLayerCount == 1 ? " layer" : " layers")
          << " (not applied)";
    }
    out << "\n";
  }
  for (const ObjectFacts& object : catalog.objects) {
    char head[96];
    // Handled apart because a failed object has no size or depth worth printing, just its error.
    if (object.role == ObjectRole::kUnsupported) {
      snprintf(head, sizeof head, "%4d  %-18s", object.number, "unsupported");
      out << head << "  " << FileProblem(object.error, false) << " (filter error " << object.error << ")\n";
      continue;
    }
    const std::string size = std::to_string(object.width) + " x " + std::to_string(object.height);
    // The role column is 18 wide to fit the longest name, "layer transparency"; a longer size text
    // pushes the rest right and is not cut.
    snprintf(head, sizeof head, "%4d  %-18s  %-11s  %2d bits", object.number, RoleName(object.role).c_str(),
             size.c_str(), object.bitsPerPixel);
    out << head;
    // The palette holds three bytes per colour, so 768 bytes are 256 colours.
    if (object.paletted) out << ", " << object.paletteBgr.size() / 3 << " colours";
    if (object.role == ObjectRole::kLayerColour && object.layer >= 0) {
      const LayerFacts& layer = catalog.layers[static_cast<size_t>(object.layer)];
      out << "  " << Quoted(layer.name) << " at " << layer.left << "," << layer.top << ", opacity "
          << layer.opacityPercent << "%, " << BlendName(layer.blendCode) << " (" << layer.blendCode << "), "
          << (layer.visible != 0 ? "visible" : "hidden") << (layer.active ? ", active" : "");
    } else if (object.role == ObjectRole::kLayerMask && object.layer >= 0) {
      out << "  " << Quoted(object.name) << " of layer "
          << Quoted(catalog.layers[static_cast<size_t>(object.layer)].name);
    } else if (!object.name.empty() || object.role == ObjectRole::kChannel) {
      // A channel without a name still prints empty quotes, so that it is visibly unnamed; other
      // objects without a name print nothing here.
      out << "  " << Quoted(object.name);
    }
    out << "\n";
  }
  if (catalog.document && !catalog.layers.empty()) {
    out << "Layers, top first, each group's children under it:\n";
    PrintTree(catalog, ChildrenByParent(catalog), -1, 0, out);
  }
}

// Uses ordered_json so that keys come out in the order they are added here, where the plain json
// type would sort them.
nlohmann::ordered_json CatalogJson(const Catalog& catalog) {
  nlohmann::ordered_json objects = nlohmann::ordered_json::array();
  for (const ObjectFacts& object : catalog.objects) {
    nlohmann::ordered_json entry = {{"number", object.number}, {"kind", RoleName(object.role)}};
    if (object.role == ObjectRole::kUnsupported) {
      entry["error"] = {{"code", object.error}, {"meaning", ErrorMeaning(object.error)}};
    } else {
      entry["width"] = object.width;
      entry["height"] = object.height;
      entry["bitsPerPixel"] = object.bitsPerPixel;
      // Stays in every supported entry, with 0 for an object not reported as paletted, including a
      // layer with a grey ramp.
      entry["paletteColours"] = object.paletted ? object.paletteBgr.size() / 3 : 0;
    }
    // A negative index means no layer, and the key is then left out.
    if (object.layer >= 0) entry["layer"] = object.layer;
    if (object.role == ObjectRole::kChannel || !object.name.empty()) entry["name"] = object.name;
    objects.push_back(entry);
  }
  nlohmann::ordered_json layers = nlohmann::ordered_json::array();
  for (size_t i = 0; i < catalog.layers.size(); ++i) {
    const LayerFacts& layer = catalog.layers[i];
    // This index is what "layer" in the object entries and "parent" in the layer entries refer to.
    layers.push_back({{"index", i},
                      {"name", layer.name},
                      {"colourObject", layer.colourObject},
                      {"transparencyObject", layer.transparencyObject},
                      {"left", layer.left},
                      {"top", layer.top},
                      {"width", layer.width},
                      {"height", layer.height},
                      {"opacity", layer.opacityPercent},
                      {"blendCode", layer.blendCode},
                      {"blendMode", BlendName(layer.blendCode)},
                      {"visible", layer.visible != 0},
                      {"active", layer.active}});
    // Extends the entry just pushed; the pointer is used during the call and not kept, so later
    // pushes may move the array.
    if (layer.extension) AddLayerExtension(&layers.back(), layer);
  }
  nlohmann::ordered_json document = {{"file", catalog.file},
          {"width", catalog.width},
          {"height", catalog.height},
          {"xResolution", catalog.xResolution},
          {"yResolution", catalog.yResolution},
          {"xDpi", DotsPerInch(catalog.xResolution)},
          {"yDpi", DotsPerInch(catalog.yResolution)},
          {"compression", catalog.compression},
          {"compressionName", CompressionName(catalog.compression)}};
  // Without the extended description these keys are absent altogether, so a reader has to test for
  // them.
  if (catalog.document) {
    const DocumentExtension& d = *catalog.document;
    document["xcfVersion"] = d.xcfVersion;
    document["precision"] = d.precision;
    document["precisionName"] = PrecisionName(d.precision);
    document["componentBits"] = d.componentBits;
    document["layerCount"] = d.layerCount;
    document["groupCount"] = d.groupCount;
    document["maskCount"] = d.maskObjectCount;
    document["textLayerCount"] = d.textLayerCount;
    document["effectLayerCount"] = d.effectLayerCount;
    document["floatingObject"] = d.floatingObject;
  }
  document["objects"] = objects;
  document["layers"] = layers;
  return document;
}

// Needs layer.extension to be set, which CatalogJson checks. The keys go into the existing layer
// entry, after the basic ones.
void AddLayerExtension(nlohmann::ordered_json* entry, const LayerFacts& layer) {
  const LayerExtension& x = *layer.extension;
  nlohmann::ordered_json& e = *entry;
  e["group"] = (x.flags & kLayerGroup) != 0;
  e["passThrough"] = (x.flags & kLayerPassThrough) != 0;
  e["parent"] = layer.parent;
  e["parentObject"] = x.parentObject;
  e["depth"] = x.depth;
  e["children"] = x.childCount;
  e["mode"] = x.mode;
  e["modeNick"] = x.modeNick;
  e["modeName"] = x.modeName;
  // The fraction as stored, unrounded, beside the whole-layer "opacity" percentage already in the
  // entry.
  e["exactOpacity"] = x.opacity;
  e["gimpVisible"] = (x.flags & kLayerVisible) != 0;
  e["text"] = (x.flags & kLayerText) != 0;
  if (x.flags & kLayerFloating) {
    // Follows the same kind order as kFloatingKinds, with short words for a program to compare;
    // kinds past the table read "missing".
    static const char* kKinds[] = {"none", "layer", "channel", "layer mask", "missing"};
    e["floatingOver"] = {{"object", x.floatingTarget}, {"kind", kKinds[x.floatingTargetKind < 5 ? x.floatingTargetKind : 4]}};
  } else {
    // An explicit null keeps the key present for each extended layer; "mask" below does the same.
    e["floatingOver"] = nullptr;
  }
  if (x.flags & kLayerHasMask) {
    // The object can be 0 while the mask flag is set, so a non-null "mask" does not promise an
    // object to read. "readable" is the flag inverted.
    e["mask"] = {{"object", x.maskObject},
                 {"applied", (x.flags & kLayerMaskApplied) != 0},
                 {"edited", (x.flags & kLayerMaskEdited) != 0},
                 {"shown", (x.flags & kLayerMaskShown) != 0},
                 {"readable", (x.flags & kLayerMaskUnreadable) == 0}};
  } else {
    e["mask"] = nullptr;
  }
  e["effects"] = x.effectCount;
  e["blendSpace"] = x.blendSpace;
  e["compositeSpace"] = x.compositeSpace;
  e["compositeMode"] = x.compositeMode;
}

}  // namespace xcfimport
