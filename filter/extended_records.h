// SPDX-License-Identifier: MIT
// The records of the extended description: the layer and document records
// grown by an extension each, and the record of a mask object. Little-endian,
// fixed-size, every byte written (the layouts are in docs/host-guide.md).
#pragma once

#include <cstddef>
#include <cstdint>

#include "xcf/model.h"
#include "xcffilter/xcffilter.h"

namespace xcf {

// Today's records, which the extensions follow, and the extensions: sizes and
// versions as the public header defines them.
constexpr size_t kLayerRecordSize = XCF_LAYER_INFO_SIZE;
constexpr size_t kDocumentRecordSize = XCF_DOCUMENT_INFO_SIZE;

constexpr uint32_t kLayerExtensionVersion = XCF_LAYER_EXTENSION_VERSION;
constexpr size_t kLayerExtensionSize = XCF_LAYER_EXTENSION_SIZE;
constexpr uint32_t kDocumentExtensionVersion = XCF_DOCUMENT_EXTENSION_VERSION;
constexpr size_t kDocumentExtensionSize = XCF_DOCUMENT_EXTENSION_SIZE;
constexpr uint32_t kMaskRecordVersion = XCF_MASK_INFO_VERSION;
constexpr size_t kMaskRecordSize = XCF_MASK_INFO_SIZE;

// Grows today's record at `record` (its 332 or 48 bytes already written) into
// the extended one: the size words count the whole, the extension follows.
// `record` holds kLayerRecordSize + kLayerExtensionSize bytes, or
// kDocumentRecordSize + kDocumentExtensionSize.
void ExtendLayerRecord(uint8_t* record, const XcfImage& image, int32_t layerIndex);
void ExtendDocumentRecord(uint8_t* record, const XcfImage& image);

// The kMaskRecordSize bytes of mask `maskIndex`'s record.
void PutMaskRecord(uint8_t* record, const XcfImage& image, int32_t maskIndex);

}  // namespace xcf
