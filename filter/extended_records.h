// The records of the extended description: the layer and document records
// grown by an extension each, and the record of a mask object. Little-endian,
// fixed-size, every byte written (the layouts are in docs/host-guide.md).
#pragma once

#include <cstddef>
#include <cstdint>

#include "xcf/model.h"

namespace xcf {

// Today's records, which the extensions follow.
constexpr size_t kLayerRecordSize = 332;
constexpr size_t kDocumentRecordSize = 48;

constexpr uint32_t kLayerExtensionVersion = 1;
constexpr size_t kLayerExtensionSize = 160;
constexpr uint32_t kDocumentExtensionVersion = 1;
constexpr size_t kDocumentExtensionSize = 64;
constexpr uint32_t kMaskRecordVersion = 1;
constexpr size_t kMaskRecordSize = 80;

// Grows today's record at `record` (its 332 or 48 bytes already written) into
// the extended one: the size words count the whole, the extension follows.
// `record` holds kLayerRecordSize + kLayerExtensionSize bytes, or
// kDocumentRecordSize + kDocumentExtensionSize.
void ExtendLayerRecord(uint8_t* record, const XcfImage& image, int32_t layerIndex);
void ExtendDocumentRecord(uint8_t* record, const XcfImage& image);

// The kMaskRecordSize bytes of mask `maskIndex`'s record.
void PutMaskRecord(uint8_t* record, const XcfImage& image, int32_t maskIndex);

}  // namespace xcf
