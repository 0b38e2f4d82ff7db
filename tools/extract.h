// SPDX-License-Identifier: MIT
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
  // The name in outputDir of the one picture to write (layers.json is then
  // not written); empty: names made from the objects.
  std::string outputFile;
  std::vector<int32_t> objects;         // empty: every object
  std::optional<HostRect> rect;         // the object's own pixels, inclusive edges, right > left, bottom > top
  std::optional<HostRect> canvasRect;   // the same in canvas pixels, moved by each layer's offset
  std::optional<OutputSize> stretch;    // at least 2 x 2
  std::optional<double> scale;          // > 0: each object round(w * scale) x round(h * scale)
  bool layers = false;                  // one RGBA picture per layer and layers.json
  bool quiet = false;
  bool null = false;                    // import, write nothing
  const ImageWriter* writer = nullptr;
};

// How one object is imported: the delivery asked of the filter, and the size
// this program resamples the result to afterwards (a scaled size below the
// 2 x 2 the filter stretches to at least; 0 x 0 when it keeps what came).
struct DeliveryPlan {
  ImportRequest request;
  OutputSize resample;
};

// The plan for one object, or nullopt when the region misses the object
// (less than 2 x 2 pixels of it remain).
std::optional<DeliveryPlan> PlanFor(const ObjectFacts& object, const Catalog& catalog, const ExtractOptions& options);

// Imports object `number` as `plan` says, resampled afterwards where it asks.
// `shown` names the object on the progress line ("importing <shown>"),
// `named` in the ToolError a failure throws ("the file is cut short
// (importing <named>: filter error 4)").
Raster ImportAsPlanned(HostSession& session, int32_t number, const DeliveryPlan& plan, const std::string& shown,
                       const std::string& named, Progress& progress);

// The rows resampled to width x height, nearest neighbour: each output pixel
// copies the one under its centre, as the filter's stretched delivery does.
Raster Resampled(const Raster& raster, OutputSize size);

// The object's rows as a picture: colour swapped from B G R to R G B, 8-bit
// layer colours with a colour map as palette pictures, everything else grey.
Picture PictureOf(const ObjectFacts& object, const Raster& raster);

// A layer's colour and transparency joined into R G B A.
Picture LayerPicture(const ObjectFacts& colour, const Raster& colourRows, const Raster& alphaRows);

// File names without extension, from object numbers and sanitised names.
std::string ObjectFileStem(const ObjectFacts& object);
std::string LayerFileStem(const LayerFacts& layer);

// Runs the command; writes the names of the files it made to `out`. Throws
// ToolError on the first failure. Removes the temporary files an earlier run
// left in the output folder.
void RunExtract(HostSession& session, const Catalog& catalog, const ExtractOptions& options, Progress& progress,
                std::ostream& out);

}  // namespace xcfimport
