// SPDX-License-Identifier: MIT
// What a file offers, as learnt by describing every object: the image, the
// objects with their roles, and the layers with their placement.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/host.h"

namespace xcfimport {

enum class ObjectRole { kComposite, kLayerColour, kLayerTransparency, kChannel, kLayerMask, kPlane, kUnsupported };

struct ObjectFacts {
  int32_t number = 0;
  ObjectRole role = ObjectRole::kUnsupported;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  std::vector<uint8_t> paletteBgr;  // 8-bit objects
  bool paletted = false;            // an 8-bit layer colour whose palette is not the grey ramp
  int32_t layer = -1;               // index into Catalog::layers, for a layer's objects and its mask
  std::string name;                 // the layer's, the channel's or the mask's
  int32_t error = 0;                // the describe's code, for an unsupported object
};

struct LayerFacts {
  int32_t colourObject = 0;
  int32_t transparencyObject = 0;
  std::string name;
  int32_t left = 0;  // canvas position of the layer's top-left pixel, y counted downwards
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t opacityPercent = 0;
  int32_t blendCode = 0;
  uint32_t visible = 0;
  bool active = false;
  // Under the extended description: GIMP's facts of the layer, and its place
  // in the tree as indices into Catalog::layers (-1 at the top, or none).
  std::optional<LayerExtension> extension;
  int32_t parent = -1;
  int32_t maskObject = 0;
};

struct Catalog {
  std::string file;
  int32_t width = 0;
  int32_t height = 0;
  int32_t xResolution = 0;
  int32_t yResolution = 0;
  uint32_t compression = 0;
  std::vector<ObjectFacts> objects;  // object n is objects[n - 1]
  std::vector<LayerFacts> layers;    // bottom of the stack first, as the object numbers run
  std::optional<DocumentExtension> document;  // when the filter gives the extended description
};

// Describes every object, with the extended description where the filter
// has it (the layer masks among the objects, GIMP's facts of each layer).
// Throws ToolError when object 1 cannot be described (the file does not
// parse); later objects that fail are kept as unsupported.
// `askExtended` false keeps to selectors 3 and 1.
Catalog BuildCatalog(HostSession& session, const std::string& file, bool askExtended = true);

// Object `number` of the catalog, or null when it has none of that number.
const ObjectFacts* ObjectAt(const Catalog& catalog, int32_t number);
ObjectFacts* ObjectAt(Catalog* catalog, int32_t number);

std::string RoleName(ObjectRole role);
std::string BlendName(int32_t blendCode);
std::string CompressionName(uint32_t compression);
// GIMP's precision number as words: "8-bit non-linear integer".
std::string PrecisionName(uint32_t precision);
// An opacity of 0 to 1 as a percentage with at most one decimal: "60.5".
std::string PercentText(float opacity);
double DotsPerInch(int32_t thousandthsPerMetre);  // rounded to 2 decimals

void PrintCatalog(const Catalog& catalog, std::ostream& out);
nlohmann::ordered_json CatalogJson(const Catalog& catalog);
// Adds what the extended description says of a layer to its JSON entry (info
// --json and layers.json alike).
void AddLayerExtension(nlohmann::ordered_json* entry, const LayerFacts& layer);

}  // namespace xcfimport
