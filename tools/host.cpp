// SPDX-License-Identifier: MIT
#include "tools/host.h"

#include <cerrno>
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <cstring>
#include <limits>

#include "tools/stretch.h"
#include "tools/text.h"

namespace xcfimport {

namespace {

// Runs an import filter in-process on a file held in memory and turns what it reports into typed
// records and pixel buffers. The session and the filter share one block: the session sets its
// request fields, calls the entry with a selector, and the filter answers in the block or calls
// back through it to seek, read and hand over rows. Import describes an object first, sizes a
// raster from that, then has the rows delivered into it. UseExtendedDescription settles which
// selectors later Describe and Import calls use, so it belongs before them.
int32_t I32At(const uint8_t* at) {
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
                              (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24));
}

uint32_t U32At(const uint8_t* at) { return static_cast<uint32_t>(I32At(at)); }

// Reads at fixed offsets with no check of its own, so the caller must have passed the block
// through IsBlock first. The UTF-16 name wins; the byte name is a fallback for when that one comes
// out empty.
LayerInfo DecodeLayerInfo(const uint8_t* info) {
  LayerInfo layer;
  layer.left = I32At(info + kInfoLeft);
  layer.topFromBottom = I32At(info + kInfoTop);
  layer.right = I32At(info + kInfoRight);
  layer.bottomFromBottom = I32At(info + kInfoBottom);
  layer.opacityPercent = I32At(info + kInfoOpacity);
  layer.blendCode = I32At(info + kInfoBlend);
  layer.active = I32At(info + kInfoActive) != 0;
  layer.visible = U32At(info + kInfoVisible);
  layer.name = Utf8FromUtf16Le(info + kInfoNameUnits, kInfoNameMax);
  if (layer.name.empty()) layer.name = BytesUntilNul(info + kInfoNameBytes, kInfoNameMax);
  return layer;
}

float F32At(const uint8_t* at) {
  const uint32_t bits = U32At(at);
  float value;
  // Copying the bits avoids reading an integer through a float pointer, which the language does
  // not allow.
  memcpy(&value, &bits, sizeof(value));
  return value;
}

// An information block carrying `tag` whose size word says it holds at least
// `bytes`: today's record, or one grown by an extension.
bool IsBlock(const uint8_t* info, const char* tag, size_t bytes) {
  // The null test has to come first, since the tag and the size word are read from the block
  // itself.
  return info != nullptr && memcmp(info + 12, tag, 4) == 0 && U32At(info) >= bytes;
}

// The extension grown onto a block's first `recordBytes`, or null: the block
// must be long enough to hold it, and the extension must give at least the
// size this program knows and a version of 1 or more.
const uint8_t* ExtensionOf(const uint8_t* info, size_t recordBytes, size_t extensionBytes) {
  // The block's own size is tested before anything at x is read, so the extension's size and
  // version words lie inside what the block claims to hold. A larger extension or a higher version
  // still passes, and whatever follows the known fields is ignored.
  if (U32At(info) < recordBytes + extensionBytes) return nullptr;
  const uint8_t* x = info + recordBytes;
  if (U32At(x) < extensionBytes || U32At(x + 4) < 1) return nullptr;
  return x;
}

// Checks the extension but not the block's tag: Describe calls it after IsBlock has accepted the
// layer record. The kLx offsets count from the start of the extension, not of the block.
std::optional<LayerExtension> DecodeLayerExtension(const uint8_t* info) {
  const uint8_t* x = ExtensionOf(info, kLayerInfoBytes, kLayerExtensionBytes);
  if (x == nullptr) return std::nullopt;
  LayerExtension e;
  e.flags = U32At(x + kLxFlags);
  e.mode = U32At(x + kLxMode);
  e.modeNick = BytesUntilNul(x + kLxModeNick, 31);
  e.modeName = BytesUntilNul(x + kLxModeName, 47);
  e.opacity = F32At(x + kLxOpacity);
  e.parentObject = I32At(x + kLxParentObject);
  e.depth = U32At(x + kLxDepth);
  e.childCount = U32At(x + kLxChildCount);
  e.maskObject = I32At(x + kLxMaskObject);
  e.floatingTarget = I32At(x + kLxFloatingTarget);
  e.floatingTargetKind = U32At(x + kLxFloatingTargetKind);
  e.blendSpace = I32At(x + kLxBlendSpace);
  e.compositeSpace = I32At(x + kLxCompositeSpace);
  e.compositeMode = I32At(x + kLxCompositeMode);
  e.effectCount = U32At(x + kLxEffectCount);
  return e;
}

// Tests the tag and the null case itself, so it can be given whatever infoBlock holds.
// UseExtendedDescription relies on that to tell whether the filter knows the extended description
// at all.
std::optional<DocumentExtension> DecodeDocumentExtension(const uint8_t* info) {
  if (!IsBlock(info, "scod", kDocumentInfoBytes)) return std::nullopt;
  const uint8_t* x = ExtensionOf(info, kDocumentInfoBytes, kDocumentExtensionBytes);
  if (x == nullptr) return std::nullopt;
  DocumentExtension e;
  e.flags = U32At(x + kDxFlags);
  e.xcfVersion = U32At(x + kDxXcfVersion);
  e.precision = U32At(x + kDxPrecision);
  e.componentBits = U32At(x + kDxComponentBits);
  e.baseObjectCount = I32At(x + kDxBaseObjectCount);
  e.maskObjectCount = I32At(x + kDxMaskObjectCount);
  e.layerCount = I32At(x + kDxLayerCount);
  e.groupCount = I32At(x + kDxGroupCount);
  e.textLayerCount = I32At(x + kDxTextLayerCount);
  e.effectLayerCount = I32At(x + kDxEffectLayerCount);
  e.floatingObject = I32At(x + kDxFloatingObject);
  return e;
}

std::optional<MaskInfo> DecodeMaskInfo(const uint8_t* info) {
  if (!IsBlock(info, "ksam", kMaskInfoBytes)) return std::nullopt;
  MaskInfo mask;
  mask.layerObject = I32At(info + kMiLayerObject);
  mask.flags = U32At(info + kMiFlags);
  mask.name = BytesUntilNul(info + kMiName, 47);
  return mask;
}

}  // namespace

std::string ErrorMeaning(int32_t code) {
  switch (code) {
    case 1: return "image property list unreadable or unsupported compression";
    case 2: return "out of memory";
    case 3: return "layer or channel property list unreadable";
    case 4: return "short read";
    case 5: return "row refused or hierarchy unreadable";
    case 7: return "not an XCF file or unsupported object";
    case 9: return "tile data unreadable";
    case 14: return "the host's own code";
    default: return "unknown code";
  }
}

// For example, code 4 gives "filter error 4 (short read)".
std::string FilterErrorText(int32_t code) {
  return "filter error " + std::to_string(code) + " (" + ErrorMeaning(code) + ")";
}

std::string FileProblem(int32_t code, bool firstObject) {
  switch (code) {
    case 1: return "the image's properties are cut short, damaged or name a compression the filter does not read";
    case 2: return "out of memory";
    case 3: return "a layer's or channel's properties are cut short or damaged";
    case 4: return "the file is cut short";
    case 5: return "the file is cut short or damaged";
    // Code 7 covers two cases. On the first object it is blamed on the file as a whole, on a later
    // one just on that object.
    case 7: return firstObject ? "not an XCF file the filter reads" : "an object the filter does not read";
    case 9: return "the file's pixel data is cut short or damaged";
    case kHostOwnCode: return "this program refused the rows the filter delivered";
    default: return "the filter failed";
  }
}

// Puts the plain-language problem first and the step with the raw code after it: code 4 while
// "reading layer 2" gives "the file is cut short (reading layer 2: filter error 4)".
std::string FailureText(int32_t code, bool firstObject, const std::string& doing) {
  return FileProblem(code, firstObject) + " (" + doing + ": filter error " + std::to_string(code) + ")";
}

HostSession::HostSession(FilterEntryFunction entry, std::vector<uint8_t> file)
    : entry_(entry), file_(std::move(file)) {
  // The block keeps this object's address, and the static callbacks find the session through it,
  // so the session must stay where it was built for as long as the filter may call back.
  block_.session = this;
  block_.seek = &HostSession::Seek;
  block_.read = &HostSession::Read;
  block_.deliverRows = &HostSession::DeliverRows;
  block_.stretch = &NearestNeighbourStretch;
}

// The release call runs before the members are destroyed, so the block and the file bytes still
// exist while the filter cleans up. Its result is dropped, as a destructor has nobody to report it
// to.
HostSession::~HostSession() { Call(kSelectRelease); }

int32_t HostSession::Call(int32_t selector) {
  // Cleared so that a code left by an earlier call cannot be taken for this one's. The entry
  // reports success as nonzero, while this method returns 0 for success, the block's code for a
  // failure, or -1 when the filter failed without setting one.
  block_.errorCode = 0;
  const int32_t ok = entry_(selector, &block_);
  if (ok != 0) return 0;
  return block_.errorCode != 0 ? block_.errorCode : -1;
}

bool HostSession::UseExtendedDescription() {
  block_.objectNumber = 1;
  // A filter without the extended description answers 1 and leaves infoBlock null.
  extended_ = Call(kSelectDescribeExtended) == 0 && DecodeDocumentExtension(block_.infoBlock).has_value();
  return extended_;
}

// The plain fields are copied before the result is looked at, so after a failure *out still
// carries the number and whatever the block then holds. The palette, masks, layer, document and
// mask records stay empty in that case.
int32_t HostSession::Describe(int32_t number, Description* out) {
  block_.objectNumber = number;
  const int32_t code = Call(extended_ ? kSelectDescribeExtended : kSelectDescribe);
  *out = Description{};
  out->number = number;
  out->objectCount = block_.objectCount;
  out->kind = block_.objectKind;
  out->width = block_.width;
  out->height = block_.height;
  out->bitsPerPixel = block_.bitsPerPixel;
  out->xResolution = block_.xResolution;
  out->yResolution = block_.yResolution;
  out->compression = block_.compression;
  if (code != 0) return code;
  // Only an 8-bit object's describe builds the palette it reports; a 24-bit
  // object's count is the colour map's, whatever array is left from before.
  if (block_.bitsPerPixel == 8 && block_.palette != nullptr && block_.paletteCount > 0) {
    // Entries take 3 bytes each and are capped at what an 8-bit index can reach: a count of 300
    // copies 256 entries, 768 bytes.
    const int32_t entries = block_.paletteCount < 256 ? block_.paletteCount : 256;
    out->paletteBgr.assign(block_.palette, block_.palette + 3 * entries);
  }
  if (block_.masks != nullptr) {
    for (int32_t i = 0; i < block_.maskCount; ++i) {
      // Each entry starts with the object number, then a 32-bit word at byte 4 and a UTF-16 name
      // at byte 8. Widening i first keeps the offset from being computed in 32 bits.
      const uint8_t* entry = block_.masks + kMaskEntryBytes * static_cast<size_t>(i);
      out->masks.push_back({I32At(entry), U32At(entry + 4), Utf8FromUtf16Le(entry + 8, 42)});
    }
  }
  if (block_.objectKind == kKindLayerColour && IsBlock(block_.infoBlock, "fnio", kLayerInfoBytes)) {
    out->layer = DecodeLayerInfo(block_.infoBlock);
    // A layer record without a usable extension is still kept; its extension is then nullopt.
    if (extended_) out->layer->extension = DecodeLayerExtension(block_.infoBlock);
  }
  if (extended_ && block_.objectKind == kKindComposite) out->document = DecodeDocumentExtension(block_.infoBlock);
  if (extended_ && block_.objectKind == kKindPlane) out->mask = DecodeMaskInfo(block_.infoBlock);
  return 0;
}

// Returns 0 with the raster moved into *out, the filter's code, or kHostOwnCode when the filter
// claimed success but the rows were refused or incomplete. *out is left alone on failure.
// *hostProblem is written once delivery has been tried, so a failing describe does not touch it.
// Objects this program cannot hold or write throw ToolError instead.
int32_t HostSession::Import(int32_t number, const ImportRequest& request, Raster* out, const ProgressFn& progress,
                            std::string* hostProblem) {
  Description described;
  const int32_t code = Describe(number, &described);
  if (code != 0) return code;
  const int32_t bits = described.bitsPerPixel;
  if (bits != 8 && bits != 24) {
    throw ToolError("object " + std::to_string(number) + " has " + std::to_string(bits) +
                    " bits per pixel, which this program does not write");
  }
  int64_t width = described.width;
  int64_t height = described.height;
  if (request.delivery != Delivery::kWhole) {
    // The rectangle includes its right and bottom edges: left 10 and right 19 make 10 pixels. The
    // subtraction is done in 64 bits so that extreme coordinates cannot overflow.
    width = int64_t{request.rect.right} - request.rect.left + 1;
    height = int64_t{request.rect.bottom} - request.rect.top + 1;
  }
  if (width <= 0 || height <= 0) {
    throw ToolError("object " + std::to_string(number) + " is empty (" + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels)");
  }
  const int64_t bytesPerPixel = bits / 8;
  // Dividing the limit avoids a product that could overflow, and needs the height already known to
  // be positive. With a limit of 100 bytes, 3 bytes per pixel and 4 rows, 100 / 3 / 4 is 8: a
  // width of 8 takes 96 bytes and passes, 9 would take 108 and is turned away.
  if (width > kMaxRasterBytes / bytesPerPixel / height) {
    throw ToolError("object " + std::to_string(number) + " is " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels, more than this program holds in memory");
  }

  Raster raster;
  raster.width = static_cast<int32_t>(width);
  raster.height = static_cast<int32_t>(height);
  raster.bytesPerPixel = static_cast<int32_t>(bytesPerPixel);
  raster.pixels.assign(static_cast<size_t>(width * height * bytesPerPixel), 0);
  Receiving receiving;
  receiving.session = this;
  receiving.raster = &raster;
  // One flag per line, so that a line delivered twice counts once and cannot hide a missing one.
  receiving.arrived.assign(static_cast<size_t>(height), 0);
  receiving.progress = &progress;

  block_.objectNumber = number;
  block_.flags = request.delivery == Delivery::kStretched ? kFlagStretch : 0;
  block_.rect = request.delivery == Delivery::kWhole ? HostRect{0, 0, 0, 0} : request.rect;
  // The filter passes this value back to DeliverRows with the rows. It points at a local, so it is
  // valid just for the call below and is cleared straight after, along with the flag and
  // rectangle, which would otherwise carry over into the next call.
  block_.userData = reinterpret_cast<uintptr_t>(&receiving);
  const int32_t result = Call(extended_ ? kSelectDeliverExtended : kSelectDeliver);
  block_.userData = 0;
  block_.flags = 0;
  block_.rect = HostRect{0, 0, 0, 0};

  // Success from the filter is not enough: a line that never arrived would still hold the zeros it
  // was filled with and pass for picture data.
  if (result == 0 && receiving.arrivedCount < raster.height) {
    receiving.problem = "the filter delivered " + std::to_string(receiving.arrivedCount) + " of " +
                        std::to_string(raster.height) + " rows";
  }
  *hostProblem = receiving.problem;
  // The filter's code takes precedence, and the text is already in *hostProblem by then. The next
  // test catches a filter that reports success even though a row was refused or is missing.
  if (result != 0) return result;
  if (!receiving.problem.empty()) return kHostOwnCode;
  *out = std::move(raster);
  return 0;
}

HostSession* HostSession::From(void* block) { return static_cast<HostSession*>(static_cast<HostBlock*>(block)->session); }

// Origin 0 counts from the start, 1 from the current position; any other origin gives -1. A
// refused seek leaves the position as it was. The sum is made in 64 bits, so moving past the
// 32-bit range is refused rather than wrapped. A target beyond the end of the file is accepted,
// and Read then returns 0 there.
int32_t HostSession::Seek(void* block, int32_t offset, int32_t origin) {
  HostSession* self = From(block);
  int64_t target;
  if (origin == 0) {
    target = offset;
  } else if (origin == 1) {
    target = self->position_ + offset;
  } else {
    return -1;
  }
  if (target < 0 || target > std::numeric_limits<int32_t>::max()) return -1;
  self->position_ = target;
  return static_cast<int32_t>(target);
}

int32_t HostSession::Read(void* block, void* dst, int32_t count) {
  HostSession* self = From(block);
  const int64_t size = static_cast<int64_t>(self->file_.size());
  if (count <= 0 || dst == nullptr || self->position_ >= size) return 0;
  // A read across the end is cut short: in a 10-byte file at position 8, asking for 4 bytes copies
  // 2 and returns 2, and the next read returns 0.
  const int64_t n = count < size - self->position_ ? count : size - self->position_;
  memcpy(dst, self->file_.data() + self->position_, static_cast<size_t>(n));
  self->position_ += n;
  return static_cast<int32_t>(n);
}

// Keeps the explanation for Import, sets the code that Call returns if the entry then fails, and
// gives back the 0 that DeliverRows passes to the filter.
uint8_t HostSession::Refuse(Receiving* receiving, std::string problem) {
  receiving->problem = std::move(problem);
  block_.errorCode = kHostOwnCode;
  return 0;
}

uint8_t HostSession::DeliverRows(void* data, int32_t row, int32_t /*zero*/, int32_t rowCount, int32_t width,
                                 int32_t rowBytes, int32_t percent, uint64_t userData) {
  auto* receiving = reinterpret_cast<Receiving*>(static_cast<uintptr_t>(userData));
  // Must precede the checks below, which would refuse a call with no rows.
  if (rowCount == 0) return 1;  // the start call, data pointing at the block
  HostSession* self = receiving->session;
  Raster& raster = *receiving->raster;
  const int64_t lineBytes = int64_t{raster.width} * raster.bytesPerPixel;
  if (rowCount != 1 || data == nullptr) {
    return self->Refuse(receiving, "a row call with " + std::to_string(rowCount) + " rows");
  }
  // A row may be longer than its pixels but not shorter: 5 pixels at 3 bytes need 15, so 16 bytes
  // are accepted and the first 15 copied. The width must match exactly.
  if (width != raster.width || rowBytes < lineBytes) {
    return self->Refuse(receiving, "a row " + std::to_string(width) + " pixels (" + std::to_string(rowBytes) +
                                       " bytes) wide where " + std::to_string(raster.width) + " were asked for");
  }
  if (row < 0 || row >= raster.height) {
    return self->Refuse(receiving, "row number " + std::to_string(row) + " outside 0 to " +
                                       std::to_string(raster.height - 1));
  }
  // Row numbers count from the bottom: row height - 1 is the top line.
  const size_t line = static_cast<size_t>(raster.height - 1 - row);
  memcpy(raster.pixels.data() + line * static_cast<size_t>(lineBytes), data, static_cast<size_t>(lineBytes));
  if (receiving->arrived[line] == 0) {
    receiving->arrived[line] = 1;
    ++receiving->arrivedCount;
  }
  // The progress function may be empty, and calling an empty one would throw.
  if (*receiving->progress) (*receiving->progress)(percent);
  return 1;
}

namespace {

// Everything up to the end; throws ToolError("cannot read the file: <reason>").
std::vector<uint8_t> ReadAll(FILE* file) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) {
    // Tested before the chunk is added, so the buffer stays within 2147483647 bytes and each
    // position in it fits the 32-bit value Seek returns.
    if (bytes.size() + n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      throw ToolError("cannot read the file: larger than 2 GiB, beyond what XCF offsets reach");
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  // fread returns 0 both at the end and on an error, so the stream has to be asked which it was;
  // otherwise a failed read would pass for a shorter file.
  if (ferror(file) != 0) throw ToolError(std::string("cannot read the file: ") + strerror(errno));
  return bytes;
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  errno = 0;
#ifdef _WIN32
  FILE* file = _wfopen(path.wstring().c_str(), L"rb");
#else
  FILE* file = fopen(path.c_str(), "rb");
#endif
  if (file == nullptr) throw ToolError(std::string("cannot read the file: ") + strerror(errno));
  try {
    std::vector<uint8_t> bytes = ReadAll(file);
    fclose(file);
    return bytes;
  } catch (...) {
    // ReadAll throws on a read error or an oversized file, and the handle is a plain pointer that
    // nothing else closes.
    fclose(file);
    throw;
  }
}

std::vector<uint8_t> ReadStandardInput() {
#ifdef _WIN32
  // Standard input opens in text mode on Windows, which would turn CR LF into LF and treat a
  // Ctrl-Z byte as the end, damaging binary data.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  errno = 0;
  return ReadAll(stdin);
}

}  // namespace xcfimport
