// SPDX-License-Identifier: MIT
#include "pixels/deliver.h"

#include <cstdlib>
#include <cstring>

#include "pixels/convert.h"
#include "pixels/level_rows.h"
#include "pixels/tiles.h"
#include "platform/platform.h"
#include "xcf/buffer.h"
#include "xcf/extended.h"
#include "xcf/stream.h"

namespace xcf {

int64_t RowBytesFor(int32_t bitsPerPixel, int64_t pixels) {
  const int64_t bytes = int64_t{bitsPerPixel} * pixels / 8;
  if (bytes < 0 || bytes > INT32_MAX) return -1;
  return bytes;
}

void AssembleRow(const XcfHierarchy* hierarchy, uint32_t y, uint32_t pixelCount, uint8_t* row) {
  LevelRows rows;
  if (rows.Prepare(hierarchy, pixelCount, PixelConversion::kNone) != Status::kOk) {
    memset(row, 0, uint64_t{pixelCount} * hierarchy->bpp);
    return;
  }
  rows.Cut(y, row);
}

namespace {

// What differs between the three modes, all of it seen by hosts.
struct ModeRules {
  // Whole and region save the host's position before the stream opens;
  // stretched only once it knows the rows come from tiles, after the stream's
  // set-up reads. Either way a blank object leaves the position where those
  // reads put it, and rows from tiles put back what was saved.
  bool savePositionBeforeOpen;
  // A region has its row sizes checked (and its buffers) before a layer
  // without alpha gets its blank rows; whole and stretched deliver those first.
  bool buffersBeforeLayerBlank;
  // Stretched: the host's resampler picks the source line of each output row
  // from a map of line numbers, and stretches each row it is handed; the row
  // size it is told is that of the wider of the source row and the output.
  bool lineMap;
};

ModeRules RulesFor(DeliveryMode mode) {
  switch (mode) {
    case DeliveryMode::kWhole:
      return {true, false, false};
    case DeliveryMode::kRegion:
      return {true, true, false};
    case DeliveryMode::kStretched:
      return {false, false, true};
  }
  return {true, false, false};
}

// Where the object's rows come from.
enum class RowSourceKind : uint8_t { kNone, kBlank, kTiles };
struct RowSource {
  RowSourceKind kind;
  XcfHierarchy* hierarchy;
};

bool HasAlpha(uint32_t type) { return type == kTypeRgba || type == kTypeGraya || type == kTypeIndexeda; }

RowSource ChooseRowSource(XcfImage* image, const ObjectRef& object) {
  switch (object.part) {
    case ObjectPart::kComposite:
      return {RowSourceKind::kBlank, nullptr};
    case ObjectPart::kLayerTransparency: {
      XcfLayer* layer = &image->layers[object.index];
      if (!HasAlpha(layer->type)) return {RowSourceKind::kBlank, nullptr};
      return {RowSourceKind::kTiles, &layer->hierarchy};
    }
    case ObjectPart::kLayerColour:
      return {RowSourceKind::kTiles, &image->layers[object.index].hierarchy};
    case ObjectPart::kChannel:
      return {RowSourceKind::kTiles, &image->channels[object.index].hierarchy};
    case ObjectPart::kLayerMask:
      return {RowSourceKind::kTiles, &image->extended->masks[object.index].hierarchy};
    case ObjectPart::kNone:
      break;
  }
  return {RowSourceKind::kNone, nullptr};
}

// kOk when the hierarchy's pixels fit the object, kBadTileData when they cannot be its tiles.
Status CheckTileLayout(const XcfLayer* layer, const XcfHierarchy* hierarchy) {
  if (hierarchy->bpp == 0 || hierarchy->bpp > kMaxTileBpp) return Status::kBadTileData;
  // A layer's tiles must hold the bytes its type converts from.
  if (layer != nullptr && hierarchy->bpp != LayerTypeBytes(layer->type)) return Status::kBadTileData;
  return Status::kOk;
}

// How the object's hierarchy is stored in this file.
TileFormat TileFormatFor(const XcfImage& image, const XcfLayer* layer, const XcfHierarchy& hierarchy) {
  TileFormat format = LegacyTileFormat(hierarchy, image.compression);
  if (!image.newerLayout) return format;
  format.zlib = true;
  format.precision = image.precision;
  if (hierarchy.storedBpp != 0) format.storedBpp = hierarchy.storedBpp;
  format.plane = layer == nullptr;
  format.alphaLast = layer != nullptr && HasAlpha(layer->type);
  return format;
}

// Saves the host's position and puts it back when the delivery ends, unless
// told to leave it.
class PositionKeeper {
 public:
  explicit PositionKeeper(const Source& file) : file_(file) {}
  ~PositionKeeper() {
    if (active_) file_.seek(file_.context, saved_, 0);
  }
  PositionKeeper(const PositionKeeper&) = delete;
  PositionKeeper& operator=(const PositionKeeper&) = delete;
  void Save() {
    saved_ = file_.seek(file_.context, 0, 1);
    active_ = true;
  }
  void Leave() { active_ = false; }

 private:
  Source file_;
  int32_t saved_ = 0;
  bool active_ = false;
};

// Closes the stream when the delivery ends and tells whether it failed.
class StreamScope {
 public:
  StreamScope(XcfStream* stream, bool* failed) : stream_(stream), failed_(failed) {}
  ~StreamScope() {
    *failed_ = stream_->failed;
    Close(stream_);
  }
  StreamScope(const StreamScope&) = delete;
  StreamScope& operator=(const StreamScope&) = delete;

 private:
  XcfStream* stream_;
  bool* failed_;
};

// The rows the host receives: the region's, the output's, or the whole object's.
struct OutputSize {
  int32_t width;
  int32_t height;
};

OutputSize OutputSizeOf(const DeliveryRequest& request) {
  if (request.mode == DeliveryMode::kWhole) return {request.width, request.height};
  return {request.right - request.left + 1, request.bottom - request.top + 1};
}

Status DeliverRow(const RowHost& host, void* data, int32_t row, int32_t width, int32_t rowBytes, int32_t percent) {
  return host.deliverRow(host.context, data, row, width, rowBytes, percent);
}

// Rows of 0xFF bytes: the composite, and the transparency of a layer without alpha.
Status DeliverBlankRows(const RowHost& host, int32_t bitsPerPixel, OutputSize size) {
  const int64_t rowBytes = RowBytesFor(bitsPerPixel, size.width);
  Buffer blank;
  if (!blank.Allocate(rowBytes)) return Status::kNoMemory;
  memset(blank.bytes(), 0xFF, static_cast<size_t>(rowBytes));
  for (int32_t i = 0; i < size.height; ++i) {
    const Status delivered = DeliverRow(host, blank.bytes(), size.height - 1 - i, size.width,
                                        static_cast<int32_t>(rowBytes), MulDiv(i, 100, size.height));
    if (delivered != Status::kOk) return delivered;
  }
  return Status::kOk;
}

// A source row holds the object row as cut from the tiles and, after
// conversion, the bytes handed to the host.
int64_t SourceRowBufferSize(const RowSource& source, int32_t width, int64_t hostBytes) {
  // A deeper hierarchy is refused (CheckTileLayout) before any row is cut.
  const uint64_t bpp =
      source.hierarchy != nullptr && source.hierarchy->bpp <= kMaxTileBpp ? source.hierarchy->bpp : 0;
  const int64_t cut = static_cast<int64_t>(bpp * static_cast<uint32_t>(width < 0 ? 0 : width));
  return cut > hostBytes ? cut : hostBytes;
}

// The row buffers of a delivery and the row size the host is told.
struct RowBuffers {
  Buffer source;  // one object row, cut and converted
  Buffer output;  // a stretched row (stretched only)
  Buffer lineMap; // the output rows' source lines (stretched only)
  int32_t rowBytes = 0;
  int64_t skip = 0;  // bytes of the source row before the region's first column
};

// Sizes and allocates the buffers; kNoMemory when a size does not fit or
// memory ran out. Stretched also asks the host for its line map here.
Status PrepareRows(const DeliveryRequest& request, const ModeRules& rules, const RowSource& source, const RowHost& host,
                   OutputSize output, RowBuffers* rows) {
  const int32_t bits = request.bitsPerPixel;
  const int32_t width = request.width;
  if (!rules.lineMap) {
    const int64_t rowBytes = RowBytesFor(bits, output.width);
    const int64_t fullRowBytes = RowBytesFor(bits, width);
    if (rowBytes < 0 || fullRowBytes < 0 || !rows->source.Allocate(SourceRowBufferSize(source, width, fullRowBytes))) {
      return Status::kNoMemory;
    }
    rows->rowBytes = static_cast<int32_t>(rowBytes);
    rows->skip = request.mode == DeliveryMode::kRegion ? int64_t{bits} * request.left / 8 : 0;
    return Status::kOk;
  }
  // The host is told the row buffer holds bits x width bytes; an output row
  // wider than that gets a buffer of its own size.
  const int64_t sourceBytes = int64_t{bits} * (width < 0 ? 0 : width);
  const int64_t outputRowBytes = RowBytesFor(bits, int64_t{output.width} + 1);
  const int64_t outputBytes = outputRowBytes > sourceBytes ? outputRowBytes : sourceBytes;
  if (sourceBytes < 0 || sourceBytes > INT32_MAX || outputRowBytes < 0 || outputBytes > INT32_MAX) {
    return Status::kNoMemory;
  }
  const int32_t height = request.height;
  Buffer lines;
  if (!rows->source.Allocate(SourceRowBufferSize(source, width, sourceBytes)) || !rows->output.Allocate(outputBytes) ||
      !lines.Allocate(int64_t{height < 0 ? 0 : height} * 4) || !rows->lineMap.Allocate(int64_t{output.height} * 4)) {
    return Status::kNoMemory;
  }
  rows->rowBytes = static_cast<int32_t>(outputBytes);
  int32_t* numbers = reinterpret_cast<int32_t*>(lines.bytes());
  for (int32_t y = 0; y < height; ++y) numbers[y] = y;
  host.stretch(host.context, numbers, rows->lineMap.bytes(), height, output.height, 32);
  return Status::kOk;
}

// A stretched delivery goes straight to the line output row k shows: true
// with *n that line, false when the map names no line ahead of *n (it went
// back or left the object, which ends the rows there) or k is past the output.
bool NextMappedLine(const int32_t* map, OutputSize output, int64_t lineCount, int32_t k, int64_t* n) {
  if (k >= output.height || map[k] < *n || map[k] >= lineCount) return false;
  *n = map[k];
  return true;
}

// Tells the cutter the lines DeliverTileRows will cut, in its order, so that
// their bands can be decoded ahead.
void PlanCutLines(const ModeRules& rules, const int32_t* map, OutputSize output, int32_t firstLine, int64_t lineCount,
                  LevelRows* cutter) {
  if (!rules.lineMap) {
    // A line of each band the window crosses, until the level ends.
    const int64_t last = int64_t{firstLine} + lineCount - 1;
    for (int64_t y = firstLine < 0 ? 0 : firstLine; y <= last && y <= UINT32_MAX; y += kTileSize - y % kTileSize) {
      if (!cutter->PlanLine(static_cast<uint32_t>(y))) break;
    }
    return;
  }
  int32_t k = 0;
  for (int64_t n = 0; n < lineCount && NextMappedLine(map, output, lineCount, k, &n); ++n) {
    cutter->PlanLine(static_cast<uint32_t>(n));
    while (k < output.height && map[k] == n) ++k;
  }
}

// Every source line the output needs, cut, converted and (stretched) resampled,
// handed to the host as often as output rows name it.
Status DeliverTileRows(const DeliveryRequest& request, const ModeRules& rules, const RowSource& source,
                       const RowConversion& conversion, const RowHost& host, OutputSize output, RowBuffers* rows) {
  const int32_t width = request.width;
  const int32_t* map = reinterpret_cast<const int32_t*>(rows->lineMap.bytes());
  // Window modes read the output's lines of the object; stretched the lines its map names.
  const int32_t firstLine = rules.lineMap || request.mode == DeliveryMode::kWhole ? 0 : request.top;
  const int64_t lineCount = rules.lineMap ? request.height : output.height;
  // Rows whose bytes the host takes are exactly the converted pixels come cut
  // and converted, a line the band holds whole handed over where it lies.
  // Otherwise (a host that rewrote the depth reads past the converted pixels)
  // the row is cut as stored and converted in place, the stored bytes behind.
  const PixelConversion pixels = PixelConversionFor(conversion);
  const bool convertedWhole = int64_t{ConvertedBytesPerPixel(pixels, source.hierarchy->bpp)} * 8 == request.bitsPerPixel;
  LevelRows cutter;
  if (cutter.Prepare(source.hierarchy, static_cast<uint32_t>(width), convertedWhole ? pixels : PixelConversion::kNone) !=
      Status::kOk) {
    return Status::kNoMemory;
  }
  if (!request.callerThreadOnly) {
    PlanCutLines(rules, map, output, firstLine, lineCount, &cutter);
    cutter.DecodeAhead();
  }
  int32_t k = 0;
  for (int64_t n = 0; n < lineCount; ++n) {
    // Stretched: no line that no row shows is cut, converted or stretched.
    if (rules.lineMap && !NextMappedLine(map, output, lineCount, k, &n)) break;
    const int32_t y = static_cast<int32_t>(firstLine + n);
    const uint8_t* cut = nullptr;
    cutter.Cut(static_cast<uint32_t>(y), rows->source.bytes(), convertedWhole ? &cut : nullptr);
    if (!convertedWhole) ConvertRow(conversion, rows->source.bytes(), width);
    uint8_t* line = convertedWhole ? const_cast<uint8_t*>(cut) : rows->source.bytes();
    uint8_t* out = line + rows->skip;
    if (rules.lineMap) {
      host.stretch(host.context, line, rows->output.bytes(), width, output.width,
                   static_cast<uint16_t>(request.bitsPerPixel));
      out = rows->output.bytes();
    }
    // A window's output row k is its line firstLine + k; a stretched one's is the map's.
    while (k < output.height && (rules.lineMap ? map[k] == y : k == n)) {
      const Status delivered =
          DeliverRow(host, out, output.height - 1 - k, output.width, rows->rowBytes, MulDiv(k, 100, output.height));
      if (delivered != Status::kOk) return delivered;
      ++k;
    }
  }
  return Status::kOk;
}

}  // namespace

Status DeliverObject(XcfImage* image, const DeliveryRequest& request, const RowHost& host, bool* streamFailed) {
  *streamFailed = false;
  const RowSource source = ChooseRowSource(image, request.object);
  // Only an object the describe accepted is delivered: no entry that cannot be imported gets here.
  if (source.kind == RowSourceKind::kNone) return Status::kUnsupportedObject;
  const ModeRules rules = RulesFor(request.mode);
  const OutputSize output = OutputSizeOf(request);
  PositionKeeper position(host.file);
  if (rules.savePositionBeforeOpen) position.Save();

  // The import's stream, at offset 0.
  XcfStream stream;
  if (Open(&stream, host.file, StreamCapacity(request.width, request.bitsPerPixel)) != Status::kOk) {
    return Status::kNoMemory;
  }
  StreamScope scope(&stream, streamFailed);
  SeekTo(&stream, 0);

  // The composite's blank rows come at once in every mode; a layer's without
  // alpha in a region only once its row sizes are checked.
  const bool composite = request.object.part == ObjectPart::kComposite;
  if (source.kind == RowSourceKind::kBlank && (composite || !rules.buffersBeforeLayerBlank)) {
    position.Leave();  // left behind the stream's set-up reads
    return DeliverBlankRows(host, request.bitsPerPixel, output);
  }
  if (!rules.savePositionBeforeOpen) position.Save();

  RowBuffers rows;
  const Status prepared = PrepareRows(request, rules, source, host, output, &rows);
  if (prepared != Status::kOk) return prepared;
  if (source.kind == RowSourceKind::kBlank) {
    position.Leave();
    return DeliverBlankRows(host, request.bitsPerPixel, output);
  }

  const XcfLayer* layer = LayerOf(*image, request.object);
  const Status layout = CheckTileLayout(layer, source.hierarchy);
  if (layout != Status::kOk) return layout;
  const Status loaded = LoadHierarchyTilesAs(source.hierarchy, TileFormatFor(*image, layer, *source.hierarchy), &stream,
                                             !request.callerThreadOnly);
  if (loaded != Status::kOk) return loaded;
  const RowConversion conversion{layer, request.object.part == ObjectPart::kLayerColour};
  return DeliverTileRows(request, rules, source, conversion, host, output, &rows);
}

}  // namespace xcf
