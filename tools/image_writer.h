// SPDX-License-Identifier: MIT
// Writing pictures to files, behind one small interface so each platform can
// bring its own encoder: libpng (png_writer_libpng.cpp), netpbm PAM
// (pam_writer.cpp) and WIC on Windows (png_writer_wic.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace xcfimport {

enum class PictureLayout { kGrey, kRgb, kRgba, kPalette };

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  PictureLayout layout = PictureLayout::kGrey;
  // Tight rows, top line first: 1 (grey, palette index), 3 (R G B) or 4 (R G B A) bytes per pixel.
  std::vector<uint8_t> pixels;
  // kPalette: 1 to 256 entries of red, green, blue, covering every index used.
  std::vector<uint8_t> paletteRgb;
  // The image's resolution in pixels per metre; 0 when unknown (none is written).
  int32_t xPixelsPerMetre = 0;
  int32_t yPixelsPerMetre = 0;
};

// How hard the PNG encoder works. kFast (the default): zlib's run-length
// strategy with the Sub and Up row filters, several times faster than
// zlib's default for a few percent more bytes on photographs. kLevel: zlib
// level 0 to 9 with libpng's adaptive filters (6 is libpng's own default).
struct PngCompression {
  bool fast = true;
  int level = 6;  // when not fast
};

// Told the percent of the rows written so far.
using WriteProgress = std::function<void(int32_t percent)>;

int32_t BytesPerPixel(PictureLayout layout);

class ImageWriter {
 public:
  virtual ~ImageWriter() = default;
  virtual const char* Extension() const = 0;  // with its dot
  // Writes the whole picture to `path`. On failure returns false with *error
  // set to the reason; the caller removes what was written.
  virtual bool Write(const std::filesystem::path& path, const Picture& picture, std::string* error,
                     const WriteProgress& progress = {}) const = 0;
};

std::unique_ptr<ImageWriter> MakePngWriter(PngCompression compression = {});
std::unique_ptr<ImageWriter> MakePamWriter();

// fopen for writing in binary mode, wide paths on Windows.
FILE* OpenForWriting(const std::filesystem::path& path);

}  // namespace xcfimport
