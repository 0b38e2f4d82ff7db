// SPDX-License-Identifier: MIT
#include "xcf/model.h"

#include <cstdlib>

#include "xcf/extended.h"
#include "xcf/hierarchy.h"

namespace xcf {

// Frees what the image's records own before the arrays that hold those records, since names and
// hierarchies are reached through them. The counts keep their values, so both loops also test the
// array pointer, which a first call has left null.
void FreeImageRecords(XcfImage* image) {
  free(image->colormap);
  image->colormap = nullptr;
  for (int32_t i = 0; i < image->layerCount && image->layers != nullptr; ++i) {
    FreeHierarchy(&image->layers[i].hierarchy);
    free(image->layers[i].name);
    image->layers[i].name = nullptr;
  }
  for (int32_t j = 0; j < image->channelCount && image->channels != nullptr; ++j) {
    FreeHierarchy(&image->channels[j].hierarchy);
    free(image->channels[j].name);
    image->channels[j].name = nullptr;
  }
  free(image->layers);
  image->layers = nullptr;
  free(image->channels);
  image->channels = nullptr;
  free(image->objects);
  image->objects = nullptr;
  FreeExtendedFacts(image->extended);
  image->extended = nullptr;
}

}  // namespace xcf
