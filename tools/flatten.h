// SPDX-License-Identifier: MIT
// `xcf-import flatten` and `xcf-import thumbnail`: the picture GIMP shows, made
// on the host's side from what the filter delivers. Every layer is described
// (with the extended description where the filter has it), the tree of groups
// rebuilt with masks, GIMP's modes and exact opacities, and the compositor
// renders it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/catalog.h"
#include "tools/compositor/compositor.h"
#include "tools/extract.h"
#include "tools/host.h"
#include "tools/image_writer.h"
#include "tools/progress.h"
#include "tools/stack.h"

namespace xcfimport {

// How the layers' pixels are fetched and the picture made at a smaller size.
enum class Sampling {
  // Every layer delivered whole and composited at the canvas's size; the
  // picture then averaged down to the asked size (each output pixel the mean
  // of the canvas pixels it covers, premultiplied by alpha).
  kCompositeThenAverage,
  // Every layer delivered stretched (the filter's nearest-neighbour) to its
  // share of a picture up to 4 times the asked size, composited there and
  // averaged down: far less to deliver and composite, for thumbnails.
  kStretchEachLayer,
};

struct FlattenOptions {
  std::filesystem::path output;  // "-": standard output
  std::optional<OutputSize> stretch;
  std::optional<double> scale;
  std::optional<std::array<uint8_t, 3>> background;  // R G B
  Sampling sampling = Sampling::kCompositeThenAverage;
  bool quiet = false;
  const ImageWriter* writer = nullptr;
};

// The picture's size for the options: the canvas, the stretch size, or the
// canvas scaled (rounded, 1 x 1 at least).
OutputSize FlattenedSize(int32_t canvasWidth, int32_t canvasHeight, const FlattenOptions& options);

// The size stretched layers are composited at before they are averaged down
// to `size`: 4, 3 or 2 times it while that stays within the canvas and the
// compositor's limit, else `size` itself.
OutputSize OversampledSize(OutputSize size, int32_t canvasWidth, int32_t canvasHeight);

// The thumbnail's size: the canvas fitted into size x size with its aspect
// kept, never larger than the canvas, 1 x 1 at least.
OutputSize ThumbnailSize(int32_t canvasWidth, int32_t canvasHeight, int32_t size);

// The layers as the catalog describes them, in object order. With the
// extended description each carries its extension (*extended true; *effects
// when the document says some layer has GIMP 3 effects); without it, what
// today's records say: the mode from the blend code, whole-percent opacity,
// no tree, no masks.
std::vector<StackLayer> StackOf(const Catalog& catalog, bool* extended, bool* effects);

// `picture` (width x height RGBA) averaged down or up to `size`: each output
// pixel the area-weighted mean of the input it covers, colours weighted by
// alpha.
xcfcompositor::Picture AreaResampled(const xcfcompositor::Picture& picture, OutputSize size);

// A colour for --background: #rrggbb, #rgb, or a name (white, black, grey or
// gray, red, green, blue, yellow, cyan, magenta). nullopt when not one.
std::optional<std::array<uint8_t, 3>> ParseColour(const std::string& text);

// Renders the file and writes the picture. Notes (groups and masks not shown
// by a filter without the extended description, GIMP 3's effects not
// applied) go to standard error unless quiet. Throws ToolError on failure.
void RunFlatten(HostSession& session, const Catalog& catalog, const FlattenOptions& options, Progress& progress);

}  // namespace xcfimport
