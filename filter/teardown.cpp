#include "filter/teardown.h"

#include <cstdlib>

XcfImage* DocumentOf(FilterParams* params) { return static_cast<XcfImage*>(params->document); }

void FreeHierarchy(XcfHierarchy* hierarchy) {
  for (uint32_t i = 0; i < hierarchy->levelCount && hierarchy->levels != nullptr; ++i) {
    XcfLevel& level = hierarchy->levels[i];
    free(level.tileOffsets);
    level.tileOffsets = nullptr;
    // Every tile's pixels live in the level's one block.
    free(level.tileData);
    level.tileData = nullptr;
    free(level.tiles);
    level.tiles = nullptr;
  }
  free(hierarchy->levels);
  hierarchy->levels = nullptr;
}

void Teardown(FilterParams* params) {
  XcfImage* image = DocumentOf(params);
  if (image == nullptr) return;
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
  free(params->palette);
  params->palette = nullptr;
  free(params->masks);
  params->masks = nullptr;
  free(params->infoBlock);
  params->infoBlock = nullptr;
  free(image->layers);
  image->layers = nullptr;
  free(image->channels);
  image->channels = nullptr;
  free(image->objects);
  image->objects = nullptr;
  free(image);
  params->document = nullptr;
}
