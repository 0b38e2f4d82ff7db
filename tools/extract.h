// `xcf-import extract`: imports the chosen objects and writes them as pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/catalog.h"
#include "tools/host.h"
#include "tools/image_writer.h"
#include "tools/progress.h"

namespace xcfimport {

struct OutputSize {
  int32_t width = 0;
  int32_t height = 0;
};

struct ExtractOptions {
  std::filesystem::path outputDir;
  std::vector<int32_t> objects;     // empty: every object
  std::optional<HostRect> rect;     // inclusive edges, right > left, bottom > top
  std::optional<OutputSize> stretch;  // at least 2 x 2
  bool layers = false;              // one RGBA picture per layer and layers.json
  bool quiet = false;
  bool null = false;                // import, write nothing
  const ImageWriter* writer = nullptr;
};

// The delivery asked of the filter for one object, or nullopt when the
// region misses the object (less than 2 x 2 pixels of it remain).
std::optional<ImportRequest> RequestFor(const ObjectFacts& object, const ExtractOptions& options);

// The object's rows as a picture: colour swapped from B G R to R G B, 8-bit
// layer colours with a colour map as palette pictures, everything else grey.
Picture PictureOf(const ObjectFacts& object, const Raster& raster);

// A layer's colour and transparency joined into R G B A.
Picture LayerPicture(const ObjectFacts& colour, const Raster& colourRows, const Raster& alphaRows);

// File names without extension, from object numbers and sanitised names.
std::string ObjectFileStem(const ObjectFacts& object);
std::string LayerFileStem(const LayerFacts& layer);

// Runs the command; writes the names of the files it made to `out`. Throws
// ToolError on the first failure.
void RunExtract(HostSession& session, const Catalog& catalog, const ExtractOptions& options, Progress& progress,
                std::ostream& out);

}  // namespace xcfimport
