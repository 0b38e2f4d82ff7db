// What a file offers, as learnt by describing every object: the image, the
// objects with their roles, and the layers with their placement.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "tools/host.h"

namespace xcfimport {

enum class ObjectRole { kComposite, kLayerColour, kLayerTransparency, kChannel, kPlane, kUnsupported };

struct ObjectFacts {
  int32_t number = 0;
  ObjectRole role = ObjectRole::kUnsupported;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  std::vector<uint8_t> paletteBgr;  // 8-bit objects
  bool paletted = false;            // an 8-bit layer colour whose palette is not the grey ramp
  int32_t layer = -1;               // index into Catalog::layers, for a layer's two objects
  std::string name;                 // the layer's or the channel's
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
};

// Describes every object. Throws ToolError when object 1 cannot be described
// (the file does not parse); later objects that fail are kept as unsupported.
Catalog BuildCatalog(HostSession& session, const std::string& file);

std::string RoleName(ObjectRole role);
std::string BlendName(int32_t blendCode);
std::string CompressionName(uint32_t compression);
double DotsPerInch(int32_t thousandthsPerMetre);  // rounded to 2 decimals

void PrintCatalog(const Catalog& catalog, std::ostream& out);
nlohmann::ordered_json CatalogJson(const Catalog& catalog);

}  // namespace xcfimport
