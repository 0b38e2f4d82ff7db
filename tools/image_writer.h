// Writing pictures to files, behind one small interface so each platform can
// bring its own encoder: libpng (png_writer_libpng.cpp), netpbm PAM
// (pam_writer.cpp), and later WIC on Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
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
};

int32_t BytesPerPixel(PictureLayout layout);

class ImageWriter {
 public:
  virtual ~ImageWriter() = default;
  virtual const char* Extension() const = 0;  // with its dot
  // Writes the whole picture to `path`. On failure returns false with *error
  // set to the reason; the caller removes what was written.
  virtual bool Write(const std::filesystem::path& path, const Picture& picture, std::string* error) const = 0;
};

std::unique_ptr<ImageWriter> MakePngWriter();
std::unique_ptr<ImageWriter> MakePamWriter();

// fopen for writing in binary mode, wide paths on Windows.
FILE* OpenForWriting(const std::filesystem::path& path);

}  // namespace xcfimport
