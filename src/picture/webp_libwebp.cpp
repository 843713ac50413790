// WebP through libwebp: the file is read whole, as far as its RIFF header says
// (libwebp decodes from memory), and its pixels decoded at once into RGBA. libwebp's
// incremental decoder would take the file as it comes, but it too fills a buffer of
// the whole picture, so reading holds the file and the picture's RGBA, both counted.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <webp/decode.h>

#include "errors.hpp"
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

// The picture's RGBA pixels and the file, held together while it is read.
std::uint64_t Need(std::int32_t width, std::int32_t height, std::uint64_t fileBytes) {
    const std::uint64_t pixels = MemoryProduct(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), 4);
    return pixels > UINT64_MAX - fileBytes ? UINT64_MAX : pixels + fileBytes;
}

std::string What(std::int32_t width, std::int32_t height) {
    return "Reading a WebP of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// The headers at the start of the file hold the size (a VP8X chunk or the image's own
// frame header, in the first 30 bytes), unless optional chunks come first.
constexpr std::size_t kHeadBytes = 4096;

class WebpPicture final : public Picture {
public:
    WebpPicture(std::vector<std::uint8_t> bytes, std::int32_t width, std::int32_t height)
        : bytes_(std::move(bytes)), width_(width), height_(height) {}

    const char* FormatName() const override { return "WebP"; }
    std::int32_t Width() const override { return width_; }
    std::int32_t Height() const override { return height_; }
    std::uint64_t ReadingMemory(std::int32_t) const override { return Need(width_, height_, bytes_.size()); }

    void ReadFrame(std::int32_t frame, RowSink& sink) override {
        if (frame != 0) throw std::out_of_range("WebP frame " + std::to_string(frame));
        const WorkingMemory held(ReadingMemory(1), What(width_, height_));
        const std::size_t stride = static_cast<std::size_t>(width_) * 4;
        const std::size_t size = stride * static_cast<std::size_t>(height_);
        platform::LargeBuffer pixels(size);
        if (WebPDecodeRGBAInto(bytes_.data(), bytes_.size(), pixels.data(), size, static_cast<int>(stride)) == nullptr) {
            // Tell a cut file from a broken one: the headers were whole at load.
            WebPDecoderConfig config;
            WebPInitDecoderConfig(&config);
            config.output.colorspace = MODE_RGBA;
            const VP8StatusCode status = WebPDecode(bytes_.data(), bytes_.size(), &config);
            WebPFreeDecBuffer(&config.output);
            Fail(status == VP8_STATUS_OK ? VP8_STATUS_BITSTREAM_ERROR : status, width_, height_);
        }
        for (std::int32_t y = 0; y < height_; ++y)
            for (std::int32_t x = 0; x < width_; x += kPiecePixels)
                sink.PutPixels(y, x, std::min(kPiecePixels, width_ - x), PixelFormat::Rgba8,
                               pixels.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::int32_t width_, height_;
};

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
        const WorkingMemory check(Need(features.width, features.height, std::min(claimed, file->Size())),
                                  What(features.width, features.height));
    }
    std::vector<std::uint8_t> bytes = ReadWholeFile(*file, "WebP", kWebpFileLimit, claimed);
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) Fail(status, 0, 0);
    if (features.has_animation)
        throw UnsupportedPicture("Unsupported WebP image: an animation; take one frame first, e.g. webpmux -get frame 1 " +
                                 (options.name == "-" ? std::string("FILE") : options.name) + " -o frame.webp");
    CheckPictureSize(features.width, features.height);
    const std::uint64_t pixels = static_cast<std::uint64_t>(features.width) * static_cast<std::uint64_t>(features.height);
    // Without a run's limit, the decoder keeps one of its own.
    if (WorkingMemoryLimit() == 0 && pixels * 4 > kWebpMemoryLimit)
        throw UnsupportedPicture("WebP image is too large to decode: " + std::to_string(features.width) + " x " +
                                 std::to_string(features.height) + " pixels need more than " +
                                 std::to_string(kWebpMemoryLimit >> 20) + " MiB");
    return std::make_unique<WebpPicture>(std::move(bytes), features.width, features.height);
}

}  // namespace dotwright::picture
