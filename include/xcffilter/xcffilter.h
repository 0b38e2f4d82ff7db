/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 the xcffilter developers */

/*
 * xcffilter.h: everything a host needs to drive the XCF import filter.
 *
 * The filter is a shared library (libxcffilter.so.0, xcffilter.dll) that a
 * host loads at run time and calls through one exported function,
 * FilterEntry (XCF_ENTRY_NAME), with a selector and a 768-byte parameter
 * block, XcfFilterParams. The host owns the file and the block; the filter
 * reads the file only through the host's seek and read callbacks and hands
 * pixels back through deliverRows. The host guide (installed as
 * share/doc/xcffilter/host-guide.md under the kit's prefix; docs/host-guide.md
 * in the sources) gives the whole contract; the comments here are the short
 * form.
 *
 * Plain C99 or C++; fixed-width types only. Every name starts with XCF_,
 * xcf_, XcfFilter or Xcf, and the one exported symbol is FilterEntry.
 * The block and the records are little-endian with 64-bit pointers: the
 * interface exists for 64-bit little-endian hosts only (x86-64, arm64).
 */
#ifndef XCFFILTER_XCFFILTER_H
#define XCFFILTER_XCFFILTER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version -------------------------------------------------------- */

/* The version of the filter this header describes. The build checks these
 * against the project's version. XCFFILTER_VERSION is one word,
 * major << 16 | minor << 8 | patch, comparable with < and >. */
#define XCFFILTER_VERSION_MAJOR 0
#define XCFFILTER_VERSION_MINOR 1
#define XCFFILTER_VERSION_PATCH 0
#define XCFFILTER_VERSION_STRING "0.1.0"
#define XCFFILTER_MAKE_VERSION(major, minor, patch) ((major) * 65536u + (minor) * 256u + (patch))
#define XCFFILTER_VERSION \
  XCFFILTER_MAKE_VERSION(XCFFILTER_VERSION_MAJOR, XCFFILTER_VERSION_MINOR, XCFFILTER_VERSION_PATCH)

/* The version of the filter a host has LOADED: FilterEntry(XCF_SELECT_VERSION,
 * block) returns its version word, 1 << 24 | major << 16 | minor << 8 | patch,
 * and touches nothing (the block may be null). A filter that predates
 * selector 100 returns 1 for it, as for every selector it does not know, so a
 * word below XCF_VERSION_WORD_MIN (2^24) means "older than 0.1.0, version
 * unknown" and any real answer is at least 2^24. */
#define XCF_VERSION_WORD_MIN 0x01000000
#define XCFFILTER_MAKE_VERSION_WORD(major, minor, patch) \
  (XCF_VERSION_WORD_MIN + (major) * 65536 + (minor) * 256 + (patch))
#define XCFFILTER_VERSION_WORD \
  XCFFILTER_MAKE_VERSION_WORD(XCFFILTER_VERSION_MAJOR, XCFFILTER_VERSION_MINOR, XCFFILTER_VERSION_PATCH)
/* Decoding a word FilterEntry returned (an int32_t); the parts are unsigned. */
#if defined(__cplusplus)
#define XCFFILTER_AS_U32(value) static_cast<uint32_t>(value)
#else
#define XCFFILTER_AS_U32(value) ((uint32_t)(value))
#endif
#define XCF_IS_VERSION_WORD(word) ((word) >= XCF_VERSION_WORD_MIN)
#define XCF_VERSION_WORD_MAJOR(word) ((XCFFILTER_AS_U32(word) >> 16) & 0xFFu)
#define XCF_VERSION_WORD_MINOR(word) ((XCFFILTER_AS_U32(word) >> 8) & 0xFFu)
#define XCF_VERSION_WORD_PATCH(word) (XCFFILTER_AS_U32(word) & 0xFFu)
/* The word as an XCFFILTER_VERSION value, comparable with it; 0 for a filter
 * that predates selector 100. */
#define XCF_VERSION_OF_WORD(word) (XCF_IS_VERSION_WORD(word) ? XCFFILTER_AS_U32(word) & 0xFFFFFFu : 0u)

/* ---- Compile-time checks -------------------------------------------- */

/* XCFFILTER_STATIC_CHECK(condition, name): a compile error unless the
 * constant condition holds. static_assert in C++11, _Static_assert in C11,
 * and in C99 (and older C++) a typedef of an array whose size is -1 when the
 * condition fails. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201103L))
#define XCFFILTER_STATIC_CHECK(condition, name) static_assert(condition, #name)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define XCFFILTER_STATIC_CHECK(condition, name) _Static_assert(condition, #name)
#else
#define XCFFILTER_STATIC_CHECK(condition, name) typedef char xcffilter_check_##name[(condition) ? 1 : -1]
#endif

#if defined(_MSC_VER) && !defined(__cplusplus)
#define XCFFILTER_INLINE static __inline
#else
#define XCFFILTER_INLINE static inline
#endif

/* ---- Selectors: the first argument of FilterEntry -------------------- */

/* The numbers are the interface's: the gaps and the two release selectors
 * (6 and 7 do the same) are kept as hosts have always called them. */
typedef enum XcfSelector {
  XCF_SELECT_DELIVER = 1,      /* describe the selected object again, then deliver its pixels */
  XCF_SELECT_DESCRIBE = 3,     /* describe the object numbered objectNumber */
  XCF_SELECT_RELEASE = 6,      /* free everything the filter hung on the block */
  XCF_SELECT_RELEASE_TOO = 7,  /* the same as 6 */
  XCF_SELECT_CAPABILITIES = 8, /* OR XCF_CAPABILITY_BITS into capabilities */
  XCF_SELECT_VERSION = 100     /* return the version word; the block is not read (it may be null) */
} XcfSelector;
/* Every other selector succeeds (FilterEntry returns 1) and does nothing. */

/* FilterEntry's result: 1 success, 0 failure with the reason in errorCode
 * (selector 100 returns the version word instead). A null block gives 0 and
 * nothing else for every selector but 100. */
#define XCF_ENTRY_SUCCESS 1
#define XCF_ENTRY_FAILURE 0
/* The name to look up with dlsym or GetProcAddress. */
#define XCF_ENTRY_NAME "FilterEntry"

/* ---- Error codes, stored in errorCode when FilterEntry returns 0 ------ */

/* Several codes mean more than one thing, as hosts have always seen them;
 * the guide's table says how to tell them apart. A file cut short fails its
 * first describe with 7 (cut inside the magic), 1 (the header or the image's
 * properties), 3 (a layer's or channel's record) or 5 (anywhere after), rarely
 * 4: treat any failure of the first describe as an unusable file (the guide
 * names the two cuts that import). */
typedef enum XcfError {
  XCF_OK = 0,
  XCF_ERR_IMAGE_PROPERTIES = 1, /* image property list unreadable, or an unsupported compression */
  XCF_ERR_NO_MEMORY = 2,        /* an allocation failed, a size beyond what memory can hold, or junk
                                   in width or bitsPerPixel at the parse */
  XCF_ERR_LAYER_PROPERTIES = 3, /* a layer's or channel's record unreadable (also after a seek that
                                   returns 0 instead of the position, unless the file is compressed) */
  XCF_ERR_SHORT_READ = 4,       /* the host's read gave less than the filter needed, or seek or read is null */
  XCF_ERR_ROW_REFUSED = 5,      /* deliverRows returned 0 or is null, or a hierarchy was unreadable */
  XCF_ERR_NOT_XCF = 7,          /* not an XCF file (empty, or cut inside its magic, too), or an object
                                   that cannot be described or delivered
                                   (beyond objectCount, an unsupported layer, beyond XCF_MAX_SIDE, a rect
                                   outside the object, a stretched output side beyond 32 bits, a size
                                   the start call made negative) */
  XCF_ERR_TILE_DATA = 9,        /* tile data unreadable */
  XCF_ERR_HOST_CODE = 14        /* the host's own: store it before refusing a row and it is kept */
} XcfError;

/* The meaning of an error code, as one short English phrase. */
XCFFILTER_INLINE const char* xcf_error_text(int32_t code) {
  switch (code) {
    case XCF_OK: return "no error";
    case XCF_ERR_IMAGE_PROPERTIES: return "image property list unreadable or unsupported compression";
    case XCF_ERR_NO_MEMORY: return "out of memory";
    case XCF_ERR_LAYER_PROPERTIES: return "layer or channel property list unreadable";
    case XCF_ERR_SHORT_READ: return "short read";
    case XCF_ERR_ROW_REFUSED: return "row refused or hierarchy unreadable";
    case XCF_ERR_NOT_XCF: return "not an XCF file or unsupported object";
    case XCF_ERR_TILE_DATA: return "tile data unreadable";
    case XCF_ERR_HOST_CODE: return "the host's own code";
    default: return "unknown code";
  }
}

/* ---- Flags (the block's flags field, the host's) --------------------- */

/* Keep objectNumber: before a successful FilterEntry returns, objectNumber is
 * written back to the value it held on entry (a callback may have changed it).
 * Not done on failure. */
#define XCF_FLAG_RESTORE_OBJECT_NUMBER 0x40u
/* Stretched delivery: with a non-empty rect, selector 1 resamples the whole
 * object to the rectangle's size through the host's stretch callback. */
#define XCF_FLAG_STRETCH 0x800u
/* What the filter actually tests. Either bit asks for stretched delivery: the
 * interface has always read a request that keeps objectNumber (a preview
 * pass does) as one for a picture of a given size, and hosts rely on that.
 * So a host that wants a region at the object's own scale clears both bits,
 * and one that sets 0x40 for another reason with a non-empty rect gets
 * stretched rows. An empty rect (right <= left or bottom <= top) always
 * gives the whole object, whatever the flags. */
#define XCF_FLAGS_STRETCH_MASK (XCF_FLAG_STRETCH | XCF_FLAG_RESTORE_OBJECT_NUMBER)
/* Decode on the calling thread only. Without it, a delivery of a large
 * run-length object (bands of at least 512 Ki plane bytes, three bands or
 * more) decodes bands ahead on up to four worker threads of its own, as the
 * process's processors allow, and on Linux the load of a run-length level of
 * more than 2 MiB has up to three more ask the kernel for its fresh pages
 * ahead of the reads that fill them; all are joined before FilterEntry
 * returns. Callbacks, rows and codes are the same either way; the flag only
 * keeps the work on the caller's thread (a host that runs imports in
 * parallel itself, say). */
#define XCF_FLAG_CALLER_THREAD_ONLY 0x10000u

/* ---- Limits ----------------------------------------------------------- */

/* The widest and tallest image, layer or channel the filter describes,
 * GIMP's own maximum. A describe (or delivery) of a layer or channel (or,
 * under 103 and 101, a layer mask) wider or taller fails with
 * XCF_ERR_NOT_XCF (7) before it writes anything; an image wider or taller
 * fails it for every object. The host guide lists the other limits. */
#define XCF_MAX_SIDE 524288

/* ---- Capabilities ---------------------------------------------------- */

/* Selector 8 ORs these bits (0 to 5, 9, 12, 15, 16, 27) into capabilities and
 * leaves the others as the host set them. Their meanings are the host's:
 * calling selector 8 is optional, and nothing else depends on it. */
#define XCF_CAPABILITY_BITS 0x0801923Fu

/* ---- Object kinds (objectKind) ------------------------------------------ */

/* The three values objectKind takes. A layer's transparency and a channel are
 * both XCF_KIND_PLANE: the mask entries tell them apart. */
typedef enum XcfObjectKind {
  XCF_KIND_COMPOSITE = 1,   /* object 1: the image as a whole (delivered white, the image's size) */
  XCF_KIND_PLANE = 2,       /* one 8-bit plane: a layer's transparency or a channel */
  XCF_KIND_LAYER_COLOUR = 8 /* a layer's colour: 24 bits blue, green, red, or 8 bits */
} XcfObjectKind;

/* ---- Mask entry types (XcfMaskEntry.type; never an objectKind) ----------- */

typedef enum XcfMaskType {
  XCF_MASK_CHANNEL = 2,     /* in the composite's entries: a channel's object */
  XCF_MASK_TRANSPARENCY = 4 /* in a layer colour object's one entry: its transparency object (kind 2) */
} XcfMaskType;

/* ---- Blend codes (a layer information block's blendCode) --------------- */

/* The host's numbering of blend modes, from the layer's XCF mode (in
 * brackets; newer modes take the code of their legacy counterpart). Modes
 * without a code of their own (value, dodge, burn, hard light, soft light,
 * grain extract and merge, color erase, and newer ones without a
 * counterpart) give 0. */
typedef enum XcfBlendCode {
  XCF_BLEND_NORMAL = 0,        /* normal (0) */
  XCF_BLEND_ADDITION = 7,      /* addition (7) */
  XCF_BLEND_SUBTRACT = 8,      /* subtract (8) */
  XCF_BLEND_MULTIPLY = 9,      /* multiply (3) */
  XCF_BLEND_DIVIDE = 10,       /* divide (15) */
  XCF_BLEND_LIGHTEN_ONLY = 11, /* lighten only (10) */
  XCF_BLEND_DARKEN_ONLY = 12,  /* darken only (9) */
  XCF_BLEND_COLOR = 14,        /* color (13) */
  XCF_BLEND_HUE = 15,          /* hue (11) */
  XCF_BLEND_SATURATION = 16,   /* saturation (12) */
  XCF_BLEND_DIFFERENCE = 24,   /* difference (6) */
  XCF_BLEND_BEHIND = 27,       /* behind (2) */
  XCF_BLEND_SCREEN = 28,       /* screen (4) */
  XCF_BLEND_OVERLAY = 29,      /* overlay (5) */
  XCF_BLEND_DISSOLVE = 32      /* dissolve (1) */
} XcfBlendCode;

/* The name of a blend code in lower case ("darken only"), or "unknown". */
XCFFILTER_INLINE const char* xcf_blend_name(int32_t blendCode) {
  switch (blendCode) {
    case XCF_BLEND_NORMAL: return "normal";
    case XCF_BLEND_ADDITION: return "addition";
    case XCF_BLEND_SUBTRACT: return "subtract";
    case XCF_BLEND_MULTIPLY: return "multiply";
    case XCF_BLEND_DIVIDE: return "divide";
    case XCF_BLEND_LIGHTEN_ONLY: return "lighten only";
    case XCF_BLEND_DARKEN_ONLY: return "darken only";
    case XCF_BLEND_COLOR: return "color";
    case XCF_BLEND_HUE: return "hue";
    case XCF_BLEND_SATURATION: return "saturation";
    case XCF_BLEND_DIFFERENCE: return "difference";
    case XCF_BLEND_BEHIND: return "behind";
    case XCF_BLEND_SCREEN: return "screen";
    case XCF_BLEND_OVERLAY: return "overlay";
    case XCF_BLEND_DISSOLVE: return "dissolve";
    default: return "unknown";
  }
}

/* ---- Callbacks --------------------------------------------------------- */

/* The seek origins the filter uses; no other. */
#define XCF_SEEK_SET 0 /* offset bytes from the start of the file */
#define XCF_SEEK_CUR 1 /* offset bytes (either sign) from the current position */

typedef struct XcfFilterParams XcfFilterParams;
typedef struct XcfMaskEntry XcfMaskEntry;

/* Moves the file position and returns the NEW position from the start of the
 * file (not 0 as fseek does). seek(block, 0, XCF_SEEK_CUR) asks for the
 * current position; a delivery saves it that way and puts it back with
 * XCF_SEEK_SET (whole or region of an object with pixels; a stretched or a
 * blank delivery leaves the position where its read-ahead's set-up at offset
 * 0 ended: the guide's "life of a block"). Return a negative value for a
 * position that cannot be had. block is the block FilterEntry was given: with
 * the block the FIRST member of the host's own struct (in C++ a
 * standard-layout one), casting it back to that struct is well defined;
 * anywhere else it is not.
 * Required: every describe and delivery (selectors 1, 3, 101, 103) fails
 * with XCF_ERR_SHORT_READ (4), calling nothing, when seek or read is null. */
typedef int32_t (*XcfSeekFn)(XcfFilterParams* block, int32_t offset, int32_t origin);

/* Reads up to count bytes at the current position into dst, advances the
 * position by the number read and returns that number (0 to count). At the
 * end of the file return what there is, possibly 0: that is no error of the
 * host's, the filter then fails only if it needed the bytes. Required. */
typedef int32_t (*XcfReadFn)(XcfFilterParams* block, void* dst, int32_t count);

/* Receives rows. The start call, once per delivery (selector 1 or 101)
 * before any pixel is read: data is the block itself (the only call that gets it) and row, zero,
 * rowCount, width, rowBytes and percent are 0; the block then holds the
 * OBJECT's description (width and height are the object's, not a region's or
 * a stretched output's: that size is the host's own rect). A row call: data
 * points at one row (the filter's buffer, valid until the callback returns),
 * row is its number counted from the BOTTOM of the delivered area (the top
 * row of H rows is H - 1), rowCount is 1, width and rowBytes describe the
 * row, percent runs from 0 towards 100. zero is always 0. userData is the
 * block's, unchanged: a host finds its state through it. Return nonzero to go
 * on, 0 to stop the request (code 5, or 14 when the host has stored 14 in
 * errorCode before returning). Required by a delivery (1, 101): null fails
 * it with XCF_ERR_ROW_REFUSED (5), calling nothing. */
typedef uint8_t (*XcfDeliverRowsFn)(void* data, int32_t row, int32_t zero, int32_t rowCount, int32_t width,
                                    int32_t rowBytes, int32_t percent, uint64_t userData);

/* Stretched delivery only; optional. Fills dst with dstCount elements of
 * bitsPerElement bits, resampled from the srcCount elements at src: each
 * destination element a copy of one source element, at source positions
 * that never decrease along the destination. The FIRST call of every
 * stretched request is the line map: 32-bit elements, src the source line
 * numbers 0 (the top line) to height - 1, dstCount the output height; dst
 * says which source line each output row, from the top, shows. Every later
 * call is one converted source row of bitsPerPixel-bit pixels (up to 32 for a
 * damaged file: tell the two apart by order, not by bitsPerElement), made
 * only for the lines the map names. It gets no block and no userData: make
 * it a pure function of its arguments. Null: the filter resamples itself by
 * the same rule, element i copying source element
 * (2i + 1) * srcCount / (2 * dstCount), the one under its centre. */
typedef void (*XcfStretchFn)(const void* src, void* dst, int32_t srcCount, int32_t dstCount,
                             uint16_t bitsPerElement);

/* FilterEntry, as looked up with dlsym or GetProcAddress. */
typedef int32_t (*XcfFilterEntryFn)(int32_t selector, XcfFilterParams* block);

/* ---- The parameter block ------------------------------------------------ */

/* A rectangle with inclusive edges. In the block's rect: pixels of the
 * selected object, x from its left edge, y from its top row. But a rect
 * with right <= left or bottom <= top is EMPTY and asks for the whole
 * object: one pixel wide or tall (right == left) counts as empty too, so
 * the smallest region or stretched output is 2 x 2. */
typedef struct XcfRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} XcfRect;

/* 768 bytes, allocated by the host, one per open file. The hostReserved
 * bytes are the host's: the filter neither reads nor writes them (a host may
 * keep its own pointer in the first eight, or make the block the first member
 * of its own struct). Hand the block over zero-filled:
 * document, palette, masks and infoBlock must be null, and the describe that
 * parses the file (the first of a block, or the first after a release) sizes
 * its read-ahead from width and bitsPerPixel as the block holds them (junk
 * there, a negative value say, fails it with XCF_ERR_NO_MEMORY, 2): zero
 * both before such a describe when the block is reused. */
struct XcfFilterParams {
  uint8_t hostReserved0[8];
  uint32_t flags;            /* +8   host: XCF_FLAG_* */
  uint32_t capabilities;     /* +12  filter ORs XCF_CAPABILITY_BITS in (selector 8) */
  int32_t objectCount;       /* +16  filter: the number of objects (every describe; one refused for
                                its number or XCF_MAX_SIDE, or whose parse failed, leaves it) */
  int32_t objectNumber;      /* +20  host: 1-based object to describe or deliver; below 1 (0 too) means 1 */
  uint8_t hostReserved24[4];
  int32_t width;             /* +28  filter: the described object's width in pixels (read by the parse) */
  int32_t height;            /* +32  filter: its height */
  int32_t bitsPerPixel;      /* +36  filter: 8 or 24, the depth of the rows delivered (read by the parse) */
  int32_t storedBitsPerPixel; /* +40 filter: the same as bitsPerPixel */
  int32_t xResolution;       /* +44  filter: thousandths of a pixel per metre (72 dpi: 2834645) */
  int32_t yResolution;       /* +48  filter */
  uint8_t hostReserved52[4];
  uint32_t compression;      /* +56  filter: the file's tile compression (0 none, 1 RLE, 2 zlib; 3 never from GIMP) */
  uint8_t hostReserved60[112];
  XcfRect rect;              /* +172 host: empty for the whole object, else a region or an output size */
  uint8_t hostReserved188[4];
  int32_t errorCode;         /* +192 filter on failure, never cleared (a success may leave a 4: the guide's
                                "the block's fields"); the host may store 14 */
  uint8_t hostReserved196[12];
  int32_t paletteCount;      /* +208 filter: entries in palette (read it only for 8-bit objects) */
  uint8_t hostReserved212[4];
  uint8_t* palette;          /* +216 filter-owned: paletteCount entries of blue, green, red */
  uint8_t hostReserved224[8];
  void* document;            /* +232 filter-owned: the parsed file; null until the first describe */
  uint8_t hostReserved240[112];
  uint32_t objectKind;       /* +352 filter: XCF_KIND_* of the described object */
  int32_t maskCount;         /* +356 filter: entries in masks */
  XcfMaskEntry* masks;       /* +360 filter-owned: maskCount entries, or null */
  void* infoBlock;           /* +368 filter-owned: the object's record (XcfLayerInfoBlock, XcfDocumentInfoBlock;
                                under 103 their extended forms or XcfMaskInfoBlock); null for a
                                transparency or a channel */
  uint8_t hostReserved376[112];
  uint64_t userData;         /* +488 host: handed back as deliverRows' last argument */
  uint8_t hostReserved496[168];
  XcfStretchFn stretch;      /* +664 host, optional: used by stretched delivery only */
  uint8_t hostReserved672[56];
  XcfSeekFn seek;            /* +728 host, required */
  uint8_t hostReserved736[16];
  XcfReadFn read;            /* +752 host, required */
  XcfDeliverRowsFn deliverRows; /* +760 host, required by a delivery */
};

/* ---- Records the filter hands over ------------------------------------- */

/* The first 16 bytes of every information block. */
typedef struct XcfInfoBlockHead {
  uint32_t size;           /* 332 or 48: the whole record (under 103: 492, 112, or 80 for a mask record) */
  uint32_t kind;           /* XCF_KIND_LAYER_COLOUR or XCF_KIND_COMPOSITE (XCF_KIND_PLANE: a mask record) */
  uint32_t bytesAfterHead; /* size - 16 */
  uint8_t tag[4];          /* "fnio" or "scod" ("ksam": a mask record) */
} XcfInfoBlockHead;

#define XCF_LAYER_INFO_TAG "fnio"
#define XCF_DOCUMENT_INFO_TAG "scod"
#define XCF_NAME_MAX 40 /* bytes (UTF-8) or units (UTF-16) of a name, before its terminator */

/* A layer's place on the canvas in the block's bottom-up rows: row 0 is the
 * image's bottom row, so top >= bottom. All four edges inclusive. */
typedef struct XcfLayerBounds {
  int32_t left;   /* the layer's x offset */
  int32_t top;    /* image height - y offset - 1 */
  int32_t right;  /* x offset + width - 1 */
  int32_t bottom; /* image height - height - y offset */
} XcfLayerBounds;

/* infoBlock of a layer colour object: 332 bytes, tag "fnio". */
typedef struct XcfLayerInfoBlock {
  XcfInfoBlockHead head;          /* 0:   332, 8, 316, "fnio" */
  XcfLayerBounds bounds;          /* 16 */
  XcfLayerBounds boundsCopy;      /* 32:  the same four values */
  int32_t tableIndex;             /* 48:  objectNumber - 1 of the colour object */
  int32_t opacityPercent;         /* 52:  0 to 100 */
  int32_t blendCode;              /* 56:  XcfBlendCode */
  int32_t reserved60;             /* 60:  0 */
  int32_t active;                 /* 64:  1 for the image's active layer, else 0 */
  uint32_t visible;               /* 68:  nonzero when the layer is visible */
  int32_t activeCopy;             /* 72:  the same as active */
  uint8_t reserved76[16];         /* 76:  0 */
  char nameUtf8[41];              /* 92:  the name's first 40 bytes as stored (UTF-8), NUL-ended */
  uint8_t reserved133[71];        /* 133: 0 */
  uint16_t nameUtf16[41];         /* 204: the name in UTF-16, at most 40 units, 0-ended */
  uint8_t reserved286[46];        /* 286: 0 */
} XcfLayerInfoBlock;

/* infoBlock of the composite: 48 bytes, tag "scod". */
typedef struct XcfDocumentInfoBlock {
  XcfInfoBlockHead head;  /* 0:  48, 1, 32, "scod" */
  uint8_t reserved16[8];  /* 16: 0 */
  uint32_t one;           /* 24: 1 */
  uint8_t reserved28[20]; /* 28: 0 */
} XcfDocumentInfoBlock;

/* One entry of masks: 92 bytes, back to back. */
struct XcfMaskEntry {
  int32_t objectNumber; /* 0: the object it names, a value for objectNumber */
  uint32_t type;        /* 4: XCF_MASK_TRANSPARENCY (a layer's) or XCF_MASK_CHANNEL */
  uint16_t name[42];    /* 8: a channel's name in UTF-16, at most 40 units, 0-ended; 0 for a layer's */
};

#define XCF_BLOCK_SIZE 768
#define XCF_LAYER_INFO_SIZE 332
#define XCF_DOCUMENT_INFO_SIZE 48
#define XCF_MASK_ENTRY_SIZE 92

/* ---- Every offset, checked by the compiler -------------------------------- */

XCFFILTER_STATIC_CHECK(sizeof(void*) == 8, the_interface_is_64_bit);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, flags) == 8, flags_at_8);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, capabilities) == 12, capabilities_at_12);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, objectCount) == 16, objectCount_at_16);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, objectNumber) == 20, objectNumber_at_20);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, width) == 28, width_at_28);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, height) == 32, height_at_32);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, bitsPerPixel) == 36, bitsPerPixel_at_36);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, storedBitsPerPixel) == 40, storedBitsPerPixel_at_40);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, xResolution) == 44, xResolution_at_44);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, yResolution) == 48, yResolution_at_48);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, compression) == 56, compression_at_56);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, rect) == 172, rect_at_172);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, rect) + offsetof(XcfRect, bottom) == 184, rect_bottom_at_184);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, errorCode) == 192, errorCode_at_192);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, paletteCount) == 208, paletteCount_at_208);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, palette) == 216, palette_at_216);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, document) == 232, document_at_232);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, objectKind) == 352, objectKind_at_352);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, maskCount) == 356, maskCount_at_356);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, masks) == 360, masks_at_360);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, infoBlock) == 368, infoBlock_at_368);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, userData) == 488, userData_at_488);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, stretch) == 664, stretch_at_664);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, seek) == 728, seek_at_728);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, read) == 752, read_at_752);
XCFFILTER_STATIC_CHECK(offsetof(XcfFilterParams, deliverRows) == 760, deliverRows_at_760);
XCFFILTER_STATIC_CHECK(sizeof(XcfFilterParams) == XCF_BLOCK_SIZE, block_is_768_bytes);

XCFFILTER_STATIC_CHECK(sizeof(XcfInfoBlockHead) == 16, info_head_is_16_bytes);
XCFFILTER_STATIC_CHECK(offsetof(XcfLayerInfoBlock, bounds) == 16, layer_bounds_at_16);
XCFFILTER_STATIC_CHECK(offsetof(XcfLayerInfoBlock, boundsCopy) == 32, layer_bounds_copy_at_32);
XCFFILTER_STATIC_CHECK(offsetof(XcfLayerInfoBlock, tableIndex) == 48, layer_table_index_at_48);
XCFFILTER_STATIC_CHECK(offsetof(XcfLayerInfoBlock, opacityPercent) == 52, layer_opacity_at_52);
XCFFILTER_STATIC_CHECK(offsetof(XcfLayerInfoBlock, blendCode) == 56, layer_blend_at_56);
XCFFILTER_STATIC_CHECK(offsetof(XcfLayerInfoBlock, active) == 64, layer_active_at_64);
XCFFILTER_STATIC_CHECK(offsetof(XcfLayerInfoBlock, visible) == 68, layer_visible_at_68);
XCFFILTER_STATIC_CHECK(offsetof(XcfLayerInfoBlock, activeCopy) == 72, layer_active_copy_at_72);
XCFFILTER_STATIC_CHECK(offsetof(XcfLayerInfoBlock, nameUtf8) == 92, layer_name_bytes_at_92);
XCFFILTER_STATIC_CHECK(offsetof(XcfLayerInfoBlock, nameUtf16) == 204, layer_name_units_at_204);
XCFFILTER_STATIC_CHECK(sizeof(XcfLayerInfoBlock) == XCF_LAYER_INFO_SIZE, layer_info_is_332_bytes);
XCFFILTER_STATIC_CHECK(offsetof(XcfDocumentInfoBlock, one) == 24, document_one_at_24);
XCFFILTER_STATIC_CHECK(sizeof(XcfDocumentInfoBlock) == XCF_DOCUMENT_INFO_SIZE, document_info_is_48_bytes);
XCFFILTER_STATIC_CHECK(offsetof(XcfMaskEntry, type) == 4, mask_type_at_4);
XCFFILTER_STATIC_CHECK(offsetof(XcfMaskEntry, name) == 8, mask_name_at_8);
XCFFILTER_STATIC_CHECK(sizeof(XcfMaskEntry) == XCF_MASK_ENTRY_SIZE, mask_entry_is_92_bytes);

/* ---- The extended description (selectors 101 and 103) ------------------- */

/* The selectors of the extended description (docs/host-guide.md, "The
 * extended description"), from 0.1.0 on, the first version that answers
 * XCF_SELECT_VERSION. 103 describes as XCF_SELECT_DESCRIBE does, with the
 * layer masks as objects after every object of today and the records grown
 * by an extension; 101 describes as 103, then delivers as XCF_SELECT_DELIVER
 * does. A filter that predates them answers both with 1 and does nothing: on
 * a block that holds no description, 103 for object 1 then leaves infoBlock
 * null. Under them, objectCount counts one more object per layer mask, after
 * every object selector 3 offers (XcfDocumentExtension.baseObjectCount). */
#define XCF_SELECT_DELIVER_EXTENDED 101
#define XCF_SELECT_DESCRIBE_EXTENDED 103

/* ---- The layer record under 103: today's 332 bytes, then an extension ---- */

#define XCF_LAYER_EXTENSION_VERSION 1
#define XCF_LAYER_EXTENSION_SIZE 160
#define XCF_LAYER_INFO_EXTENDED_SIZE (XCF_LAYER_INFO_SIZE + XCF_LAYER_EXTENSION_SIZE)

/* XcfLayerExtension.flags */
#define XCF_LAYER_GROUP           0x0001u /* a layer group */
#define XCF_LAYER_PASS_THROUGH    0x0002u /* a group in pass-through mode */
#define XCF_LAYER_TEXT            0x0004u /* a text layer (its pixels are the rendered text) */
#define XCF_LAYER_FLOATING        0x0008u /* the floating selection */
#define XCF_LAYER_HAS_MASK        0x0010u /* the layer has a mask (maskObject) */
#define XCF_LAYER_MASK_APPLIED    0x0020u /* GIMP applies the mask */
#define XCF_LAYER_MASK_EDITED     0x0040u /* GIMP was editing the mask when it saved (its default once a
                                              mask is added) */
#define XCF_LAYER_MASK_SHOWN      0x0080u /* GIMP shows the mask instead of the layer */
#define XCF_LAYER_MASK_UNREADABLE 0x0100u /* the mask cannot be read: its object fails to describe */
#define XCF_LAYER_EFFECTS         0x0200u /* GIMP 3 layer effects, not applied to the pixels */
#define XCF_LAYER_VISIBLE         0x0400u /* the layer's own visibility: a hidden group hides its children
                                              whatever theirs says */
#define XCF_LAYER_NO_MODE         0x0800u /* the file names no mode: mode is GIMP's default */
#define XCF_LAYER_FLOAT_OPACITY   0x1000u /* opacity came from the file's float opacity (GIMP 2.10 and
                                              later write it in files of every version) */
#define XCF_LAYER_PATH_UNRESOLVED 0x2000u /* placed in a group that is not there: put at the top */
#define XCF_LAYER_FACTS_PARTIAL   0x4000u /* the record could not be read again in full */

/* XcfLayerExtension.floatingTargetKind */
#define XCF_FLOATING_NONE 0u         /* not the floating selection */
#define XCF_FLOATING_OVER_LAYER 1u   /* floatingTarget is a layer's colour object */
#define XCF_FLOATING_OVER_CHANNEL 2u /* ... a channel's object */
#define XCF_FLOATING_OVER_MASK 3u    /* ... a layer mask's object */
#define XCF_FLOATING_OVER_MISSING 4u /* the file names a drawable that is not there */

/* Blend and composite spaces, composite modes, as GIMP loads them. */
#define XCF_SPACE_AUTO 0
#define XCF_SPACE_RGB_LINEAR 1
#define XCF_SPACE_RGB_NON_LINEAR 2 /* "perceptual" in GIMP 2.10 */
#define XCF_SPACE_LAB 3
#define XCF_SPACE_RGB_PERCEPTUAL 4 /* GIMP 3 */
#define XCF_COMPOSITE_AUTO 0
#define XCF_COMPOSITE_UNION 1
#define XCF_COMPOSITE_CLIP_TO_BACKDROP 2
#define XCF_COMPOSITE_CLIP_TO_LAYER 3
#define XCF_COMPOSITE_INTERSECTION 4

/* GIMP's layer mode numbers that the guide singles out (it lists all). */
#define XCF_MODE_NORMAL_LEGACY 0
#define XCF_MODE_DISSOLVE 1
#define XCF_MODE_SOFTLIGHT_LEGACY 19
#define XCF_MODE_COLOR_ERASE_LEGACY 22
#define XCF_MODE_OVERLAY 23
#define XCF_MODE_NORMAL 28
#define XCF_MODE_PASS_THROUGH 61
/* Modes below 23 are GIMP's legacy modes. */
#define XCF_MODE_IS_LEGACY(mode) ((mode) <= XCF_MODE_COLOR_ERASE_LEGACY)

typedef struct XcfLayerExtension {
  uint32_t size;               /* 0:   XCF_LAYER_EXTENSION_SIZE in version 1; may grow */
  uint32_t version;            /* 4:   XCF_LAYER_EXTENSION_VERSION */
  uint32_t flags;              /* 8:   XCF_LAYER_* */
  uint32_t mode;               /* 12:  GIMP's layer mode number, as GIMP loads it */
  uint32_t fileMode;           /* 16:  the mode word the file stores, 0 when none */
  float opacity;               /* 20:  0.0 to 1.0, as GIMP loads it */
  uint32_t opacity16;          /* 24:  round(opacity * 65535) */
  int32_t parentObject;        /* 28:  colour object of the enclosing group; 0 at the top */
  uint32_t depth;              /* 32:  0 at the top, 1 inside a group, ... */
  uint32_t childCount;         /* 36:  layers directly inside a group */
  int32_t maskObject;          /* 40:  the layer mask's object number; 0 for none */
  int32_t floatingTarget;      /* 44:  object the floating selection floats over; 0 for none */
  uint32_t floatingTargetKind; /* 48:  XCF_FLOATING_* */
  int32_t blendSpace;          /* 52:  XCF_SPACE_* */
  int32_t compositeSpace;      /* 56:  XCF_SPACE_* */
  int32_t compositeMode;       /* 60:  XCF_COMPOSITE_* */
  uint32_t effectCount;        /* 64:  GIMP 3 layer effects on the layer */
  uint8_t reserved68[4];       /* 68:  0 */
  char modeNick[32];           /* 72:  GIMP's identifier of mode ("softlight-legacy"), NUL-ended; "" unknown */
  char modeName[48];           /* 104: GIMP's name of mode ("Soft light (legacy)"), UTF-8, NUL-ended */
  uint8_t reserved152[8];      /* 152: 0 */
} XcfLayerExtension;

/* infoBlock of a layer colour object under 103: head.size and
 * head.bytesAfterHead count the whole record (492, 476). */
typedef struct XcfLayerInfoBlockExtended {
  XcfLayerInfoBlock base;      /* 0:   today's record, but for the two size words */
  XcfLayerExtension extension; /* 332 */
} XcfLayerInfoBlockExtended;

/* ---- The document record under 103: today's 48 bytes, then an extension -- */

#define XCF_DOCUMENT_EXTENSION_VERSION 1
#define XCF_DOCUMENT_EXTENSION_SIZE 64
#define XCF_DOCUMENT_INFO_EXTENDED_SIZE (XCF_DOCUMENT_INFO_SIZE + XCF_DOCUMENT_EXTENSION_SIZE)

/* XcfDocumentExtension.flags */
#define XCF_DOCUMENT_NEWER_LAYOUT 0x01u      /* the layout of GIMP 2.10 and later */
#define XCF_DOCUMENT_GROUP_PROJECTIONS 0x02u /* groups whose objects hold GIMP's stored rendering */
#define XCF_DOCUMENT_FLOATING_SELECTION 0x04u
#define XCF_DOCUMENT_LAYER_EFFECTS 0x08u     /* some layer has GIMP 3 effects, not applied */
#define XCF_DOCUMENT_LINEAR 0x10u            /* linear precision */
#define XCF_DOCUMENT_FLOATING_POINT 0x20u    /* half, float or double components */

typedef struct XcfDocumentExtension {
  uint32_t size;            /* 0:  XCF_DOCUMENT_EXTENSION_SIZE in version 1; may grow */
  uint32_t version;         /* 4:  XCF_DOCUMENT_EXTENSION_VERSION */
  uint32_t flags;           /* 8:  XCF_DOCUMENT_* */
  uint32_t xcfVersion;      /* 12: 0 for "gimp xcf file", else the header's number */
  uint32_t precision;       /* 16: GIMP's precision number: 150 8-bit non-linear, 600 float linear, ... */
  uint32_t componentBits;   /* 20: 8, 16, 32 or 64 in the file (the host always gets 8) */
  uint32_t baseType;        /* 24: 0 RGB, 1 grey, 2 indexed */
  int32_t baseObjectCount;  /* 28: the objects of selector 3; the first mask is this + 1 */
  int32_t maskObjectCount;  /* 32: layer masks */
  int32_t layerCount;       /* 36: every layer the file lists */
  int32_t groupCount;       /* 40 */
  int32_t textLayerCount;   /* 44 */
  int32_t effectLayerCount; /* 48: layers with GIMP 3 effects */
  int32_t floatingObject;   /* 52: colour object of the floating selection; 0 for none */
  uint8_t reserved56[8];    /* 56: 0 */
} XcfDocumentExtension;

/* infoBlock of the composite under 103: head.size 112, bytesAfterHead 96. */
typedef struct XcfDocumentInfoBlockExtended {
  XcfDocumentInfoBlock base;      /* 0:  today's record, but for the two size words */
  XcfDocumentExtension extension; /* 48 */
} XcfDocumentInfoBlockExtended;

/* ---- The mask record: infoBlock of a mask object under 103 ---------------- */

#define XCF_MASK_INFO_TAG "ksam"
#define XCF_MASK_INFO_VERSION 1
#define XCF_MASK_INFO_SIZE 80

typedef struct XcfMaskInfoBlock {
  XcfInfoBlockHead head; /* 0:  80, XCF_KIND_PLANE, 64, "ksam" */
  uint32_t version;      /* 16: XCF_MASK_INFO_VERSION */
  int32_t layerObject;   /* 20: colour object of the layer whose mask it is */
  uint32_t flags;        /* 24: its layer's XCF_LAYER_MASK_APPLIED, _EDITED, _SHOWN */
  uint8_t reserved28[4]; /* 28: 0 */
  char name[48];         /* 32: the mask's name as stored (UTF-8), at most 47 bytes, NUL-ended */
} XcfMaskInfoBlock;

XCFFILTER_STATIC_CHECK(sizeof(XcfLayerExtension) == XCF_LAYER_EXTENSION_SIZE, layer_extension_is_160_bytes);
XCFFILTER_STATIC_CHECK(offsetof(XcfLayerExtension, opacity) == 20, layer_extension_opacity_at_20);
XCFFILTER_STATIC_CHECK(offsetof(XcfLayerExtension, effectCount) == 64, layer_extension_effects_at_64);
XCFFILTER_STATIC_CHECK(offsetof(XcfLayerExtension, modeNick) == 72, layer_extension_nick_at_72);
XCFFILTER_STATIC_CHECK(offsetof(XcfLayerExtension, modeName) == 104, layer_extension_name_at_104);
XCFFILTER_STATIC_CHECK(offsetof(XcfLayerInfoBlockExtended, extension) == XCF_LAYER_INFO_SIZE,
                       layer_extension_at_332);
XCFFILTER_STATIC_CHECK(sizeof(XcfLayerInfoBlockExtended) == XCF_LAYER_INFO_EXTENDED_SIZE,
                       layer_info_extended_is_492_bytes);
XCFFILTER_STATIC_CHECK(sizeof(XcfDocumentExtension) == XCF_DOCUMENT_EXTENSION_SIZE, document_extension_is_64_bytes);
XCFFILTER_STATIC_CHECK(offsetof(XcfDocumentInfoBlockExtended, extension) == XCF_DOCUMENT_INFO_SIZE,
                       document_extension_at_48);
XCFFILTER_STATIC_CHECK(sizeof(XcfMaskInfoBlock) == XCF_MASK_INFO_SIZE, mask_info_is_80_bytes);
XCFFILTER_STATIC_CHECK(offsetof(XcfMaskInfoBlock, name) == 32, mask_info_name_at_32);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* XCFFILTER_XCFFILTER_H */
