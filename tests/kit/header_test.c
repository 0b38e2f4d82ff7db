/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 the xcffilter developers */

/* The public header against the built library: this one source is compiled
 * as C99, C11 and C++17 (header_test.cpp), and each build describes and
 * imports objects of samples/demo.xcf through the header's structs alone.
 * A wrong offset, constant or record layout in the header shows here as a
 * wrong value read back from the real filter. */
#include <xcffilter/xcffilter.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* Counts failed checks over the whole run; main turns it into the exit status. */
static int failures = 0;

/* Reports and carries on, so one run shows several failures; code that would use a bad pointer has
   to return by itself. The do and while (0) make the macro a single statement that takes a
   semicolon, also in an unbraced if. */
#define CHECK(condition)                                                  \
  do {                                                                    \
    if (!(condition)) {                                                   \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                         \
    }                                                                     \
  } while (0)

/* The block must stay the first member: Seek and Read get a pointer to the block and cast it back
   to the TestHost around it. */
typedef struct TestHost {
  XcfFilterParams block;
  const uint8_t* file;
  int32_t size;
  int32_t position;
  int32_t startCalls;
  int32_t rowCalls;
  int32_t lastRow;
  int32_t lastWidth;
  /* Stretch calls by element size: 32 bits for the line map, 24 bits for colour pixels. */
  int32_t stretch32;
  int32_t stretch24;
} TestHost;

/* Moves the read position and returns it, or returns -1 and leaves it alone. Seeking exactly to
   the end is allowed; a later read there returns 0. */
static int32_t Seek(XcfFilterParams* block, int32_t offset, int32_t origin) {
  TestHost* host = (TestHost*)(void*)block;
  /* Summed in 64 bits, so that a position plus a large offset cannot overflow before the range
     check. */
  int64_t target = origin == XCF_SEEK_SET ? offset : (int64_t)host->position + offset;
  if ((origin != XCF_SEEK_SET && origin != XCF_SEEK_CUR) || target < 0 || target > host->size) return -1;
  host->position = (int32_t)target;
  return host->position;
}

/* Hands out what is left when less than count remains: at position 20 of 26 bytes, a request for
   16 yields 6. */
static int32_t Read(XcfFilterParams* block, void* dst, int32_t count) {
  TestHost* host = (TestHost*)(void*)block;
  int32_t n = host->size - host->position;
  if (count < n) n = count;
  /* Covers the end of the file and a zero or negative count, before n becomes an unsigned length
     for memcpy. */
  if (n <= 0) return 0;
  memcpy(dst, host->file + host->position, (size_t)n);
  host->position += n;
  return n;
}

/* Gets no block pointer for ordinary rows, so it finds its host through userData, which must hold
   the TestHost's address. Returning 1 accepts the call. */
static uint8_t DeliverRows(void* data, int32_t row, int32_t zero, int32_t rowCount, int32_t width,
                           int32_t rowBytes, int32_t percent, uint64_t userData) {
  TestHost* host = (TestHost*)(uintptr_t)userData;
  (void)zero;
  (void)rowBytes;
  (void)percent;
  /* A row count of 0 marks the start call, which comes before the rows and passes the block as its
     data. */
  if (rowCount == 0) {
    CHECK(data == (void*)&host->block);
    ++host->startCalls;
    return 1;
  }
  CHECK(rowCount == 1);
  ++host->rowCalls;
  /* Overwritten by each row, so after a delivery these hold the values of the last one. */
  host->lastRow = row;
  host->lastWidth = width;
  return 1;
}

/* Nearest neighbour: each output element copies the source element under its centre. */
static void Stretch(const void* src, void* dst, int32_t srcCount, int32_t dstCount, uint16_t bits) {
  const size_t bytes = bits / 8u;
  int32_t i;
  for (i = 0; i < dstCount; ++i) {
    /* The centre of output i in source elements is (i + 0.5) * srcCount / dstCount, doubled here
       to stay in integers. From 90 to 5 elements it picks 9, 27, 45, 63 and 81. The result stays
       below srcCount, and 64 bits hold the product. */
    const int64_t from = (2 * (int64_t)i + 1) * srcCount / (2 * (int64_t)dstCount);
    memcpy((uint8_t*)dst + (size_t)i * bytes, (const uint8_t*)src + (size_t)from * bytes, bytes);
  }
}

/* A stretch call carries neither block nor userData, so its counters are reached through this
   pointer. It must be set before a stretched delivery. */
static TestHost* currentHost = NULL;

static void CountingStretch(const void* src, void* dst, int32_t srcCount, int32_t dstCount, uint16_t bits) {
  if (bits == 32) ++currentHost->stretch32;
  if (bits == 24) ++currentHost->stretch24;
  Stretch(src, dst, srcCount, dstCount, bits);
}

/* Returns the whole file in a buffer the caller frees, or NULL when it cannot be opened or read in
   full. Binary mode matters on Windows, where text mode would alter bytes. */
static uint8_t* ReadFile(const char* path, int32_t* size) {
  FILE* file = fopen(path, "rb");
  uint8_t* bytes;
  long length;
  if (file == NULL) return NULL;
  fseek(file, 0, SEEK_END);
  length = ftell(file);
  fseek(file, 0, SEEK_SET);
  bytes = (uint8_t*)malloc((size_t)length);
  if (bytes != NULL && fread(bytes, 1, (size_t)length, file) != (size_t)length) {
    free(bytes);
    bytes = NULL;
  }
  fclose(file);
  *size = (int32_t)length;
  return bytes;
}

/* Returns the filter's entry point, or NULL if the library or the symbol is not found. The library
   stays loaded until the process ends, since unloading it would leave the returned pointer
   dangling. */
static XcfFilterEntryFn LoadEntry(const char* path) {
#ifdef _WIN32
  HMODULE module = LoadLibraryA(path);
  /* GetProcAddress returns a general function type; the step through void (*)(void) converts it
     without a direct cast between unlike signatures. */
  return module == NULL ? NULL : (XcfFilterEntryFn)(void (*)(void))GetProcAddress(module, XCF_ENTRY_NAME);
#else
  /* RTLD_NOW resolves the library's functions here, so an unresolved one makes the load fail
     instead of a later call. */
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  XcfFilterEntryFn entry = NULL;
  if (handle == NULL) return NULL;
  /* ISO C has no cast from object to function pointer: copy the bytes. */
  {
    void* symbol = dlsym(handle, XCF_ENTRY_NAME);
    memcpy(&entry, &symbol, sizeof entry);
  }
  return entry;
#endif
}

/* Compares unit by unit, which works for ASCII as each character is one unit. A shorter name stops
   at its own terminator, and the last line rejects a longer one. */
static int SameUtf16(const uint16_t* units, const char* ascii) {
  size_t i;
  for (i = 0; ascii[i] != '\0'; ++i) {
    if (units[i] != (uint16_t)(unsigned char)ascii[i]) return 0;
  }
  return units[i] == 0;
}

static void CheckComposite(XcfFilterEntryFn entry, TestHost* host) {
  const XcfDocumentInfoBlock* info;
  host->block.objectNumber = 1;
  CHECK(entry(XCF_SELECT_DESCRIBE, &host->block) == XCF_ENTRY_SUCCESS);
  /* The composite and two objects for each of the file's four layers: 1 + 4 * 2 = 9. */
  CHECK(host->block.objectCount == 9);
  CHECK(host->block.objectKind == XCF_KIND_COMPOSITE);
  CHECK(host->block.width == 320 && host->block.height == 240);
  CHECK(host->block.bitsPerPixel == 24 && host->block.storedBitsPerPixel == 24);
  /* 72 pixels per inch in thousandths per metre: 72 / 0.0254 * 1000, fraction dropped. */
  CHECK(host->block.xResolution == 2834645 && host->block.yResolution == 2834645);
  CHECK(host->block.compression == 1);
  CHECK(host->block.maskCount == 0);
  info = (const XcfDocumentInfoBlock*)host->block.infoBlock;
  CHECK(info != NULL);
  if (info == NULL) return;
  CHECK(info->head.size == XCF_DOCUMENT_INFO_SIZE && info->head.kind == XCF_KIND_COMPOSITE);
  /* The size after the head leaves out the head's own 16 bytes. */
  CHECK(info->head.bytesAfterHead == XCF_DOCUMENT_INFO_SIZE - 16);
  /* The tag is compared as four bytes, so it needs no terminator. */
  CHECK(memcmp(info->head.tag, XCF_DOCUMENT_INFO_TAG, 4) == 0);
  CHECK(info->one == 1);
}

/* "Star logo": 90 x 90 at (16, 14) of a 240-row image, opacity 90 %, the active layer. */
static void CheckLayer(XcfFilterEntryFn entry, TestHost* host) {
  const XcfLayerInfoBlock* info;
  /* Layers take pairs of numbers from the bottom up: 2 and 3, 4 and 5, 6 and 7, then 8 for this
     layer's colour and 9 for its transparency. */
  host->block.objectNumber = 8;
  CHECK(entry(XCF_SELECT_DESCRIBE, &host->block) == XCF_ENTRY_SUCCESS);
  CHECK(host->block.objectKind == XCF_KIND_LAYER_COLOUR);
  CHECK(host->block.width == 90 && host->block.height == 90 && host->block.bitsPerPixel == 24);
  CHECK(host->block.maskCount == 1 && host->block.masks != NULL);
  if (host->block.masks != NULL) {
    CHECK(host->block.masks[0].objectNumber == 9);
    CHECK(host->block.masks[0].type == XCF_MASK_TRANSPARENCY);
    CHECK(host->block.masks[0].name[0] == 0);
  }
  info = (const XcfLayerInfoBlock*)host->block.infoBlock;
  CHECK(info != NULL);
  if (info == NULL) return;
  CHECK(info->head.size == XCF_LAYER_INFO_SIZE && info->head.kind == XCF_KIND_LAYER_COLOUR);
  CHECK(memcmp(info->head.tag, XCF_LAYER_INFO_TAG, 4) == 0);
  /* Inclusive edges with rows counted from the bottom: top is 240 - 1 - 14 = 225, bottom 225 - 89
     = 136, right 16 + 90 - 1 = 105. */
  CHECK(info->bounds.left == 16 && info->bounds.top == 225 && info->bounds.right == 105 && info->bounds.bottom == 136);
  CHECK(memcmp(&info->bounds, &info->boundsCopy, sizeof info->bounds) == 0);
  /* The index counts from 0, so object 8 has 7. */
  CHECK(info->tableIndex == 7);
  CHECK(info->opacityPercent == 90);
  CHECK(info->blendCode == XCF_BLEND_NORMAL);
  CHECK(info->active == 1 && info->activeCopy == 1 && info->visible != 0);
  CHECK(strcmp(info->nameUtf8, "Star logo") == 0);
  CHECK(SameUtf16(info->nameUtf16, "Star logo"));

  /* "Sun glow" blends with screen. */
  host->block.objectNumber = 4;
  CHECK(entry(XCF_SELECT_DESCRIBE, &host->block) == XCF_ENTRY_SUCCESS);
  info = (const XcfLayerInfoBlock*)host->block.infoBlock;
  CHECK(info != NULL && info->blendCode == XCF_BLEND_SCREEN);
  CHECK(strcmp(xcf_blend_name(XCF_BLEND_SCREEN), "screen") == 0);
}

/* The extended description of the same file, through the header's structs. */
static void CheckExtended(XcfFilterEntryFn entry, TestHost* host) {
  const XcfDocumentInfoBlockExtended* document;
  const XcfLayerInfoBlockExtended* layer;
  host->block.objectNumber = 1;
  CHECK(entry(XCF_SELECT_DESCRIBE_EXTENDED, &host->block) == XCF_ENTRY_SUCCESS);
  document = (const XcfDocumentInfoBlockExtended*)host->block.infoBlock;
  CHECK(document != NULL);
  if (document == NULL) return;
  CHECK(document->base.head.size == XCF_DOCUMENT_INFO_EXTENDED_SIZE);
  CHECK(document->base.head.bytesAfterHead == XCF_DOCUMENT_INFO_EXTENDED_SIZE - 16);
  CHECK(document->base.one == 1);
  CHECK(document->extension.size == XCF_DOCUMENT_EXTENSION_SIZE);
  CHECK(document->extension.version == XCF_DOCUMENT_EXTENSION_VERSION);
  CHECK(document->extension.xcfVersion == 0 && document->extension.precision == 150);
  CHECK(document->extension.componentBits == 8 && document->extension.baseType == 0);
  /* Base objects and mask objects together give the object count, here 9 + 0. */
  CHECK(document->extension.baseObjectCount == 9 && document->extension.maskObjectCount == 0);
  CHECK(document->extension.layerCount == 4 && document->extension.floatingObject == 0);
  CHECK(host->block.objectCount == 9);

  host->block.objectNumber = 8;
  CHECK(entry(XCF_SELECT_DESCRIBE_EXTENDED, &host->block) == XCF_ENTRY_SUCCESS);
  layer = (const XcfLayerInfoBlockExtended*)host->block.infoBlock;
  CHECK(layer != NULL);
  if (layer == NULL) return;
  CHECK(layer->base.head.size == XCF_LAYER_INFO_EXTENDED_SIZE);
  CHECK(layer->base.opacityPercent == 90 && strcmp(layer->base.nameUtf8, "Star logo") == 0);
  CHECK(layer->extension.size == XCF_LAYER_EXTENSION_SIZE);
  CHECK(layer->extension.version == XCF_LAYER_EXTENSION_VERSION);
  CHECK(layer->extension.mode == XCF_MODE_NORMAL_LEGACY && XCF_MODE_IS_LEGACY(layer->extension.mode));
  CHECK(strcmp(layer->extension.modeNick, "normal-legacy") == 0);
  CHECK(strcmp(layer->extension.modeName, "Normal (legacy)") == 0);
  /* The window tells the float from the byte: 229 / 255 is 0.898 and 230 / 255 is 0.902, both
     outside it. An exact comparison would be wrong, as 0.9 has no exact binary form. */
  CHECK(layer->extension.opacity > 0.899f && layer->extension.opacity < 0.901f);
  /* GIMP 2.10 wrote the exact opacity beside the byte, even into this version-0 file. */
  CHECK(layer->extension.flags == (XCF_LAYER_VISIBLE | XCF_LAYER_FLOAT_OPACITY));
  CHECK(layer->extension.parentObject == 0 && layer->extension.depth == 0 && layer->extension.maskObject == 0);
  CHECK(layer->extension.floatingTargetKind == XCF_FLOATING_NONE);

  /* Today's selector on the same block is today's. */
  CHECK(entry(XCF_SELECT_DESCRIBE, &host->block) == XCF_ENTRY_SUCCESS);
  CHECK(((const XcfLayerInfoBlock*)host->block.infoBlock)->head.size == XCF_LAYER_INFO_SIZE);
}

static void CheckDeliveries(XcfFilterEntryFn entry, TestHost* host) {
  /* Whole: the transparency of "Star logo", 90 rows, the last one row 0. */
  host->block.objectNumber = 9;
  CHECK(entry(XCF_SELECT_DELIVER, &host->block) == XCF_ENTRY_SUCCESS);
  /* One start call is expected in total, so no earlier check may deliver anything. Row 0 comes
     last because rows are numbered from the bottom while the top line is sent first. */
  CHECK(host->startCalls == 1 && host->rowCalls == 90 && host->lastRow == 0 && host->lastWidth == 90);

  /* Stretched: the colour to 10 x 5 through both kinds of stretch call. */
  host->startCalls = host->rowCalls = 0;
  host->block.objectNumber = 8;
  host->block.flags = XCF_FLAG_STRETCH;
  /* The corners are inclusive: 0 to 9 is 10 columns and 0 to 4 is 5 rows. */
  host->block.rect.left = 0;
  host->block.rect.top = 0;
  host->block.rect.right = 9;
  host->block.rect.bottom = 4;
  CHECK(entry(XCF_SELECT_DELIVER, &host->block) == XCF_ENTRY_SUCCESS);
  CHECK(host->rowCalls == 5 && host->lastWidth == 10);
  /* The line map, then only the 5 source lines the output shows. */
  CHECK(host->stretch32 == 1 && host->stretch24 == 5);
  /* Flags and rectangle live on in the block, so they are cleared for the checks that follow. */
  host->block.flags = 0;
  memset(&host->block.rect, 0, sizeof host->block.rect);
}

static void CheckCapabilitiesAndTexts(XcfFilterEntryFn entry, TestHost* host) {
  /* A bit set by the host beforehand must survive, which shows that the filter adds to the field
     instead of replacing it. */
  host->block.capabilities = 0x10000000u;
  CHECK(entry(XCF_SELECT_CAPABILITIES, &host->block) == XCF_ENTRY_SUCCESS);
  CHECK(host->block.capabilities == (XCF_CAPABILITY_BITS | 0x10000000u));
  CHECK(strcmp(xcf_error_text(XCF_ERR_NOT_XCF), "not an XCF file or unsupported object") == 0);
  /* 6 is a code without a text, so the fallback must be returned. */
  CHECK(strcmp(xcf_error_text(6), "unknown code") == 0);
  CHECK(XCFFILTER_VERSION == XCFFILTER_MAKE_VERSION(XCFFILTER_VERSION_MAJOR, XCFFILTER_VERSION_MINOR,
                                                    XCFFILTER_VERSION_PATCH));
}

/* The loaded filter's version, with and without a block, as a host checks it. */
static void CheckVersion(XcfFilterEntryFn entry, TestHost* host) {
  const int32_t word = entry(XCF_SELECT_VERSION, NULL);
  int32_t objectNumber = host->block.objectNumber;
  CHECK(word == XCFFILTER_VERSION_WORD);
  /* A filter that does not know the selector may answer with plain success. That value is too
     small for a version word and must not pass as one. */
  CHECK(XCF_IS_VERSION_WORD(word) && !XCF_IS_VERSION_WORD(XCF_ENTRY_SUCCESS));
  CHECK(XCF_VERSION_WORD_MAJOR(word) == XCFFILTER_VERSION_MAJOR);
  CHECK(XCF_VERSION_WORD_MINOR(word) == XCFFILTER_VERSION_MINOR);
  CHECK(XCF_VERSION_WORD_PATCH(word) == XCFFILTER_VERSION_PATCH);
  CHECK(XCF_VERSION_OF_WORD(word) == XCFFILTER_VERSION && XCF_VERSION_OF_WORD(XCF_ENTRY_SUCCESS) == 0);
  host->block.errorCode = 0;
  /* With this flag other calls write the object number back. The version call must leave the block
     alone even so. */
  host->block.flags = XCF_FLAG_RESTORE_OBJECT_NUMBER;
  CHECK(entry(XCF_SELECT_VERSION, &host->block) == word);
  CHECK(host->block.errorCode == 0 && host->block.objectNumber == objectNumber);
  host->block.flags = 0;
}

/* Uses a host and block of its own, so the failed parse cannot mix with the state of the demo
   file. The calloc leaves stretch and the description pointers NULL. */
static void CheckNotXcf(XcfFilterEntryFn entry) {
  static const uint8_t text[] = "plain text, not a picture";
  TestHost* host = (TestHost*)calloc(1, sizeof *host);
  if (host == NULL) return;
  host->file = text;
  /* sizeof includes the closing zero, so the file is 26 bytes long. */
  host->size = (int32_t)sizeof text;
  host->block.seek = Seek;
  host->block.read = Read;
  host->block.deliverRows = DeliverRows;
  host->block.userData = (uint64_t)(uintptr_t)host;
  host->block.objectNumber = 1;
  CHECK(entry(XCF_SELECT_DESCRIBE, &host->block) == XCF_ENTRY_FAILURE);
  CHECK(host->block.errorCode == XCF_ERR_NOT_XCF);
  /* A failed describe still leaves a model to release. */
  CHECK(entry(XCF_SELECT_RELEASE, &host->block) == XCF_ENTRY_SUCCESS);
  CHECK(host->block.document == NULL);
  free(host);
}

/* The checks share one block and one parsed document, so their order matters: the composite is
   described first, and the delivery check relies on counters no earlier check has moved. The
   release comes before the file buffer is freed. */
int main(void) {
  XcfFilterEntryFn entry = LoadEntry(XCF_FILTER_PATH);
  TestHost* host;
  if (entry == NULL) {
    fprintf(stderr, "cannot load %s\n", XCF_FILTER_PATH);
    return 1;
  }
  host = (TestHost*)calloc(1, sizeof *host);
  if (host == NULL) return 1;
  host->file = ReadFile(XCF_SAMPLES_DIR "/demo.xcf", &host->size);
  if (host->file == NULL) {
    fprintf(stderr, "cannot read demo.xcf\n");
    return 1;
  }
  currentHost = host;
  host->block.seek = Seek;
  host->block.read = Read;
  host->block.deliverRows = DeliverRows;
  host->block.stretch = CountingStretch;
  host->block.userData = (uint64_t)(uintptr_t)host;

  CheckComposite(entry, host);
  CheckLayer(entry, host);
  CheckExtended(entry, host);
  CheckDeliveries(entry, host);
  CheckCapabilitiesAndTexts(entry, host);
  CheckVersion(entry, host);
  CHECK(entry(XCF_SELECT_RELEASE, &host->block) == XCF_ENTRY_SUCCESS);
  CHECK(host->block.document == NULL && host->block.palette == NULL && host->block.masks == NULL &&
        host->block.infoBlock == NULL);
  CheckNotXcf(entry);

  /* Going through an integer drops the const that free does not accept. */
  free((void*)(uintptr_t)host->file);
  free(host);
  if (failures == 0) printf("all checks passed\n");
  return failures == 0 ? 0 : 1;
}
