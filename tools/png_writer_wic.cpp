// SPDX-License-Identifier: MIT
// PNG through the Windows Imaging Component, the platform's own codecs: grey,
// RGB, RGBA and palette pictures, 8 bits per sample, with the resolution
// (pHYs), as the libpng writer does. The encoder offers a row filter choice but
// no compression level: "fast" asks for the Up filter, everything else for
// adaptive filters.
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/image_writer.h"

namespace xcfimport {

namespace {

// Owns one COM interface pointer.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  // A copy would release the same pointer twice, since nothing here calls AddRef.
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  // For calls that return a new reference. It overwrites the pointer without releasing it, so use
  // it only while the reference is empty.
  T** Out() { return &pointer_; }
  T* Get() const { return pointer_; }
  T* operator->() const { return pointer_; }

 private:
  T* pointer_ = nullptr;
};

// COM for the length of one write; a thread that already runs COM keeps its own.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  // Each successful CoInitializeEx, including S_FALSE on a thread already initialised, needs one
  // CoUninitialize; a failed one must not get any.
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  // RPC_E_CHANGED_MODE means the thread already runs COM with another threading model, which still
  // lets the encoder be used.
  bool Usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;
};

// Yields text such as "opening the file failed (HRESULT 0x80070005)"; anything beyond 95
// characters is cut off.
std::string Failure(const char* step, HRESULT result) {
  char text[96];
  snprintf(text, sizeof text, "%s failed (HRESULT 0x%08lX)", step, static_cast<unsigned long>(result));
  return text;
}

// The colour formats are blue-first, so they must stay in step with the swap in
// CopyRowsInWicOrder.
WICPixelFormatGUID PixelFormat(PictureLayout layout) {
  switch (layout) {
    case PictureLayout::kGrey:
      return GUID_WICPixelFormat8bppGray;
    case PictureLayout::kRgb:
      return GUID_WICPixelFormat24bppBGR;
    case PictureLayout::kRgba:
      return GUID_WICPixelFormat32bppBGRA;
    case PictureLayout::kPalette:
      return GUID_WICPixelFormat8bppIndexed;
  }
  return GUID_WICPixelFormat8bppGray;
}

// WIC takes colour as blue, green, red (and alpha); pictures hold red first.
void CopyRowsInWicOrder(const uint8_t* src, size_t bytes, int32_t bytesPerPixel, uint8_t* dst) {
  std::memcpy(dst, src, bytes);
  // Grey samples and palette indices are single bytes and have no order to change.
  if (bytesPerPixel < 3) return;
  // Swaps the first and third byte of each pixel and leaves green and alpha alone: 10 20 30 255
  // becomes 30 20 10 255.
  for (size_t i = 0; i + 2 < bytes; i += static_cast<size_t>(bytesPerPixel)) std::swap(dst[i], dst[i + 2]);
}

// Write has already limited the palette to 256 entries, so colours cannot overflow. Each call runs
// only if the one before succeeded, so the reported code is that of the first failure.
bool SetPalette(IWICImagingFactory* factory, IWICBitmapFrameEncode* frame, const Picture& picture, std::string* error) {
  WICColor colours[256];
  const size_t count = picture.paletteRgb.size() / 3;
  for (size_t i = 0; i < count; ++i) {
    // Packs an opaque 0xAARRGGBB value: red 255, green 128, blue 0 gives 0xFFFF8000.
    colours[i] = 0xFF000000u | (static_cast<WICColor>(picture.paletteRgb[3 * i]) << 16) |
                 (static_cast<WICColor>(picture.paletteRgb[3 * i + 1]) << 8) | picture.paletteRgb[3 * i + 2];
  }
  ComRef<IWICPalette> palette;
  HRESULT result = factory->CreatePalette(palette.Out());
  if (SUCCEEDED(result)) result = palette->InitializeCustom(colours, static_cast<UINT>(count));
  if (SUCCEEDED(result)) result = frame->SetPalette(palette.Get());
  if (FAILED(result)) *error = Failure("setting the palette", result);
  return SUCCEEDED(result);
}

// An encoder that does not know the option keeps its own choice.
void ChooseFilter(IPropertyBag2* options, PngCompression compression) {
  PROPBAG2 option{};
  // A writable array, because pstrName is a pointer to non-const characters.
  wchar_t name[] = L"FilterOption";
  option.pstrName = name;
  VARIANT value;  // zeroed, not VariantInit, which would import oleaut32 for nothing
  std::memset(&value, 0, sizeof value);
  value.vt = VT_UI1;
  // The fast flag wins over the level; level 0 turns filtering off.
  const WICPngFilterOption filter = compression.fast         ? WICPngFilterUp
                                    : compression.level == 0 ? WICPngFilterNone
                                                             : WICPngFilterAdaptive;
  value.bVal = static_cast<BYTE>(filter);
  options->Write(1, &option, &value);
}

// Hands the rows over in bands, so a colour picture needs no second full copy.
bool WriteRows(IWICBitmapFrameEncode* frame, const Picture& picture, const WriteProgress& progress,
               std::string* error) {
  const int32_t bytesPerPixel = BytesPerPixel(picture.layout);
  const size_t stride = static_cast<size_t>(picture.width) * static_cast<size_t>(bytesPerPixel);
  // Keeps the later casts of stride and bytes to UINT from losing bits.
  if (stride > UINT_MAX / 2) {
    *error = "rows too wide for the encoder";
    return false;
  }
  // A band holds up to 256 rows and about 16 MiB, but at least one row. At 24000 bytes per row,
  // 699 would fit, so 256 are used; at 300000 bytes it is 55. The division needs a nonzero stride,
  // which Write ensures by refusing empty pictures.
  const int32_t bandRows = static_cast<int32_t>(std::max<size_t>(1, std::min<size_t>(256, (1u << 24) / stride)));
  std::vector<uint8_t> band(stride * static_cast<size_t>(bandRows));
  for (int32_t top = 0; top < picture.height; top += bandRows) {
    // The last band may be shorter: 600 rows in bands of 256 go out as 256, 256 and 88, reporting
    // 42, 85 and 100 percent.
    const int32_t rows = std::min(bandRows, picture.height - top);
    const size_t bytes = stride * static_cast<size_t>(rows);
    CopyRowsInWicOrder(picture.pixels.data() + stride * static_cast<size_t>(top), bytes, bytesPerPixel, band.data());
    // WritePixels continues below the rows already written, so the bands must go in order from the
    // top.
    const HRESULT result =
        frame->WritePixels(static_cast<UINT>(rows), static_cast<UINT>(stride), static_cast<UINT>(bytes), band.data());
    if (FAILED(result)) {
      *error = Failure("writing the pixels", result);
      return false;
    }
    if (progress) progress(static_cast<int32_t>(int64_t{top + rows} * 100 / picture.height));
  }
  return true;
}

// Needs COM running on this thread, which Write arranges. The steps follow the order WIC expects:
// stream, encoder, frame settings, pixels, commits. Every early return sets error, and the ComRef
// locals release whatever was created so far.
bool EncodePng(const std::filesystem::path& path, const Picture& picture, PngCompression compression,
               const WriteProgress& progress, std::string* error) {
  ComRef<IWICImagingFactory> factory;
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(factory.Out()));
  if (FAILED(result)) {
    *error = Failure("starting the imaging component", result);
    return false;
  }
  ComRef<IWICStream> stream;
  result = factory->CreateStream(stream.Out());
  if (SUCCEEDED(result)) result = stream->InitializeFromFilename(path.wstring().c_str(), GENERIC_WRITE);
  if (FAILED(result)) {
    *error = Failure("opening the file", result);
    return false;
  }
  ComRef<IWICBitmapEncoder> encoder;
  ComRef<IWICBitmapFrameEncode> frame;
  ComRef<IPropertyBag2> options;
  result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out());
  if (SUCCEEDED(result)) result = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
  if (SUCCEEDED(result)) result = encoder->CreateNewFrame(frame.Out(), options.Out());
  if (SUCCEEDED(result)) {
    // Options count only if they are written between CreateNewFrame, which supplies the bag, and
    // the frame's Initialize, which reads it.
    ChooseFilter(options.Get(), compression);
    result = frame->Initialize(options.Get());
  }
  if (SUCCEEDED(result)) {
    result = frame->SetSize(static_cast<UINT>(picture.width), static_cast<UINT>(picture.height));
  }
  if (FAILED(result)) {
    *error = Failure("starting the PNG encoder", result);
    return false;
  }
  if (picture.xPixelsPerMetre > 0 && picture.yPixelsPerMetre > 0) {
    // The encoder takes dots per inch and writes pixels per metre.
    result = frame->SetResolution(picture.xPixelsPerMetre * 0.0254, picture.yPixelsPerMetre * 0.0254);
    if (FAILED(result)) {
      *error = Failure("setting the resolution", result);
      return false;
    }
  }
  const WICPixelFormatGUID wanted = PixelFormat(picture.layout);
  WICPixelFormatGUID offered = wanted;
  // The encoder may replace the requested format with the nearest one it supports and still report
  // success. The rows are laid out for the wanted format, so any substitute has to count as a
  // failure.
  result = frame->SetPixelFormat(&offered);
  if (FAILED(result) || !IsEqualGUID(offered, wanted)) {
    *error = FAILED(result) ? Failure("choosing the pixel format", result) : "the PNG encoder changed the pixel format";
    return false;
  }
  // Indexed pixels need their colours in place before the first row is written.
  if (picture.layout == PictureLayout::kPalette && !SetPalette(factory.Get(), frame.Get(), picture, error)) {
    return false;
  }
  if (!WriteRows(frame.Get(), picture, progress, error)) return false;
  // Committed from the inside out: the frame has to be complete before the encoder can finish the
  // PNG, and the stream comes last. Without these commits the file would be incomplete even though
  // all rows were accepted.
  result = frame->Commit();
  if (SUCCEEDED(result)) result = encoder->Commit();
  if (SUCCEEDED(result)) result = stream->Commit(STGC_DEFAULT);
  if (FAILED(result)) {
    *error = Failure("finishing the file", result);
    return false;
  }
  return true;
}

class WicPngWriter final : public ImageWriter {
 public:
  explicit WicPngWriter(PngCompression compression) : compression_(compression) {}
  const char* Extension() const override { return ".png"; }

  bool Write(const std::filesystem::path& path, const Picture& picture, std::string* error,
             const WriteProgress& progress) const override {
    // All checks on the picture come before COM starts or the file is opened, so a refused picture
    // leaves an existing file as it was.
    if (picture.width <= 0 || picture.height <= 0) {
      *error = "a picture of " + std::to_string(picture.width) + "x" + std::to_string(picture.height) + " pixels";
      return false;
    }
    if (picture.layout == PictureLayout::kPalette &&
        (picture.paletteRgb.empty() || picture.paletteRgb.size() > 3 * 256)) {
      *error = "a palette of " + std::to_string(picture.paletteRgb.size() / 3) + " colours";
      return false;
    }
    const size_t expected = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) *
                            static_cast<size_t>(BytesPerPixel(picture.layout));
    // Keeps WriteRows from reading past the end of pixels; surplus bytes are accepted and ignored.
    // A 100 x 50 RGB picture needs 15000 bytes.
    if (picture.pixels.size() < expected) {
      *error = "fewer pixel bytes than the picture's size";
      return false;
    }
    // Lives until Write returns, so the interfaces held inside EncodePng are released before COM
    // is shut down.
    const ComScope com;
    if (!com.Usable()) {
      *error = Failure("starting COM", com.Result());
      return false;
    }
    return EncodePng(path, picture, compression_, progress, error);
  }

 private:
  PngCompression compression_;
};

}  // namespace

// Has the same name and signature as the factory in the libpng writer, so a program can link only
// one of the two.
std::unique_ptr<ImageWriter> MakePngWriter(PngCompression compression) {
  return std::make_unique<WicPngWriter>(compression);
}

}  // namespace xcfimport
