// SPDX-License-Identifier: MIT
#include "tools/stack.h"

#include "tools/compositor/colour.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace xcfimport {

namespace {

using xcfcompositor::Layer;

constexpr int kNormalMode = 28;

// An opacity as the compositor takes it: 0 to 1, and whole for one that is no number.
double UsableOpacity(double opacity) { return std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0; }

int32_t Rounded(double value) {
  const double r = std::round(value);
  if (r > INT32_MAX) return INT32_MAX;
  if (r < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(r);
}

class TreeBuilder {
 public:
  TreeBuilder(const std::vector<StackLayer>& layers, const StackPixels& pixels, const StackScale& scale,
              StackReport* report)
      : layers_(layers), pixels_(pixels), scale_(scale), report_(report) {
    for (size_t i = 0; i < layers_.size(); ++i) {
      const StackLayer& layer = layers_[i];
      if (layer.colourObject > 0 && (layer.flags & kLayerGroup) != 0) groups_.insert(layer.colourObject);
    }
    for (size_t i = 0; i < layers_.size(); ++i) {
      const StackLayer& layer = layers_[i];
      if ((layer.flags & kLayerFloating) != 0) {
        if (!layer.visible || !layer.readable) continue;
        // Over a channel or a mask it changes no layer's pixels as GIMP
        // merges them; over nothing found it shows nothing.
        if (layer.floatingTargetKind == kFloatsOverLayer && layer.floatingTarget > 0) {
          floatingOver_[layer.floatingTarget] = i;
        } else if (layer.floatingTargetKind == kFloatsOverMask && layer.floatingTarget > 0) {
          floatingOverMask_[layer.floatingTarget] = i;
        } else if (report_) {
          report_->floatingNotShown = true;
        }
        continue;
      }
      // A parent that is no group of this stack (or is the layer itself) puts
      // the layer at the top, as the filter does with a path it cannot resolve.
      const bool known = groups_.count(layer.parentObject) != 0 && layer.parentObject != layer.colourObject;
      children_[known ? layer.parentObject : 0].push_back(i);
    }
  }

  std::vector<Layer> Build() {
    std::set<int32_t> open;
    std::vector<Layer> top = Children(0, &open);
    if (report_ && attached_ < floatingOver_.size() + floatingOverMask_.size()) report_->floatingNotShown = true;
    return top;
  }

 private:
  // A layer's pixels from the callback; none without one.
  std::vector<uint8_t> LayerPixels(const StackLayer& layer) const {
    return pixels_.layer ? pixels_.layer(layer) : std::vector<uint8_t>{};
  }

  // The children of a group (0: the top level), bottom first. `open` holds the
  // groups being built, so parents that form a loop cannot recurse without
  // end: a group met again inside itself is left out.
  std::vector<Layer> Children(int32_t parent, std::set<int32_t>* open) {
    std::vector<Layer> out;
    const auto found = children_.find(parent);
    if (found == children_.end()) return out;
    for (size_t index : found->second) {
      const StackLayer& layer = layers_[index];
      if (!layer.visible) continue;
      if (!layer.readable) {
        if (report_) ++report_->unreadableLayers;
        continue;
      }
      const bool group = (layer.flags & kLayerGroup) != 0;
      if (group && !open->insert(layer.colourObject).second) continue;
      Layer built = Make(layer);
      if (group) {
        built.children = Children(layer.colourObject, open);
        open->erase(layer.colourObject);
        if (report_) ++report_->groups;
      } else {
        built.rgba = LayerPixels(layer);
        if (built.rgba.empty()) continue;
        if (report_) ++report_->layersShown;
        AttachFloating(layer.colourObject, &built);
      }
      out.push_back(std::move(built));
    }
    return out;
  }

  Layer Make(const StackLayer& layer) {
    Layer built;
    const ScaledBounds bounds = ScaledBoundsOf(layer, scale_);
    built.left = bounds.left;
    built.top = bounds.top;
    built.width = static_cast<uint32_t>(bounds.width);
    built.height = static_cast<uint32_t>(bounds.height);
    built.opacity = UsableOpacity(layer.opacity);
    built.isGroup = (layer.flags & kLayerGroup) != 0;
    built.mode = layer.mode;
    if (built.isGroup && (layer.flags & kLayerPassThrough) != 0) built.mode = xcfcompositor::kPassThroughMode;
    if (!built.isGroup && built.mode == xcfcompositor::kPassThroughMode) built.mode = kNormalMode;
    built.blendSpace = xcfcompositor::ColourSpaceFromXcf(layer.blendSpace);
    built.compositeSpace = xcfcompositor::ColourSpaceFromXcf(layer.compositeSpace);
    built.compositeMode = xcfcompositor::CompositeModeFromXcf(layer.compositeMode);
    if (report_ && (layer.flags & kLayerEffects) != 0) ++report_->layersWithEffects;
    AddMask(layer, &built);
    return built;
  }

  void AddMask(const StackLayer& layer, Layer* built) {
    if ((layer.flags & kLayerHasMask) == 0 || layer.maskObject <= 0) return;
    if ((layer.flags & kLayerMaskUnreadable) != 0) {
      if (report_) ++report_->unreadableMasks;
      return;
    }
    if ((layer.flags & kLayerMaskApplied) == 0) return;  // GIMP shows the layer as if it had none
    std::vector<uint8_t> mask = pixels_.mask ? pixels_.mask(layer) : std::vector<uint8_t>{};
    if (mask.empty()) {
      if (report_) ++report_->unreadableMasks;
      return;
    }
    FloatOntoMask(layer, &mask);
    built->mask = std::move(mask);
    built->applyMask = true;
    if (report_) ++report_->masksApplied;
  }

  // A floating selection over this layer's mask changes the mask where it
  // lies: its grey, by its alpha and opacity, over the mask's coverage (both
  // linear, as GIMP mixes them), the result given back as painted.
  void FloatOntoMask(const StackLayer& layer, std::vector<uint8_t>* mask) {
    const auto found = floatingOverMask_.find(layer.maskObject);
    if (found == floatingOverMask_.end()) return;
    const StackLayer& floating = layers_[found->second];
    const std::vector<uint8_t> rgba = LayerPixels(floating);
    const ScaledBounds to = ScaledBoundsOf(layer, scale_);
    const ScaledBounds from = ScaledBoundsOf(floating, scale_);
    if (rgba.size() != size_t(from.width) * size_t(from.height) * 4 ||
        mask->size() != size_t(to.width) * size_t(to.height)) {
      return;
    }
    ++attached_;
    if (report_) report_->floatingShown = true;
    const double opacity = UsableOpacity(floating.opacity);
    for (int32_t y = 0; y < from.height; ++y) {
      const int64_t my = int64_t{from.top} + y - to.top;
      if (my < 0 || my >= to.height) continue;
      for (int32_t x = 0; x < from.width; ++x) {
        const int64_t mx = int64_t{from.left} + x - to.left;
        if (mx < 0 || mx >= to.width) continue;
        const uint8_t* p = &rgba[(size_t(y) * size_t(from.width) + size_t(x)) * 4];
        uint8_t& m = (*mask)[size_t(my) * size_t(to.width) + size_t(mx)];
        const float a = static_cast<float>(p[3] / 255.0 * opacity);
        const float below = xcfcompositor::SrgbToLinear(m / 255.0f);
        const float grey = xcfcompositor::SrgbToLinear(p[0] / 255.0f);
        const float mixed = xcfcompositor::LinearToSrgb(below + (grey - below) * a);
        m = static_cast<uint8_t>(std::clamp(std::lround(mixed * 255.0f), 0L, 255L));
      }
    }
  }

  // The floating selection over this layer, composited onto its pixels.
  void AttachFloating(int32_t colourObject, Layer* target) {
    const auto found = floatingOver_.find(colourObject);
    if (found == floatingOver_.end()) return;
    const StackLayer& layer = layers_[found->second];
    Layer built = Make(layer);
    built.rgba = LayerPixels(layer);
    if (built.rgba.empty()) return;
    target->floating.assign(1, std::move(built));
    ++attached_;
    if (report_) report_->floatingShown = true;
  }

  const std::vector<StackLayer>& layers_;
  const StackPixels& pixels_;
  StackScale scale_;
  StackReport* report_;
  std::set<int32_t> groups_;
  std::map<int32_t, std::vector<size_t>> children_;
  std::map<int32_t, size_t> floatingOver_;  // target's colour object -> the floating layer
  std::map<int32_t, size_t> floatingOverMask_;  // target mask's object -> the floating layer
  size_t attached_ = 0;
};

}  // namespace

ScaledBounds ScaledBoundsOf(const StackLayer& layer, const StackScale& scale) {
  ScaledBounds out;
  if (scale.x == 1.0 && scale.y == 1.0) {
    if (layer.cropWidth == 0 || layer.cropHeight == 0) return {layer.left, layer.top, 1, 1};
    if (layer.cropWidth > 0 && layer.cropHeight > 0) {
      return {static_cast<int32_t>(int64_t{layer.left} + layer.cropLeft),
              static_cast<int32_t>(int64_t{layer.top} + layer.cropTop), layer.cropWidth, layer.cropHeight};
    }
    return {layer.left, layer.top, std::max(layer.width, 0), std::max(layer.height, 0)};
  }
  out.left = Rounded(layer.left * scale.x);
  out.top = Rounded(layer.top * scale.y);
  const int32_t right = Rounded((static_cast<double>(layer.left) + layer.width) * scale.x);
  const int32_t bottom = Rounded((static_cast<double>(layer.top) + layer.height) * scale.y);
  out.width = std::max(1, right - out.left);
  out.height = std::max(1, bottom - out.top);
  return out;
}

namespace {

// The span [from, from + count) of a layer's `size` pixels at `offset` that
// lies on [0, canvas): count 0 when none; at least 2 when the layer has 2.
void SpanOnCanvas(int32_t offset, int32_t size, int32_t canvas, int32_t* from, int32_t* count) {
  const int64_t first = std::max<int64_t>(0, -int64_t{offset});
  const int64_t last = std::min<int64_t>(size, int64_t{canvas} - offset);  // exclusive
  if (size <= 0 || last <= first) {
    *from = 0;
    *count = 0;
    return;
  }
  int64_t start = first;
  int64_t length = last - first;
  if (length < 2 && size >= 2) {
    length = 2;
    start = std::min<int64_t>(start, size - 2);
  }
  *from = static_cast<int32_t>(start);
  *count = static_cast<int32_t>(length);
}

}  // namespace

void CropToCanvas(std::vector<StackLayer>* layers, int32_t width, int32_t height) {
  for (StackLayer& layer : *layers) {
    SpanOnCanvas(layer.left, layer.width, width, &layer.cropLeft, &layer.cropWidth);
    SpanOnCanvas(layer.top, layer.height, height, &layer.cropTop, &layer.cropHeight);
    if (layer.cropWidth == 0 || layer.cropHeight == 0) layer.cropWidth = layer.cropHeight = 0;
  }
}

std::vector<Layer> BuildLayerTree(const std::vector<StackLayer>& layers, const StackPixels& pixels,
                                  const StackScale& scale, StackReport* report) {
  TreeBuilder builder(layers, pixels, scale, report);
  return builder.Build();
}

int ModeFromBlendCode(int32_t blendCode) {
  switch (blendCode) {
    case 32: return 1;   // dissolve
    case 27: return 2;   // behind
    case 9: return 3;    // multiply
    case 28: return 4;   // screen
    case 29: return 19;  // overlay: the file's legacy 5, which GIMP loads as soft light (legacy)
    case 24: return 6;   // difference
    case 7: return 7;    // addition
    case 8: return 8;    // subtract
    case 12: return 9;   // darken only
    case 11: return 10;  // lighten only
    case 15: return 11;  // hue
    case 16: return 12;  // saturation
    case 14: return 13;  // color
    case 10: return 15;  // divide
    default: return 0;   // normal (legacy)
  }
}

}  // namespace xcfimport
