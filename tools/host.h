// SPDX-License-Identifier: MIT
// The host side of the filter's protocol: a file held in memory behind the
// seek and read callbacks, a row sink behind deliverRows, and the describe and
// import requests made through FilterEntry on a block this host lays out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/host_block.h"

namespace xcfimport {

// The filter's error codes, as a reader wants them: "filter error 7 (not an
// XCF file or unsupported object)".
std::string ErrorMeaning(int32_t code);
std::string FilterErrorText(int32_t code);

// What a failure with this code says about the file, in a reader's words: "the
// file is cut short or damaged". `firstObject`: the failure came from
// describing object 1, where code 7 means the file is no XCF file the filter
// reads rather than one object it does not support.
std::string FileProblem(int32_t code, bool firstObject);

// A failure as one line: what happened to the file first, then what was being
// done and the filter's code: "the file is cut short or damaged (importing
// object 2, layer colour "bottom": filter error 5)".
std::string FailureText(int32_t code, bool firstObject, const std::string& doing);

struct MaskRef {
  int32_t number = 0;  // the object the entry names
  uint32_t type = 0;   // kMaskTypeTransparency or kMaskTypeChannel
  std::string name;    // UTF-8; empty for a layer's transparency
};

// What the extended description adds to a layer's block.
struct LayerExtension {
  uint32_t flags = 0;  // kLayer... bits
  uint32_t mode = 0;   // GIMP's layer mode number
  std::string modeNick;
  std::string modeName;
  float opacity = 1.0f;  // 0 to 1
  int32_t parentObject = 0;
  uint32_t depth = 0;
  uint32_t childCount = 0;
  int32_t maskObject = 0;
  int32_t floatingTarget = 0;
  uint32_t floatingTargetKind = 0;  // 1 a layer, 2 a channel, 3 a layer mask, 4 missing
  int32_t blendSpace = 0;
  int32_t compositeSpace = 0;
  int32_t compositeMode = 0;
  uint32_t effectCount = 0;
};

// ... and to the composite's.
struct DocumentExtension {
  uint32_t flags = 0;
  uint32_t xcfVersion = 0;
  uint32_t precision = 0;  // GIMP's number: 150 8-bit non-linear, ...
  uint32_t componentBits = 0;
  int32_t baseObjectCount = 0;
  int32_t maskObjectCount = 0;
  int32_t layerCount = 0;
  int32_t groupCount = 0;
  int32_t textLayerCount = 0;
  int32_t effectLayerCount = 0;
  int32_t floatingObject = 0;
};

// A mask object's block.
struct MaskInfo {
  int32_t layerObject = 0;
  uint32_t flags = 0;  // kLayerMaskApplied, ...
  std::string name;
};

// A layer's information block, decoded.
struct LayerInfo {
  int32_t left = 0;
  int32_t topFromBottom = 0;  // the layer's top row counted from the image's bottom row
  int32_t right = 0;
  int32_t bottomFromBottom = 0;
  int32_t opacityPercent = 0;
  int32_t blendCode = 0;
  bool active = false;
  uint32_t visible = 0;
  std::string name;  // UTF-8
  std::optional<LayerExtension> extension;
};

struct Description {
  int32_t number = 0;
  int32_t objectCount = 0;
  uint32_t kind = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t xResolution = 0;
  int32_t yResolution = 0;
  uint32_t compression = 0;
  std::vector<uint8_t> paletteBgr;  // 8-bit objects: up to 256 entries of blue, green, red
  std::vector<MaskRef> masks;
  std::optional<LayerInfo> layer;
  std::optional<DocumentExtension> document;  // the composite's, under the extended description
  std::optional<MaskInfo> mask;               // a layer mask's
};

enum class Delivery { kWhole, kRegion, kStretched };

struct ImportRequest {
  Delivery delivery = Delivery::kWhole;
  // kRegion: inclusive edges in the object's pixels, at least 2 x 2, inside it.
  // kStretched: only the size counts, (right - left + 1) x (bottom - top + 1).
  HostRect rect{};
};

// Rows as placed by their row numbers: line 0 is the top line.
struct Raster {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerPixel = 0;
  std::vector<uint8_t> pixels;
};

using ProgressFn = std::function<void(int32_t percent)>;

// The largest picture this program holds in memory for one object.
constexpr int64_t kMaxRasterBytes = int64_t{1} << 30;

class HostSession {
 public:
  HostSession(FilterEntryFunction entry, std::vector<uint8_t> file);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Asks for the extended description (selectors 103 and 101 from now on)
  // and tells whether the filter has it: describing object 1 with 103 on the
  // fresh block gives a grown document record, where a filter without it
  // answers 1 and writes nothing. Call it before any other request.
  bool UseExtendedDescription();
  bool Extended() const { return extended_; }

  // Selector 3 (or 103) for object `number`; 0, or the filter's error code.
  int32_t Describe(int32_t number, Description* out);

  // Selector 1 (or 101) for object `number`. 0 with every row placed in *out, or the
  // filter's error code. When this host refused a row (code 14) or the filter
  // left rows out, *hostProblem says why. Throws ToolError before asking the
  // filter when the picture cannot be held (empty, too large, odd depth).
  int32_t Import(int32_t number, const ImportRequest& request, Raster* out, const ProgressFn& progress,
                 std::string* hostProblem);

 private:
  struct Receiving {
    HostSession* session = nullptr;
    Raster* raster = nullptr;
    std::vector<uint8_t> arrived;  // one flag per line
    int32_t arrivedCount = 0;
    const ProgressFn* progress = nullptr;
    std::string problem;
  };

  static HostSession* From(void* block);
  static int32_t Seek(void* block, int32_t offset, int32_t origin);
  static int32_t Read(void* block, void* dst, int32_t count);
  static uint8_t DeliverRows(void* data, int32_t row, int32_t zero, int32_t rowCount, int32_t width,
                             int32_t rowBytes, int32_t percent, uint64_t userData);
  uint8_t Refuse(Receiving* receiving, std::string problem);
  int32_t Call(int32_t selector);

  FilterEntryFunction entry_;
  bool extended_ = false;
  HostBlock block_{};
  std::vector<uint8_t> file_;
  int64_t position_ = 0;
};

class ToolError : public std::exception {
 public:
  explicit ToolError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Reads the whole file; throws ToolError("cannot read the file: <reason>").
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path);
// The same for standard input, read to its end.
std::vector<uint8_t> ReadStandardInput();

}  // namespace xcfimport
