// SPDX-License-Identifier: MIT
// The file behind a block: the host's own, or, when the host's file is
// compressed (gzip, bzip2 or xz: .xcf.gz, .xcf.bz2, .xcf.xz), the XCF file
// decompressed from it into memory at the parse, which the model keeps until
// the release. Every host gets this; a host that hands over an uncompressed
// file sees the same calls as before.
#pragma once

#include "filter/filter_params.h"
#include "xcf/compressed_input.h"
#include "xcf/source.h"
#include "xcf/status.h"

namespace xcf {

// Parses the host's file into the zero-filled model on the block, its stream
// sized by the block's width and depth as they stand. The stream opens over
// the host's file as always; when its first buffered bytes announce a
// compressed file, the host's file is read again from its start, decompressed
// (at most limits.maxDecompressedBytes) into the model, and the XCF inside is
// parsed from there (the copy is freed again when that parse fails). A
// stream that failed on the way is reported to the host as a short read.
// Returns the parse's status, or the decompression's: kNoMemory (memory not
// to be had, or more than the limit), kShortRead (the compressed file ends
// early), kNotXcf (damaged compressed data; a compressed file inside is not
// decompressed again, and is no XCF file either).
Status ParseHostFile(FilterParams* params, const DecompressLimits& limits);

// The file every read after the parse goes through: the host's, or the
// model's decompressed file read through `memory`, which this places at its
// start. `memory` must outlive the reads; each request gets its own.
Source FileSource(FilterParams* params, MemorySource* memory);

}  // namespace xcf
