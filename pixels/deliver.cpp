#include "pixels/deliver.h"

#include <cstdlib>
#include <cstring>

#include "pixels/convert.h"
#include "pixels/tiles.h"
#include "platform/platform.h"
#include "xcf/stream.h"

int64_t RowBytesFor(int32_t bitsPerPixel, int64_t pixels) {
  const int64_t bytes = int64_t{bitsPerPixel} * pixels / 8;
  if (bytes < 0 || bytes > INT32_MAX) return -1;
  return bytes;
}

int32_t DeliverRow(FilterParams* params, void* data, int32_t row, int32_t width, int32_t rowBytes,
                   int32_t percent) {
  const uint8_t goOn = params->deliverRows(data, row, 0, 1, width, rowBytes, percent, params->userData);
  if (goOn != 0) return kOk;
  return params->errorCode == kErrHostCode ? kErrHostCode : kErrRowRefused;
}

int32_t DeliverStartCall(FilterParams* params) {
  const uint8_t goOn = params->deliverRows(params, 0, 0, 0, 0, 0, 0, params->userData);
  if (goOn != 0) return kOk;
  return params->errorCode == kErrHostCode ? kErrHostCode : kErrRowRefused;
}

RowSource ChooseRowSource(const XcfImage* image) {
  const ImportObject* object = image->currentObject;
  if (object == nullptr) return {kSourceNone, nullptr};
  // The table index of the described object: a host cannot move it from a callback.
  const int64_t tableIndex = object - image->objects;
  switch (object->kind) {
    case kKindComposite:
      return {kSourceBlank, nullptr};
    case kKindPlane: {
      if (tableIndex >= image->firstChannelIndex) {
        const int64_t channel = tableIndex - image->firstChannelIndex;
        if (channel >= image->channelCount) return {kSourceNone, nullptr};
        return {kSourceTiles, &image->channels[channel].hierarchy};
      }
      XcfLayer* layer = &image->layers[object->index];
      if (layer->type == kTypeRgb || layer->type == kTypeGray || layer->type == kTypeIndexed) {
        return {kSourceBlank, nullptr};
      }
      return {kSourceTiles, &layer->hierarchy};
    }
    case kKindLayerColour:
      return {kSourceTiles, &image->layers[object->index].hierarchy};
    default:
      return {kSourceNone, nullptr};
  }
}

int32_t CheckTileLayout(const XcfImage* image, const XcfHierarchy* hierarchy) {
  if (hierarchy->bpp == 0 || hierarchy->bpp > kMaxTileBpp) return kErrTileData;
  // A layer's tiles must hold the bytes its type converts from.
  if (image->currentLayer != nullptr && hierarchy->bpp != LayerTypeBytes(image->currentLayer->type)) {
    return kErrTileData;
  }
  return kOk;
}

TileFormat TileFormatFor(const XcfImage* image, const XcfHierarchy& hierarchy) {
  TileFormat format = LegacyTileFormat(hierarchy, image->compression);
  if (!image->newerLayout) return format;
  format.zlib = 1;
  format.precision = image->precision;
  if (hierarchy.storedBpp != 0) format.storedBpp = hierarchy.storedBpp;
  const XcfLayer* layer = image->currentLayer;
  format.plane = layer == nullptr;
  format.alphaLast = layer != nullptr && (layer->type == kTypeRgba || layer->type == kTypeGraya || layer->type == kTypeIndexeda);
  return format;
}

void AssembleRow(const XcfHierarchy* hierarchy, uint32_t y, uint32_t pixelCount, uint8_t* row) {
  const uint32_t bpp = hierarchy->bpp;
  const XcfLevel* level = hierarchy->levelCount != 0 ? &hierarchy->levels[0] : nullptr;
  uint64_t done = 0;
  if (level != nullptr && level->loaded && y < level->height) {
    const uint64_t columns = TileColumns(*level);
    const uint64_t first = uint64_t{y / kTileSize} * columns;
    const uint32_t line = y % kTileSize;
    for (uint64_t column = 0; column < columns && done < pixelCount; ++column) {
      const uint64_t cell = first + column;
      if (cell >= level->tileCells) break;
      const XcfTile& tile = level->tiles[cell];
      const uint64_t n = pixelCount - done < tile.width ? pixelCount - done : tile.width;
      memcpy(row + done * bpp, tile.data + uint64_t{line} * tile.width * bpp, n * bpp);
      done += n;
    }
  }
  if (done < pixelCount) memset(row + done * bpp, 0, (pixelCount - done) * bpp);
}

namespace {

// Saves the host's position now and puts it back when the import ends.
struct PositionKeeper {
  FilterParams* params;
  int32_t saved;
  bool active;
  void Save() {
    saved = params->seek(params, 0, 1);
    active = true;
  }
  ~PositionKeeper() {
    if (active) params->seek(params, saved, 0);
  }
};

struct Buffer {
  uint8_t* bytes = nullptr;
  ~Buffer() { free(bytes); }
  bool Allocate(int64_t size) {
    if (size < 0) return false;
    bytes = static_cast<uint8_t*>(calloc(static_cast<size_t>(size ? size : 1), 1));
    return bytes != nullptr;
  }
};

// Opens the import's stream at offset 0. 0, or 2.
int32_t OpenAtStart(FilterParams* params, XcfStream* stream) {
  const int32_t opened = Open(stream, params);
  if (opened != kOk) return opened;
  SeekTo(stream, 0);
  return kOk;
}

// A row buffer holds the object row as cut from the tiles and, after
// conversion, the bytes handed to the host.
int64_t RowBufferSize(const RowSource& source, int32_t width, int64_t hostBytes) {
  // A deeper hierarchy is refused (CheckTileLayout) before any row is cut.
  const uint64_t bpp =
      source.hierarchy != nullptr && source.hierarchy->bpp <= kMaxTileBpp ? source.hierarchy->bpp : 0;
  const int64_t cut = static_cast<int64_t>(bpp * static_cast<uint32_t>(width < 0 ? 0 : width));
  return cut > hostBytes ? cut : hostBytes;
}

// Region rectangles: inclusive edges inside the object.
bool RegionInsideObject(const FilterRect& rect, int32_t width, int32_t height) {
  return rect.left >= 0 && rect.top >= 0 && rect.left <= rect.right && rect.top <= rect.bottom &&
         rect.right < width && rect.bottom < height;
}

}  // namespace

int32_t DeliverBlankRegionRows(FilterParams* params, int32_t regionWidth, int32_t regionHeight) {
  const int64_t rowBytes = RowBytesFor(params->bitsPerPixel, regionWidth);
  Buffer blank;
  if (!blank.Allocate(rowBytes)) return kErrNoMemory;
  memset(blank.bytes, 0xFF, static_cast<size_t>(rowBytes));
  for (int32_t i = 0; i < regionHeight; ++i) {
    const int32_t refused = DeliverRow(params, blank.bytes, regionHeight - 1 - i, regionWidth,
                                       static_cast<int32_t>(rowBytes), MulDiv(i, 100, regionHeight));
    if (refused != kOk) return refused;
  }
  return kOk;
}

int32_t DeliverBlankRows(FilterParams* params) { return DeliverBlankRegionRows(params, params->width, params->height); }

int32_t DeliverObjectRows(FilterParams* params) {
  XcfImage* image = DocumentOf(params);
  PositionKeeper position{params, 0, false};
  position.Save();
  XcfStream stream;
  const int32_t opened = OpenAtStart(params, &stream);
  if (opened != kOk) return opened;
  StreamGuard guard{&stream};

  const RowSource source = ChooseRowSource(image);
  if (source.kind == kSourceBlank) {
    position.active = false;  // left behind the stream's set-up reads
    return DeliverBlankRows(params);
  }
  if (source.kind == kSourceNone) return kOk;

  const int32_t width = params->width;
  const int32_t height = params->height;
  const int64_t rowBytes = RowBytesFor(params->bitsPerPixel, width);
  Buffer row;
  if (rowBytes < 0 || !row.Allocate(RowBufferSize(source, width, rowBytes))) return kErrNoMemory;
  const int32_t layout = CheckTileLayout(image, source.hierarchy);
  if (layout != kOk) return layout;
  const int32_t loaded = LoadHierarchyTilesAs(source.hierarchy, TileFormatFor(image, *source.hierarchy), &stream);
  if (loaded != kOk) return loaded;

  for (int32_t y = 0; y < height; ++y) {
    AssembleRow(source.hierarchy, static_cast<uint32_t>(y), static_cast<uint32_t>(width), row.bytes);
    const int32_t converted = ConvertRow(image, row.bytes, width);
    if (converted != kOk) return converted;
    const int32_t refused = DeliverRow(params, row.bytes, height - 1 - y, width, static_cast<int32_t>(rowBytes),
                                       MulDiv(y, 100, height));
    if (refused != kOk) return refused;
  }
  return kOk;
}

int32_t DeliverRegionRows(FilterParams* params) {
  XcfImage* image = DocumentOf(params);
  const FilterRect rect = params->rect;
  const int32_t width = params->width;
  const int32_t height = params->height;
  // Read once: the host may rewrite the block from its callbacks, and the
  // window into the row must stay inside the buffer sized by this depth.
  const int32_t bits = params->bitsPerPixel;
  // Lines and columns come only from inside the object.
  if (!RegionInsideObject(rect, width, height)) return kErrNotXcf;
  const int32_t regionWidth = rect.right - rect.left + 1;
  const int32_t regionHeight = rect.bottom - rect.top + 1;

  PositionKeeper position{params, 0, false};
  position.Save();
  XcfStream stream;
  const int32_t opened = OpenAtStart(params, &stream);
  if (opened != kOk) return opened;
  StreamGuard guard{&stream};

  if (image->currentObject != nullptr && image->currentObject->kind == kKindComposite) {
    position.active = false;
    return DeliverBlankRegionRows(params, regionWidth, regionHeight);
  }
  const RowSource source = ChooseRowSource(image);
  const int64_t rowBytes = RowBytesFor(bits, regionWidth);
  const int64_t fullRowBytes = RowBytesFor(bits, width);
  Buffer row;
  if (rowBytes < 0 || fullRowBytes < 0 || !row.Allocate(RowBufferSize(source, width, fullRowBytes))) {
    return kErrNoMemory;
  }
  if (source.kind == kSourceBlank) {
    position.active = false;
    return DeliverBlankRegionRows(params, regionWidth, regionHeight);
  }
  if (source.kind == kSourceNone) return kOk;
  const int32_t layout = CheckTileLayout(image, source.hierarchy);
  if (layout != kOk) return layout;
  const int32_t loaded = LoadHierarchyTilesAs(source.hierarchy, TileFormatFor(image, *source.hierarchy), &stream);
  if (loaded != kOk) return loaded;

  const int64_t skip = int64_t{bits} * rect.left / 8;
  for (int32_t i = 0; i < regionHeight; ++i) {
    AssembleRow(source.hierarchy, static_cast<uint32_t>(rect.top + i), static_cast<uint32_t>(width), row.bytes);
    const int32_t converted = ConvertRow(image, row.bytes, width);
    if (converted != kOk) return converted;
    const int32_t refused = DeliverRow(params, row.bytes + skip, regionHeight - 1 - i, regionWidth,
                                       static_cast<int32_t>(rowBytes), MulDiv(i, 100, regionHeight));
    if (refused != kOk) return refused;
  }
  return kOk;
}

int32_t DeliverStretchedRows(FilterParams* params) {
  XcfImage* image = DocumentOf(params);
  const FilterRect rect = params->rect;
  const int64_t outWidth64 = int64_t{rect.right} - rect.left + 1;
  const int64_t outHeight64 = int64_t{rect.bottom} - rect.top + 1;
  if (outWidth64 > INT32_MAX || outHeight64 > INT32_MAX) return kErrNotXcf;
  const int32_t outWidth = static_cast<int32_t>(outWidth64);
  const int32_t outHeight = static_cast<int32_t>(outHeight64);
  const int32_t width = params->width;
  const int32_t height = params->height;
  const int32_t bits = params->bitsPerPixel;

  XcfStream stream;
  const int32_t opened = OpenAtStart(params, &stream);
  if (opened != kOk) return opened;
  StreamGuard guard{&stream};

  const RowSource source = ChooseRowSource(image);
  if (source.kind == kSourceBlank) return DeliverBlankRegionRows(params, outWidth, outHeight);

  PositionKeeper position{params, 0, false};
  position.Save();
  // The host is told the row buffer holds bits x width bytes; an output row
  // wider than that gets a buffer of its own size.
  const int64_t sourceBytes = int64_t{bits} * (width < 0 ? 0 : width);
  const int64_t outputRowBytes = RowBytesFor(bits, int64_t{outWidth} + 1);
  const int64_t outputBytes = outputRowBytes > sourceBytes ? outputRowBytes : sourceBytes;
  if (sourceBytes < 0 || sourceBytes > INT32_MAX || outputRowBytes < 0 || outputBytes > INT32_MAX) return kErrNoMemory;
  Buffer sourceRow;
  Buffer outputRow;
  Buffer lines;
  Buffer lineMap;
  if (!sourceRow.Allocate(RowBufferSize(source, width, sourceBytes)) || !outputRow.Allocate(outputBytes) ||
      !lines.Allocate(int64_t{height < 0 ? 0 : height} * 4) || !lineMap.Allocate(int64_t{outHeight} * 4)) {
    return kErrNoMemory;
  }
  int32_t* numbers = reinterpret_cast<int32_t*>(lines.bytes);
  for (int32_t y = 0; y < height; ++y) numbers[y] = y;
  params->stretch(numbers, lineMap.bytes, height, outHeight, 32);
  free(lines.bytes);
  lines.bytes = nullptr;
  const int32_t* map = reinterpret_cast<const int32_t*>(lineMap.bytes);

  if (source.kind == kSourceNone) return kOk;
  const int32_t layout = CheckTileLayout(image, source.hierarchy);
  if (layout != kOk) return layout;
  const int32_t loaded = LoadHierarchyTilesAs(source.hierarchy, TileFormatFor(image, *source.hierarchy), &stream);
  if (loaded != kOk) return loaded;

  const int32_t reportedRowBytes = static_cast<int32_t>(outputBytes);
  int32_t k = 0;
  for (int32_t y = 0; y < height; ++y) {
    AssembleRow(source.hierarchy, static_cast<uint32_t>(y), static_cast<uint32_t>(width), sourceRow.bytes);
    const int32_t converted = ConvertRow(image, sourceRow.bytes, width);
    if (converted != kOk) return converted;
    params->stretch(sourceRow.bytes, outputRow.bytes, width, outWidth, static_cast<uint16_t>(bits));
    while (k < outHeight && map[k] == y) {
      const int32_t refused =
          DeliverRow(params, outputRow.bytes, outHeight - 1 - k, outWidth, reportedRowBytes, MulDiv(k, 100, outHeight));
      if (refused != kOk) return refused;
      ++k;
    }
  }
  return kOk;
}
