// SPDX-License-Identifier: MIT
#include "tools/flatten.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>

#include "tools/compositor/colour.h"
#include "tools/temporary_files.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace xcfimport {

namespace {

// "object 2 (layer "Sky")"
std::string Naming(const StackLayer& layer) {
  return "object " + std::to_string(layer.colourObject) + " (layer \"" + layer.name + "\")";
}

// A mask's bytes as the filter delivers them are its coverage, linear (GIMP
// stores masks so even in a non-linear image: a mask painted grey 128 stores
// 55 and covers 55 / 255). The compositor takes a mask as painted, the value
// whose sRGB decoding is the coverage: this table bends them back.
struct MaskTable {
  std::array<uint8_t, 256> bytes{};
  MaskTable() {
    for (int i = 0; i < 256; ++i) {
      // For example, a delivered byte of 55 is 0.2157, which the sRGB curve turns into 0.502, so
      // the table holds 128. The ends stay as they are: 0 gives 0 and 255 gives 255.
      const float painted = xcfcompositor::LinearToSrgb(static_cast<float>(i) / 255.0f);
      bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(std::lround(painted * 255.0f), 0L, 255L));
    }
  }
  uint8_t operator[](uint8_t i) const { return bytes[i]; }
};
const MaskTable kMaskAsPainted;

// Fetches the layers' pixels for the tree: whole, or stretched to each
// layer's share of the smaller picture.
class LayerSource {
 public:
  // Keeps references to the session, the catalog and the progress, which must outlive it. The
  // scale is copied.
  LayerSource(HostSession& session, const Catalog& catalog, const StackScale& scale, bool stretched,
              Progress& progress)
      : session_(session), catalog_(catalog), scale_(scale), stretched_(stretched), progress_(progress) {}

  // Gives the layer's pixels as R G B A bytes, an empty vector for a layer without area, or a
  // single pixel for one off the canvas. A layer whose objects are missing throws, which ends the
  // whole run.
  std::vector<uint8_t> Layer(const StackLayer& layer) {
    const ObjectFacts* colour = ObjectAt(catalog_, layer.colourObject);
    const ObjectFacts* alpha = ObjectAt(catalog_, layer.transparencyObject);
    if (colour == nullptr || alpha == nullptr || colour->role != ObjectRole::kLayerColour) {
      throw ToolError(Naming(layer) + " names no colour and transparency objects the filter offers");
    }
    if (colour->width <= 0 || colour->height <= 0) return {};
    if (OffCanvas(layer)) return std::vector<uint8_t>(4, 0);  // its place only: one transparent pixel
    // The same plan is used for both halves, as LayerPicture refuses colour and transparency of
    // different sizes.
    const DeliveryPlan plan = PlanFor(layer);
    const Raster colourRows = Import(colour->number, plan, Naming(layer) + ", its colour");
    const Raster alphaRows = Import(alpha->number, plan, Naming(layer) + ", its transparency");
    return LayerPicture(*colour, colourRows, alphaRows).pixels;
  }

  // An empty result means that there is no mask to use. Unlike Layer, this does not throw when the
  // object is missing or of another kind.
  std::vector<uint8_t> Mask(const StackLayer& layer) {
    const ObjectFacts* mask = ObjectAt(catalog_, layer.maskObject);
    // The mask is fetched with the layer's plan, whose region is counted in the layer's pixels, so
    // a mask of another size would be cut in the wrong place.
    if (mask == nullptr || mask->role != ObjectRole::kLayerMask || mask->width != layer.width || mask->height != layer.height || OffCanvas(layer)) return {};
    const Raster rows = Import(mask->number, PlanFor(layer), Naming(layer) + ", its mask");
    if (rows.bytesPerPixel != 1) return {};
    std::vector<uint8_t> coverage = rows.pixels;
    // The bytes are changed in a copy, each from linear coverage to the painted value the
    // compositor expects.
    for (uint8_t& byte : coverage) byte = kMaskAsPainted[byte];
    return coverage;
  }

 private:
  // Tests for exactly 0. PlanFor takes only crop sizes above 0 as a region, so any other value
  // asks for the whole layer.
  static bool OffCanvas(const StackLayer& layer) { return layer.cropWidth == 0 || layer.cropHeight == 0; }

  // How a layer's objects are asked for: whole, the region of them on the
  // canvas, or stretched to the layer's share of the picture (the filter
  // stretches to 2 x 2 at least: a smaller share is made here from 2 x 2, the
  // same nearest-neighbour way).
  DeliveryPlan PlanFor(const StackLayer& layer) const {
    DeliveryPlan plan;
    if (stretched_) {
      const ScaledBounds bounds = ScaledBoundsOf(layer, scale_);
      // A share of 1 x 40 is asked for as 2 x 40, that is the inclusive rectangle 0, 0, 1, 39, and
      // the resample size is then set to 1 x 40.
      const int32_t w = std::max(bounds.width, 2);
      const int32_t h = std::max(bounds.height, 2);
      plan.request.delivery = Delivery::kStretched;
      plan.request.rect = {0, 0, w - 1, h - 1};
      if (w != bounds.width || h != bounds.height) plan.resample = {bounds.width, bounds.height};
    } else if (layer.cropWidth > 0 && layer.cropHeight > 0 &&
               (layer.cropWidth < layer.width || layer.cropHeight < layer.height)) {
      // Used when only a part of the layer lies on the canvas. The right and bottom edges are
      // inclusive: a crop from column 30 with width 100 ends at 129. A layer wholly on the canvas
      // keeps the untouched plan, which asks for all of it.
      plan.request.delivery = Delivery::kRegion;
      plan.request.rect = HostRect{layer.cropLeft, layer.cropTop, layer.cropLeft + layer.cropWidth - 1,
                                   layer.cropTop + layer.cropHeight - 1};
    }
    return plan;
  }

  Raster Import(int32_t number, const DeliveryPlan& plan, const std::string& what) {
    return ImportAsPlanned(session_, number, plan, what, what, progress_);
  }

  HostSession& session_;
  const Catalog& catalog_;
  StackScale scale_;
  bool stretched_;
  Progress& progress_;
};

// Pixels per metre from the filter's thousandths, scaled with the picture so
// that its printed size stays the image's; 0 when unknown.
int32_t PixelsPerMetre(int32_t thousandths, double scale) {
  // Written as !(scale > 0) so that a scale that is not a number gives 0 as well.
  if (thousandths <= 0 || !(scale > 0)) return 0;
  // At half size 11811000 thousandths become 5905.5, rounded to 5906: half the pixels at half the
  // density print as large as before.
  const double value = std::round(thousandths / 1000.0 * scale);
  // Tested before the cast, which is undefined for a double outside the int32_t range. Values that
  // round to 0 or are too large count as unknown.
  return value >= 1 && value <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(value) : 0;
}

bool CopyToStandardOutput(const std::filesystem::path& path, std::string* error) {
  FILE* in = fopen(path.string().c_str(), "rb");
  if (in == nullptr) {
    *error = strerror(errno);
    return false;
  }
#ifdef _WIN32
  // In text mode Windows writes a carriage return before each byte of value 10, which would damage
  // the picture.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  char buffer[1 << 16];
  bool ok = true;
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (fwrite(buffer, 1, n, stdout) != n) {
      ok = false;
      break;
    }
  }
  // fread returns 0 at the end of the file and on an error alike, and only ferror tells them
  // apart.
  if (ferror(in)) ok = false;
  fclose(in);
  // The last bytes may still be in the stream's buffer, so a failure such as a closed pipe can
  // show up only here.
  if (fflush(stdout) != 0) ok = false;
  if (!ok) *error = "cannot write to standard output";
  return ok;
}

// Writes through a temporary file beside the target (in the temporary folder
// for standard output), renamed or copied when complete: a failure leaves no
// partial picture.
void WriteFlattened(const FlattenOptions& options, const Picture& picture, Progress& progress) {
  const bool toStandardOutput = options.output == "-";
  std::error_code ignored;
  std::filesystem::path folder =
      toStandardOutput ? std::filesystem::temp_directory_path(ignored) : options.output.parent_path();
  // Empty when the output is a bare name such as out.png, or when the system names no temporary
  // folder: the first call drops its error and returns an empty path. Both cases use the current
  // folder.
  if (folder.empty()) folder = ".";
  RemoveStaleTemporaries(folder);
  // For a file this is the target's own folder, so the rename below does not have to cross file
  // systems.
  const std::filesystem::path temporary = NewTemporaryPath(folder);
  const TemporaryInFlight inFlight(temporary);
  const std::string target = toStandardOutput ? "standard output" : options.output.string();
  std::string error;
  progress.Begin("writing " + target);
  bool ok = options.writer->Write(temporary, picture, &error, [&progress](int32_t percent) { progress.Update(percent); });
  progress.End();
  if (ok && toStandardOutput) {
    ok = CopyToStandardOutput(temporary, &error);
  } else if (ok) {
    std::error_code renamed;
    std::filesystem::rename(temporary, options.output, renamed);
    if (renamed) {
      ok = false;
      error = renamed.message();
    }
  }
  // Runs on success too. After a rename nothing is left under the temporary name and the call does
  // nothing; after a copy to standard output or a failure it deletes the file. It has to come
  // before the throw.
  std::filesystem::remove(temporary, ignored);
  if (!ok) throw ToolError("cannot write " + target + ": " + error);
}

// The most the layers' pixels (and masks) may take together while they are
// composited: a file of many large layers fails with a message instead of
// taking the machine's memory.
constexpr uint64_t kMaxHeldBytes = uint64_t{4} << 30;

// What the layers shown would hold once delivered at `scale`: 4 bytes a
// pixel, 1 more with a mask.
uint64_t HeldBytes(const std::vector<StackLayer>& layers, const StackScale& scale) {
  uint64_t total = 0;
  for (const StackLayer& layer : layers) {
    // Hidden layers and groups add nothing to the total. Only the layer's own visibility is looked
    // at, so a visible layer inside a hidden group still counts.
    if (!layer.visible || (layer.flags & kLayerGroup) != 0) continue;
    const ScaledBounds bounds = ScaledBoundsOf(layer, scale);
    // Negative sizes are raised to 0 before the conversion, since as unsigned numbers they would
    // become huge.
    const uint64_t pixels = uint64_t(std::max(bounds.width, 0)) * uint64_t(std::max(bounds.height, 0));
    // A layer of 4000 x 3000 pixels counts 48000000 bytes, or 60000000 with a mask.
    total += pixels * ((layer.flags & kLayerHasMask) != 0 ? 5 : 4);
  }
  return total;
}

// Notes go to the error stream, because standard output may be carrying the picture itself.
void Note(const FlattenOptions& options, const std::string& text) {
  if (!options.quiet) std::cerr << "xcf-import: note: " << text << "\n";
}

}  // namespace

OutputSize FlattenedSize(int32_t canvasWidth, int32_t canvasHeight, const FlattenOptions& options) {
  // An explicit size wins over a scale and is returned as given, without regard to the canvas
  // proportions.
  if (options.stretch) return *options.stretch;
  if (!options.scale) return {canvasWidth, canvasHeight};
  const double w = std::round(canvasWidth * *options.scale);
  const double h = std::round(canvasHeight * *options.scale);
  // Compared as doubles, before the casts below, which need values in range.
  if (w > std::numeric_limits<int32_t>::max() || h > std::numeric_limits<int32_t>::max()) {
    throw ToolError("the picture scaled by " + std::to_string(*options.scale) + " does not fit 32 bits");
  }
  return {std::max<int32_t>(1, static_cast<int32_t>(w)), std::max<int32_t>(1, static_cast<int32_t>(h))};
}

OutputSize OversampledSize(OutputSize size, int32_t canvasWidth, int32_t canvasHeight) {
  // Finds the largest factor from 4 down at which neither side passes the canvas and the area
  // stays within the compositor's limit. For a canvas of 4000 x 3000, a picture of 1000 x 750 gets
  // 4, while 1500 x 1125 gets 2, as 3 would need 4500 columns. Factor 1 is taken untested, so a
  // picture larger than the canvas keeps its size.
  int64_t factor = 4;
  // The side tests come first and hold both products to 32-bit canvas sides, so the 64-bit area
  // that follows cannot overflow.
  while (factor > 1 && (int64_t{size.width} * factor > canvasWidth || int64_t{size.height} * factor > canvasHeight ||
                        int64_t{size.width} * factor * int64_t{size.height} * factor >
                            int64_t(xcfcompositor::kMaxCanvasPixels))) {
    --factor;
  }
  return {static_cast<int32_t>(size.width * factor), static_cast<int32_t>(size.height * factor)};
}

OutputSize ThumbnailSize(int32_t canvasWidth, int32_t canvasHeight, int32_t size) {
  const int64_t longest = std::max(canvasWidth, canvasHeight);
  if (longest <= 0) return {1, 1};
  // A canvas that already fits is not enlarged.
  if (longest <= size) return {std::max(canvasWidth, 1), std::max(canvasHeight, 1)};
  const double factor = static_cast<double>(size) / static_cast<double>(longest);
  // One factor for both sides keeps the proportions: 3000 x 2000 for a size of 256 gives 256 x
  // 171. A side that rounds to 0 becomes 1, as with 4000 x 5, which gives 256 x 1.
  const auto side = [factor](int32_t v) { return std::max<int32_t>(1, static_cast<int32_t>(std::lround(v * factor))); };
  return {side(canvasWidth), side(canvasHeight)};
}

// Fills each layer from the plain facts first and then overwrites them from the extension where
// there is one. The layers keep the catalog's order. *extended and *effects tell the caller what
// the file's description offers, for its notes.
std::vector<StackLayer> StackOf(const Catalog& catalog, bool* extended, bool* effects) {
  *extended = catalog.document.has_value();
  *effects = catalog.document && (catalog.document->flags & kDocumentLayerEffects) != 0;
  std::vector<StackLayer> layers;
  for (const LayerFacts& facts : catalog.layers) {
    StackLayer layer;
    layer.colourObject = facts.colourObject;
    layer.transparencyObject = facts.transparencyObject;
    layer.name = facts.name;
    layer.left = facts.left;
    layer.top = facts.top;
    layer.width = facts.width;
    layer.height = facts.height;
    layer.visible = facts.visible != 0;
    // The plain facts give a percentage, clamped and turned into a fraction here. The extension's
    // opacity further down is copied without a division.
    layer.opacity = std::clamp(facts.opacityPercent, 0, 100) / 100.0;
    layer.mode = ModeFromBlendCode(facts.blendCode);
    const ObjectFacts* colour = ObjectAt(catalog, facts.colourObject);
    layer.readable = colour != nullptr && colour->role == ObjectRole::kLayerColour;
    // Visibility, mode and opacity are replaced. The group, mask, floating selection and space
    // fields come from here alone, so without the extension they keep the defaults of StackLayer.
    if (facts.extension) {
      const LayerExtension& x = *facts.extension;
      layer.flags = x.flags;
      layer.visible = (x.flags & kLayerVisible) != 0;
      layer.mode = static_cast<int>(x.mode);
      layer.opacity = x.opacity;
      layer.parentObject = x.parentObject;
      layer.maskObject = x.maskObject;
      layer.floatingTarget = x.floatingTarget;
      layer.floatingTargetKind = x.floatingTargetKind;
      layer.blendSpace = x.blendSpace;
      layer.compositeSpace = x.compositeSpace;
      layer.compositeMode = x.compositeMode;
    }
    layers.push_back(std::move(layer));
  }
  return layers;
}

// Averages by area. The weights are worked out once for each axis, then every output row gathers
// the input rows it covers, each already reduced to the output's columns. The same weights serve a
// reduction and an enlargement.
xcfcompositor::Picture AreaResampled(const xcfcompositor::Picture& picture, OutputSize size) {
  xcfcompositor::Picture out;
  // An empty picture in or an empty size gives an empty picture out, which RunFlatten reports as a
  // failed composition.
  if (size.width <= 0 || size.height <= 0 || picture.width == 0 || picture.height == 0) return out;
  out.width = static_cast<uint32_t>(size.width);
  out.height = static_cast<uint32_t>(size.height);
  // The weights of each output position over the input along one axis: input
  // i covers [i, i + 1), output o covers [o * in / out, (o + 1) * in / out).
  struct Span {
    uint32_t first = 0;
    std::vector<float> weights;
  };
  const auto spans = [](uint32_t in, uint32_t outCount) {
    std::vector<Span> result(outCount);
    // Input pixels to one output pixel. For 5 pixels reduced to 2 it is 2.5: output 0 takes pixels
    // 0, 1 and 2 with weights 0.4, 0.4 and 0.2, and output 1 takes pixels 2, 3 and 4 with 0.2, 0.4
    // and 0.4.
    const double step = static_cast<double>(in) / outCount;
    for (uint32_t o = 0; o < outCount; ++o) {
      const double from = o * step;
      const double to = std::min<double>(in, (o + 1) * step);
      Span& span = result[o];
      // Rounding in the product could reach the end of the input, so the first pixel is held to
      // the last valid index.
      span.first = std::min<uint32_t>(static_cast<uint32_t>(std::floor(from)), in - 1);
      for (uint32_t i = span.first; i < in && i < to; ++i) {
        // The length of the overlap between pixel i and the output's range; divided by the step,
        // the weights of a span add up to 1.
        const double w = std::min<double>(to, i + 1) - std::max<double>(from, i);
        span.weights.push_back(static_cast<float>(w / step));
      }
      if (span.weights.empty()) span.weights.push_back(1.0f);  // upscaling far: the pixel under it
    }
    return result;
  };
  const std::vector<Span> columns = spans(picture.width, out.width);
  const std::vector<Span> rows = spans(picture.height, out.height);
  // Premultiplied, one input row at a time into the output's columns.
  std::vector<float> line(size_t{out.width} * 4);
  std::vector<float> sum(size_t{out.width} * 4);
  out.rgba.resize(size_t{out.width} * out.height * 4);
  for (uint32_t oy = 0; oy < out.height; ++oy) {
    // The sums belong to one output row and must start again from zero, while the buffer itself is
    // reused.
    std::fill(sum.begin(), sum.end(), 0.0f);
    const Span& row = rows[oy];
    for (size_t k = 0; k < row.weights.size(); ++k) {
      const uint8_t* in = &picture.rgba[(size_t{row.first} + k) * picture.width * 4];
      for (uint32_t ox = 0; ox < out.width; ++ox) {
        const Span& column = columns[ox];
        float acc[4] = {0, 0, 0, 0};
        for (size_t j = 0; j < column.weights.size(); ++j) {
          const uint8_t* p = in + (size_t{column.first} + j) * 4;
          // Colours are weighted by their alpha, so a transparent pixel lends no colour: opaque
          // red beside a fully transparent white, averaged evenly, stays pure red with alpha
          // 127.5, stored as 128.
          const float a = p[3] * column.weights[j];
          acc[0] += p[0] * a;
          acc[1] += p[1] * a;
          acc[2] += p[2] * a;
          acc[3] += a;
        }
        for (int c = 0; c < 4; ++c) line[size_t{ox} * 4 + c] = acc[c];
      }
      for (size_t i = 0; i < sum.size(); ++i) sum[i] += line[i] * row.weights[k];
    }
    uint8_t* dst = &out.rgba[size_t{oy} * out.width * 4];
    for (uint32_t ox = 0; ox < out.width; ++ox) {
      const float* s = &sum[size_t{ox} * 4];
      const float alpha = s[3];
      for (int c = 0; c < 3; ++c) {
        // Divides the alpha out again, as the result holds straight colour. Where nothing was
        // covered the colour is set to 0 instead of dividing by zero.
        const float v = alpha > 0 ? s[c] / alpha : 0.0f;
        dst[ox * 4 + c] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      }
      dst[ox * 4 + 3] = static_cast<uint8_t>(std::clamp(std::lround(alpha), 0L, 255L));
    }
  }
  return out;
}

// Accepts the names in the table, #RRGGBB and #RGB, in capitals or small letters. Anything else,
// an empty text included, gives nullopt.
std::optional<std::array<uint8_t, 3>> ParseColour(const std::string& text) {
  std::string name;
  // The character is read as unsigned because tolower is undefined for negative values. Lowering
  // the text here also lets the hex conversion below handle just a to f.
  for (unsigned char c : text) name += static_cast<char>(std::tolower(c));
  static const std::map<std::string, std::array<uint8_t, 3>> kNames = {
      {"white", {255, 255, 255}}, {"black", {0, 0, 0}},     {"grey", {128, 128, 128}}, {"gray", {128, 128, 128}},
      {"red", {255, 0, 0}},       {"green", {0, 128, 0}},   {"blue", {0, 0, 255}},     {"yellow", {255, 255, 0}},
      {"cyan", {0, 255, 255}},    {"magenta", {255, 0, 255}}};
  const auto found = kNames.find(name);
  if (found != kNames.end()) return found->second;
  if (name.empty() || name[0] != '#') return std::nullopt;
  const std::string digits = name.substr(1);
  // True for no digits as well, so a lone "#" passes here and is turned down by the length tests.
  if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c) != 0; })) {
    return std::nullopt;
  }
  const auto hex = [](char c) { return static_cast<uint8_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10); };
  if (digits.size() == 6) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(hex(digits[0]) * 16 + hex(digits[1])),
                                  static_cast<uint8_t>(hex(digits[2]) * 16 + hex(digits[3])),
                                  static_cast<uint8_t>(hex(digits[4]) * 16 + hex(digits[5]))};
  }
  if (digits.size() == 3) {
    // Multiplying by 17 doubles the digit: 8 becomes 0x88, which is 136, and f becomes 255.
    return std::array<uint8_t, 3>{static_cast<uint8_t>(hex(digits[0]) * 17), static_cast<uint8_t>(hex(digits[1]) * 17),
                                  static_cast<uint8_t>(hex(digits[2]) * 17)};
  }
  return std::nullopt;
}

// Chooses between two ways before any pixels are fetched: composite at full size and average down
// if a smaller picture is wanted, or have the filter stretch each layer to its share. The memory
// limit is checked for both, from the layers' sizes alone.
void RunFlatten(HostSession& session, const Catalog& catalog, const FlattenOptions& options, Progress& progress) {
  // Checked first, as the scale and resolution further down are divided by the canvas sides.
  if (catalog.width <= 0 || catalog.height <= 0) {
    throw ToolError("the image is empty (" + std::to_string(catalog.width) + " x " + std::to_string(catalog.height) +
                    " pixels)");
  }
  bool extended = false;
  bool effects = false;
  std::vector<StackLayer> layers = StackOf(catalog, &extended, &effects);
  if (!extended) {
    Note(options, "without the filter's extended description, groups and layer masks cannot be shown "
                  "(every layer is drawn as a plain layer, in its nearest legacy mode)");
  }
  if (effects) Note(options, "the file has GIMP 3 layer effects, which are not applied");

  const OutputSize size = FlattenedSize(catalog.width, catalog.height, options);
  const bool smaller = size.width != catalog.width || size.height != catalog.height;
  const uint64_t canvasPixels = uint64_t(catalog.width) * uint64_t(catalog.height);
  bool stretched = smaller && options.sampling == Sampling::kStretchEachLayer;
  if (!stretched) {
    // Cropped in a copy, because the full-size way may still be given up below, and the stretched
    // way goes on with the uncropped layers.
    std::vector<StackLayer> cropped = layers;
    CropToCanvas(&cropped, catalog.width, catalog.height);
    const uint64_t held = HeldBytes(cropped, {});
    if (canvasPixels <= xcfcompositor::kMaxCanvasPixels && held <= kMaxHeldBytes) {
      layers = std::move(cropped);
    } else if (!smaller || uint64_t(size.width) * uint64_t(size.height) > xcfcompositor::kMaxCanvasPixels) {
      // Reached when there is no smaller picture to fall back on, or when even the one asked for
      // exceeds the compositor's limit. Shifting by 20 bits turns bytes into MiB.
      throw ToolError("the image is too large to flatten at full size (" + std::to_string(catalog.width) + " x " +
                      std::to_string(catalog.height) + " pixels, " + std::to_string(held >> 20) +
                      " MiB of layers on it): ask for a smaller picture with --scale");
    } else {
      Note(options, "the image is too large to composite at full size: each layer is stretched to its share of the picture");
      stretched = true;
    }
  }
  // Stretched layers are composited at up to 4 times the picture's size and
  // then averaged down: the filter's nearest-neighbour stretch alone aliases
  // fine detail (measured on the bench file's grain, the README says how much).
  const OutputSize working = stretched ? OversampledSize(size, catalog.width, catalog.height) : size;
  StackScale scale;
  if (stretched) {
    // The scale leads to the working size, not to the final one: a canvas of 4000 x 3000 for a
    // picture of 1500 x 1125 is worked at 3000 x 2250, a scale of 0.75. The axes have a factor
    // each, as the picture may be stretched unevenly.
    scale = {double(working.width) / catalog.width, double(working.height) / catalog.height};
    const uint64_t held = HeldBytes(layers, scale);
    if (held > kMaxHeldBytes) {
      throw ToolError("the layers stretched to the picture's share would need " + std::to_string(held >> 20) +
                      " MiB: ask for a smaller picture");
    }
  }
  // The two functions below hold a reference to this object, so it must live until BuildLayerTree
  // has fetched its pixels through them.
  LayerSource source(session, catalog, scale, stretched, progress);
  StackPixels pixels;
  pixels.layer = [&source](const StackLayer& layer) { return source.Layer(layer); };
  pixels.mask = [&source](const StackLayer& layer) { return source.Mask(layer); };
  StackReport report;
  const std::vector<xcfcompositor::Layer> tree = BuildLayerTree(layers, pixels, scale, &report);
  if (report.unreadableLayers > 0) {
    Note(options, std::to_string(report.unreadableLayers) + " layer(s) the filter cannot read are left out");
  }
  if (report.unreadableMasks > 0) {
    Note(options, std::to_string(report.unreadableMasks) + " layer mask(s) the filter cannot read are left out");
  }
  if (report.floatingNotShown) {
    Note(options, "the floating selection is not drawn: it floats over a channel, or over a layer or mask not shown");
  }

  xcfcompositor::RenderOptions renderOptions;
  renderOptions.background = options.background;
  progress.Begin("compositing");
  xcfcompositor::Picture rendered =
      stretched ? xcfcompositor::Render(uint32_t(working.width), uint32_t(working.height), tree, renderOptions)
                : xcfcompositor::Render(uint32_t(catalog.width), uint32_t(catalog.height), tree, renderOptions);
  // Skipped when the sizes already agree. A result of 0 x 0 comes back empty from AreaResampled
  // and is caught by the test below.
  if (rendered.width != uint32_t(size.width) || rendered.height != uint32_t(size.height)) {
    rendered = AreaResampled(rendered, size);
  }
  progress.End();
  if (rendered.rgba.empty()) throw ToolError("the layers could not be composited");

  Picture picture;
  picture.width = static_cast<int32_t>(rendered.width);
  picture.height = static_cast<int32_t>(rendered.height);
  picture.layout = PictureLayout::kRgba;
  picture.pixels = std::move(rendered.rgba);
  // Uses the final size and not the working size, with a ratio for each axis, since a stretch may
  // change width and height differently.
  picture.xPixelsPerMetre = PixelsPerMetre(catalog.xResolution, double(size.width) / catalog.width);
  picture.yPixelsPerMetre = PixelsPerMetre(catalog.yResolution, double(size.height) / catalog.height);
  WriteFlattened(options, picture, progress);
}

}  // namespace xcfimport
