/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 the xcffilter developers */

/* A complete host in plain C11: loads the filter, describes every object of
 * an XCF file, imports each one whole and writes it as a PAM file named as
 * `xcf-import extract --format pam` names it, with the same bytes.
 *
 *   c-host FILE.xcf OUTPUT_FOLDER [LIBRARY]
 */
#include <xcffilter/xcffilter.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

#ifndef XCF_EXAMPLE_LIBRARY /* the consumer project passes the installed library's path */
#ifdef _WIN32
#define XCF_EXAMPLE_LIBRARY "xcffilter.dll"
#else
#define XCF_EXAMPLE_LIBRARY "libxcffilter.so.0"
#endif
#endif

/* The block comes first, so a callback's block pointer is the host too. */
typedef struct Host {
  XcfFilterParams block;
  uint8_t* file;
  int32_t size, position;
  uint8_t* pixels; /* the object being imported, top line first */
  int32_t width, height, bytesPerPixel, rowsArrived;
} Host;

typedef struct Object {
  XcfFilterParams described; /* the block's fields after this object's describe */
  int failed;
  const char* claim;         /* for a plane: "channel" or "alpha", as a mask entry names it */
  char name[49];             /* the layer's or channel's name as it goes into file names */
  uint8_t palette[768];      /* blue, green, red; all black beyond paletteCount */
  int paletted;
} Object;

static int32_t Seek(XcfFilterParams* block, int32_t offset, int32_t origin) {
  Host* host = (Host*)block;
  int64_t to = origin == XCF_SEEK_SET ? offset : (int64_t)host->position + offset;
  if (to < 0 || to > host->size) return -1;
  host->position = (int32_t)to;
  return host->position; /* the new position, not 0 */
}

static int32_t Read(XcfFilterParams* block, void* dst, int32_t count) {
  Host* host = (Host*)block;
  int32_t n = host->size - host->position < count ? host->size - host->position : count;
  if (n <= 0) return 0;
  memcpy(dst, host->file + host->position, (size_t)n);
  host->position += n;
  return n;
}

static uint8_t DeliverRows(void* data, int32_t row, int32_t zero, int32_t rowCount, int32_t width,
                           int32_t rowBytes, int32_t percent, uint64_t userData) {
  Host* host = (Host*)(uintptr_t)userData;
  (void)zero, (void)percent;
  if (rowCount == 0) return 1; /* the start call: data is the block */
  if (width != host->width || rowBytes < width * host->bytesPerPixel || row < 0 || row >= host->height) {
    host->block.errorCode = XCF_ERR_HOST_CODE; /* refused with our own code */
    return 0;
  }
  /* Rows are numbered from the bottom; copy now, the buffer is the filter's. */
  memcpy(host->pixels + (size_t)(host->height - 1 - row) * (size_t)(width * host->bytesPerPixel), data,
         (size_t)(width * host->bytesPerPixel));
  host->rowsArrived++;
  return 1;
}

/* A name part keeps A-Z a-z 0-9 . _ -, one '_' for anything else (a
 * character outside ASCII counts once), '_' for a '.' after a '.', 48 at most. */
static void AddNameChar(char* out, uint32_t c) {
  size_t n = strlen(out);
  int kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
             (c == '.' && !(n > 0 && out[n - 1] == '.'));
  if (n < 48) out[n] = kept ? (char)c : '_', out[n + 1] = '\0';
}

static void NameFromUtf16(char* out, const uint16_t* units, size_t max) {
  out[0] = '\0';
  for (size_t i = 0; i < max && units[i] != 0; ++i) {
    if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < max && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) ++i;
    AddNameChar(out, units[i]);
  }
}

static void NameFromLayer(char* out, const XcfLayerInfoBlock* info) {
  NameFromUtf16(out, info->nameUtf16, XCF_NAME_MAX);
  for (size_t i = 0; out[0] == '\0' && i < XCF_NAME_MAX && info->nameUtf8[i] != '\0'; ++i) {
    if (((unsigned char)info->nameUtf8[i] & 0xC0) != 0x80) AddNameChar(out, (unsigned char)info->nameUtf8[i]);
  }
}

static int IsGreyRamp(const Object* o) {
  for (int i = 0; i < 768; ++i) if (o->palette[i] != i / 3) return 0;
  return 1;
}

/* Describes object n; keeps what dies at the next describe (palette, masks, infoBlock). */
static void DescribeObject(XcfFilterEntryFn entry, Host* host, int32_t n, Object* objects) {
  Object* o = &objects[n - 1];
  host->block.objectNumber = n;
  o->failed = entry(XCF_SELECT_DESCRIBE, &host->block) == XCF_ENTRY_FAILURE;
  o->described = host->block;
  if (o->failed) return;
  if (o->described.bitsPerPixel == 8 && host->block.palette != NULL && host->block.paletteCount > 0) {
    int32_t entries = host->block.paletteCount < 256 ? host->block.paletteCount : 256;
    memcpy(o->palette, host->block.palette, (size_t)entries * 3);
    o->paletted = o->described.objectKind == XCF_KIND_LAYER_COLOUR && !(entries == 256 && IsGreyRamp(o));
  }
  if (o->described.objectKind == XCF_KIND_LAYER_COLOUR && host->block.infoBlock != NULL) {
    NameFromLayer(o->name, (const XcfLayerInfoBlock*)host->block.infoBlock);
  }
  for (int32_t i = 0; i < host->block.maskCount; ++i) { /* the planes this object's mask entries name */
    const XcfMaskEntry* mask = &host->block.masks[i];
    Object* plane = mask->objectNumber >= 1 && mask->objectNumber <= host->block.objectCount
                        ? &objects[mask->objectNumber - 1] : NULL;
    if (plane == NULL || plane->claim != NULL) continue; /* the composite's, described first, win */
    plane->claim = mask->type == XCF_MASK_CHANNEL ? "channel" : "alpha";
    if (mask->type == XCF_MASK_CHANNEL) NameFromUtf16(plane->name, mask->name, 42);
    else memcpy(plane->name, o->name, sizeof o->name);
  }
}

static int WritePam(const char* path, const Host* host, const Object* o) {
  FILE* out = fopen(path, "wb");
  int depth = host->bytesPerPixel == 3 || o->paletted ? 3 : 1, ok;
  if (out == NULL) return 0;
  fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", host->width, host->height,
          depth, depth == 3 ? "RGB" : "GRAYSCALE");
  for (size_t i = 0; i < (size_t)host->width * (size_t)host->height; ++i) {
    const uint8_t* bgr = host->bytesPerPixel == 3 ? host->pixels + 3 * i : o->palette + 3 * host->pixels[i];
    uint8_t rgb[3] = {bgr[2], bgr[1], bgr[0]}; /* the filter hands over blue, green, red */
    fwrite(depth == 3 ? rgb : host->pixels + i, 1, (size_t)depth, out);
  }
  ok = !ferror(out);
  return fclose(out) == 0 && ok;
}

static XcfFilterEntryFn LoadFilter(const char* path) {
#ifdef _WIN32
  wchar_t wide[MAX_PATH];
  HMODULE module = MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, MAX_PATH) ? LoadLibraryW(wide) : NULL;
  return module ? (XcfFilterEntryFn)(void (*)(void))GetProcAddress(module, XCF_ENTRY_NAME) : NULL;
#else
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  void* symbol = library ? dlsym(library, XCF_ENTRY_NAME) : NULL;
  XcfFilterEntryFn entry;
  memcpy(&entry, &symbol, sizeof entry); /* ISO C has no cast from object to function pointer */
  return entry;
#endif
}

static int Fail(const char* file, const char* what, int32_t code) {
  fprintf(stderr, "c-host: %s: %s failed: filter error %d (%s)\n", file, what, (int)code, xcf_error_text(code));
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3) return fprintf(stderr, "usage: c-host FILE.xcf OUTPUT_FOLDER [LIBRARY]\n"), 2;
  XcfFilterEntryFn entry = LoadFilter(argc > 3 ? argv[3] : XCF_EXAMPLE_LIBRARY);
  FILE* in = fopen(argv[1], "rb");
  Host* host = calloc(1, sizeof *host); /* zero-filled: every pointer of the block null */
  if (entry == NULL || in == NULL || host == NULL) return fprintf(stderr, "c-host: cannot load the filter or the file\n"), 1;
  fseek(in, 0, SEEK_END);
  host->size = (int32_t)ftell(in);
  host->file = malloc((size_t)host->size + 1);
  rewind(in);
  if (host->file == NULL || fread(host->file, 1, (size_t)host->size, in) != (size_t)host->size) return 1;
  fclose(in);
  host->block.seek = Seek;
  host->block.read = Read;
  host->block.deliverRows = DeliverRows;
  host->block.userData = (uint64_t)(uintptr_t)host;
#ifdef _WIN32
  _mkdir(argv[2]);
#else
  mkdir(argv[2], 0777);
#endif

  /* Object 1 first: it tells how many there are. */
  host->block.objectNumber = 1;
  if (entry(XCF_SELECT_DESCRIBE, &host->block) == XCF_ENTRY_FAILURE) {
    int32_t code = host->block.errorCode;
    entry(XCF_SELECT_RELEASE, &host->block); /* a failed describe still leaves a model */
    return Fail(argv[1], "describing object 1", code);
  }
  int32_t count = host->block.objectCount;
  Object* objects = calloc((size_t)count, sizeof *objects);
  for (int32_t n = 1; objects != NULL && n <= count; ++n) DescribeObject(entry, host, n, objects);

  int status = objects == NULL;
  for (int32_t n = 1; !status && n <= count; ++n) {
    const Object* o = &objects[n - 1];
    const uint32_t kind = o->described.objectKind;
    const char* role = kind == XCF_KIND_COMPOSITE ? "composite" : kind == XCF_KIND_LAYER_COLOUR ? "colour"
                       : o->claim ? o->claim : "plane";
    if (o->failed || o->described.width <= 0 || o->described.height <= 0) continue; /* skipped, as xcf-import does */
    host->width = o->described.width;
    host->height = o->described.height;
    host->bytesPerPixel = o->described.bitsPerPixel / 8;
    host->rowsArrived = 0;
    host->pixels = calloc((size_t)host->width * (size_t)host->height, (size_t)host->bytesPerPixel);
    host->block.objectNumber = n;
    memset(&host->block.rect, 0, sizeof host->block.rect); /* empty: the whole object */
    host->block.flags = 0;
    char path[4096];
    snprintf(path, sizeof path, "%s/%03d-%s%s%s.pam", argv[2], (int)n, role,
             o->name[0] && strcmp(role, "plane") != 0 ? "-" : "", strcmp(role, "plane") != 0 ? o->name : "");
    if (host->pixels == NULL || entry(XCF_SELECT_DELIVER, &host->block) == XCF_ENTRY_FAILURE) {
      status = Fail(argv[1], "importing an object", host->pixels ? host->block.errorCode : XCF_ERR_NO_MEMORY);
    } else if (host->rowsArrived < host->height || !WritePam(path, host, o)) {
      fprintf(stderr, "c-host: cannot write %s\n", path);
      status = 1;
    } else {
      printf("%s\n", path);
    }
    free(host->pixels);
  }
  entry(XCF_SELECT_RELEASE, &host->block);
  free(objects);
  free(host->file);
  free(host);
  return status;
}
