#pragma once
// Turns and flips: steps on the ink, after the rule, so that dither patterns keep their
// orientation against the picture.
#include <cstdint>
#include <vector>

#include "ink/ink.hpp"
#include "shaping/shaping.hpp"
#include "working_memory.hpp"

namespace dotwright::shaping {

// The size of a picture once turned.
Size TurnedSize(Size size, Rotation rotation);

// Turns and flips the ink of one frame of a width x height picture: keeps the bits it
// is given (one bit a pixel), and in Finish hands the rows of the turned picture that
// have ink to `next`, in windows of picture::kPiecePixels.
class Orientation final : public ink::InkSink {
public:
    Orientation(std::int32_t width, std::int32_t height, Rotation rotation, Flip flip, ink::InkSink& next);
    void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) override;
    void PutRows(std::int32_t y0, std::int32_t rows, const std::uint8_t* bits, std::int32_t width) override;
    void Finish();

private:
    std::int32_t width_, height_;
    Rotation rotation_;
    Flip flip_;
    ink::InkSink& next_;
    std::size_t stride_;
    std::vector<std::uint8_t> bits_;  // the frame as given, rows of stride_ bytes
};

// The same for values of more than one bit: keeps one byte a pixel (a word where
// `wide`), and in Finish hands every row of the turned picture to `next`.
class ValueOrientation final : public ink::ValueSink {
public:
    ValueOrientation(std::int32_t width, std::int32_t height, Rotation rotation, Flip flip, bool wide,
                     ink::ValueSink& next);
    void PutValues(std::int32_t y, std::int32_t x0, const std::uint8_t* values, std::int32_t count) override;
    void PutWideValues(std::int32_t y, std::int32_t x0, const std::uint32_t* values, std::int32_t count) override;
    void PutRows(std::int32_t y0, std::int32_t rows, const std::uint8_t* values, std::int32_t width) override;
    void PutWideRows(std::int32_t y0, std::int32_t rows, const std::uint32_t* values, std::int32_t width) override;
    void Finish();

private:
    std::size_t RowsAt(std::int32_t y0, std::int32_t rows, std::int32_t width) const;
    std::size_t At(std::int32_t y, std::int32_t x0, std::int32_t count) const;

    std::int32_t width_, height_;
    Rotation rotation_;
    Flip flip_;
    bool wide_;
    ink::ValueSink& next_;
    WorkingMemory held_;  // checked before the copy is allocated
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint32_t> words_;
};

}  // namespace dotwright::shaping
