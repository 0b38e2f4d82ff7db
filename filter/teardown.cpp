// SPDX-License-Identifier: MIT
#include "filter/teardown.h"

#include <cstdlib>

#include "pixels/tiles.h"

namespace xcf {

XcfImage* DocumentOf(FilterParams* params) { return static_cast<XcfImage*>(params->document); }

void Teardown(FilterParams* params) {
  XcfImage* image = DocumentOf(params);
  if (image == nullptr) return;
  // Each part frees what it made: the tiles' pixels, the parse's records, and
  // here the image and what the host reads.
  ReleaseImageTiles(image);
  FreeImageRecords(image);
  FreeDecompressed(&image->decompressed);
  free(params->palette);
  params->palette = nullptr;
  free(params->masks);
  params->masks = nullptr;
  free(params->infoBlock);
  params->infoBlock = nullptr;
  free(image);
  params->document = nullptr;
}

}  // namespace xcf
