// SPDX-License-Identifier: MIT
// The parameter block as this host lays it out: 768 bytes whose fields sit at
// the byte offsets the filter reads and writes. Everything not named here is
// ours; the filter never touches it, so the first 8 bytes carry a pointer back
// to the session that owns the block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xcfimport {

struct HostRect {
  int32_t left;
  int32_t top;
  int32_t right;  // inclusive
  int32_t bottom; // inclusive
};

using SeekCallback = int32_t (*)(void* block, int32_t offset, int32_t origin);
using ReadCallback = int32_t (*)(void* block, void* dst, int32_t count);
using DeliverRowsCallback = uint8_t (*)(void* data, int32_t row, int32_t zero, int32_t rowCount, int32_t width,
                                        int32_t rowBytes, int32_t percent, uint64_t userData);
using StretchCallback = void (*)(const void* src, void* dst, int32_t srcCount, int32_t dstCount,
                                 uint16_t bitsPerElement);
using FilterEntryFunction = int32_t (*)(int32_t selector, void* block);

struct HostBlock {
  void* session;
  uint32_t flags;
  uint32_t capabilities;
  int32_t objectCount;
  int32_t objectNumber;
  uint8_t unused24[4];
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  int32_t storedBitsPerPixel;
  int32_t xResolution;  // thousandths of a pixel per metre
  int32_t yResolution;
  uint8_t unused52[4];
  uint32_t compression;
  uint8_t unused60[112];
  HostRect rect;
  uint8_t unused188[4];
  int32_t errorCode;
  uint8_t unused196[12];
  int32_t paletteCount;
  uint8_t unused212[4];
  const uint8_t* palette;  // paletteCount entries of blue, green, red
  uint8_t unused224[8];
  void* document;
  uint8_t unused240[112];
  uint32_t objectKind;
  int32_t maskCount;
  const uint8_t* masks;      // maskCount records of kMaskEntryBytes
  const uint8_t* infoBlock;  // a layer's or the document's information block
  uint8_t unused376[112];
  uint64_t userData;
  uint8_t unused496[168];
  StretchCallback stretch;
  uint8_t unused672[56];
  SeekCallback seek;
  uint8_t unused736[16];
  ReadCallback read;
  DeliverRowsCallback deliverRows;
};

static_assert(sizeof(void*) == 8, "the filter's block is laid out for 64-bit hosts");
static_assert(offsetof(HostBlock, flags) == 8);
static_assert(offsetof(HostBlock, capabilities) == 12);
static_assert(offsetof(HostBlock, objectCount) == 16);
static_assert(offsetof(HostBlock, objectNumber) == 20);
static_assert(offsetof(HostBlock, width) == 28);
static_assert(offsetof(HostBlock, height) == 32);
static_assert(offsetof(HostBlock, bitsPerPixel) == 36);
static_assert(offsetof(HostBlock, storedBitsPerPixel) == 40);
static_assert(offsetof(HostBlock, xResolution) == 44);
static_assert(offsetof(HostBlock, yResolution) == 48);
static_assert(offsetof(HostBlock, compression) == 56);
static_assert(offsetof(HostBlock, rect) == 172);
static_assert(offsetof(HostBlock, errorCode) == 192);
static_assert(offsetof(HostBlock, paletteCount) == 208);
static_assert(offsetof(HostBlock, palette) == 216);
static_assert(offsetof(HostBlock, document) == 232);
static_assert(offsetof(HostBlock, objectKind) == 352);
static_assert(offsetof(HostBlock, maskCount) == 356);
static_assert(offsetof(HostBlock, masks) == 360);
static_assert(offsetof(HostBlock, infoBlock) == 368);
static_assert(offsetof(HostBlock, userData) == 488);
static_assert(offsetof(HostBlock, stretch) == 664);
static_assert(offsetof(HostBlock, seek) == 728);
static_assert(offsetof(HostBlock, read) == 752);
static_assert(offsetof(HostBlock, deliverRows) == 760);
static_assert(sizeof(HostBlock) == 768);

// Selectors of FilterEntry.
constexpr int32_t kSelectDeliver = 1;
constexpr int32_t kSelectDescribe = 3;
constexpr int32_t kSelectRelease = 6;
// The extended description: as 1 and 3, with the layer masks as objects after
// every other and the records grown by an extension.
constexpr int32_t kSelectDeliverExtended = 101;
constexpr int32_t kSelectDescribeExtended = 103;

// Flag bit: a non-empty rect asks for the whole object stretched to its size.
constexpr uint32_t kFlagStretch = 0x800;

// The code a host stores in errorCode before it refuses a row.
constexpr int32_t kHostOwnCode = 14;

// Object kinds.
constexpr uint32_t kKindComposite = 1;
constexpr uint32_t kKindPlane = 2;  // a layer's transparency, or a channel
constexpr uint32_t kKindLayerColour = 8;

// Mask entries: object number (i32), type (u32: 4 transparency, 2 channel),
// then 42 UTF-16 units of name.
constexpr size_t kMaskEntryBytes = 92;
constexpr uint32_t kMaskTypeTransparency = 4;
constexpr uint32_t kMaskTypeChannel = 2;

// The layer information block ("fnio"), by byte offset.
constexpr size_t kLayerInfoBytes = 332;
constexpr size_t kInfoLeft = 16;
constexpr size_t kInfoTop = 20;     // the layer's top row counted from the image's bottom
constexpr size_t kInfoRight = 24;   // inclusive
constexpr size_t kInfoBottom = 28;  // bottom-up, inclusive
constexpr size_t kInfoOpacity = 52;
constexpr size_t kInfoBlend = 56;
constexpr size_t kInfoActive = 64;
constexpr size_t kInfoVisible = 68;
constexpr size_t kInfoNameBytes = 92;   // UTF-8, up to 40 bytes and a NUL
constexpr size_t kInfoNameUnits = 204;  // UTF-16, up to 40 units and a 0
constexpr size_t kInfoNameMax = 40;

// The document information block ("scod").
constexpr size_t kDocumentInfoBytes = 48;

// Under the extended description the layer block carries an extension at
// byte 332, the document block one at 48; a mask object's block is its own
// ("ksam"). Offsets from the start of each extension or block.
constexpr size_t kLayerExtensionBytes = 160;
constexpr size_t kLxFlags = 8;
constexpr size_t kLxMode = 12;
constexpr size_t kLxOpacity = 20;  // float, 0 to 1
constexpr size_t kLxParentObject = 28;
constexpr size_t kLxDepth = 32;
constexpr size_t kLxChildCount = 36;
constexpr size_t kLxMaskObject = 40;
constexpr size_t kLxFloatingTarget = 44;
constexpr size_t kLxFloatingTargetKind = 48;
constexpr size_t kLxBlendSpace = 52;
constexpr size_t kLxCompositeSpace = 56;
constexpr size_t kLxCompositeMode = 60;
constexpr size_t kLxEffectCount = 64;
constexpr size_t kLxModeNick = 72;  // 32 bytes, NUL-terminated
constexpr size_t kLxModeName = 104; // 48 bytes, NUL-terminated
constexpr size_t kDocumentExtensionBytes = 64;
constexpr size_t kDxFlags = 8;
constexpr size_t kDxXcfVersion = 12;
constexpr size_t kDxPrecision = 16;
constexpr size_t kDxComponentBits = 20;
constexpr size_t kDxBaseObjectCount = 28;
constexpr size_t kDxMaskObjectCount = 32;
constexpr size_t kDxLayerCount = 36;
constexpr size_t kDxGroupCount = 40;
constexpr size_t kDxTextLayerCount = 44;
constexpr size_t kDxEffectLayerCount = 48;
constexpr size_t kDxFloatingObject = 52;
constexpr size_t kMaskInfoBytes = 80;
constexpr size_t kMiLayerObject = 20;
constexpr size_t kMiFlags = 24;
constexpr size_t kMiName = 32;  // 48 bytes, NUL-terminated

// Layer extension flags.
constexpr uint32_t kLayerGroup = 0x0001;
constexpr uint32_t kLayerPassThrough = 0x0002;
constexpr uint32_t kLayerText = 0x0004;
constexpr uint32_t kLayerFloating = 0x0008;
constexpr uint32_t kLayerHasMask = 0x0010;
constexpr uint32_t kLayerMaskApplied = 0x0020;
constexpr uint32_t kLayerMaskEdited = 0x0040;
constexpr uint32_t kLayerMaskShown = 0x0080;
constexpr uint32_t kLayerMaskUnreadable = 0x0100;
constexpr uint32_t kLayerEffects = 0x0200;
constexpr uint32_t kLayerVisible = 0x0400;

// The document extension's flag: some layer carries GIMP 3 layer effects.
constexpr uint32_t kDocumentLayerEffects = 0x08;

// What the floating selection floats over (kLxFloatingTargetKind).
constexpr uint32_t kFloatsOverLayer = 1;
constexpr uint32_t kFloatsOverMask = 3;

}  // namespace xcfimport
