// SPDX-License-Identifier: MIT
#include "tools/compositor/compositor.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <utility>

#include "tools/compositor/colour.h"

// libstdc++ built without a thread model (mingw-w64's win32 one before GCC 13)
// has no std::thread: there the work runs in the calling thread.
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define XCF_COMPOSITOR_THREADS 0
#else
#define XCF_COMPOSITOR_THREADS 1
#endif

namespace xcfcompositor {

namespace {

// Runs work(begin, end) over [0, count) in a few threads when the count is
// large, each on its own slice: every pixel operation here reads and writes
// only its own pixel. Without threads to be had, it runs in this one.
template <typename Work>
void InSlices(int64_t count, int64_t unitSize, const Work& work) {
  constexpr int64_t kMinUnitsPerSlice = 1 << 15;
  const int64_t hardware = std::max<int64_t>(1, std::thread::hardware_concurrency());
  const int64_t slices =
      std::clamp<int64_t>(count * unitSize / kMinUnitsPerSlice, 1, std::min<int64_t>(hardware, 8));
  if (!XCF_COMPOSITOR_THREADS || slices <= 1 || count < slices) {
    work(int64_t{0}, count);
    return;
  }
#if XCF_COMPOSITOR_THREADS
  std::vector<std::thread> threads;
  for (int64_t i = 1; i < slices; ++i) {
    const int64_t begin = count * i / slices;
    const int64_t end = count * (i + 1) / slices;
    try {
      threads.emplace_back([&work, begin, end] { work(begin, end); });
    } catch (const std::system_error&) {
      work(begin, end);
    }
  }
  work(int64_t{0}, count / slices);
  for (std::thread& thread : threads) thread.join();
#endif
}

// A rectangle of working pixels on the canvas, straight alpha, their colours
// in one space: the space of the last operation that made them, as in GIMP.
struct Buffer {
  int64_t left = 0;
  int64_t top = 0;
  int64_t width = 0;
  int64_t height = 0;
  ColourSpace space = ColourSpace::Perceptual;
  std::vector<Pixel> pixels;

  Buffer() = default;
  Buffer(int64_t l, int64_t t, int64_t w, int64_t h)
      : left(l), top(t), width(w), height(h), pixels(static_cast<size_t>(w * h), Pixel{0, 0, 0, 0}) {}

  void ConvertTo(ColourSpace to) {
    if (to == space) return;
    const ColourSpace from = space;
    Pixel* data = pixels.data();
    InSlices(static_cast<int64_t>(pixels.size()), 1, [&](int64_t begin, int64_t end) {
      for (int64_t i = begin; i < end; ++i) data[i] = ConvertPixel(data[i], from, to);
    });
    space = to;
  }

  bool Contains(int64_t x, int64_t y) const {
    return x >= left && y >= top && x < left + width && y < top + height;
  }
  Pixel& At(int64_t x, int64_t y) { return pixels[static_cast<size_t>((y - top) * width + (x - left))]; }
  const Pixel& At(int64_t x, int64_t y) const {
    return pixels[static_cast<size_t>((y - top) * width + (x - left))];
  }
};

struct Context {
  int64_t width;
  int64_t height;
  std::array<float, 256> toLinear;  // a non-linear byte's linear value
};

bool HasValidBuffers(const Layer& layer) {
  const uint64_t count = uint64_t{layer.width} * layer.height;
  if (!layer.isGroup && layer.rgba.size() != count * 4) return false;
  if (!layer.mask.empty() && layer.mask.size() != count) return false;
  return true;
}

// A layer's own pixels as working pixels, exactly as 8 bits give them:
// perceptual, or linear through the table (the same values a conversion
// gives). Only the part on the canvas: nothing outside it is ever shown.
Buffer LayerPixels(const Context& context, const Layer& layer, ColourSpace space = ColourSpace::Perceptual) {
  const int64_t left = std::max<int64_t>(layer.left, 0);
  const int64_t top = std::max<int64_t>(layer.top, 0);
  const int64_t right = std::min<int64_t>(int64_t{layer.left} + layer.width, context.width);
  const int64_t bottom = std::min<int64_t>(int64_t{layer.top} + layer.height, context.height);
  if (right <= left || bottom <= top) return Buffer(0, 0, 0, 0);

  Buffer buffer(left, top, right - left, bottom - top);
  const bool linear = space == ColourSpace::Linear;
  buffer.space = linear ? ColourSpace::Linear : ColourSpace::Perceptual;
  InSlices(bottom - top, right - left, [&](int64_t begin, int64_t end) {
    for (int64_t y = top + begin; y < top + end; ++y) {
      const uint8_t* source = layer.rgba.data() + (static_cast<size_t>(y - layer.top) * layer.width +
                                                   static_cast<size_t>(left - layer.left)) * 4;
      Pixel* p = &buffer.At(left, y);
      for (int64_t x = left; x < right; ++x, ++p, source += 4) {
        if (linear)
          *p = {context.toLinear[source[0]], context.toLinear[source[1]], context.toLinear[source[2]],
                source[3] / 255.0f};
        else
          *p = {source[0] / 255.0f, source[1] / 255.0f, source[2] / 255.0f, source[3] / 255.0f};
      }
    }
  });
  return buffer;
}

// A pseudo-random value in [0, 1) for a canvas position, for dissolve.
float Noise(int64_t x, int64_t y) {
  uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return static_cast<float>(h >> 40) / static_cast<float>(uint64_t{1} << 24);
}

// Whether a mode changes the backdrop where the layer has nothing.
bool ReachesOutsideLayer(const ResolvedMode& mode) {
  if (mode.kind == Kind::Replace) return true;
  if (mode.kind == Kind::Legacy || mode.kind == Kind::Dissolve || mode.kind == Kind::Behind ||
      mode.kind == Kind::AntiErase)
    return false;
  return mode.compositeMode == CompositeMode::ClipToLayer || mode.compositeMode == CompositeMode::Intersection;
}

// The mode a layer is composited with. The lowest visible layer of a stack has
// no backdrop: GIMP composites it as normal, whatever its mode (dissolve
// keeps its pattern). With nothing beneath, its colours pass unchanged: it is
// composited in the space its pixels are already in, as GIMP passes them on.
ResolvedMode ModeOf(const Layer& layer, bool lowest, ColourSpace sourceSpace) {
  if (lowest && layer.mode != 1) {
    ResolvedMode normal = ResolveMode(28, ColourSpace::Auto, ColourSpace::Auto, CompositeMode::Auto);
    normal.compositeSpace = normal.blendSpace = sourceSpace;
    return normal;
  }
  // Pass-through is a group's mode only: a plain layer with it is normal.
  const int mode = layer.mode == kPassThroughMode && !layer.isGroup ? 28 : layer.mode;
  return ResolveMode(mode, layer.blendSpace, layer.compositeSpace, layer.compositeMode);
}

// The layer's opacity times its mask at a canvas position. A mask's bytes are
// non-linear, as GIMP stores the channels of an 8-bit image; they cover by
// their linear value.
float Coverage(const Context& context, const Layer& layer, int64_t x, int64_t y) {
  float coverage = layer.opacity >= 0.0 ? static_cast<float>(std::min(layer.opacity, 1.0)) : 0.0f;  // NaN: 0
  if (!layer.mask.empty() && layer.applyMask) {
    const int64_t mx = x - layer.left;
    const int64_t my = y - layer.top;
    if (mx < 0 || my < 0 || mx >= int64_t{layer.width} || my >= int64_t{layer.height}) return 0.0f;
    coverage *= context.toLinear[layer.mask[static_cast<size_t>(my * layer.width + mx)]];
  }
  return coverage;
}

// Composites `source` (the layer's pixels, or its group's rendering) onto
// `target`, both moved to the mode's composite space first.
void CompositeOnto(const Context& context, Buffer& target, Buffer source, const Layer& layer,
                   const ResolvedMode& mode) {
  target.ConvertTo(mode.compositeSpace);
  source.ConvertTo(mode.compositeSpace);
  int64_t x0 = target.left, y0 = target.top;
  int64_t x1 = target.left + target.width, y1 = target.top + target.height;
  if (!ReachesOutsideLayer(mode)) {
    x0 = std::max(x0, source.left);
    y0 = std::max(y0, source.top);
    x1 = std::min(x1, source.left + source.width);
    y1 = std::min(y1, source.top + source.height);
  }
  if (x1 <= x0 || y1 <= y0) return;
  InSlices(y1 - y0, x1 - x0, [&](int64_t begin, int64_t end) {
    for (int64_t y = y0 + begin; y < y0 + end; ++y) {
      for (int64_t x = x0; x < x1; ++x) {
        const Pixel layerPixel = source.Contains(x, y) ? source.At(x, y) : Pixel{0, 0, 0, 0};
        Pixel& in = target.At(x, y);
        in = CompositePixel(mode, in, layerPixel, Coverage(context, layer, x, y), Noise(x, y));
      }
    }
  });
}

void RenderStack(const Context& context, const std::vector<Layer>& layers, Buffer& target, bool hasBackdrop, int depth);

uint8_t ToByte(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// Groups nest at most this deep; deeper ones are left out rather than
// exhausting memory.
constexpr int kMaxDepth = 32;

// A rectangle, right and bottom exclusive.
struct Extent {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  void Add(const Extent& other) {
    if (other.Empty()) return;
    if (Empty()) {
      *this = other;
      return;
    }
    left = std::min(left, other.left);
    top = std::min(top, other.top);
    right = std::max(right, other.right);
    bottom = std::max(bottom, other.bottom);
  }
};

// Where a layer can show: its own pixels and its floating selection, or for
// a group what its visible children cover (GIMP's group bounds, worked out
// rather than trusted).
Extent ExtentOf(const Layer& layer, int depth) {
  Extent extent;
  if (!layer.visible || depth > kMaxDepth) return extent;
  if (layer.isGroup) {
    for (const Layer& child : layer.children) extent.Add(ExtentOf(child, depth + 1));
    return extent;
  }
  extent = {layer.left, layer.top, int64_t{layer.left} + layer.width, int64_t{layer.top} + layer.height};
  for (const Layer& floating : layer.floating)
    extent.Add({floating.left, floating.top, int64_t{floating.left} + floating.width,
                int64_t{floating.top} + floating.height});
  return extent;
}

// A group's children rendered on their own, onto transparency, over what they
// cover of the canvas, and held as GIMP holds a group's projection in an 8-bit
// image: 8-bit non-linear.
Buffer RenderGroup(const Context& context, const Layer& group, int depth) {
  Extent extent = ExtentOf(group, depth);
  extent.left = std::max<int64_t>(extent.left, 0);
  extent.top = std::max<int64_t>(extent.top, 0);
  extent.right = std::min<int64_t>(extent.right, context.width);
  extent.bottom = std::min<int64_t>(extent.bottom, context.height);
  if (extent.Empty()) return Buffer(0, 0, 0, 0);
  Buffer buffer(extent.left, extent.top, extent.right - extent.left, extent.bottom - extent.top);
  RenderStack(context, group.children, buffer, false, depth + 1);
  buffer.ConvertTo(ColourSpace::Perceptual);
  Pixel* data = buffer.pixels.data();
  InSlices(static_cast<int64_t>(buffer.pixels.size()), 1, [data](int64_t begin, int64_t end) {
    for (Pixel* p = data + begin; p < data + end; ++p)
      *p = {ToByte(p->r) / 255.0f, ToByte(p->g) / 255.0f, ToByte(p->b) / 255.0f, ToByte(p->a) / 255.0f};
  });
  return buffer;
}

// A layer's pixels with its floating selection composited onto them. The
// selection is not cut to the layer: where it reaches past it, GIMP shows it
// over nothing of the layer, so the layer's pixels grow to cover both.
Buffer LayerWithFloating(const Context& context, const Layer& layer) {
  Buffer own = LayerPixels(context, layer);
  if (layer.floating.empty()) return own;
  int64_t left = layer.left, top = layer.top;
  int64_t right = int64_t{layer.left} + layer.width, bottom = int64_t{layer.top} + layer.height;
  for (const Layer& floating : layer.floating) {
    left = std::min<int64_t>(left, floating.left);
    top = std::min<int64_t>(top, floating.top);
    right = std::max<int64_t>(right, int64_t{floating.left} + floating.width);
    bottom = std::max<int64_t>(bottom, int64_t{floating.top} + floating.height);
  }
  // Kept to the canvas: nothing outside it is ever shown.
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, context.width);
  bottom = std::min<int64_t>(bottom, context.height);
  if (right <= left || bottom <= top) return own;
  Buffer buffer(left, top, right - left, bottom - top);
  for (int64_t y = buffer.top; y < bottom; ++y)
    for (int64_t x = buffer.left; x < right; ++x)
      if (own.Contains(x, y)) buffer.At(x, y) = own.At(x, y);
  for (const Layer& floating : layer.floating) {
    if (!floating.visible || floating.isGroup || !HasValidBuffers(floating)) continue;
    CompositeOnto(context, buffer, LayerPixels(context, floating), floating, ModeOf(floating, false, buffer.space));
  }
  return buffer;
}

void RenderStack(const Context& context, const std::vector<Layer>& layers, Buffer& target, bool hasBackdrop,
                 int depth) {
  if (depth > kMaxDepth) return;
  for (const Layer& layer : layers) {
    if (!layer.visible || !HasValidBuffers(layer)) continue;
    const bool lowest = !hasBackdrop;
    if (layer.isGroup && layer.mode == kPassThroughMode) {
      // The children go straight onto the backdrop; the group's opacity and
      // mask then choose between that and the backdrop as it was.
      Buffer result = target;
      RenderStack(context, layer.children, result, hasBackdrop, depth + 1);
      const ResolvedMode mode = ModeOf(layer, false, result.space);
      CompositeOnto(context, target, std::move(result), layer, mode);
    } else if (!layer.isGroup && layer.floating.empty() && !lowest) {
      const ResolvedMode mode = ModeOf(layer, false, ColourSpace::Perceptual);
      CompositeOnto(context, target, LayerPixels(context, layer, mode.compositeSpace), layer, mode);
    } else {
      Buffer source = layer.isGroup ? RenderGroup(context, layer, depth) : LayerWithFloating(context, layer);
      const ResolvedMode mode = ModeOf(layer, lowest, source.space);
      if (lowest) target.space = source.space;  // nothing there to convert
      CompositeOnto(context, target, std::move(source), layer, mode);
    }
    hasBackdrop = true;
  }
}

}  // namespace

Picture Render(uint32_t width, uint32_t height, const std::vector<Layer>& layers, const RenderOptions& options) {
  Picture picture;
  const uint64_t count = uint64_t{width} * height;
  if (count == 0 || count > kMaxCanvasPixels) return picture;

  Context context{width, height, {}};
  for (int i = 0; i < 256; ++i) context.toLinear[static_cast<size_t>(i)] = SrgbToLinear(static_cast<float>(i) / 255.0f);

  Buffer canvas(0, 0, width, height);
  RenderStack(context, layers, canvas, false, 0);

  if (options.background) {
    const auto& colour = *options.background;
    const ResolvedMode normal = ResolveMode(28, ColourSpace::Auto, ColourSpace::Auto, CompositeMode::Auto);
    canvas.ConvertTo(normal.compositeSpace);
    const Pixel backdrop{context.toLinear[colour[0]], context.toLinear[colour[1]], context.toLinear[colour[2]], 1.0f};
    for (Pixel& p : canvas.pixels) p = CompositePixel(normal, backdrop, p, 1.0f, 0.0f);
  }
  canvas.ConvertTo(ColourSpace::Perceptual);

  picture.width = width;
  picture.height = height;
  picture.rgba.resize(static_cast<size_t>(count) * 4);
  uint8_t* out = picture.rgba.data();
  const Pixel* pixels = canvas.pixels.data();
  InSlices(static_cast<int64_t>(count), 1, [out, pixels](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) {
      out[i * 4 + 0] = ToByte(pixels[i].r);
      out[i * 4 + 1] = ToByte(pixels[i].g);
      out[i * 4 + 2] = ToByte(pixels[i].b);
      out[i * 4 + 3] = ToByte(pixels[i].a);
    }
  });
  return picture;
}

}  // namespace xcfcompositor
