// SPDX-License-Identifier: MIT
#include "filter/host_file.h"

#include "filter/host_codes.h"
#include "filter/host_io.h"
#include "filter/teardown.h"
#include "xcf/parse.h"
#include "xcf/stream.h"

namespace xcf {

namespace {

Status StatusOfDecompression(DecompressResult result) {
  switch (result) {
    case DecompressResult::kOk:
      return Status::kOk;
    case DecompressResult::kNoMemory:
      return Status::kNoMemory;
    case DecompressResult::kTruncated:
      // As a cut XCF file whose structure ends early: the file is cut short.
      return Status::kShortRead;
    case DecompressResult::kCorrupt:
      break;
  }
  return Status::kNotXcf;
}

bool HoldsDecompressedFile(const XcfImage* image) { return image != nullptr && image->decompressed.chunks != nullptr; }

Source MemoryFileSource(MemorySource* memory) { return Source{memory, MemoryRead, MemorySeek}; }

Status ParseOpenedStream(FilterParams* params, XcfStream* stream) {
  const Status result = ReadXcfDocument(stream, DocumentOf(params));
  if (stream->failed) ReportStatus(params, Status::kShortRead);
  return result;
}

// The whole compressed file, read through the host from its start, into the
// model; then the XCF inside parsed from memory, with the host's stream size.
Status ParseDecompressed(FilterParams* params, Compression kind, const DecompressLimits& limits) {
  XcfImage* image = DocumentOf(params);
  const Source host = HostSource(params);
  host.seek(host.context, 0, 0);
  const DecompressResult decompressed = Decompress(kind, host.context, host.read, limits, &image->decompressed);
  if (decompressed != DecompressResult::kOk) return StatusOfDecompression(decompressed);
  MemorySource memory{&image->decompressed, 0};
  XcfStream stream;
  Status parsed = Open(&stream, MemoryFileSource(&memory), StreamCapacity(params->width, params->bitsPerPixel));
  if (parsed == Status::kOk) parsed = ParseOpenedStream(params, &stream);
  Close(&stream);
  // A failed parse is kept and every later request fails with it: nothing
  // reads the copy again.
  if (parsed != Status::kOk) FreeDecompressed(&image->decompressed);
  return parsed;
}

}  // namespace

Status ParseHostFile(FilterParams* params, const DecompressLimits& limits) {
  XcfStream stream;
  if (OpenHostStream(&stream, params) != Status::kOk) return Status::kNoMemory;
  StreamGuard guard{&stream};
  const Compression kind = DetectCompression(stream.buffer, stream.filled);
  if (kind == Compression::kNone) return ParseOpenedStream(params, &stream);
  Close(&stream);  // its buffer is not needed while the file decompresses
  return ParseDecompressed(params, kind, limits);
}

Source FileSource(FilterParams* params, MemorySource* memory) {
  XcfImage* image = DocumentOf(params);
  if (!HoldsDecompressedFile(image)) return HostSource(params);
  *memory = MemorySource{&image->decompressed, 0};
  return MemoryFileSource(memory);
}

}  // namespace xcf
