// SPDX-License-Identifier: MIT
// PNG through libpng: grey, RGB, RGBA and palette pictures, 8 bits per
// sample, with the image's resolution (pHYs) when it is known.
#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "tools/image_writer.h"

namespace xcfimport {

namespace {

int ColourType(PictureLayout layout) {
  switch (layout) {
    case PictureLayout::kGrey: return PNG_COLOR_TYPE_GRAY;
    case PictureLayout::kRgb: return PNG_COLOR_TYPE_RGB;
    case PictureLayout::kRgba: return PNG_COLOR_TYPE_RGBA;
    case PictureLayout::kPalette: return PNG_COLOR_TYPE_PALETTE;
  }
  return PNG_COLOR_TYPE_GRAY;
}

// Zero-filled, so an empty text after a failed EncodePng means libpng gave no message and Write
// falls back on errno.
struct PngErrorText {
  char text[256] = {};
};

// libpng requires its error handler not to return. The message is cut to 255 characters, then the
// jump lands at the setjmp in EncodePng, which cleans up and returns false.
void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngErrorText*>(png_get_error_ptr(png));
  snprintf(error->text, sizeof error->text, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Everything that touches libpng's longjmp lives in this one frame, which holds
// no C++ objects with destructors.
void ChooseCompression(png_structp png, PngCompression compression) {
  if (compression.fast) {
    // Measured on a 6000 x 4000 photograph: 1.5 s and 50.8 MB where libpng's
    // default takes 10.5 s for 49.2 MB; flat pictures grow more but stay small.
    png_set_compression_strategy(png, Z_RLE);
    // Level 1 goes with run-length matching and just two candidate filters per row, so little time
    // is spent searching. The level in compression is ignored on this path.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
    return;
  }
  png_set_compression_level(png, compression.level);
  // Level 0 stores the data uncompressed, so filtering could not make it any smaller.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, compression.level == 0 ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
}

// Needs a palette picture to have at most 256 entries, which Write checks first. The file stays
// open on success and on failure; the caller closes it.
bool EncodePng(FILE* file, const Picture& picture, PngCompression compression, const WriteProgress& progress,
               PngErrorText* error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
  if (png == nullptr) {
    snprintf(error->text, sizeof error->text, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Any libpng error below comes back here as a nonzero setjmp. Neither png nor info changes
  // between this point and such a jump, so both are still valid to destroy.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  ChooseCompression(png, compression);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
               ColourType(picture.layout), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (picture.layout == PictureLayout::kPalette) {
    png_color entries[256];
    const int count = static_cast<int>(picture.paletteRgb.size() / 3);
    for (int i = 0; i < count; ++i) {
      entries[i].red = picture.paletteRgb[3 * i];
      entries[i].green = picture.paletteRgb[3 * i + 1];
      entries[i].blue = picture.paletteRgb[3 * i + 2];
    }
    png_set_PLTE(png, info, entries, count);
  }
  // Like the palette, the resolution has to be set before png_write_info, which writes the chunks
  // that precede the pixels.
  if (picture.xPixelsPerMetre > 0 && picture.yPixelsPerMetre > 0) {
    png_set_pHYs(png, info, static_cast<png_uint_32>(picture.xPixelsPerMetre),
                 static_cast<png_uint_32>(picture.yPixelsPerMetre), PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  const size_t stride = static_cast<size_t>(picture.width) * static_cast<size_t>(BytesPerPixel(picture.layout));
  for (int32_t y = 0; y < picture.height; ++y) {
    png_write_row(png, picture.pixels.data() + static_cast<size_t>(y) * stride);
    // Reports every 64 rows and at the last one: 200 rows give 32, 64, 96 and 100. The 64-bit
    // product keeps very tall pictures from overflowing.
    if (progress && (y % 64 == 63 || y + 1 == picture.height)) {
      progress(static_cast<int32_t>(int64_t{y + 1} * 100 / picture.height));
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

class PngWriter final : public ImageWriter {
 public:
  explicit PngWriter(PngCompression compression) : compression_(compression) {}
  const char* Extension() const override { return ".png"; }

  bool Write(const std::filesystem::path& path, const Picture& picture, std::string* error,
             const WriteProgress& progress) const override {
    // Checked before the file is opened, so a refused palette leaves an existing file untouched.
    // The upper limit also keeps the entries array in EncodePng within bounds.
    if (picture.layout == PictureLayout::kPalette &&
        (picture.paletteRgb.empty() || picture.paletteRgb.size() > 3 * 256)) {
      *error = "a palette of " + std::to_string(picture.paletteRgb.size() / 3) + " colours";
      return false;
    }
    errno = 0;
    FILE* file = OpenForWriting(path);
    if (file == nullptr) {
      *error = strerror(errno);
      return false;
    }
    PngErrorText pngError;
    bool ok = EncodePng(file, picture, compression_, progress, &pngError);
    // Saved before fclose, which may change errno.
    const int reason = errno;
    // Buffered bytes may reach the disk only here, so a failed close fails the write. fclose comes
    // first in the condition so that it runs even after an encoding error, whose message is then
    // kept.
    if (fclose(file) != 0 && ok) {
      ok = false;
      snprintf(pngError.text, sizeof pngError.text, "%s", strerror(errno));
    }
    if (!ok) *error = pngError.text[0] != 0 ? pngError.text : strerror(reason);
    return ok;
  }

 private:
  PngCompression compression_;
};

}  // namespace

std::unique_ptr<ImageWriter> MakePngWriter(PngCompression compression) {
  return std::make_unique<PngWriter>(compression);
}

}  // namespace xcfimport
