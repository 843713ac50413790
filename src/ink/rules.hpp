#pragma once
// The rules of one bit of ink: which pixels are set, pointwise or by error diffusion.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ink/ink.hpp"
#include "picture/picture.hpp"
#include "platform/memory.hpp"
#include "working_memory.hpp"

namespace dotwright::ink {

// The ink of a colour at (x, y) under a pointwise rule (all but error diffusion).
bool IsInk(picture::Rgba colour, std::int32_t x, std::int32_t y, const InkOptions& options);

class InkDiffusion;
class DiffusionBeside;

// Decides the ink of every pixel it is given and hands the bits on. Rules that look at
// one pixel at a time stream; so does error diffusion while rows arrive from the top
// row down, each whole before the next; rows out of that order make it keep a byte
// per pixel of the rows not yet diffused, diffused in Finish.
class InkConverter final : public picture::RowSink {
public:
    InkConverter(std::int32_t width, std::int32_t height, const InkOptions& options, InkSink& sink);
    ~InkConverter() override;

    void SetPalette(const picture::Rgba* colours) override;
    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, picture::PixelFormat format,
                   const std::uint8_t* data) override;
    void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) override;
    void PutRows(std::int32_t y0, std::int32_t rows, std::int32_t width, picture::PixelFormat format,
                 const std::uint8_t* data, std::size_t stride) override;
    // Hands over what is still held back; call once every pixel is given.
    void Finish();

private:
    // A reader that breaks its promise must not make the stage write out of bounds.
    void Check(std::int32_t y, std::int32_t x0, std::int32_t count) const;
    void Open(std::int32_t y, std::int32_t x0);
    void Flush();
    void Classify(std::int32_t y, std::int32_t x, std::int32_t count, picture::PixelFormat format,
                  const std::uint8_t* data, std::int32_t first, std::uint8_t* bits) const;
    // Where the lumas of `count` pixels of row y from x0 go; Stored() once they are there.
    std::uint8_t* LumasFor(std::int32_t y, std::int32_t x0, std::int32_t count);
    void Stored();
    // Keeps the rows not yet diffused in a plane, for rows that came out of order.
    void HoldRest();
    std::string Doing() const;  // for the working memory's message

    std::int32_t width_, height_;
    InkOptions options_;
    InkSink& sink_;
    bool diffuse_;
    std::uint8_t inkOf_[picture::kPaletteSize] = {};   // per palette entry, pointwise colour rules
    std::uint8_t lumaOf_[picture::kPaletteSize] = {};  // per palette entry, composed luma
    std::vector<std::uint8_t> bits_;                   // the window being filled
    std::vector<std::uint8_t> scratch_;                // bits of a piece that starts inside a byte
    std::vector<std::uint8_t> band_;                   // the bits of rows given together
    mutable std::vector<std::uint8_t> lumas_;          // the lumas of a piece, for a threshold
    std::int32_t y_ = -1, x0_ = 0;
    bool dirty_ = false;
    std::unique_ptr<InkDiffusion> diffusion_;
    std::unique_ptr<DiffusionBeside> beside_;          // after diffusion_, which it runs, so that it stops first
    std::vector<std::uint8_t> pair_;                   // the lumas of the next two rows to diffuse
    std::int32_t diffused_ = 0;                        // rows above this one are diffused
    std::int32_t nextY_ = 0, nextX_ = 0;               // the pixel expected next, in order
    WorkingMemory memory_;                             // the rows that diffusion keeps
    WorkingMemory held_;                               // the plane, once it is needed
    platform::LargeBuffer plane_;                      // lumas from row diffused_ on, out of order
};

// Converts frame `frame` of the picture to ink bits and hands them to `sink`, and
// shows every piece of pixels to `watch` when one is given.
void ConvertFrame(picture::Picture& picture, std::int32_t frame, const InkOptions& options, InkSink& sink,
                  picture::RowSink* watch = nullptr);

}  // namespace dotwright::ink
