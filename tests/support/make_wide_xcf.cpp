// SPDX-License-Identifier: MIT
// Writes an XCF file whose objects are wide enough for their bands to be
// decoded ahead by worker threads: an RGBA and an RGB layer of 3000 x 256
// pattern pixels and a channel, RLE-encoded. scripts/windows-test.sh imports
// it on both sides, so that the Windows build's threads are compared too.
//   make_wide_xcf OUT
#include <cstdio>
#include <string>

#include "tests/support/xcf_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_wide_xcf OUT\n");
    return 2;
  }
  const uint32_t width = 3000, height = 256;
  XcfSpec fixture;
  fixture.width = width;
  fixture.height = height;
  fixture.properties = {CompressionProp(1)};
  fixture.layers.push_back(MakeLayer(width, height, 1, PatternPixels(width, height, 4, 3), Encoding::kRle, "rgba"));
  fixture.layers.push_back(MakeLayer(width, height, 0, PatternPixels(width, height, 3, 4), Encoding::kRle, "rgb"));
  fixture.channels.push_back(MakeChannel(width, height, PatternPixels(width, height, 1, 5), Encoding::kRle));
  const Bytes file = BuildXcf(fixture);
  FILE* out = fopen(argv[1], "wb");
  if (out == nullptr || fwrite(file.data(), 1, file.size(), out) != file.size() || fclose(out) != 0) {
    fprintf(stderr, "make_wide_xcf: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
