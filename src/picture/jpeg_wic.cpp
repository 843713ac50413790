// JPEG through the Windows Imaging Component, which ships with Windows. The file is
// read whole into a memory stream, decoded whole to RGBA and handed on as rows; the
// EXIF orientation is read from the file's own markers, as the libjpeg build does.
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors.hpp"
#include "picture/jpeg.hpp"
#include "picture/reading.hpp"
#include "platform/memory.hpp"
#include "working_memory.hpp"

namespace dotwright::picture {
namespace {

using platform::InputFile;

// The largest JPEG file read into memory.
constexpr std::uint64_t kFileLimit = std::uint64_t{256} << 20;

// A COM interface pointer released at the end of its scope.
template <class T>
class Com {
public:
    Com() = default;
    ~Com() {
        if (p_ != nullptr) p_->Release();
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    // Gives calls that return an interface through an out parameter a place to write. It does not
    // release a pointer already held, so use it only on an empty Com; a second fill would leak the
    // first interface.
    T** operator&() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

// COM for this thread, once: the factory is created on it.
void StartCom() {
    static const HRESULT started = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // RPC_E_CHANGED_MODE means the thread already runs COM under another threading model. COM is
    // usable then, so it is not treated as a failure.
    if (FAILED(started) && started != RPC_E_CHANGED_MODE)
        throw UnsupportedPicture("JPEG cannot be decoded: COM did not start");
}

// Turns a WIC failure into the exceptions the other readers use: missing stream data counts as a
// file that ends early, lack of memory as std::bad_alloc, formats or operations WIC lacks as
// UnsupportedPicture, and whatever is left as a malformed file.
[[noreturn]] void Fail(HRESULT hr) {
    char code[16];
    // Ten characters and the terminator fit in `code`; E_OUTOFMEMORY, for instance, would print as
    // 0x8007000E.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    if (hr == WINCODEC_ERR_STREAMREAD || hr == WINCODEC_ERR_STREAMNOTAVAILABLE) EndsEarly("JPEG", "in the image data");
    if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
    if (hr == WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT || hr == WINCODEC_ERR_UNSUPPORTEDOPERATION ||
        hr == WINCODEC_ERR_COMPONENTNOTFOUND)
        throw UnsupportedPicture("Unsupported JPEG image: the Windows Imaging Component does not decode it (" +
                                 std::string(code) + ")");
    Malformed("JPEG", "the Windows Imaging Component cannot decode it (" + std::string(code) + ")");
}

void Check(HRESULT hr) {
    if (FAILED(hr)) Fail(hr);
}

// The decoder's first frame of `bytes`, and its size.
struct Opened {
    // Members are released in reverse order, the frame first and the factory last, so each object
    // goes before the one it was made from.
    Com<IWICImagingFactory> factory;
    Com<IWICStream> stream;
    Com<IWICBitmapDecoder> decoder;
    Com<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
};

void Open(std::vector<std::uint8_t>& bytes, Opened& o) {
    StartCom();
    Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                           reinterpret_cast<void**>(&o.factory)));
    Check(o.factory->CreateStream(&o.stream));
    // The stream reads straight from the vector's storage without copying it, so that storage must
    // stay alive and unchanged for as long as `o` is used.
    Check(o.stream->InitializeFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())));
    Check(o.factory->CreateDecoderFromStream(o.stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, &o.decoder));
    Check(o.decoder->GetFrame(0, &o.frame));
    Check(o.frame->GetSize(&o.width, &o.height));
}

class WicJpeg final : public Picture {
public:
    WicJpeg(std::vector<std::uint8_t> bytes, std::int32_t width, std::int32_t height, int orientation)
        : bytes_(std::move(bytes)), width_(width), height_(height), orientation_(orientation) {}

    const char* FormatName() const override { return "JPEG"; }
    // Orientations 5 to 8 swap the axes: a stored 4000 x 3000 picture with orientation 6 reports
    // 3000 x 4000. `width_` and `height_` stay the stored size throughout.
    std::int32_t Width() const override { return orientation_ >= 5 ? height_ : width_; }
    std::int32_t Height() const override { return orientation_ >= 5 ? width_ : height_; }
    // WIC decodes the whole picture: its RGBA pixels, a row, and the file held whole.
    std::uint64_t ReadingMemory(std::int32_t) const override {
        const auto w = static_cast<std::uint64_t>(width_);
        return MemoryProduct(w, static_cast<std::uint64_t>(height_), 4) + 4 * w + bytes_.size();
    }

    void ReadFrame(std::int32_t frame, RowSink& sink) override {
        if (frame != 0) throw std::out_of_range("JPEG frame " + std::to_string(frame));
        // Taken before the decoder is opened and the pixels are allocated, and held until the
        // function returns, so the memory is accounted for first.
        const WorkingMemory held(ReadingMemory(1), "Reading a JPEG of " + std::to_string(Width()) + " x " + std::to_string(Height()) + " pixels");
        Opened o;
        // Each call builds a new decoder from the kept file bytes; the one LoadJpeg opened served
        // only to learn the size.
        Open(bytes_, o);
        Com<IWICFormatConverter> converter;
        Check(o.factory->CreateFormatConverter(&converter));
        // Whatever pixel format the frame has, the converter delivers red, green, blue, alpha
        // bytes, the layout that PixelFormat::Rgba8 promises to the sink.
        Check(converter->Initialize(o.frame.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                    WICBitmapPaletteTypeCustom));
        const auto stride = static_cast<std::size_t>(width_) * 4;
        platform::LargeBuffer pixels(stride * static_cast<std::size_t>(height_));
        Check(converter->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(pixels.size()), pixels.data()));
        const std::int32_t w = Width(), h = Height();
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                // x and y are positions in the picture as shown, `at` is the pixel's place in the
                // stored one, so the offset uses the stored stride. At a stored width of 4000,
                // stored column 10 of row 2 lies at 2 * 16000 + 10 * 4 = 32040.
                const StoredAt at = OrientedSource(orientation_, x, y, width_, height_);
                std::memcpy(row.data() + static_cast<std::size_t>(x) * 4,
                            pixels.data() + static_cast<std::size_t>(at.y) * stride + static_cast<std::size_t>(at.x) * 4, 4);
            }
            // A row 70000 pixels wide goes out as pieces of 32768, 32768 and 4464 pixels, in
            // column order as RowSink requires.
            for (std::int32_t x = 0; x < w; x += kPiecePixels)
                sink.PutPixels(y, x, std::min(kPiecePixels, w - x), PixelFormat::Rgba8, row.data() + static_cast<std::size_t>(x) * 4);
        }
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::int32_t width_, height_;
    int orientation_;
};

}  // namespace

bool JpegIsRead() { return true; }

std::unique_ptr<Picture> LoadJpeg(std::unique_ptr<InputFile> file, const LoadOptions& options) {
    std::vector<std::uint8_t> bytes = ReadWholeFile(*file, "JPEG", kFileLimit);
    if (bytes.size() < 4) EndsEarly("JPEG", "before the image data");
    // The Imaging Component reads neither; the line says what the file is, as libjpeg's build does.
    const std::string advice = UnreadJpegAdvice(FirstJpegFrameHeader(bytes.data(), bytes.size()), options.name);
    if (!advice.empty()) throw UnsupportedPicture(advice);
    Opened o;
    Open(bytes, o);
    const auto width = static_cast<std::int64_t>(o.width), height = static_cast<std::int64_t>(o.height);
    CheckPictureSize(width, height);
    // Without a run's limit, the decoder keeps one of its own.
    if (WorkingMemoryLimit() == 0 && static_cast<std::uint64_t>(width * height) * 4 > kJpegMemoryLimit)
        throw UnsupportedPicture("JPEG image is too large to decode: " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels need more than " +
                                 std::to_string(kJpegMemoryLimit >> 20) + " MiB");
    const int orientation = options.orient ? JpegFileOrientation(bytes.data(), bytes.size()) : 1;
    return std::make_unique<WicJpeg>(std::move(bytes), static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                     orientation);
}

}  // namespace dotwright::picture
