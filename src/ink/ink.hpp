#pragma once
// The ink stage: the rule that decides which pixels are set.
#include <cstdint>
#include <vector>

#include "picture/picture.hpp"
#include "platform/memory.hpp"

namespace dotwright::ink {

// Receives ink bits: `count` pixels of row `y` (0 = top row) from column `x0`, one bit
// each, most significant bit first, pixel x0 in the top bit of bits[0]. `x0` is a
// multiple of 8 and the bits after the last pixel are 0. Every pixel is delivered at
// most once; pixels never delivered are not ink.
class InkSink {
public:
    virtual ~InkSink() = default;
    virtual void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) = 0;
};

enum class Rule : std::uint8_t {
    ExactBlack,      // red, green and blue all 0; alpha is not looked at
    Threshold,       // luma below the threshold
    FloydSteinberg,  // error diffusion on the luma
    Atkinson,        // error diffusion that drops a quarter of the error
    Bayer,           // ordered 4 x 4 dither on the luma
};

enum class Background : std::uint8_t { White, Black };

struct InkOptions {
    Rule rule = Rule::Threshold;
    int threshold = 128;                        // 0 to 256, for Rule::Threshold
    Background background = Background::White;  // what transparent pixels become, for every rule but ExactBlack
    bool invert = false;                        // the rule's verdict reversed: light becomes ink
};

// Y = (299 R + 587 G + 114 B) / 1000, in integers.
int Luma(picture::Rgba colour);

// The colour seen over the background (alpha 255: itself; alpha 0: the background).
picture::Rgba Compose(picture::Rgba colour, Background background);

// The ink of a colour at (x, y) under a pointwise rule (all but error diffusion).
bool IsInk(picture::Rgba colour, std::int32_t x, std::int32_t y, const InkOptions& options);

// Decides the ink of every pixel it is given and hands the bits on. Rules that look at
// one pixel at a time stream; error diffusion keeps one byte per pixel and runs from
// the top row down in Finish.
class InkConverter final : public picture::RowSink {
public:
    InkConverter(std::int32_t width, std::int32_t height, const InkOptions& options, InkSink& sink);

    void SetPalette(const picture::Rgba* colours) override;
    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, picture::PixelFormat format,
                   const std::uint8_t* data) override;
    void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) override;
    // Hands over what is still held back; call once every pixel is given.
    void Finish();

private:
    // A reader that breaks its promise must not make the stage write out of bounds.
    void Check(std::int32_t y, std::int32_t x0, std::int32_t count) const;
    void Open(std::int32_t y, std::int32_t x0);
    void Flush();
    void Classify(std::int32_t y, std::int32_t x, std::int32_t count, picture::PixelFormat format,
                  const std::uint8_t* data, std::int32_t first, std::uint8_t* bits) const;
    void StoreLuma(std::int32_t y, std::int32_t x0, std::int32_t count, picture::PixelFormat format,
                   const std::uint8_t* data);
    void Diffuse();

    std::int32_t width_, height_;
    InkOptions options_;
    InkSink& sink_;
    bool diffuse_;
    std::uint8_t inkOf_[picture::kPaletteSize] = {};   // per palette entry, pointwise colour rules
    std::uint8_t lumaOf_[picture::kPaletteSize] = {};  // per palette entry, composed luma
    std::vector<std::uint8_t> bits_;                   // the window being filled
    std::vector<std::uint8_t> scratch_;                // bits of a piece that starts inside a byte
    std::int32_t y_ = -1, x0_ = 0;
    bool dirty_ = false;
    platform::LargeBuffer plane_;                      // lumas for error diffusion
};

// Converts frame `frame` of the picture to ink bits and hands them to `sink`.
void ConvertFrame(picture::Picture& picture, std::int32_t frame, const InkOptions& options, InkSink& sink);

}  // namespace dotwright::ink
