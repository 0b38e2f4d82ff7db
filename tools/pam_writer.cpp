// SPDX-License-Identifier: MIT
// Netpbm PAM: a text header, then the samples row by row from the top, one
// byte each (MAXVAL 255):
//
//   P7
//   WIDTH w
//   HEIGHT h
//   DEPTH d
//   MAXVAL 255
//   TUPLTYPE GRAYSCALE | RGB | RGB_ALPHA
//   ENDHDR
//
// PAM has no palette (palette pictures are written as RGB) and no resolution.
#include <cerrno>
#include <cstring>
#include <string>

#include "tools/image_writer.h"

namespace xcfimport {

namespace {

struct PamShape {
  int depth;
  const char* tupleType;
};

PamShape ShapeOf(PictureLayout layout) {
  switch (layout) {
    case PictureLayout::kGrey: return {1, "GRAYSCALE"};
    case PictureLayout::kRgba: return {4, "RGB_ALPHA"};
    case PictureLayout::kRgb:
    case PictureLayout::kPalette: return {3, "RGB"};
  }
  return {1, "GRAYSCALE"};
}

// One row of samples as written: palette indices become their colours.
const uint8_t* RowSamples(const Picture& picture, int32_t y, std::vector<uint8_t>* expanded) {
  const size_t width = static_cast<size_t>(picture.width);
  const size_t stride = width * static_cast<size_t>(BytesPerPixel(picture.layout));
  const uint8_t* row = picture.pixels.data() + static_cast<size_t>(y) * stride;
  if (picture.layout != PictureLayout::kPalette) return row;
  expanded->assign(3 * width, 0);
  for (size_t x = 0; x < width; ++x) {
    const size_t entry = 3 * size_t{row[x]};
    if (entry + 3 <= picture.paletteRgb.size()) memcpy(expanded->data() + 3 * x, &picture.paletteRgb[entry], 3);
  }
  return expanded->data();
}

class PamWriter final : public ImageWriter {
 public:
  const char* Extension() const override { return ".pam"; }

  bool Write(const std::filesystem::path& path, const Picture& picture, std::string* error,
             const WriteProgress& progress) const override {
    errno = 0;
    FILE* file = OpenForWriting(path);
    if (file == nullptr) {
      *error = strerror(errno);
      return false;
    }
    const PamShape shape = ShapeOf(picture.layout);
    const std::string header = "P7\nWIDTH " + std::to_string(picture.width) + "\nHEIGHT " +
                               std::to_string(picture.height) + "\nDEPTH " + std::to_string(shape.depth) +
                               "\nMAXVAL 255\nTUPLTYPE " + shape.tupleType + "\nENDHDR\n";
    bool ok = fwrite(header.data(), 1, header.size(), file) == header.size();
    std::vector<uint8_t> expanded;
    const size_t rowBytes = static_cast<size_t>(picture.width) * static_cast<size_t>(shape.depth);
    for (int32_t y = 0; ok && y < picture.height; ++y) {
      ok = fwrite(RowSamples(picture, y, &expanded), 1, rowBytes, file) == rowBytes;
      if (progress && (y % 64 == 63 || y + 1 == picture.height)) {
        progress(static_cast<int32_t>(int64_t{y + 1} * 100 / picture.height));
      }
    }
    int reason = errno;
    if (fclose(file) != 0 && ok) {
      ok = false;
      reason = errno;
    }
    if (!ok) *error = strerror(reason);
    return ok;
  }
};

}  // namespace

std::unique_ptr<ImageWriter> MakePamWriter() { return std::make_unique<PamWriter>(); }

}  // namespace xcfimport
