// SPDX-License-Identifier: MIT
#include "tools/image_writer.h"

namespace xcfimport {

// Gives the bytes per pixel for each layout and opens output files in binary mode, so that Windows
// does not change newline bytes in them.
int32_t BytesPerPixel(PictureLayout layout) {
  switch (layout) {
    case PictureLayout::kGrey: return 1;
    case PictureLayout::kRgb: return 3;
    case PictureLayout::kRgba: return 4;
    case PictureLayout::kPalette: return 1;
  }
  return 1;
}

FILE* OpenForWriting(const std::filesystem::path& path) {
#ifdef _WIN32
  return _wfopen(path.wstring().c_str(), L"wb");
#else
  return fopen(path.c_str(), "wb");
#endif
}

}  // namespace xcfimport
