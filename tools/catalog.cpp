#include "tools/catalog.h"

#include <cmath>
#include <cstdio>

namespace xcfimport {

namespace {

bool IsGreyRamp(const std::vector<uint8_t>& bgr) {
  if (bgr.size() != 3 * 256) return false;
  for (size_t i = 0; i < bgr.size(); ++i) {
    if (bgr[i] != i / 3) return false;
  }
  return true;
}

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
    case kKindPlane: facts.role = ObjectRole::kPlane; break;
    default: facts.role = ObjectRole::kUnsupported; break;
  }
  facts.paletted = facts.role == ObjectRole::kLayerColour && facts.bitsPerPixel == 8 && !facts.paletteBgr.empty() &&
                   !IsGreyRamp(facts.paletteBgr);
  return facts;
}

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
  for (const MaskRef& mask : described.masks) {
    if (mask.type == kMaskTypeTransparency) layer.transparencyObject = mask.number;
  }
  return layer;
}

ObjectFacts* ObjectNumbered(Catalog* catalog, int32_t number) {
  if (number < 1 || number > static_cast<int32_t>(catalog->objects.size())) return nullptr;
  return &catalog->objects[static_cast<size_t>(number - 1)];
}

std::string FormatDpi(double dpi) {
  char text[32];
  snprintf(text, sizeof text, "%.2f", dpi);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string Quoted(const std::string& name) {
  return nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Catalog BuildCatalog(HostSession& session, const std::string& file) {
  Catalog catalog;
  catalog.file = file;
  Description composite;
  const int32_t code = session.Describe(1, &composite);
  if (code != 0) throw ToolError(FailureText(code, true, "describing object 1"));
  catalog.width = composite.width;
  catalog.height = composite.height;
  catalog.xResolution = composite.xResolution;
  catalog.yResolution = composite.yResolution;
  catalog.compression = composite.compression;
  catalog.objects.push_back(FactsOf(composite));

  for (int32_t number = 2; number <= composite.objectCount; ++number) {
    Description described;
    const int32_t failed = session.Describe(number, &described);
    ObjectFacts facts = FactsOf(described);
    if (failed != 0) {
      facts = ObjectFacts{};
      facts.number = number;
      facts.error = failed;
    } else if (facts.role == ObjectRole::kLayerColour && described.layer) {
      facts.layer = static_cast<int32_t>(catalog.layers.size());
      catalog.layers.push_back(LayerOf(described, catalog.height));
      facts.name = catalog.layers.back().name;
    }
    catalog.objects.push_back(facts);
  }

  // Kind 2 objects are a layer's transparency or a channel: the composite's
  // mask list names the channels, each layer's names its transparency.
  for (const MaskRef& mask : composite.masks) {
    ObjectFacts* channel = ObjectNumbered(&catalog, mask.number);
    if (mask.type == kMaskTypeChannel && channel != nullptr && channel->role == ObjectRole::kPlane) {
      channel->role = ObjectRole::kChannel;
      channel->name = mask.name;
    }
  }
  for (size_t i = 0; i < catalog.layers.size(); ++i) {
    ObjectFacts* alpha = ObjectNumbered(&catalog, catalog.layers[i].transparencyObject);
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
    case ObjectRole::kPlane: return "plane";
    case ObjectRole::kUnsupported: return "unsupported";
  }
  return "unsupported";
}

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

double DotsPerInch(int32_t thousandthsPerMetre) {
  // thousandths of a pixel per metre = dpi x 10 000 000 / 254
  return std::round(thousandthsPerMetre * 254.0 / 100000.0) / 100.0;
}

void PrintCatalog(const Catalog& catalog, std::ostream& out) {
  out << catalog.file << ": " << catalog.width << " x " << catalog.height << " pixels, "
      << FormatDpi(DotsPerInch(catalog.xResolution)) << " x " << FormatDpi(DotsPerInch(catalog.yResolution))
      << " dpi, " << CompressionName(catalog.compression) << " compression, " << catalog.objects.size()
      << " objects\n";
  for (const ObjectFacts& object : catalog.objects) {
    char head[96];
    if (object.role == ObjectRole::kUnsupported) {
      snprintf(head, sizeof head, "%4d  %-18s", object.number, "unsupported");
      out << head << "  " << FileProblem(object.error, false) << " (filter error " << object.error << ")\n";
      continue;
    }
    const std::string size = std::to_string(object.width) + " x " + std::to_string(object.height);
    snprintf(head, sizeof head, "%4d  %-18s  %-11s  %2d bits", object.number, RoleName(object.role).c_str(),
             size.c_str(), object.bitsPerPixel);
    out << head;
    if (object.paletted) out << ", " << object.paletteBgr.size() / 3 << " colours";
    if (object.role == ObjectRole::kLayerColour && object.layer >= 0) {
      const LayerFacts& layer = catalog.layers[static_cast<size_t>(object.layer)];
      out << "  " << Quoted(layer.name) << " at " << layer.left << "," << layer.top << ", opacity "
          << layer.opacityPercent << "%, " << BlendName(layer.blendCode) << " (" << layer.blendCode << "), "
          << (layer.visible != 0 ? "visible" : "hidden") << (layer.active ? ", active" : "");
    } else if (!object.name.empty() || object.role == ObjectRole::kChannel) {
      out << "  " << Quoted(object.name);
    }
    out << "\n";
  }
}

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
      entry["paletteColours"] = object.paletted ? object.paletteBgr.size() / 3 : 0;
    }
    if (object.layer >= 0) entry["layer"] = object.layer;
    if (object.role == ObjectRole::kChannel || !object.name.empty()) entry["name"] = object.name;
    objects.push_back(entry);
  }
  nlohmann::ordered_json layers = nlohmann::ordered_json::array();
  for (size_t i = 0; i < catalog.layers.size(); ++i) {
    const LayerFacts& layer = catalog.layers[i];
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
  }
  return {{"file", catalog.file},
          {"width", catalog.width},
          {"height", catalog.height},
          {"xResolution", catalog.xResolution},
          {"yResolution", catalog.yResolution},
          {"xDpi", DotsPerInch(catalog.xResolution)},
          {"yDpi", DotsPerInch(catalog.yResolution)},
          {"compression", catalog.compression},
          {"compressionName", CompressionName(catalog.compression)},
          {"objects", objects},
          {"layers", layers}};
}

}  // namespace xcfimport
