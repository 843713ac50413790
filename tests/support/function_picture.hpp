#pragma once
// A picture made by a function of (x, y), for tests of the stages after the readers.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "picture/picture.hpp"

namespace dwtest {

// A picture whose colour at (x, y) comes from a function, handed over as Rgba8 rows
// from the bottom row up, in pieces of `piece` pixels.
class FunctionPicture : public dotwright::picture::Picture {
public:
    FunctionPicture(std::int32_t w, std::int32_t h, std::function<dotwright::picture::Rgba(std::int32_t, std::int32_t)> colour,
                    std::int32_t piece = 1 << 20)
        : w_(w), h_(h), colour_(std::move(colour)), piece_(piece) {}
    const char* FormatName() const override { return "test"; }
    std::int32_t Width() const override { return w_; }
    std::int32_t Height() const override { return h_; }
    void ReadFrame(std::int32_t, dotwright::picture::RowSink& sink) override {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w_) * 4);
        for (std::int32_t y = h_ - 1; y >= 0; --y) {
            for (std::int32_t x = 0; x < w_; ++x) {
                const dotwright::picture::Rgba c = colour_(x, y);
                std::uint8_t* p = row.data() + 4 * x;
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
            }
            for (std::int32_t x0 = 0; x0 < w_; x0 += piece_)
                sink.PutPixels(y, x0, std::min(piece_, w_ - x0), dotwright::picture::PixelFormat::Rgba8, row.data() + 4 * x0);
        }
    }

private:
    std::int32_t w_, h_;
    std::function<dotwright::picture::Rgba(std::int32_t, std::int32_t)> colour_;
    std::int32_t piece_;
};

}  // namespace dwtest
