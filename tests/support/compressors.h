// SPDX-License-Identifier: MIT
// Compressed copies of a file as the command-line tools write them (gzip,
// bzip2, xz), made in memory with the libraries, for the tests of compressed
// input. Plain C++ over zlib, libbz2 and liblzma: it includes none of the
// filter's headers, so a host compiled without them (tests/host) uses it too.
#pragma once

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace xcf_test {

using Packed = std::vector<uint8_t>;

enum class Packer { kGzip, kBzip2, kXz };
constexpr Packer kPackers[] = {Packer::kGzip, Packer::kBzip2, Packer::kXz};

inline const char* PackerName(Packer packer) {
  switch (packer) {
    case Packer::kGzip:
      return "gzip";
    case Packer::kBzip2:
      return "bzip2";
    case Packer::kXz:
      return "xz";
  }
  return "?";
}

// An empty result means the library failed.
inline Packed GzipOf(const std::vector<uint8_t>& in, int level = 6) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  Packed out(deflateBound(&z, static_cast<uLong>(in.size())) + 64);
  z.next_in = const_cast<uint8_t*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(status == Z_STREAM_END ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

inline Packed Bzip2Of(const std::vector<uint8_t>& in, int blockSize = 9) {
  Packed out(in.size() + in.size() / 100 + 600);
  unsigned int size = static_cast<unsigned int>(out.size());
  char nothing = 0;  // libbz2 refuses a null source, even for no bytes
  char* source = in.empty() ? &nothing : reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
  const int status = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size, source,
                                              static_cast<unsigned int>(in.size()), blockSize, 0, 0);
  out.resize(status == BZ_OK ? size : 0);
  return out;
}

inline Packed XzOf(const std::vector<uint8_t>& in, uint32_t preset = 6) {
  Packed out(lzma_stream_buffer_bound(in.size()));
  size_t size = 0;
  const lzma_ret status =
      lzma_easy_buffer_encode(preset, LZMA_CHECK_CRC64, nullptr, in.data(), in.size(), out.data(), &size, out.size());
  out.resize(status == LZMA_OK ? size : 0);
  return out;
}

inline Packed Pack(Packer packer, const std::vector<uint8_t>& in) {
  switch (packer) {
    case Packer::kGzip:
      return GzipOf(in);
    case Packer::kBzip2:
      return Bzip2Of(in);
    case Packer::kXz:
      return XzOf(in);
  }
  return {};
}

// A decompression bomb: `copies` members (gzip) or streams (bzip2, xz) of
// `zeros` zero bytes each, one after another, which the tools decompress to
// copies x zeros bytes. Only one member is ever compressed.
inline Packed ZerosBomb(Packer packer, size_t zeros, size_t copies) {
  const Packed member = Pack(packer, std::vector<uint8_t>(zeros, 0));
  Packed out;
  out.reserve(member.size() * copies);
  for (size_t i = 0; i < copies; ++i) out.insert(out.end(), member.begin(), member.end());
  return out;
}

}  // namespace xcf_test
