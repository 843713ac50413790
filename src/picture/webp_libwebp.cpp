// WebP through libwebp: the file is read whole, as far as its RIFF header says (libwebp
// decodes from memory). A still picture is decoded incrementally into a buffer of the
// whole picture, and each band of rows is handed over, and its pages given back, as
// soon as libwebp has finished it, so that a photo holds little more than its file.
// libwebp may finish every row in one step (a flat picture does), so the whole buffer
// is counted. An animation is composed by libwebp's animation decoder (blending and
// disposal, on a canvas that starts transparent), a frame at a time.
//
// What libwebp itself holds is counted beside the file and the pixels: the lossless
// decoder keeps every pixel it has decoded (backward references reach any of them),
// four bytes each, and a lossy picture with alpha a plane of it; the animation decoder
// two canvases and a frame's decoder.
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

#include "errors.hpp"
#include "picture/jpeg.hpp"
#include "picture/reading.hpp"
#include "picture/webp.hpp"
#include "platform/memory.hpp"
#include "working_memory.hpp"

namespace dotwright::picture {
namespace {

using platform::InputFile;

// The line for a status of libwebp other than success.
[[noreturn]] void Fail(VP8StatusCode status, std::int32_t width, std::int32_t height) {
    switch (status) {
        case VP8_STATUS_NOT_ENOUGH_DATA: EndsEarly("WebP", "in the image data");
        case VP8_STATUS_UNSUPPORTED_FEATURE: throw UnsupportedPicture("Unsupported WebP image: a feature libwebp does not decode");
        case VP8_STATUS_OUT_OF_MEMORY:
            throw UnsupportedPicture("WebP image is too large to decode: " + std::to_string(width) + " x " +
                                     std::to_string(height) + " pixels");
        default: Malformed("WebP", "bad bitstream");
    }
}

std::uint64_t Add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::uint64_t Pixels(std::int32_t width, std::int32_t height) {
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
}

// libwebp's own tables, pools and row caches of a picture of `width` pixels: measured at
// under 64 bytes a column beside a few hundred KiB.
std::uint64_t DecoderRows(std::int32_t width) { return Add(std::uint64_t{512} << 10, MemoryProduct(static_cast<std::uint64_t>(width), 64)); }

// What libwebp's decoder holds for a picture of `features`: the lossless one every pixel
// (four bytes) and its cache of 16 rows; the lossy one a plane of alpha where it has one.
std::uint64_t DecoderMemory(const WebPBitstreamFeatures& f) {
    const std::uint64_t pixels = Pixels(f.width, f.height);
    std::uint64_t held = DecoderRows(f.width);
    if (f.format == 2) held = Add(held, MemoryProduct(Add(pixels, MemoryProduct(static_cast<std::uint64_t>(f.width), 16)), 4));
    else if (f.has_alpha) held = Add(held, MemoryProduct(pixels, 5));  // the plane, and its lossless decode
    return held;
}

std::string What(std::int32_t width, std::int32_t height) {
    return "Reading a WebP of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// The headers at the start of the file hold the size (a VP8X chunk or the image's own
// frame header, in the first 30 bytes), unless optional chunks come first.
constexpr std::size_t kHeadBytes = 4096;

// The EXIF orientation of the container, from its EXIF chunk where the VP8X chunk says
// there is one; 1 otherwise. The chunk holds a TIFF structure, which some writers put
// after JPEG's "Exif\0\0"; the orientation is in its first directory, so only the first
// 64 KiB are looked at.
int ContainerOrientation(const std::uint8_t* file, std::size_t size) {
    constexpr std::uint8_t kExifFlag = 0x08;
    if (size < 30 || std::memcmp(file + 12, "VP8X", 4) != 0 || (file[20] & kExifFlag) == 0) return 1;
    for (std::size_t at = 12; size - at >= 8;) {
        const std::uint32_t length = LoadLe32(file + at + 4);
        if (std::memcmp(file + at, "EXIF", 4) == 0) {
            const std::uint8_t* data = file + at + 8;
            const std::size_t n = std::min<std::size_t>({length, size - at - 8, std::size_t{64} << 10});
            if (n >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) return ExifOrientation(data, n);
            std::vector<std::uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0};
            exif.insert(exif.end(), data, data + n);
            return ExifOrientation(exif.data(), exif.size());
        }
        const std::uint64_t next = at + std::uint64_t{8} + length + (length & 1);
        if (next > size) break;
        at = static_cast<std::size_t>(next);
    }
    return 1;
}

// Hands over a whole picture of `width` x `height` as stored, `bytes` a pixel, shown as
// `orientation` says: rows of the shown picture gathered from the stored one.
void PutOriented(RowSink& sink, const std::uint8_t* stored, std::int32_t width, std::int32_t height, std::size_t bytes,
                 PixelFormat format, int orientation, std::vector<std::uint8_t>& row) {
    const bool turned = orientation >= 5;
    const std::int32_t shownWidth = turned ? height : width, shownHeight = turned ? width : height;
    const std::size_t stride = static_cast<std::size_t>(width) * bytes;
    row.resize(static_cast<std::size_t>(shownWidth) * bytes);
    for (std::int32_t y = 0; y < shownHeight; ++y) {
        const std::uint8_t* from = nullptr;
        if (orientation == 1 || orientation == 4) {
            from = stored + static_cast<std::size_t>(orientation == 1 ? y : height - 1 - y) * stride;
        } else {
            for (std::int32_t x = 0; x < shownWidth; ++x) {
                const StoredAt at = OrientedSource(orientation, x, y, width, height);
                std::memcpy(row.data() + static_cast<std::size_t>(x) * bytes,
                            stored + static_cast<std::size_t>(at.y) * stride + static_cast<std::size_t>(at.x) * bytes, bytes);
            }
            from = row.data();
        }
        for (std::int32_t x = 0; x < shownWidth; x += kPiecePixels)
            sink.PutPixels(y, x, std::min(kPiecePixels, shownWidth - x), format, from + static_cast<std::size_t>(x) * bytes);
    }
}

// A still picture: decoded as the file is handed to libwebp a piece at a time.
class WebpPicture final : public Picture {
public:
    WebpPicture(std::vector<std::uint8_t> bytes, const WebPBitstreamFeatures& features, int orientation)
        : bytes_(std::move(bytes)), features_(features), orientation_(orientation) {}

    const char* FormatName() const override { return "WebP"; }
    std::int32_t Width() const override { return orientation_ >= 5 ? features_.height : features_.width; }
    std::int32_t Height() const override { return orientation_ >= 5 ? features_.width : features_.height; }
    std::uint64_t ReadingMemory(std::int32_t) const override { return Need(features_, bytes_.size()); }
    // Turned half round or upside down, rows come from the bottom.
    bool RowsFromTheTop() const override { return orientation_ != 3 && orientation_ != 4; }

    // The file, the picture's pixels (three bytes where it has no alpha) and the decoder's.
    static std::uint64_t Need(const WebPBitstreamFeatures& f, std::uint64_t fileBytes) {
        return Add(Add(fileBytes, MemoryProduct(Pixels(f.width, f.height), f.has_alpha ? 4 : 3)), DecoderMemory(f));
    }

    void ReadFrame(std::int32_t frame, RowSink& sink) override {
        if (frame != 0) throw std::out_of_range("WebP frame " + std::to_string(frame));
        const std::int32_t w = features_.width, h = features_.height;
        const WorkingMemory held(ReadingMemory(1), What(Width(), Height()));
        const std::size_t bytes = features_.has_alpha ? 4 : 3;
        const PixelFormat format = features_.has_alpha ? PixelFormat::Rgba8 : PixelFormat::Bgr8;
        const std::size_t stride = static_cast<std::size_t>(w) * bytes;
        platform::LargeBuffer pixels(stride * static_cast<std::size_t>(h));
        WebPDecBuffer output;
        WebPInitDecBuffer(&output);
        output.colorspace = features_.has_alpha ? MODE_RGBA : MODE_BGR;
        output.is_external_memory = 1;
        output.u.RGBA.rgba = pixels.data();
        output.u.RGBA.stride = static_cast<int>(stride);
        output.u.RGBA.size = pixels.size();
        struct Decoder {
            WebPIDecoder* d;
            ~Decoder() { WebPIDelete(d); }
        } decoder{WebPINewDecoder(&output)};
        if (decoder.d == nullptr) Fail(VP8_STATUS_OUT_OF_MEMORY, w, h);
        // Rows as they are finished: in order, or all at the end for a turn.
        const bool streams = orientation_ == 1 || orientation_ == 2;
        std::vector<std::uint8_t> row(streams ? stride : 0);
        std::int32_t done = 0;
        std::size_t released = 0;
        const auto putRows = [&](std::int32_t upTo) {
            for (; done < upTo; ++done) {
                const std::uint8_t* from = pixels.data() + static_cast<std::size_t>(done) * stride;
                if (orientation_ == 2) {
                    for (std::int32_t x = 0; x < w; ++x)
                        std::memcpy(row.data() + static_cast<std::size_t>(x) * bytes,
                                    from + static_cast<std::size_t>(w - 1 - x) * bytes, bytes);
                    from = row.data();
                }
                for (std::int32_t x = 0; x < w; x += kPiecePixels)
                    sink.PutPixels(done, x, std::min(kPiecePixels, w - x), format, from + static_cast<std::size_t>(x) * bytes);
            }
            // Pages go back a few at a time, each once its rows are handed over.
            const std::size_t used = static_cast<std::size_t>(done) * stride;
            if (used - released >= kReleaseBytes || done == h) {
                pixels.Release(released, used - released);
                released = used;
            }
        };
        for (std::size_t fed = 0;;) {
            fed = std::min(bytes_.size(), fed + (features_.format == 2 ? kLosslessPieceBytes : kLossyPieceBytes));
            const VP8StatusCode status = WebPIUpdate(decoder.d, bytes_.data(), fed);
            if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) Fail(status, w, h);
            int lastY = 0;
            if (streams && WebPIDecGetRGB(decoder.d, &lastY, nullptr, nullptr, nullptr) != nullptr)
                putRows(std::min(lastY, h));
            if (status == VP8_STATUS_OK) break;
            if (fed == bytes_.size()) EndsEarly("WebP", "in the image data");
        }
        if (streams) return putRows(h);
        std::vector<std::uint8_t> scratch;
        PutOriented(sink, pixels.data(), w, h, bytes, format, orientation_, scratch);
    }

private:
    // The file goes to libwebp in pieces: small ones for lossy data, which costs nothing
    // more in more steps; larger ones for lossless, which decodes again from the last of
    // its blocks of 16 rows at each step. Rows' pages are given back once this much of
    // them is handed over.
    static constexpr std::size_t kLossyPieceBytes = 16 * 1024;
    static constexpr std::size_t kLosslessPieceBytes = 64 * 1024;
    static constexpr std::size_t kReleaseBytes = 1 << 20;

    std::vector<std::uint8_t> bytes_;
    WebPBitstreamFeatures features_;
    int orientation_;
};

// An animation: frames composed by libwebp on its canvas, read in order from the first
// (reading an earlier frame starts again).
class WebpAnimation final : public Picture {
public:
    WebpAnimation(std::vector<std::uint8_t> bytes, std::int32_t width, std::int32_t height, std::vector<std::int32_t> delays,
                  std::uint64_t frameDecoder, int orientation)
        : bytes_(std::move(bytes)), width_(width), height_(height), delays_(std::move(delays)),
          frameDecoder_(frameDecoder), orientation_(orientation) {}
    ~WebpAnimation() override { WebPAnimDecoderDelete(decoder_); }
    WebpAnimation(const WebpAnimation&) = delete;
    WebpAnimation& operator=(const WebpAnimation&) = delete;

    const char* FormatName() const override { return "WebP"; }
    std::int32_t Width() const override { return orientation_ >= 5 ? height_ : width_; }
    std::int32_t Height() const override { return orientation_ >= 5 ? width_ : height_; }
    std::int32_t FrameCount() const override { return static_cast<std::int32_t>(delays_.size()); }
    std::int32_t FrameDelay(std::int32_t frame) const override {
        return frame >= 0 && frame < FrameCount() ? delays_[static_cast<std::size_t>(frame)] : 0;
    }
    // The file, the decoder's two canvases (the frame shown and the one disposed of) and
    // the largest frame's decoder.
    std::uint64_t ReadingMemory(std::int32_t) const override {
        return Add(Add(bytes_.size(), MemoryProduct(Pixels(width_, height_), 8)),
                   Add(frameDecoder_, MemoryProduct(static_cast<std::uint64_t>(delays_.size()), 256)));
    }
    bool RowsFromTheTop() const override { return orientation_ != 3 && orientation_ != 4; }

    void ReadFrame(std::int32_t frame, RowSink& sink) override {
        if (frame < 0 || frame >= FrameCount()) throw std::out_of_range("WebP frame " + std::to_string(frame));
        if (decoder_ == nullptr) {
            held_ = WorkingMemory(ReadingMemory(FrameCount()), "Composing WebP frames of " + std::to_string(width_) + " x " +
                                                                     std::to_string(height_) + " pixels");
            WebPAnimDecoderOptions options;
            WebPAnimDecoderOptionsInit(&options);
            options.color_mode = MODE_RGBA;
            options.use_threads = 0;
            const WebPData data{bytes_.data(), bytes_.size()};
            decoder_ = WebPAnimDecoderNew(&data, &options);
            if (decoder_ == nullptr) Malformed("WebP", "bad animation");
        }
        if (shown_ >= frame) {
            WebPAnimDecoderReset(decoder_);
            shown_ = -1;
        }
        std::uint8_t* canvas = nullptr;
        while (shown_ < frame) {
            int timestamp = 0;
            if (!WebPAnimDecoderGetNext(decoder_, &canvas, &timestamp)) {
                // The decoder cannot go on from here: start again at the next read.
                const std::int32_t bad = shown_ + 2;
                WebPAnimDecoderReset(decoder_);
                shown_ = -1;
                Malformed("WebP", "bad bitstream in frame " + std::to_string(bad));
            }
            ++shown_;
        }
        PutOriented(sink, canvas, width_, height_, 4, PixelFormat::Rgba8, orientation_, row_);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::int32_t width_, height_;
    std::vector<std::int32_t> delays_;
    std::uint64_t frameDecoder_;
    int orientation_;
    WorkingMemory held_;
    WebPAnimDecoder* decoder_ = nullptr;
    std::int32_t shown_ = -1;  // the frame on the decoder's canvas
    std::vector<std::uint8_t> row_;
};

// The frames of an animation, their delays and what the largest frame's decoder holds,
// from the demuxer's walk of the container; the file is malformed where it finds none.
std::unique_ptr<Picture> LoadAnimation(std::vector<std::uint8_t> bytes, int orientation) {
    const WebPData data{bytes.data(), bytes.size()};
    struct Demux {
        WebPDemuxer* d;
        ~Demux() { WebPDemuxDelete(d); }
    } demux{WebPDemux(&data)};
    if (demux.d == nullptr) Malformed("WebP", "bad animation");
    const auto width = static_cast<std::int32_t>(WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_WIDTH));
    const auto height = static_cast<std::int32_t>(WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_HEIGHT));
    CheckPictureSize(width, height);
    std::vector<std::int32_t> delays;
    std::uint64_t frameDecoder = 0;
    WebPIterator frame;
    if (WebPDemuxGetFrame(demux.d, 1, &frame)) {
        do {
            WebPBitstreamFeatures f;
            if (WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &f) != VP8_STATUS_OK)
                Malformed("WebP", "bad bitstream in frame " + std::to_string(frame.frame_num));
            frameDecoder = std::max(frameDecoder, DecoderMemory(f));
            delays.push_back(frame.duration);
        } while (WebPDemuxNextFrame(&frame));
        WebPDemuxReleaseIterator(&frame);
    }
    if (delays.empty()) Malformed("WebP", "an animation with no frame");
    auto animation = std::make_unique<WebpAnimation>(std::move(bytes), width, height, std::move(delays), frameDecoder, orientation);
    // Without a run's limit, the decoder keeps one of its own.
    if (WorkingMemoryLimit() == 0 && animation->ReadingMemory(animation->FrameCount()) > kWebpMemoryLimit)
        throw UnsupportedPicture("WebP image is too large to decode: " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels need more than " + std::to_string(kWebpMemoryLimit >> 20) + " MiB");
    return animation;
}

}  // namespace

bool WebpIsRead() { return true; }

std::unique_ptr<Picture> LoadWebp(std::unique_ptr<InputFile> file, const LoadOptions& options) {
    // The RIFF header says how long the file is: a stream is read that far, no further.
    std::uint8_t head[kHeadBytes];
    const std::size_t got = file->ReadAt(0, head, sizeof head);
    if (got < 12) EndsEarly("WebP", "in the headers");
    const std::uint64_t claimed = std::uint64_t{LoadLe32(head + 4)} + 8;
    // Refused before the file is read whole when its first bytes already tell the size.
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(head, static_cast<std::size_t>(std::min<std::uint64_t>(got, claimed)), &features) == VP8_STATUS_OK &&
        !features.has_animation && features.width > 0 && features.height > 0) {
        const WorkingMemory check(WebpPicture::Need(features, std::min(claimed, file->Size())), What(features.width, features.height));
    }
    std::vector<std::uint8_t> bytes = ReadWholeFile(*file, "WebP", kWebpFileLimit, claimed);
    // libwebp takes a picture whose data is whole in a file cut short of its RIFF size
    // when it is handed over in pieces, but not at once: it is cut all the same.
    if (bytes.size() < claimed) EndsEarly("WebP", "in the image data");
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) Fail(status, 0, 0);
    const int orientation = options.orient ? ContainerOrientation(bytes.data(), bytes.size()) : 1;
    if (features.has_animation) return LoadAnimation(std::move(bytes), orientation);
    CheckPictureSize(features.width, features.height);
    // Without a run's limit, the decoder keeps one of its own.
    if (WorkingMemoryLimit() == 0 && WebpPicture::Need(features, bytes.size()) > kWebpMemoryLimit)
        throw UnsupportedPicture("WebP image is too large to decode: " + std::to_string(features.width) + " x " +
                                 std::to_string(features.height) + " pixels need more than " +
                                 std::to_string(kWebpMemoryLimit >> 20) + " MiB");
    return std::make_unique<WebpPicture>(std::move(bytes), features, orientation);
}

}  // namespace dotwright::picture
